// The window-geometry store on Windows: reads a window's geometry from its placement, applies a
// saved record by the portable restore rules (a position only when a corner of the saved
// rectangle lies on a present monitor), and keeps the file in the user's roaming application
// data folder, below the application identifier.
//
// Positions are the window's outer top-left corner in screen coordinates (physical pixels);
// sizes are the client (inner) size in logical pixels (physical at the window's DPI, scaled to
// 96), as in the portable record, so a size means the same on monitors of any scale.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/geometry.h"

namespace tpn::shell::win32 {

struct GeometryStore {
  std::filesystem::path file;
  GeometryFile saved;    // as read at start
  GeometryFile current;  // as the windows are now (or were when they closed)
};

// "%APPDATA%\<app_id>\.window-state.json", read at once.
GeometryStore load_geometry_store(std::string_view app_id);
// The same with the file given.
GeometryStore load_geometry_store_from(const std::filesystem::path& file);

std::vector<Rect> monitor_rects();

// The window's DPI (96 when it cannot be read).
int window_dpi(HWND window);

// The outer size of a window whose client area is `width` x `height` logical pixels, at the
// window's DPI and with its frame.
SIZE outer_size_for(HWND window, int width, int height);

// The window's geometry now: its normal (restored) rectangle, maximised, visible, decorated.
Geometry read_geometry(HWND window);

// Carries out the plan for a newly created window. A maximised record on a window that stays
// hidden is kept for `show_window`, which shows it maximised.
void apply_restore_plan(HWND window, const RestorePlan& plan);

// Applies the saved record for `label` to the new window, or records its current geometry.
void attach_geometry(GeometryStore& store, const std::string& label, HWND window);

// Notes the window's geometry before it closes.
void record_geometry(GeometryStore& store, const std::string& label, HWND window);

// Writes the file; an error description on failure.
std::optional<std::string> save_geometry_store(const GeometryStore& store);

// Shows a window, maximised when its restored record asked for it.
void show_window(HWND window);

}  // namespace tpn::shell::win32

// The window-geometry store's GTK half: applies a window's saved geometry when it is created,
// follows its geometry while it lives, and writes the file at exit.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

#include "shell/geometry.h"

namespace tpn::shell {

struct GeometryStore {
  std::filesystem::path file;
  GeometryFile saved;    // as read at start
  GeometryFile current;  // as the windows are now (or were when they closed)
};

// Reads the saved geometry from the per-user configuration folder named `folder`.
GeometryStore load_geometry_store(const std::string& folder);
void attach_geometry(GeometryStore& store, const std::string& label, GtkWindow* window);
void save_geometry_store(const GeometryStore& store);

// Follows the fullscreen of `view`'s page elements on the window attach_geometry() set up, so
// that only the member's own fullscreen is saved.
void attach_page_fullscreen(GtkWindow* window, WebKitWebView* view);
// Carries out F11 or Escape on the window; false when the key is not for the window.
bool fullscreen_key(GtkWindow* window, WebKitWebView* view, FullscreenKey key);

// Centres a window of the given inner size on the primary monitor's work area.
void center_on_primary_monitor(GtkWindow* window, int width, int height);

}  // namespace tpn::shell

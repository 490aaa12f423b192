// The window-geometry store's portable half: the saved record per window label, its file
// format, the rules that decide what of a saved record is applied, and the atomic file write.
//
// File (".window-state.json" in the per-user configuration folder), one object per label:
//   {"main":{"x":280,"y":110,"width":1360,"height":860,"maximized":false,"visible":true,
//            "decorated":true,"fullscreen":false}}
// width/height are the inner size, x/y the window position as the window manager reports it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tpn::shell {

inline constexpr std::string_view kGeometryFileName = ".window-state.json";

struct Geometry {
  int x = 0, y = 0;
  int width = 0, height = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  bool operator==(const Geometry&) const = default;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

using GeometryFile = std::map<std::string, Geometry, std::less<>>;

// Parses the file's text; a malformed text gives nothing (as if there were no file). Records
// with missing or mistyped attributes are dropped.
std::optional<GeometryFile> parse_geometry_file(std::string_view text);
std::string serialize_geometry_file(const GeometryFile& file);

// The all-default record (zero size and position, not maximised, visible, decorated, not
// fullscreen) counts as no record.
bool is_default(const Geometry& g);

// True when at least one corner of the saved rectangle lies on one of the monitors.
bool corner_on_monitor(const Geometry& g, std::span<const Rect> monitors);

// What the store does to a window when it is created.
struct RestorePlan {
  bool record_current = false;  // first run: record the window's geometry, leave visibility
  bool decorated = true;
  std::optional<Rect> position;  // x/y only; applied when set
  int width = 0, height = 0;     // applied when non-zero
  bool maximize = false;
  bool fullscreen = false;
  bool show_and_focus = false;
};
RestorePlan plan_restore(const std::optional<Geometry>& saved, std::span<const Rect> monitors);

// Fullscreen has two owners. The member makes the window fullscreen (F11, or the window
// manager); only that is the window's state, saved as "fullscreen" and restored. A page makes
// one of its elements fullscreen (a chart, a video); that is the page's business, lasts until
// the page or the member leaves it, and is never saved.
struct FullscreenState {
  bool member = false;  // the window is fullscreen because the member made it so
  bool page = false;    // an element of the page is fullscreen
};

// The window manager reports the window's fullscreen state. While a page's element is
// fullscreen the changes are the page's (entering it and leaving it move the window too).
FullscreenState window_fullscreen_changed(FullscreenState s, bool fullscreen);
// The page made an element fullscreen or left it.
FullscreenState page_fullscreen_changed(FullscreenState s, bool fullscreen);

enum class FullscreenKey { kF11, kEscape };
enum class FullscreenStep {
  kNone,       // the key is not for the window: the page gets it (Escape in a page's fullscreen
               // is the page's, and the engine leaves it)
  kEnter,      // make the window fullscreen
  kLeave,      // leave the window's fullscreen
  kLeavePage,  // leave the page's element fullscreen
};
// What F11 and Escape (without modifiers) do: F11 toggles the window's own fullscreen and
// leaves a page's; Escape leaves the window's fullscreen when nothing in the page is, so a
// saved fullscreen window always has a way out.
FullscreenStep fullscreen_step(FullscreenState s, FullscreenKey key);

// Reads the file; a missing, unreadable or malformed file gives an empty map.
GeometryFile load_geometry_file(const std::filesystem::path& path);

// Writes the file atomically, creating its folder when needed, so that a crash never leaves a
// half-written file. Returns an error description on failure.
std::optional<std::string> save_geometry_file(const std::filesystem::path& path,
                                              const GeometryFile& file);

}  // namespace tpn::shell

/*
 * Turns the saved window records into JSON text and back, and decides what of a record a new
 * window gets. Loading passes the file's text to the parser, which drops bad records one by one;
 * saving creates the folder, serializes the map and hands the text to the atomic writer. The
 * restore plan and the fullscreen rules touch no window: they return a plan, a new state or a step
 * for the caller to act on.
 */
#include "shell/geometry.h"

#include "app/files.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace tpn::shell {

namespace {

using nlohmann::json;

std::optional<Geometry> from_json(const json& j) {
  if (!j.is_object()) return std::nullopt;
  Geometry g;
  auto get_int = [&](const char* key, int& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return false;
    auto v = it->get<long long>();
    // Checked while still a long long, so the cast below can't overflow. The bound also keeps sums
    // such as x + width well inside int: 2000000 at most.
    if (v < -1000000 || v > 1000000) return false;
    out = static_cast<int>(v);
    return true;
  };
  auto get_bool = [&](const char* key, bool& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
  };
  if (!get_int("x", g.x) || !get_int("y", g.y) || !get_int("width", g.width) ||
      !get_int("height", g.height) || !get_bool("maximized", g.maximized) ||
      !get_bool("visible", g.visible) || !get_bool("decorated", g.decorated) ||
      !get_bool("fullscreen", g.fullscreen)) {
    return std::nullopt;
  }
  if (g.width < 0 || g.height < 0) return std::nullopt;
  return g;
}

bool inside(int x, int y, const Rect& r) {
  return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

}  // namespace

std::optional<GeometryFile> parse_geometry_file(std::string_view text) {
  json j = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  GeometryFile out;
  for (const auto& [label, value] : j.items()) {
    // A bad record costs only its own window's geometry; the other labels are still read.
    if (auto g = from_json(value)) out.emplace(label, *g);
  }
  return out;
}

std::string serialize_geometry_file(const GeometryFile& file) {
  json j = json::object();
  for (const auto& [label, g] : file) {
    j[label] = {{"x", g.x},
                {"y", g.y},
                {"width", g.width},
                {"height", g.height},
                {"maximized", g.maximized},
                {"visible", g.visible},
                {"decorated", g.decorated},
                {"fullscreen", g.fullscreen}};
  }
  return j.dump(2) + "\n";
}

bool is_default(const Geometry& g) {
  return g == Geometry{};
}

bool corner_on_monitor(const Geometry& g, std::span<const Rect> monitors) {
  // The last pixel inside the window, since a monitor's far edge is exclusive: x 1820 with width
  // 100 gives 1919, which is on a 1920-wide monitor at 0, where 1920 would not be. A zero size
  // falls back to x itself.
  const int right = g.x + (g.width > 0 ? g.width - 1 : 0);
  const int bottom = g.y + (g.height > 0 ? g.height - 1 : 0);
  const int corners[4][2] = {{g.x, g.y}, {right, g.y}, {g.x, bottom}, {right, bottom}};
  for (const Rect& m : monitors) {
    for (const auto& c : corners) {
      if (inside(c[0], c[1], m)) return true;
    }
  }
  return false;
}

RestorePlan plan_restore(const std::optional<Geometry>& saved, std::span<const Rect> monitors) {
  RestorePlan plan;
  if (!saved || is_default(*saved)) {
    plan.record_current = true;
    return plan;
  }
  const Geometry& g = *saved;
  plan.decorated = g.decorated;
  // With no corner on a monitor the position stays unset while size and state still apply, so a
  // window saved on a screen since unplugged is not placed out of reach.
  if (corner_on_monitor(g, monitors)) plan.position = Rect{g.x, g.y, g.width, g.height};
  plan.width = g.width;
  plan.height = g.height;
  plan.maximize = g.maximized;
  plan.fullscreen = g.fullscreen;
  plan.show_and_focus = g.visible;
  return plan;
}

FullscreenState window_fullscreen_changed(FullscreenState s, bool fullscreen) {
  // On entering, page_fullscreen_changed must come first: a window report handled before it would
  // set `member`, and the page's fullscreen would pass for the member's.
  if (!s.page) s.member = fullscreen;
  return s;
}

FullscreenState page_fullscreen_changed(FullscreenState s, bool fullscreen) {
  s.page = fullscreen;
  return s;
}

FullscreenStep fullscreen_step(FullscreenState s, FullscreenKey key) {
  if (s.page)
    return key == FullscreenKey::kF11 ? FullscreenStep::kLeavePage : FullscreenStep::kNone;
  if (s.member) return FullscreenStep::kLeave;
  return key == FullscreenKey::kF11 ? FullscreenStep::kEnter : FullscreenStep::kNone;
}

GeometryFile load_geometry_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return {};
  // An empty file ends here too: its text fails to parse and becomes an empty map.
  return parse_geometry_file(ss.str()).value_or(GeometryFile{});
}

std::optional<std::string> save_geometry_file(const std::filesystem::path& path,
                                              const GeometryFile& file) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return "cannot create " + path.parent_path().string() + ": " + ec.message();
  return write_file_atomically(path, serialize_geometry_file(file));
}

}  // namespace tpn::shell

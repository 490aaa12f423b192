/*
 * Turns environment values and the text of a user-dirs.dirs file into folder paths. The functions
 * with "environment" in their names only read variables and pass them to the resolvers, which work
 * on their arguments alone. The download folder takes a longer path: the file is read whole, split
 * into lines, each line is parsed on its own, and the result is compared with the home folder at
 * the end. Nothing is cached and no folder is checked for existence, so a returned path may not
 * exist.
 */
#include "app/user_dirs.h"

#include "app/files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tpn {

std::optional<XdgDirs> resolve_xdg_dirs(std::optional<std::string_view> home,
                                        std::optional<std::string_view> xdg_data_home,
                                        std::optional<std::string_view> xdg_config_home,
                                        std::optional<std::string_view> xdg_cache_home) {
  const bool have_home = home && !home->empty();
  auto pick =
      [&](std::optional<std::string_view> v,
          std::initializer_list<const char*> fallback) -> std::optional<std::filesystem::path> {
    // Relative values are invalid by the base-directory rules and are ignored.
    if (v && !v->empty() && v->front() == '/') return path_from_utf8(*v);
    // Home matters only once a default is needed: three absolute variables resolve even without
    // it.
    if (!have_home) return std::nullopt;
    std::filesystem::path p = path_from_utf8(*home);
    for (const char* part : fallback) p /= part;
    return p;
  };
  auto data = pick(xdg_data_home, {".local", "share"});
  auto config = pick(xdg_config_home, {".config"});
  auto cache = pick(xdg_cache_home, {".cache"});
  // All or nothing: one folder that cannot be resolved discards the other two.
  if (!data || !config || !cache) return std::nullopt;
  return XdgDirs{std::move(*data), std::move(*config), std::move(*cache)};
}

std::optional<XdgDirs> xdg_dirs_from_environment() {
  // The views point into the process environment, so they must be used before anything changes it;
  // the resolver copies them into paths.
  auto env = [](const char* name) -> std::optional<std::string_view> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string_view(v);
  };
  return resolve_xdg_dirs(env("HOME"), env("XDG_DATA_HOME"), env("XDG_CONFIG_HOME"),
                          env("XDG_CACHE_HOME"));
}

std::vector<std::filesystem::path> resolve_data_dirs(
    std::optional<std::string_view> xdg_data_dirs) {
  if (!xdg_data_dirs || xdg_data_dirs->empty()) return {"/usr/local/share", "/usr/share"};
  std::vector<std::filesystem::path> dirs;
  std::string_view rest = *xdg_data_dirs;
  for (;;) {
    const std::size_t colon = rest.find(':');
    // Without a further colon the count is npos and substr takes the whole remainder. "/a::b:/c"
    // yields /a and /c: the empty and the relative entry are dropped.
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') dirs.push_back(path_from_utf8(dir));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return dirs;
}

std::vector<std::filesystem::path> data_dirs_from_environment() {
  const char* v = std::getenv("XDG_DATA_DIRS");
  return resolve_data_dirs(v != nullptr ? std::optional<std::string_view>(v) : std::nullopt);
}

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The folder of one `KEY="value"` line when KEY is XDG_DOWNLOAD_DIR (`home` for "$HOME"), or
// nothing when the line is something else or malformed.
std::optional<std::filesystem::path> download_line(std::string_view line,
                                                   const std::filesystem::path& home) {
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR";
  std::size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  if (line.substr(i, kKey.size()) != kKey) return std::nullopt;
  i += kKey.size();
  while (i < line.size() && is_blank(line[i])) ++i;
  // This also rejects longer names that merely begin with the key, such as XDG_DOWNLOAD_DIRS.
  if (i >= line.size() || line[i] != '=') return std::nullopt;
  ++i;
  while (i < line.size() && is_blank(line[i])) ++i;
  if (i >= line.size() || line[i] != '"') return std::nullopt;
  ++i;
  constexpr std::string_view kHome = "$HOME";
  bool under_home = false;
  if (line.substr(i, kHome.size()) == kHome) {
    i += kHome.size();
    if (i < line.size() && line[i] != '/' && line[i] != '"') return std::nullopt;  // $HOMEX
    under_home = true;
  } else if (i >= line.size() || line[i] != '/') {
    return std::nullopt;  // only $HOME/... and absolute paths are valid
  }
  std::string value;
  bool closed = false;
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      closed = true;
      break;
    }
    // An escaped quote joins the value here instead of ending it.
    if (c == '\\' && i + 1 < line.size()) c = line[++i];
    value += c;
  }
  // Text after the closing quote, including a carriage return, is never looked at.
  if (!closed) return std::nullopt;
  while (value.size() > 1 && value.back() == '/') value.pop_back();
  // The leading slash must go, because appending an absolute path with operator/ would replace
  // home. "$HOME/Downloads/" leaves "/Downloads/", then "/Downloads", then "Downloads"; "$HOME/"
  // ends up empty and means home itself.
  if (under_home) {
    while (!value.empty() && value.front() == '/') value.erase(0, 1);
    return value.empty() ? home : home / path_from_utf8(value);
  }
  return path_from_utf8(value);
}

}  // namespace

std::optional<std::filesystem::path> download_dir_from_user_dirs(
    std::string_view text, const std::filesystem::path& home) {
  // Malformed lines are skipped; of the valid ones the last counts.
  std::optional<std::filesystem::path> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (auto dir = download_line(text.substr(0, end), home)) found = std::move(dir);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  // Home is compared only after the last valid line has won, so a final "$HOME/" cancels a folder
  // named earlier.
  if (!found) return std::nullopt;
  // Normalising keeps a trailing slash, so it is stripped before comparing: "/home/u/." and
  // "/home/u" both give "/home/u". The comparison is textual and does not resolve symbolic links.
  const auto bare = [](const std::filesystem::path& p) {
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  if (bare(*found) == bare(home)) return std::nullopt;
  return found;
}

std::optional<std::filesystem::path> configured_download_dir(
    const std::filesystem::path& config_home, const std::filesystem::path& home) {
  std::ifstream in(config_home / "user-dirs.dirs", std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // An empty file inserts nothing and leaves the text empty, which then yields no folder.
  text << in.rdbuf();
  return download_dir_from_user_dirs(text.str(), home);
}

}  // namespace tpn

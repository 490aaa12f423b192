// The per-user base folders (data, configuration, cache), by the base-directory rules: a
// variable that is unset, empty or not an absolute path is ignored and the default under the
// home folder is used. Every per-user file of the client (web data, cookies, cache, window
// geometry, the scheme registration) is found through this one lookup, and so is the member's
// download folder.
//
// The download folder is read from `<config_home>/user-dirs.dirs` here rather than through
// GLib's reader: GLib finds that file under a relative XDG_CONFIG_HOME too (which the rules above
// ignore), so the two lookups would disagree on which file to read; and this code must not depend
// on GLib.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tpn {

struct XdgDirs {
  std::filesystem::path data_home;    // $XDG_DATA_HOME or $HOME/.local/share
  std::filesystem::path config_home;  // $XDG_CONFIG_HOME or $HOME/.config
  std::filesystem::path cache_home;   // $XDG_CACHE_HOME or $HOME/.cache
};

// Resolves the folders from the given variables (nullopt = unset). Nothing when a default is
// needed and `home` is unset or empty.
std::optional<XdgDirs> resolve_xdg_dirs(std::optional<std::string_view> home,
                                        std::optional<std::string_view> xdg_data_home,
                                        std::optional<std::string_view> xdg_config_home,
                                        std::optional<std::string_view> xdg_cache_home = {});

// The same from this process's environment.
std::optional<XdgDirs> xdg_dirs_from_environment();

// The system's data folders, most important first, from the value of XDG_DATA_DIRS (nullopt =
// unset): its ':'-separated folders, relative ones ignored; when it is unset or empty,
// /usr/local/share and /usr/share.
std::vector<std::filesystem::path> resolve_data_dirs(std::optional<std::string_view> xdg_data_dirs);

// The same from this process's environment.
std::vector<std::filesystem::path> data_dirs_from_environment();

// The download folder that the text of a user-dirs.dirs file names in its XDG_DOWNLOAD_DIR line
// (the last one counts): `XDG_DOWNLOAD_DIR="$HOME/Downloads"` or an absolute path in double
// quotes, with backslash escapes. Nothing when there is no valid line, or when the value is the
// home folder itself (which, by that file's convention, means "not configured").
std::optional<std::filesystem::path> download_dir_from_user_dirs(std::string_view text,
                                                                 const std::filesystem::path& home);

// The same from `<config_home>/user-dirs.dirs`; nothing when the file cannot be read.
std::optional<std::filesystem::path> configured_download_dir(
    const std::filesystem::path& config_home, const std::filesystem::path& home);

}  // namespace tpn

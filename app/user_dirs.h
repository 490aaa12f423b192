// The per-user base folders (data, configuration, cache), by the base-directory rules: a
// variable that is unset, empty or not an absolute path is ignored and the default under the
// home folder is used. Every per-user file of the client (web data, cookies, cache, window
// geometry, the scheme registration) is found through this one lookup.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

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

}  // namespace tpn

#include "app/user_dirs.h"

#include <cstdlib>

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
    if (v && !v->empty() && v->front() == '/') return std::filesystem::path(*v);
    if (!have_home) return std::nullopt;
    std::filesystem::path p(*home);
    for (const char* part : fallback) p /= part;
    return p;
  };
  auto data = pick(xdg_data_home, {".local", "share"});
  auto config = pick(xdg_config_home, {".config"});
  auto cache = pick(xdg_cache_home, {".cache"});
  if (!data || !config || !cache) return std::nullopt;
  return XdgDirs{std::move(*data), std::move(*config), std::move(*cache)};
}

std::optional<XdgDirs> xdg_dirs_from_environment() {
  auto env = [](const char* name) -> std::optional<std::string_view> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string_view(v);
  };
  return resolve_xdg_dirs(env("HOME"), env("XDG_DATA_HOME"), env("XDG_CONFIG_HOME"),
                          env("XDG_CACHE_HOME"));
}

}  // namespace tpn

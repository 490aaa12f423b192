#include "app/user_dirs.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

namespace fs = std::filesystem;

TEST(XdgDirs, VariablesWhenAbsoluteElseDefaultsUnderHome) {
  using O = std::optional<std::string_view>;
  using T = std::tuple<fs::path, fs::path, fs::path>;
  auto dirs = [](O home, O data, O config, O cache) -> std::optional<T> {
    auto d = tpn::resolve_xdg_dirs(home, data, config, cache);
    if (!d) return std::nullopt;
    return T{d->data_home, d->config_home, d->cache_home};
  };
  const O unset;
  EXPECT_EQ(dirs("/home/u", unset, unset, unset),
            T("/home/u/.local/share", "/home/u/.config", "/home/u/.cache"));
  EXPECT_EQ(dirs("/home/u", "/x/data", "/x/config", "/x/cache"),
            T("/x/data", "/x/config", "/x/cache"));
  // Empty and relative values are ignored, each on its own.
  EXPECT_EQ(dirs("/home/u", "", "relative/config", "/x/cache"),
            T("/home/u/.local/share", "/home/u/.config", "/x/cache"));
  EXPECT_EQ(dirs("/home/u", "/x/data", "/x/config", "./cache"),
            T("/x/data", "/x/config", "/home/u/.cache"));
  // Without a home folder only absolute variables do.
  EXPECT_EQ(dirs(unset, "/x/data", "/x/config", "/x/cache"), T("/x/data", "/x/config", "/x/cache"));
  EXPECT_EQ(dirs(unset, "/x/data", unset, "/x/cache"), std::nullopt);
  EXPECT_EQ(dirs("", "/x/data", "/x/config", "rel"), std::nullopt);
}

}  // namespace

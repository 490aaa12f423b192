/*
 * Checks how the XDG base folders, the system data folders and the download folder are worked out.
 * The first three tests pass values and file text straight to the resolvers, so neither the
 * environment nor the disk affects them. The last one writes a real user-dirs.dirs into a
 * temporary config folder to cover the reading step as well.
 */
#include "app/user_dirs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "tests/unit/support/test_env.h"

namespace {

namespace fs = std::filesystem;

TEST(XdgDirs, VariablesWhenAbsoluteElseDefaultsUnderHome) {
  using O = std::optional<std::string_view>;
  using T = std::tuple<fs::path, fs::path, fs::path>;
  // Flattens the result into a tuple so that one comparison covers all three folders; a failed
  // resolve stays nullopt.
  auto dirs = [](O home, O data, O config, O cache) -> std::optional<T> {
    auto d = tpn::resolve_xdg_dirs(home, data, config, cache);
    if (!d) return std::nullopt;
    return T{d->data_home, d->config_home, d->cache_home};
  };
  // Unset is a separate input from the empty string, though both must lead to the default.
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
  // One folder that needs the missing home fails the whole result; the two usable variables are
  // not returned alone.
  EXPECT_EQ(dirs(unset, "/x/data", unset, "/x/cache"), std::nullopt);
  // An empty home counts as none, so the relative cache value has no default to fall back on.
  EXPECT_EQ(dirs("", "/x/data", "/x/config", "rel"), std::nullopt);
}

TEST(XdgDirs, SystemDataFoldersInOrderWithRelativeOnesIgnored) {
  using V = std::vector<fs::path>;
  const V defaults{"/usr/local/share", "/usr/share"};
  EXPECT_EQ(tpn::resolve_data_dirs(std::nullopt), defaults);
  EXPECT_EQ(tpn::resolve_data_dirs(""), defaults);
  EXPECT_EQ(tpn::resolve_data_dirs("/opt/x/share"), V{"/opt/x/share"});
  // Split at the colons, this drops the empty element, rel/share and ./c, and keeps the rest in
  // order. The slash ending /a/ stays, and path equality would notice its loss.
  EXPECT_EQ(tpn::resolve_data_dirs("/b::rel/share:/a/:./c:/usr/share"),
            (V{"/b", "/a/", "/usr/share"}));
  // Set, but to nothing usable: no folder at all, not the defaults.
  EXPECT_EQ(tpn::resolve_data_dirs("rel:"), V{});
}

TEST(XdgDirs, DownloadFolderFromUserDirsFile) {
  const fs::path home = "/home/u";
  struct Case {
    const char* text;
    std::optional<fs::path> dir;
  };
  // Paths compare unequal when only one ends in a slash, so the Unduhan case also proves that the
  // trailing slash is removed.
  const Case cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/u/Downloads"},
      {"# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "  XDG_DOWNLOAD_DIR = \"$HOME/Unduhan/\"\r\n",
       "/home/u/Unduhan"},
      {"XDG_DOWNLOAD_DIR=\"/srv/dl\"", "/srv/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\" \\\\ x\"\n", "/home/u/My \"Files\" \\ x"},
      // The last valid line counts; malformed ones are skipped.
      {"XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b\"\n", "/b"},
      {"XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"relative\"\n", "/a"},
      // The home folder itself means not configured, also when it comes last.
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"/home/u/\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"$HOME\"\n", std::nullopt},
      // Only $HOME/... and absolute paths, quoted, are valid.
      {"XDG_DOWNLOAD_DIR=\"Downloads\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"~/Downloads\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOMEDIR/x\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=$HOME/Downloads\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\n", std::nullopt},
      {"# XDG_DOWNLOAD_DIR=\"/a\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIRS=\"/a\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tpn::download_dir_from_user_dirs(c.text, home), c.dir) << c.text;
  }
}

TEST(XdgDirs, DownloadFolderReadFromConfigHome) {
  const tpn::testing::TempDir tmp;
  const fs::path root = tmp.path();
  fs::create_directories(root / "config");
  // The config folder exists but holds no user-dirs.dirs yet: a missing file means not configured.
  EXPECT_EQ(tpn::configured_download_dir(root / "config", "/home/u"), std::nullopt);
  {
    // The inner scope closes the stream, which flushes the text to disk before the next call reads
    // it.
    std::ofstream out(root / "config" / "user-dirs.dirs");
    out << "XDG_DOWNLOAD_DIR=\"$HOME/Unduhan\"\n";
  }
  // The $HOME in the file is replaced by the home passed in.
  EXPECT_EQ(tpn::configured_download_dir(root / "config", "/home/u"), fs::path("/home/u/Unduhan"));
}

}  // namespace

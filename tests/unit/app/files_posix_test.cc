// Writing files whole on POSIX systems: file modes and symbolic links.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iterator>

#include "app/files.h"
#include "tests/unit/app/files_fixture.h"

namespace {

namespace fs = std::filesystem;
using tpn::testing::Files;
using tpn::testing::read_file;
using tpn::testing::write_plain;

// The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
// bits.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(Files, NewFileGetsTheOrdinaryMode) {
  const fs::path file = dir / "settings.json";
  ASSERT_EQ(tpn::write_file_atomically(file, "{}"), std::nullopt);
  EXPECT_EQ(mode_of(file), 0644u);
}

TEST_F(Files, ExistingFileKeepsItsMode) {
  const fs::path file = dir / "mimeapps.list";
  write_plain(file, "old");
  // 0600 differs from the 0644 a new file gets, so a replacement that did not carry the old mode
  // over would be noticed.
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  ASSERT_EQ(tpn::write_file_atomically(file, "new"), std::nullopt);
  EXPECT_EQ(read_file(file), "new");
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST_F(Files, SymbolicLinkStaysALinkAndItsTargetIsReplaced) {
  // Relative and absolute links, and a link to a link, into another folder.
  fs::create_directories(dir / "dotfiles" / "config");
  const fs::path target = dir / "dotfiles" / "config" / "mimeapps.list";
  write_plain(target, "old");
  // Again not the mode of a new file, so the check in the loop shows that the target's own mode
  // survives each write.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  fs::create_directories(dir / "home");
  struct Case {
    const char* name;
    fs::path link_to;
  } cases[] = {{"relative", "../dotfiles/config/mimeapps.list"},
               {"absolute", target},
               {"chained", "relative"}};
  // The order matters: "chained" points to the link "relative" made in the first round. Relative
  // links resolve from dir/home, so "../dotfiles/config/mimeapps.list" leads to the target.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path link = dir / "home" / c.name;
    fs::create_symlink(c.link_to, link);
    // Different text in each round, so reading it from the target proves that this write arrived
    // and not an earlier one.
    const std::string text = std::string("through ") + c.name;
    ASSERT_EQ(tpn::write_file_atomically(link, text), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(link));
    // Still being a link is not enough: it must also hold the same path text as before.
    EXPECT_EQ(fs::read_symlink(link), c.link_to);
    EXPECT_EQ(read_file(target), text);
    EXPECT_EQ(mode_of(target), 0640u);
  }
  // Nothing was left beside the links or the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "home"), fs::directory_iterator()), 3);
  // The target alone, as the home folder holds just the three links; a leftover temporary would
  // raise either count.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
            1);
}

}  // namespace

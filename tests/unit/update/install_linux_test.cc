// Putting a verified release in place on Linux.
#include "update/install_linux.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "tests/unit/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using tpn::testing::bytes_of;
using tpn::testing::read_file;
using tpn::update::check_release_kind;
using tpn::update::replace_executable;

struct Folder {
  Folder() {
    // mkdtemp writes the generated name over the six X's, so it needs a modifiable buffer and not
    // a literal.
    std::string t = (fs::temp_directory_path() / "tpn-install-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~Folder() { fs::remove_all(path); }
  fs::path path;
};

TEST(ReplaceExecutable, NewBytesTakeTheOldNameAndModeAndNothingIsLeftBeside) {
  Folder dir;
  const fs::path exe = dir.path / "tpn-desktop";
  // The temporary stream is destroyed at the end of the statement, so the text is written and the
  // file closed before the mode is set.
  std::ofstream(exe) << "old";
  ::chmod(exe.c_str(), 0750);
  // A program that has the old file open (as the running client has) keeps reading the old one.
  std::ifstream running(exe);

  // The literal is split because a hex escape takes every hex digit that follows, and the E of ELF
  // is one.
  ASSERT_TRUE(replace_executable(exe, bytes_of("\x7f"
                                               "ELF new")));
  EXPECT_EQ(read_file(exe),
            "\x7f"
            "ELF new");
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  // The mask leaves out the file type and keeps the permission bits together with setuid, setgid
  // and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // One entry means that the temporary file was renamed, not copied and left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
  std::string before;
  // The stream reads its first bytes only now, after the replacement. It still finds "old" because
  // the name moved to a new file while the old one stayed intact; writing into the old file would
  // show here.
  running >> before;
  EXPECT_EQ(before, "old");
}

TEST(ReplaceExecutable, FailuresSayWhyAndLeaveTheExecutable) {
  Folder dir;
  auto missing = replace_executable(dir.path / "gone" / "tpn-desktop", bytes_of("x"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().description.find("No such file or directory"), std::string::npos)
      << missing.error().description;

  // A folder in place of the executable's name: the rename fails, the temporary file goes.
  const fs::path exe = dir.path / "tpn-desktop";
  // rename cannot put a plain file over a folder, so this fails whatever the user's rights are,
  // even for root.
  fs::create_directories(exe / "inside");
  auto blocked = replace_executable(exe, bytes_of("x"));
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().description.find("cannot put the new version in place of"),
            std::string::npos)
      << blocked.error().description;
  // The one entry is the folder itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(SwapExecutable, TheKeptOldFileGoesBackByteForByteWithItsMode) {
  Folder dir;
  const fs::path exe = dir.path / "tpn-desktop";
  std::ofstream(exe) << "old";
  ::chmod(exe.c_str(), 0750);

  auto kept = tpn::update::swap_executable(exe, bytes_of("\x7f"
                                                         "ELF new"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(read_file(exe),
            "\x7f"
            "ELF new");
  EXPECT_EQ(kept->parent_path(), dir.path);
  // The kept file carries the prefix that remove_stale_install_files looks for.
  EXPECT_TRUE(kept->filename().string().starts_with(".tpn-desktop.update-"));
  EXPECT_EQ(read_file(*kept), "old");

  ASSERT_TRUE(tpn::update::put_back_executable(exe, *kept));
  EXPECT_EQ(read_file(exe), "old");
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // Putting the old file back uses up the kept name, so only the executable remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);

  // A swap that cannot put the new file in place keeps nothing beside the executable.
  const fs::path blocked = dir.path / "blocked" / "tpn-desktop";
  // The blocked name gets a folder of its own, so that the count below is not disturbed by the
  // executable from the first half.
  fs::create_directories(blocked / "inside");
  EXPECT_FALSE(tpn::update::swap_executable(blocked, bytes_of("x")));
  EXPECT_EQ(std::distance(fs::directory_iterator(blocked.parent_path()), fs::directory_iterator()),
            1);
}

TEST(StaleInstallFiles, OnlyOurOwnLeftoversAreRemoved) {
  Folder dir;
  const fs::path exe = dir.path / "tpn-desktop";
  // (name, removed)
  const std::pair<const char*, bool> files[] = {
      {"tpn-desktop", false},          {".tpn-desktop.update-Ab12Cd", true},
      {".tpn-desktop.update-", false}, {".tpn-desktop.update-Ab12Cd7", false},
      {".other.update-Ab12Cd", false}, {"tpn-desktop.update-Ab12Cd", false},
  };
  // A leftover needs the leading dot, this executable's name and exactly six characters at the
  // end. Ab12Cd has six and goes; an empty ending and the seven of Ab12Cd7 stay.
  for (const auto& [name, removed] : files) std::ofstream(dir.path / name) << "x";
  // "Folder" also has six letters, so the name matches and only its being a directory keeps it.
  fs::create_directory(dir.path / ".tpn-desktop.update-Folder");
  tpn::update::remove_stale_install_files(exe);
  for (const auto& [name, removed] : files)
    EXPECT_EQ(fs::exists(dir.path / name), !removed) << name;
  EXPECT_TRUE(fs::is_directory(dir.path / ".tpn-desktop.update-Folder"));
}

TEST(ReleaseKind, EachKindTakesOnlyItsOwnFiles) {
  const auto elf = bytes_of(
      "\x7f"
      "ELF\x02\x01");
  // A Debian package is an ar archive whose first member is debian-binary. The archive's magic
  // alone is not enough, as the "other" member below shows.
  const auto deb = bytes_of("!<arch>\ndebian-binary   1342943816  0     0     100644  4");
  const auto zip = bytes_of("PK\x03\x04");
  EXPECT_TRUE(check_release_kind("portable", elf));
  EXPECT_FALSE(check_release_kind("portable", deb));
  // An empty download is refused, which means the length has to be checked before the leading
  // bytes are compared.
  EXPECT_FALSE(check_release_kind("portable", {}));
  EXPECT_TRUE(check_release_kind("deb", deb));
  EXPECT_FALSE(check_release_kind("deb", elf));
  EXPECT_FALSE(check_release_kind("deb", bytes_of("!<arch>\nother")));
  auto unknown = check_release_kind("unknown", elf);
  ASSERT_FALSE(unknown);
  // An unknown kind is refused for the kind itself, even though the bytes are a valid start of an
  // executable.
  EXPECT_EQ(unknown.error().description,
            "a client of installer kind \"unknown\" cannot install updates on this system");
  EXPECT_FALSE(check_release_kind("nsis", zip));
}

TEST(SavePackage, NewFolderPerSaveNamedByVersion) {
  Folder dir;
  auto a = tpn::update::save_package(bytes_of("!<arch>\n"), "TPN", "1.4.0", dir.path);
  // The same version saved twice gets two folders, so the second save neither fails on the first
  // file nor overwrites it.
  auto b = tpn::update::save_package(bytes_of("!<arch>\n"), "TPN", "1.4.0", dir.path);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->filename(), "TPN-1.4.0.deb");
  EXPECT_TRUE(a->parent_path().filename().string().starts_with("TPN-1.4.0-updater-"));
  EXPECT_NE(a->parent_path(), b->parent_path());
  EXPECT_EQ(read_file(*a), "!<arch>\n");
}

}  // namespace

#include "app/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_plain(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tpn-files-XXXXXX").native();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().native());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir;
};

TEST_F(Files, NewFileIsWrittenWholeWithOrdinaryModeAndNoTemporaryLeft) {
  const fs::path file = dir / "settings.json";
  ASSERT_EQ(tpn::write_file_atomically(file, "{\"a\":1}"), std::nullopt);
  EXPECT_EQ(read_file(file), "{\"a\":1}");
  EXPECT_EQ(mode_of(file), 0644u);
  ASSERT_EQ(tpn::write_file_atomically(file, ""), std::nullopt);
  EXPECT_EQ(read_file(file), "");
  EXPECT_EQ(names(), std::vector<std::string>{"settings.json"});
}

TEST_F(Files, ExistingFileKeepsItsMode) {
  const fs::path file = dir / "mimeapps.list";
  write_plain(file, "old");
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
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  fs::create_directories(dir / "home");
  struct Case {
    const char* name;
    fs::path link_to;
  } cases[] = {{"relative", "../dotfiles/config/mimeapps.list"},
               {"absolute", target},
               {"chained", "relative"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path link = dir / "home" / c.name;
    fs::create_symlink(c.link_to, link);
    const std::string text = std::string("through ") + c.name;
    ASSERT_EQ(tpn::write_file_atomically(link, text), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), c.link_to);
    EXPECT_EQ(read_file(target), text);
    EXPECT_EQ(mode_of(target), 0640u);
  }
  // Nothing was left beside the links or the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "home"), fs::directory_iterator()), 3);
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
            1);
}

TEST_F(Files, StaleTemporariesOfTheSameFileAreRemovedAtTheNextWrite) {
  const fs::path file = dir / ".window-state.json";
  const auto old =
      fs::file_time_type::clock::now() - tpn::kStaleTemporaryAge - std::chrono::seconds(5);
  // Old and fresh temporaries of this file; an old one of another file; other old names.
  const std::vector<std::string> old_names = {
      "..window-state.json.aB3xYz", "..window-state.json.000000", ".other.json.aB3xYz",
      "..window-state.json.toolong", "..window-state.json.bak"};
  for (const auto& n : old_names) {
    write_plain(dir / n, "x");
    fs::last_write_time(dir / n, old);
  }
  write_plain(dir / "..window-state.json.Fresh1", "x");  // a writer at work now
  ASSERT_EQ(tpn::write_file_atomically(file, "{}"), std::nullopt);
  EXPECT_EQ(names(),
            (std::vector<std::string>{"..window-state.json.Fresh1", "..window-state.json.bak",
                                      "..window-state.json.toolong", ".other.json.aB3xYz",
                                      ".window-state.json"}));
}

TEST_F(Files, FailureIsReportedAndCreatesNothing) {
  EXPECT_NE(tpn::write_file_atomically(dir / "missing" / "file", "x"), std::nullopt);
  EXPECT_EQ(names(), std::vector<std::string>{});
}

}  // namespace

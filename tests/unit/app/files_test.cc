// Writing files whole on every platform; the POSIX file modes and symbolic links are in
// files_posix_test.cc.
#include "app/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/unit/app/files_fixture.h"

namespace {

namespace fs = std::filesystem;
using tpn::testing::Files;
using tpn::testing::read_file;
using tpn::testing::write_plain;

TEST_F(Files, NewFileIsWrittenWholeAndNoTemporaryLeft) {
  const fs::path file = dir / "settings.json";
  ASSERT_EQ(tpn::write_file_atomically(file, "{\"a\":1}"), std::nullopt);
  EXPECT_EQ(read_file(file), "{\"a\":1}");
  ASSERT_EQ(tpn::write_file_atomically(file, ""), std::nullopt);
  EXPECT_EQ(read_file(file), "");
  EXPECT_EQ(names(), std::vector<std::string>{"settings.json"});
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

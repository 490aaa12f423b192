// Writing files whole on every platform; the POSIX file modes and symbolic links are in
// files_posix_test.cc.
#include "app/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/unit/app/files_fixture.h"

#ifdef _WIN32
#include <windows.h>

#include <thread>
#endif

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

#ifdef _WIN32
// Another program reading the file (without letting it be replaced) for a moment delays the
// write; one that keeps it makes the write fail with the file as it was.
TEST_F(Files, AFileHeldByAnotherProgramIsReplacedOnceItIsLetGo) {
  const fs::path file = dir / "state.json";
  write_plain(file, "old");
  auto hold = [&] {
    return CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                       nullptr);
  };
  HANDLE held = hold();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto kept = tpn::write_file_atomically(file, "new");
  ASSERT_TRUE(kept) << "the rename over a held file went through: nothing to retry";
  CloseHandle(held);
  EXPECT_EQ(read_file(file), "old");

  held = hold();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    Sleep(150);
    CloseHandle(held);
  });
  const auto written = tpn::write_file_atomically(file, "new");
  release.join();
  EXPECT_EQ(written, std::nullopt);
  EXPECT_EQ(read_file(file), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"state.json"});
}
#endif

TEST_F(Files, FailureIsReportedAndCreatesNothing) {
  EXPECT_NE(tpn::write_file_atomically(dir / "missing" / "file", "x"), std::nullopt);
  EXPECT_EQ(names(), std::vector<std::string>{});
}

}  // namespace

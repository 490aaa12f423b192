#include "downloads/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "app/files.h"
#include "downloads/names.h"
#include "tests/unit/support/test_env.h"

namespace tpn::downloads {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

// Absolute paths of the cases below on this system: a drive on Windows.
#ifdef _WIN32
const std::string kRoot = "C:";
#else
const std::string kRoot;
#endif

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

TEST(DownloadFolder, ConfiguredFolderUnlessItIsTheHomeFolder) {
  const struct {
    std::optional<std::string> configured;
    const char* expected;
  } cases[] = {
      {"/home/m/Unduhan", "/home/m/Unduhan"},
      {"/home/m/Unduhan/", "/home/m/Unduhan/"},
      {"/data/../data/dl", "/data/dl"},
      {std::nullopt, "/home/m/Downloads"},
      {"", "/home/m/Downloads"},
      {"/home/m", "/home/m/Downloads"},
      {"/home/m/", "/home/m/Downloads"},
      {"/home/./m", "/home/m/Downloads"},
      {"relative/dir", "/home/m/Downloads"},
  };
  for (const auto& c : cases) {
    std::optional<std::string> configured = c.configured;
    if (configured && configured->starts_with('/')) configured = kRoot + *configured;
    EXPECT_EQ(download_folder(configured, path_from_utf8(kRoot + "/home/m")),
              path_from_utf8(kRoot + c.expected))
        << c.configured.value_or("(none)");
  }
}

TEST(ReserveFreeName, TakesTheNextFreeNameAndNeverTouchesExistingFiles) {
  TempDir dir;
  write(dir.path() / "chart.png", "member's own chart");
  write(dir.path() / "chart (2).png", "another");
  fs::create_directory(dir.path() / "chart (3).png");
#ifdef _WIN32
  write(dir.path() / "chart (4).png", "");  // links need a privilege on Windows
#else
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "chart (4).png");  // dangling
#endif

  const auto first = reserve_free_name(dir.path(), "chart.png");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, dir.path() / "chart (1).png");
  const auto second = reserve_free_name(dir.path(), "chart.png");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, dir.path() / "chart (5).png");

  EXPECT_EQ(read(dir.path() / "chart.png"), "member's own chart");
  EXPECT_EQ(read(dir.path() / "chart (2).png"), "another");
  EXPECT_TRUE(fs::is_directory(dir.path() / "chart (3).png"));
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));  // a link was not followed
  EXPECT_EQ(fs::file_size(*first), 0u);
}

TEST(ReserveFreeName, CreatesAMissingFolderAndFailsWhereNoneCanBe) {
  TempDir dir;
  const auto got = reserve_free_name(dir.path() / "home" / "Downloads", "a.txt");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, dir.path() / "home" / "Downloads" / "a.txt");

  write(dir.path() / "blocker", "x");
  EXPECT_FALSE(reserve_free_name(dir.path() / "blocker", "a.txt"));
  EXPECT_FALSE(reserve_free_name(dir.path() / "blocker" / "sub", "a.txt"));
  EXPECT_EQ(read(dir.path() / "blocker"), "x");
}

#ifdef _WIN32
// A name that fits the file system but not, with the folder, the paths Windows programs
// handle: cut before the extension, with room for the counters that follow.
TEST(ReserveFreeName, KeepsTheWholePathWithinTheLimit) {
  TempDir dir;
  const fs::path folder = dir.path() / std::string(60, 'f');
  const std::string name = std::string(250, 'n') + ".pdf";
  std::vector<fs::path> got;
  for (int i = 0; i < 3; ++i) {
    auto p = reserve_free_name(folder, name);
    ASSERT_TRUE(p) << i;
    got.push_back(*p);
  }
  EXPECT_LT(got[0].filename().wstring().size(), name.size());
  for (const auto& p : got) {
    EXPECT_LE(p.wstring().size(), kMaxPathUnits) << path_to_utf8(p);
    EXPECT_EQ(p.extension(), ".pdf");
    EXPECT_TRUE(fs::is_regular_file(p));
  }
  EXPECT_EQ(got[2].filename().wstring(), got[0].stem().wstring() + L" (2).pdf");
}

TEST(ReserveFreeName, NeverOpensADeviceOrANameWindowsWouldChange) {
  TempDir dir;
  const struct {
    const char* name;
    const char* created;
  } cases[] = {
      {"NUL", "NUL_"},
      {"CON.pdf", "CON_.pdf"},
      {"com1.csv", "com1_.csv"},
      {"LPT9", "LPT9_"},
      {"CONIN$", "CONIN$_"},
      {"laporan.pdf.", "laporan.pdf"},
      {"saham.exe. . .", "saham.exe"},
  };
  for (const auto& c : cases) {
    auto p = reserve_free_name(dir.path(), c.name);
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(*p, dir.path() / c.created) << c.name;
    EXPECT_TRUE(fs::is_regular_file(*p)) << c.name;
    write(*p, "saved");
    EXPECT_EQ(read(dir.path() / c.created), "saved") << c.name;
  }
}
#endif

TEST(ReserveFreeName, DownloadsFinishingTogetherNeverShareAName) {
  TempDir dir;
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::vector<fs::path>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if (auto p = reserve_free_name(dir.path(), "chart.png")) got[t].push_back(*p);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<fs::path> all;
  for (const auto& v : got) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_TRUE(all.contains(dir.path() / "chart.png"));
  EXPECT_TRUE(
      all.contains(dir.path() / ("chart (" + std::to_string(kThreads * kEach - 1) + ").png")));
}

TEST(Reservations, ReleasedByTheLastHolderOnly) {
  Reservations r;
  EXPECT_FALSE(r.release("/d/a.png"));  // never held
  r.hold("/d/a.png");
  r.hold("/d/a.png");  // reserved again after its first download's file went away
  r.hold("/d/b.png");
  EXPECT_FALSE(r.release("/d/a.png"));
  EXPECT_TRUE(r.release("/d/a.png"));
  EXPECT_FALSE(r.release("/d/a.png"));
  EXPECT_TRUE(r.release("/d/b.png"));
}

}  // namespace
}  // namespace tpn::downloads

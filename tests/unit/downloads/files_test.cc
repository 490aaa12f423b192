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

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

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
    // Only paths that start with a slash get the drive. The empty and relative cases must arrive
    // unchanged, as they test the fallback.
    if (configured && configured->starts_with('/')) configured = kRoot + *configured;
    // Paths compare element by element, so a trailing slash counts: "/home/m/Unduhan/" has to keep
    // its own, while "/data/../data/dl" has to come back as "/data/dl".
    EXPECT_EQ(download_folder(configured, path_from_utf8(kRoot + "/home/m")),
              path_from_utf8(kRoot + c.expected))
        << c.configured.value_or("(none)");
  }
}

// A taken name in any form: a file, a folder, a dangling link.
void take(const fs::path& p, char kind) {
  if (kind == 'f') write(p, "member's " + path_to_utf8(p.filename()));
  if (kind == 'd') fs::create_directory(p);
#ifdef _WIN32
  if (kind == 'l') write(p, "");  // links need a privilege on Windows
#else
  if (kind == 'l') fs::create_symlink(p.parent_path() / "nowhere", p);
#endif
}

TEST(MoveToFreeName, TakesTheFirstFreeNameAndNeverReplacesAnything) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, char>> taken;
    const char* expected;
  } cases[] = {
      {"chart.png", {}, "chart.png"},
      {"chart.png", {{"chart.png", 'f'}}, "chart (1).png"},
      {"chart.png",
       {{"chart.png", 'f'}, {"chart (1).png", 'd'}, {"chart (2).png", 'l'}},
       "chart (3).png"},
      {"chart.png", {{"chart.png", 'l'}, {"chart (2).png", 'f'}}, "chart (1).png"},
      {"README", {{"README", 'f'}, {"README (1)", 'f'}}, "README (2)"},
      {"a.tar.gz", {{"a.tar.gz", 'd'}}, "a (1).tar.gz"},
      {"chart (1).png", {{"chart (1).png", 'f'}}, "chart (2).png"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& [name, kind] : c.taken) take(dir.path() / name, kind);
    const auto partial = reserve_partial(dir.path(), c.name);
    ASSERT_TRUE(partial) << c.name;
    write(*partial, "body");
    const auto got = move_to_free_name(*partial, dir.path(), c.name);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, dir.path() / c.expected) << c.name;
    EXPECT_EQ(read(*got), "body");
    EXPECT_FALSE(fs::exists(*partial));
    for (const auto& [name, kind] : c.taken) {
      const fs::path p = dir.path() / name;
      if (kind == 'f') {
        EXPECT_EQ(read(p), "member's " + std::string(name)) << c.name;
      } else if (kind == 'd') {
        EXPECT_TRUE(fs::is_directory(p)) << c.name;
      }
    }
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));  // no link was followed
  }
}

#ifdef _WIN32
// A name that fits the file system but not, with the folder, the paths Windows programs
// handle: cut before the extension, with room for the counters that follow; the partial and
// the web view's file beside it fit too.
TEST(MoveToFreeName, KeepsTheWholePathWithinTheLimit) {
  TempDir dir;
  const fs::path folder = dir.path() / std::string(60, 'f');
  const std::string name = std::string(250, 'n') + ".pdf";
  std::vector<fs::path> got;
  for (int i = 0; i < 3; ++i) {
    auto partial = reserve_partial(folder, name);
    ASSERT_TRUE(partial) << i;
    EXPECT_LE(partial->wstring().size() + kEngineSuffix.size(), kMaxPathUnits);
    auto p = move_to_free_name(*partial, folder, name);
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

TEST(MoveToFreeName, NeverOpensADeviceOrANameWindowsWouldChange) {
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
    auto partial = reserve_partial(dir.path(), c.name);
    ASSERT_TRUE(partial) << c.name;
    write(*partial, "saved");
    auto p = move_to_free_name(*partial, dir.path(), c.name);
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(*p, dir.path() / c.created) << c.name;
    EXPECT_EQ(read(dir.path() / c.created), "saved") << c.name;
  }
}
#endif

#ifndef _WIN32
// A name the folder refuses for another reason than its being taken (here, at the 100,000th
// numbered name, longer than the room the counter was given at the end of the path limit):
// the whole file is not lost while a plain name is free.
TEST(MoveToFreeName, AWholeFileTakesAPlainNameWhenTheFolderRefusesItsOwn) {
  TempDir dir;
  fs::path folder = dir.path();
  // Room for a name of 80 bytes (a partial name needs more than 50 for itself).
  const std::size_t target = kMaxPathUnits - 1 - 80;
  while (folder.native().size() < target)
    folder /= std::string(std::min<std::size_t>(200, target - folder.native().size() - 1), 'd');
  fs::create_directories(folder);
  ASSERT_EQ(folder.native().size(), target);
  const std::string name =
      "laporan keuangan tahunan konsolidasian perusahaan terbuka tahun buku 2026 yang telah "
      "diaudit.pdf";
  const std::string fitted = first_name(name, folder);
  ASSERT_LT(fitted.size(), name.size());
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (unsigned n = 0; n < 100000; ++n) {
    const int f = openat(fd, numbered_name(fitted, n).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(f, 0) << n;
    close(f);
  }
  close(fd);
  const auto partial = reserve_partial(folder, name);
  ASSERT_TRUE(partial);
  write(*partial, "whole");
  const auto got = move_to_free_name(*partial, folder, name);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, folder / "download.pdf");
  EXPECT_EQ(read(*got), "whole");
}
#endif

TEST(MoveToFreeName, ANameTakenWhileItRunsIsNeverReplaced) {
  TempDir dir;
  // Whole files arriving together for one name, and the member saving one of that name too.
  constexpr int kThreads = 8, kEach = 25;
  std::vector<fs::path> partials;
  for (int i = 0; i < kThreads * kEach; ++i) {
    const auto p = reserve_partial(dir.path(), "chart.png");
    ASSERT_TRUE(p);
    write(*p, std::to_string(i));
    partials.push_back(*p);
  }
  std::vector<std::vector<fs::path>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if (auto p = move_to_free_name(partials[t * kEach + i], dir.path(), "chart.png"))
          got[t].push_back(*p);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<fs::path> all;
  std::set<std::string> bodies;
  for (const auto& v : got) {
    for (const auto& p : v) {
      all.insert(p);
      bodies.insert(read(p));
    }
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(bodies.size(), static_cast<std::size_t>(kThreads * kEach));  // none replaced
}

TEST(MoveToFreeName, ThousandsOfTakenNamesDoNotStopIt) {
  TempDir dir;
  write(dir.path() / "chart.png", "");
  for (int k = 1; k <= 10000; ++k)
    write(dir.path() / ("chart (" + std::to_string(k) + ").png"), "");
  const auto partial = reserve_partial(dir.path(), "chart.png");
  ASSERT_TRUE(partial);
  const auto got = move_to_free_name(*partial, dir.path(), "chart.png");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, dir.path() / "chart (10001).png");
}

TEST(ReservePartial, HiddenInAMissingFolderAndFailsWhereNoneCanBe) {
  TempDir dir;
  const auto got = reserve_partial(dir.path() / "home" / "Downloads", "a.txt");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->parent_path(), dir.path() / "home" / "Downloads");
  const std::string name = path_to_utf8(got->filename());
  EXPECT_TRUE(name.starts_with(".a.txt.")) << name;
  EXPECT_TRUE(partial_owner(name)) << name;
  EXPECT_EQ(fs::file_size(*got), 0u);
  EXPECT_NE(reserve_partial(dir.path() / "home" / "Downloads", "a.txt"), got);

  write(dir.path() / "blocker", "x");
  EXPECT_FALSE(reserve_partial(dir.path() / "blocker", "a.txt"));
  EXPECT_FALSE(reserve_partial(dir.path() / "blocker" / "sub", "a.txt"));
  EXPECT_EQ(read(dir.path() / "blocker"), "x");
}

#ifdef _WIN32
bool hidden(const fs::path& p) {
  const DWORD attributes = GetFileAttributesW(p.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

// A leading dot hides nothing on Windows: the partial file carries the hidden attribute (it
// goes with the file under any name), and the whole file shows once it has taken its name.
TEST(ReservePartial, HiddenByItsAttributeOnWindowsUntilItTakesItsName) {
  TempDir dir;
  const auto moved = reserve_partial(dir.path(), "a.txt");
  ASSERT_TRUE(moved);
  EXPECT_TRUE(hidden(*moved));
  fs::rename(*moved, dir.path() / "seen as");
  EXPECT_TRUE(hidden(dir.path() / "seen as"));

  for (const char* taken : {"", "laporan.pdf"}) {
    if (*taken != '\0') write(dir.path() / taken, "member's");
    const auto partial = reserve_partial(dir.path(), "laporan.pdf");
    ASSERT_TRUE(partial);
    write(*partial, "whole");
    const auto got = move_to_free_name(*partial, dir.path(), "laporan.pdf");
    ASSERT_TRUE(got);
    EXPECT_FALSE(hidden(*got)) << path_to_utf8(*got);
    EXPECT_EQ(read(*got), "whole");
  }
}
#endif

TEST(StalePartials, OnlyThoseOfProcessesThatAreGoneAreRemoved) {
  TempDir dir;
  // No process ever has this id (above every system's limit, and odd for Windows).
  const std::string gone = ".laporan.pdf.2147483001-1.tpn-partial";
  write(dir.path() / gone, "half");
  write(dir.path() / (gone + ".wkdownload"), "half");
  const auto own = reserve_partial(dir.path(), "mine.pdf");  // this process runs
  ASSERT_TRUE(own);
  const std::string keep[] = {
      "laporan.pdf",                           // the member's files
      "laporan.pdf.2147483001-1.tpn-partial",  // not hidden: not ours
      ".laporan.pdf.2147483001.tpn-partial",
  };
  for (const auto& k : keep) write(dir.path() / k, "member's");
#ifndef _WIN32
  fs::create_directory(dir.path() / "elsewhere");
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / ".x.2147483001-2.tpn-partial");
#endif
  remove_stale_partials(dir.path());
  EXPECT_FALSE(fs::exists(dir.path() / gone));
  EXPECT_FALSE(fs::exists(dir.path() / (gone + ".wkdownload")));
  EXPECT_TRUE(fs::exists(*own));
  for (const auto& k : keep) EXPECT_EQ(read(dir.path() / k), "member's") << k;
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(dir.path() / ".x.2147483001-2.tpn-partial"));
#endif
}

TEST(Reservations, EachDownloadsEntryIsTakenOnce) {
  Reservations r;
  EXPECT_FALSE(r.release(1));  // never held
  r.hold(1, {"/d/.a", "a", false});
  r.hold(2, {{}, {}, true});
  EXPECT_EQ(r.release(1)->name, "a");
  EXPECT_FALSE(r.release(1));
  EXPECT_TRUE(r.release(2)->refused);
}

}  // namespace
}  // namespace tpn::downloads

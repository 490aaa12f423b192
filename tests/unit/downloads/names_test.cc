#include "downloads/names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "url/url.h"

namespace tpn::downloads {
namespace {

TEST(DownloadNames, FreeNameCandidates) {
  const struct {
    const char* name;
    unsigned n;
    const char* expected;
  } cases[] = {
      {"chart.png", 0, "chart.png"},
      {"chart.png", 1, "chart (1).png"},
      {"chart.png", 2, "chart (2).png"},
      {"chart.v2.png", 1, "chart.v2 (1).png"},
      {"README", 1, "README (1)"},
      {"a.tar.gz", 1, "a (1).tar.gz"},
      {"a.tar.xz", 3, "a (3).tar.xz"},
      {"a.tar", 1, "a (1).tar"},
      {"tar.gz", 1, "tar (1).gz"},
      {".tar.gz", 1, ".tar (1).gz"},
      {".profile", 1, ".profile (1)"},
      {"name.", 1, "name. (1)"},
      {"chart (1).png", 0, "chart (1).png"},
      {"chart (1).png", 1, "chart (2).png"},
      {"chart (9).png", 2, "chart (11).png"},
      {"chart (01).png", 1, "chart (01) (1).png"},
      {"chart(1).png", 1, "chart(1) (1).png"},
      {"chart (x).png", 1, "chart (x) (1).png"},
      {" (1).png", 1, " (1) (1).png"},
      {"(1)", 1, "(1) (1)"},
      {"laporan Q1 (final).pdf", 1, "laporan Q1 (final) (1).pdf"},
      // A counter of up to nine digits counts on; a longer one is part of the name.
      {"chart (123456789).png", 1, "chart (123456790).png"},
      {"chart (1234567890).png", 1, "chart (1234567890) (1).png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numbered_name(c.name, c.n), c.expected) << c.name << " " << c.n;
  }
}

TEST(DownloadNames, FreeNameStaysWithinTheLimitAndKeepsWholeCharacters) {
  // 125 two-byte characters and ".png": 254 bytes, no room left for a counter.
  std::string stem;
  for (int i = 0; i < 126; ++i) stem += "\xC3\xA9";       // é
  const std::string name = stem.substr(0, 250) + ".png";  // 255 bytes
  for (unsigned n : {0u, 1u, 12u, 1234u}) {
    const std::string got = numbered_name(name, n);
    EXPECT_LE(got.size(), kMaxNameBytes) << n;
    EXPECT_TRUE(tpn::url::is_utf8(got)) << n;
    EXPECT_EQ(got.substr(got.size() - 4), ".png") << n;
    if (n > 0) {
      EXPECT_NE(got.find(" (" + std::to_string(n) + ")"), std::string::npos);
    }
  }
}

TEST(DownloadNames, SafeName) {
  const struct {
    std::string suggested;
    const char* url;
    std::string expected;
  } cases[] = {
      {"chart.png", "blob:https://tirtapasarnusa.id/1", "chart.png"},
      {"laporan Q1 2026.pdf", "https://x/", "laporan Q1 2026.pdf"},
      {"../../etc/passwd", "https://x/", "_.._etc_passwd"},
      {"..\\..\\boot.ini", "https://x/", "_.._boot.ini"},
      {"/abs/path.txt", "https://x/", "_abs_path.txt"},
      {".bashrc", "https://x/", "bashrc"},
      {"...hidden", "https://x/", "hidden"},
      {" . .x", "https://x/", "x"},
      {"trailing  ", "https://x/", "trailing"},
      {std::string("a\x01\x1f\x7f"
                   "b\tc\nd.txt"),
       "https://x/", "abcd.txt"},
      {"a\xC2\x85"
       "b\xC2\x9F.txt",
       "https://x/", "ab.txt"},  // C1 controls
      // A right-to-left override that would show "invoice_exe.pdf" for an executable.
      {"invoice_\xE2\x80\xAE"
       "fdp.exe",
       "https://x/", "invoice_fdp.exe"},
      {"saham\xE2\x81\xA6.csv", "https://x/", "saham.csv"},
      {"grafik émiten 日本.png", "https://x/", "grafik émiten 日本.png"},
#ifdef _WIN32
      {"NUL", "https://x/", "NUL_"},
      {"CON.pdf", "https://x/", "CON_.pdf"},
      {"saham.exe. . .", "https://x/", "saham.exe"},
      // Not UTF-8, so no Windows name: each byte becomes "_", as do the characters Windows
      // refuses in names.
      {"\xFF\xFE.txt", "https://x/", "__.txt"},
      {"a<b>c:d\"e|f?g*.txt", "https://x/", "a_b_c_d_e_f_g_.txt"},
      {"photo\xE2\x01\x80\xAEgnp.exe", "https://x/", "photo____gnp.exe"},
#else
      {"\xFF\xFE.txt", "https://x/", "\xFF\xFE.txt"},  // not UTF-8: kept, announced as "file"
      // A dropped character between ill-formed bytes must not join them into a character that
      // is dropped itself (here a right-to-left override, then a C1 control).
      {"photo\xE2\x01\x80\xAEgnp.exe", "https://x/", "photo\xE2_\x80\xAEgnp.exe"},
      {"a\xC2\x1F\x90.txt", "https://x/", "a\xC2_\x90.txt"},
#endif
      {"", "https://tirtapasarnusa.id/files/report.pdf?x=1#y", "report.pdf"},
      {"", "https://tirtapasarnusa.id/files/laporan%20Q1.pdf", "laporan Q1.pdf"},
      {"", "https://tirtapasarnusa.id/a/%2E%2E%2Fetc", "_etc"},
      {"", "https://tirtapasarnusa.id/files/", "download"},
      {"", "https://tirtapasarnusa.id", "download"},
      {"..", "https://tirtapasarnusa.id/x/.hidden", "hidden"},
      {"", "blob:https://tirtapasarnusa.id/0b9e2c1a-3f", "download"},
      {"", "data:application/octet-stream,hello", "download"},
      {"\x01\x02", "", "download"},
      {"", "not a url", "download"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe_name(c.suggested, c.url), c.expected) << c.suggested << " | " << c.url;
  }
}

TEST(DownloadNames, SafeNameCutsLongNamesBeforeTheExtension) {
  const std::string long_name = std::string(300, 'a') + ".pdf";
  const std::string got = safe_name(long_name, "");
  EXPECT_EQ(got.size(), kMaxNameBytes);
  EXPECT_EQ(got, std::string(kMaxNameBytes - 4, 'a') + ".pdf");

  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\xE6\x97\xA5";  // 日, 3 bytes each
  const std::string cut = safe_name(wide, "");
  EXPECT_EQ(cut.size(), 255u);  // 85 whole characters
  EXPECT_TRUE(tpn::url::is_utf8(cut));

  // An extension that leaves no room for the stem's first character goes instead of leaving
  // a hidden file or a name that starts with a blank.
  const std::string long_ext = "\xE6\x97\xA5." + std::string(252, 'x');
  EXPECT_EQ(safe_name(long_ext, ""), "\xE6\x97\xA5");
  EXPECT_EQ(numbered_name("\xE6\x97\xA5." + std::string(248, 'x'), 1), "\xE6\x97\xA5 (1)");

  // A name cut right after a blank, or whose over-long extension goes, loses the blank too.
  EXPECT_EQ(safe_name(std::string(254, 'b') + " tail", ""), std::string(254, 'b'));
  EXPECT_EQ(safe_name("ab ." + std::string(260, 'x'), ""), "ab");
}

TEST(DownloadNames, PartialNamesAreHiddenCarryTheirOwnerAndAreKnownAgain) {
  EXPECT_EQ(partial_name("chart.png", 4242, 7), ".chart.png.4242-7.tpn-partial");
  EXPECT_EQ(partial_name("README", 1, 1), ".README.1-1.tpn-partial");
  // Room is left for the engine's own suffix: a long name is cut on a character boundary.
  std::string long_name;
  for (int i = 0; i < 127; ++i) long_name += "\xC3\xA9";  // 254 bytes
  const std::string cut = partial_name(long_name, 4294967295u, 4294967295u);
  EXPECT_EQ(cut.size() + kEngineSuffix.size(), kMaxNameBytes - 1);
  EXPECT_TRUE(tpn::url::is_utf8(cut));
  EXPECT_EQ(partial_owner(cut), 4294967295u);

  const struct {
    const char* name;
    std::optional<unsigned long long> owner;
  } cases[] = {
      {".chart.png.4242-7.tpn-partial", 4242},
      {".chart.png.4242-7.tpn-partial.wkdownload", 4242},
      {".README.1-1.tpn-partial", 1},
      {".a.b.c.99-3.tpn-partial", 99},
      {"chart.png.4242-7.tpn-partial", std::nullopt},  // not hidden: not ours
      {".chart.png.4242.tpn-partial", std::nullopt},   // no serial
      {".chart.png.x-7.tpn-partial", std::nullopt},
      {".chart.png.4242-.tpn-partial", std::nullopt},
      {".4242-7.tpn-partial", std::nullopt},  // no name
      {".chart.png.4242-7.tpn-partial.bak", std::nullopt},
      {".chart.png.4242-7.part", std::nullopt},
      {".chart.png.99999999999-1.tpn-partial", std::nullopt},
      {"chart.png", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(partial_owner(c.name), c.owner) << c.name;
}

TEST(DownloadNames, WindowsSafeNameAvoidsDevicesAndWhatWindowsDrops) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"NUL", "NUL_"},
      {"CON.pdf", "CON_.pdf"},
      {"con.tar.gz", "con_.tar.gz"},
      {"COM1.csv", "COM1_.csv"},
      {"LPT9", "LPT9_"},
      {"Aux .txt", "Aux_ .txt"},  // blanks before the extension still name the device
      {"CONIN$", "CONIN$_"},
      {"conout$.log", "conout$_.log"},
      {"COM\xC2\xB9.txt", "COM\xC2\xB9_.txt"},  // superscript one
      {"LPT\xC2\xB3", "LPT\xC2\xB3_"},
      {"NUL.", "NUL_"},
      {"laporan.pdf.", "laporan.pdf"},
      {"saham.exe. . .", "saham.exe"},
      {"trailing ", "trailing"},
      {". .", ""},
      // Not devices: longer words, other digits, the word elsewhere in the name.
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"COM10", "COM10"},
      {"COM\xC2\xB4", "COM\xC2\xB4"},
      {"my CON.pdf", "my CON.pdf"},
      {"report.con", "report.con"},
      {"NULL", "NULL"},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_safe_name(c.name), c.expected) << c.name;
}

TEST(DownloadNames, FitsTheFullPathByCuttingTheStem) {
  // A folder that leaves 20 units for the name.
  const std::size_t folder = kMaxPathUnits - 1 - 20;
  EXPECT_EQ(fit_name_to_path("short.pdf", folder), "short.pdf");
  EXPECT_EQ(fit_name_to_path(std::string(30, 'a') + ".pdf", folder), std::string(16, 'a') + ".pdf");
  EXPECT_EQ(fit_name_to_path(std::string(30, 'a') + ".pdf", folder, 7),
            std::string(9, 'a') + ".pdf");
  // A stem cut to end in blanks or dots loses them.
  EXPECT_EQ(fit_name_to_path("abc" + std::string(30, ' ') + "x.pdf", folder), "abc.pdf");
  // An extension that leaves no room is cut like the rest.
  EXPECT_EQ(fit_name_to_path("a." + std::string(40, 'e'), folder), "a." + std::string(18, 'e'));
  EXPECT_EQ(fit_name_to_path("a.pdf", kMaxPathUnits - 1), "");
  // Whole characters only.
  std::string wide;
  for (int i = 0; i < 30; ++i) wide += "\xE6\x97\xA5";  // 3 bytes, one UTF-16 unit
  const std::string cut = fit_name_to_path(wide + ".txt", folder);
  EXPECT_TRUE(tpn::url::is_utf8(cut));
  EXPECT_LE(path_units(cut), 20u);
  EXPECT_TRUE(cut.ends_with(".txt"));
}

TEST(DownloadNames, FallbackNameKeepsOnlyAPlainExtension) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"laporan: Q1?.pdf", "download.pdf"},
      {"a.tar.gz", "download.tar.gz"},
      {"README", "download"},
      {"chart.p?g", "download"},
      {"x.\xE6\x97\xA5", "download"},
      {"x.abcdefghijklmnop", "download"},  // 17 bytes
      {"x.abcdefghijklmno", "download.abcdefghijklmno"},
      {".profile", "download"},
      {"name.", "download"},
  };
  for (const auto& c : cases) EXPECT_EQ(fallback_name(c.name), c.expected) << c.name;
}

TEST(DownloadNames, AnnouncedName) {
  EXPECT_EQ(announced_name("/home/m/Unduhan/chart (1).png"), "chart (1).png");
#ifndef _WIN32
  // Only POSIX names may hold these; a Windows path has neither.
  EXPECT_EQ(announced_name("/home/m/Unduhan/a\"b\\c.txt"), "a\"b\\c.txt");
  EXPECT_EQ(announced_name("/home/m/Unduhan/\xE9t\xE9.csv"), "file");  // Latin-1 bytes
#endif
  // A trailing slash leaves an empty file name, which falls back just like an empty path.
  EXPECT_EQ(announced_name("/home/m/Unduhan/"), "file");
  EXPECT_EQ(announced_name(""), "file");
}

}  // namespace
}  // namespace tpn::downloads

#include "downloads/names.h"

#include <gtest/gtest.h>

#include <string>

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
    EXPECT_TRUE(is_valid_utf8(got)) << n;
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
  EXPECT_TRUE(is_valid_utf8(cut));

  // An extension that leaves no room for the stem's first character goes instead of leaving
  // a hidden file or a name that starts with a blank.
  const std::string long_ext = "\xE6\x97\xA5." + std::string(252, 'x');
  EXPECT_EQ(safe_name(long_ext, ""), "\xE6\x97\xA5");
  EXPECT_EQ(numbered_name("\xE6\x97\xA5." + std::string(248, 'x'), 1), "\xE6\x97\xA5 (1)");

  // A name cut right after a blank, or whose over-long extension goes, loses the blank too.
  EXPECT_EQ(safe_name(std::string(254, 'b') + " tail", ""), std::string(254, 'b'));
  EXPECT_EQ(safe_name("ab ." + std::string(260, 'x'), ""), "ab");
}

TEST(DownloadNames, AnnouncedName) {
  EXPECT_EQ(announced_name("/home/m/Unduhan/chart (1).png"), "chart (1).png");
#ifndef _WIN32
  // Only POSIX names may hold these; a Windows path has neither.
  EXPECT_EQ(announced_name("/home/m/Unduhan/a\"b\\c.txt"), "a\"b\\c.txt");
  EXPECT_EQ(announced_name("/home/m/Unduhan/\xE9t\xE9.csv"), "file");  // Latin-1 bytes
#endif
  EXPECT_EQ(announced_name("/home/m/Unduhan/"), "file");
  EXPECT_EQ(announced_name(""), "file");
}

}  // namespace
}  // namespace tpn::downloads

#include "app/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OneLine, ControlsAndMalformedBytesAreWrittenOut) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"1.2.3", "1.2.3"},
      {"", ""},
      {"9.9.9\nPALSU", "9.9.9\\nPALSU"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {"\x1b[31mmerah\x1b[0m", "\\x1B[31mmerah\\x1B[0m"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7F"},
      // C1 controls (CSI, NEL) as characters, and as lone bytes that are no UTF-8.
      {"\xC2\x9B"
       "2J\xC2\x85",
       "\\u009B2J\\u0085"},
      {"\x9b"
       "2J",
       "\\x9B2J"},
      {"line\xE2\x80\xA8sep\xE2\x80\xA9", "line\\u2028sep\\u2029"},
      // Cut-off, overlong and surrogate sequences.
      {"ab\xE2\x80", "ab\\xE2\\x80"},
      {"\xC0\xAF", "\\xC0\\xAF"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
      // Ordinary text, other scripts, emoji and Windows paths stay as they are.
      {"C:\\Users\\J\xC3\xB6rg\\unduhan \xF0\x9F\x93\x88.exe",
       "C:\\Users\\J\xC3\xB6rg\\unduhan \xF0\x9F\x93\x88.exe"},
      {"https://dl.example/a b?x=\"1\"", "https://dl.example/a b?x=\"1\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tpn::text::one_line(c.in), c.out) << c.in;
    EXPECT_EQ(tpn::text::one_line(c.in).find_first_of("\n\r"), std::string::npos);
  }
}

TEST(Cut, KeepsWholeCharactersAndMarksTheCut) {
  const std::string e = "\xE2\x80\xA6";  // …
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  } cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcde" + e},
      {"", 3, ""},
      {"abc", 1, e},
      {"abc", 0, ""},
      // Two-, three- and four-byte characters count as one each.
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\xC3\xA9" + e},
      {"\xF0\x9F\x93\x88\xF0\x9F\x93\x88\xF0\x9F\x93\x88", 2, "\xF0\x9F\x93\x88" + e},
      // Malformed bytes become U+FFFD and count as one character.
      {"a\xFF"
       "b",
       5,
       "a\xEF\xBF\xBD"
       "b"},
      {"a\xE2\x80", 2, "a" + e},
      // Only between user-perceived characters: an accent stays with its letter, a flag (two
      // regional indicators) and a joined emoji sequence stay whole...
      {"ae\xCC\x81"
       "b",
       3, "a" + e},
      {"\xF0\x9F\x87\xAE\xF0\x9F\x87\xA9\xF0\x9F\x87\xAE\xF0\x9F\x87\xA9x", 4,
       "\xF0\x9F\x87\xAE\xF0\x9F\x87\xA9" + e},
      {"a\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB!", 4, "a" + e},
      // ...unless one alone is longer than the limit.
      {"e\xCC\x81\xCC\x81\xCC\x81", 3, "e\xCC\x81" + e},
  };
  for (const auto& c : cases) EXPECT_EQ(tpn::text::cut(c.in, c.max), c.out) << c.in << " " << c.max;
}

// The update dialog's notes are trimmed with it (its test has the whole White_Space table).
TEST(TrimWhiteSpace, OnlyWellFormedWhiteSpaceGoes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\u3000\u00a0 Satu\u2028baris \t\r\n\u2029", "Satu\u2028baris"},
      {" \u0085", ""},
      // A stray continuation byte, a cut-off sequence, an overlong space: none is white space,
      // and nothing beyond them goes.
      {"\xA0 x \xC2", "\xA0 x \xC2"},
      {"\xE3\x80\x80x\xE3\x80", "x\xE3\x80"},
      {"\xC0\xA0x\u00a0", "\xC0\xA0x"},
      {"x\xE2\x80\xA8\xE2\x80\xA8", "x"},
      // Zero-width space and the byte-order mark are not white space.
      {"\u200b x \ufeff", "\u200b x \ufeff"},
  };
  for (const auto& c : cases) EXPECT_EQ(tpn::text::trim_white_space(c.in), c.out) << c.in;
}

TEST(EscapeMarkup, TagsAndEntitiesBecomeText) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Judul <i>miring</i>", "Judul &lt;i&gt;miring&lt;/i&gt;"},
      // Quotes too, for a page's attribute values.
      {"<a href=\"https://x\">klik</a> & <img src='file:///etc/passwd'>",
       "&lt;a href=&quot;https://x&quot;&gt;klik&lt;/a&gt; &amp; &lt;img "
       "src=&apos;file:///etc/passwd&apos;&gt;"},
      {"grafik émiten 日本 {{retry}}", "grafik émiten 日本 {{retry}}"},
      {"&amp; &#60;", "&amp;amp; &amp;#60;"},
      {"Harga naik 5%", "Harga naik 5%"},
  };
  for (const auto& c : cases) EXPECT_EQ(tpn::text::escape_markup(c.in), c.out) << c.in;
}

}  // namespace

// UTF-8 <-> UTF-16 for the Win32 calls.
#include "app/text_win32.h"

#include <gtest/gtest.h>

namespace {

TEST(Win32Text, RoundTripsEveryCharacterAndReplacesMalformedBytes) {
  const struct {
    std::string utf8;
    std::wstring utf16;
  } cases[] = {
      {"", L""},
      {"C:\\Users\\J\xC3\xB6rg", L"C:\\Users\\J\u00F6rg"},
      {"\xE6\x97\xA5 \xF0\x9F\x93\x88", L"\u65E5 \U0001F4C8"},  // outside the BMP: a pair
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  // Each pair is checked in both directions, including the empty string and one with an embedded
  // NUL, which needs its explicit length.
  for (const auto& c : cases) {
    EXPECT_EQ(tpn::widen(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(tpn::narrow(c.utf16), c.utf8) << c.utf8;
  }
  // E9 opens a three-byte sequence that never continues here, so each becomes U+FFFD while the t
  // between them survives.
  EXPECT_EQ(tpn::widen("\xE9t\xE9"), L"\uFFFDt\uFFFD");
}

}  // namespace

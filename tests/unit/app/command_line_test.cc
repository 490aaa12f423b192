/*
 * Checks how one argument is quoted for a Windows command line, with the input printed on failure.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, WindowsArgumentQuoting) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Backslashes double only before a quote, embedded or closing; the closing one would otherwise
  // be escaped.
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"C:\\Program Files\\TPN\\", "\"C:\\Program Files\\TPN\\\\\""},
      {"C:\\dir\\file", "C:\\dir\\file"},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"tab\there", "\"tab\there\""},
      {"tpn-app://auth?code=1&x=2", "tpn-app://auth?code=1&x=2"},
  };
  for (const auto& c : cases) EXPECT_EQ(tpn::quote_windows_argument(c.in), c.out) << c.in;
}

}  // namespace

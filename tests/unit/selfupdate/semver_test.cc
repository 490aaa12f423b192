/*
 * Pins down how version texts are parsed, ordered, refused and printed. Texts go through parse,
 * whose result is dereferenced before it reaches compare, newer or to_string. Build metadata
 * breaks ties here, although Semantic Versioning leaves it out of precedence, so 1.0.0+build.1
 * ranks above 1.0.0.
 */
#include <gtest/gtest.h>

#include "selfupdate/semver.h"

namespace {

using tpn::semver::compare;
using tpn::semver::parse;

// Turns the ordering into a number, so the table can hold it and the reversed check can negate it.
int sign(std::strong_ordering o) {
  return o < 0 ? -1 : o > 0 ? 1 : 0;
}

TEST(Semver, Order) {
  struct Case {
    const char* a;
    const char* b;
    int expected;  // sign of compare(a, b)
  };
  // The largest numbers guard the arithmetic: 18446744073709551615 needs all 64 unsigned bits, and
  // the 23-digit pre-release identifier fits no 64-bit integer at all.
  const Case cases[] = {
      {"1.2.3", "1.2.3", 0},
      {"v1.2.3", "1.2.3", 0},
      {"vv1.2.3", "1.2.3", 0},
      {"1.2.4", "1.2.3", 1},
      {"1.3.0", "1.2.9", 1},
      {"2.0.0", "1.99.99", 1},
      {"1.10.0", "1.9.0", 1},                     // numeric, not text
      {"1.0.0", "1.0.0-rc.1", 1},                 // a release above its pre-releases
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},       // shorter list first
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric below text
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},  // numeric identifiers as numbers
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-Beta", "1.0.0-alpha", -1},  // text in byte order
      {"1.0.0-rc.1", "0.9.9", 1},
      {"1.0.0+build.1", "1.0.0", 1},  // build metadata counts last
      {"1.0.0+build.2", "1.0.0+build.10", -1},
      {"1.0.0+a", "1.0.0+a.b", -1},
      {"1.0.0-rc.1+b", "1.0.0", -1},  // pre-release decides before build metadata
      {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
      {"1.0.0-99999999999999999999999", "1.0.0-100", 1},  // long numeric identifiers
  };
  for (const auto& c : cases) {
    auto a = parse(c.a), b = parse(c.b);
    ASSERT_TRUE(a && b) << c.a << " / " << c.b;
    EXPECT_EQ(sign(compare(*a, *b)), c.expected) << c.a << " vs " << c.b;
    // Swapping the sides must flip the sign, while equal pairs stay at 0.
    EXPECT_EQ(sign(compare(*b, *a)), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(Semver, OnlyStrictlyGreaterIsNewer) {
  EXPECT_TRUE(tpn::semver::newer(*parse("1.3.1"), *parse("1.3.0")));
  EXPECT_FALSE(tpn::semver::newer(*parse("v1.3.0"), *parse("1.3.0")));
  EXPECT_FALSE(tpn::semver::newer(*parse("1.2.9"), *parse("1.3.0")));
  EXPECT_FALSE(tpn::semver::newer(*parse("1.3.0-rc.1"), *parse("1.3.0")));
}

TEST(Semver, RefusesWhatIsNoVersion) {
  // Covers missing and surplus parts, leading zeros, empty identifiers, stray characters and a
  // capital V. The last entry is one above the largest number that Order accepts.
  for (const char* text : {"",           "v",
                           "1",          "1.2",
                           "1.2.3.4",    "01.2.3",
                           "1.02.3",     "1.2.03",
                           "1.2.3-",     "1.2.3+",
                           "1.2.3-a..b", "1.2.3-01",
                           "1.2.3-a_b",  "1.2.3+a..b",
                           "a1.2.3",     " 1.2.3",
                           "1.2.3 ",     "V1.2.3",
                           "1.2.x",      "-1.2.3",
                           "1..3",       "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse(text)) << '"' << text << '"';
  }
}

TEST(Semver, ParsesParts) {
  // Only the first hyphen starts the pre-release; the later one belongs to the identifier 1-x. The
  // leading v is not kept when printing.
  auto v = parse("v10.20.30-rc.1-x+build.007");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 10u);
  EXPECT_EQ(v->minor, 20u);
  EXPECT_EQ(v->patch, 30u);
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1-x"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"build", "007"}));  // leading zeros allowed
  EXPECT_EQ(tpn::semver::to_string(*v), "10.20.30-rc.1-x+build.007");
}

}  // namespace

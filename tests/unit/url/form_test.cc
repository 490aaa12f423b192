// Form-encoded queries: parsing, the byte serialiser and appending pairs to a URL.
#include <gtest/gtest.h>

#include "url/url.h"

namespace {

using tpn::url::form_parse;
using tpn::url::form_serialize;
using tpn::url::Pairs;

TEST(FormParse, SplitsDecodesAndKeepsOrder) {
  EXPECT_EQ(form_parse("b=2&a=1&b=3"), (Pairs{{"b", "2"}, {"a", "1"}, {"b", "3"}}));
  EXPECT_EQ(form_parse("&&x&=y&z=a=b&"), (Pairs{{"x", ""}, {"", "y"}, {"z", "a=b"}}));
  EXPECT_EQ(form_parse("q=a+b%2Bc%20d%zz%4"), (Pairs{{"q", "a b+c d%zz%4"}}));
  EXPECT_EQ(form_parse("n=%C3%A9%FF"), (Pairs{{"n", "\xC3\xA9\xEF\xBF\xBD"}}));
  EXPECT_TRUE(form_parse("").empty());
  EXPECT_TRUE(form_parse(std::optional<std::string_view>()).empty());
}

TEST(FormSerialize, ByteSerialiser) {
  EXPECT_EQ(form_serialize({{"a b", "x+y&z=1"}, {"*-._", "~!'()\xC3\xA9"}}),
            "a+b=x%2By%26z%3D1&*-._=%7E%21%27%28%29%C3%A9");
  EXPECT_EQ(form_serialize({}), "");
  EXPECT_EQ(form_serialize({{"", ""}}), "=");
}

TEST(FormSerialize, RoundTripsThroughParse) {
  const Pairs pairs = {{"code", "4/0AX+y z"}, {"state", "a&b=c"}, {"\xE2\x82\xAC", "%41"}};
  EXPECT_EQ(form_parse(form_serialize(pairs)), pairs);
}

TEST(AppendQueryPairs, KeepsQueryAndFragment) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"https://a.id/auth/app", "https://a.id/auth/app?code=c+1&v=%2F"},
      {"https://a.id/auth/app?x=1#f", "https://a.id/auth/app?x=1&code=c+1&v=%2F#f"},
      {"https://a.id/auth/app?#", "https://a.id/auth/app?code=c+1&v=%2F#"},
      {"https://a.id/p#f?g", "https://a.id/p?code=c+1&v=%2F#f?g"},
      {"mailto:x@y", "mailto:x@y?code=c+1&v=%2F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto u = tpn::url::parse(c.input);
    ASSERT_TRUE(u.has_value());
    tpn::url::append_query_pairs(*u, {{"code", "c 1"}, {"v", "/"}});
    EXPECT_EQ(u->href(), c.expected);
    // The offsets stay consistent with a fresh parse of the new href.
    const auto fresh = tpn::url::parse(u->href());
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(u->search(), fresh->search());
    EXPECT_EQ(u->hash(), fresh->hash());
    EXPECT_EQ(u->pathname(), fresh->pathname());
    EXPECT_EQ(form_parse(u->query()), form_parse(fresh->query()));
  }
}

}  // namespace

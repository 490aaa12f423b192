// The URL record as the rest of the client reads it: components, origins, relative resolution
// and the URLs the client itself deals in (service pages, sign-in hand-back, mail, blobs).
#include <gtest/gtest.h>

#include "url/url.h"

namespace {

using tpn::url::HostKind;
using tpn::url::parse;
using tpn::url::Url;

struct Components {
  const char* input;
  const char* base;  // nullptr: no base
  const char* href;
  const char* origin;
  const char* protocol;
  const char* username;
  const char* password;
  const char* host;
  const char* hostname;
  const char* port;
  const char* pathname;
  const char* search;
  const char* hash;
};

const Components kCases[] = {
    {"https://vip.tirtapasarnusa.id/login?app=1", nullptr,
     "https://vip.tirtapasarnusa.id/login?app=1", "https://vip.tirtapasarnusa.id", "https:", "", "",
     "vip.tirtapasarnusa.id", "vip.tirtapasarnusa.id", "", "/login", "?app=1", ""},
    {"HTTPS://User:Pa%20ss@EXAMPLE.com:8443/a/./b/../c?x=1#top", nullptr,
     "https://User:Pa%20ss@example.com:8443/a/c?x=1#top", "https://example.com:8443", "https:",
     "User", "Pa%20ss", "example.com:8443", "example.com", "8443", "/a/c", "?x=1", "#top"},
    {"http://example.com:80/", nullptr, "http://example.com/", "http://example.com", "http:", "",
     "", "example.com", "example.com", "", "/", "", ""},
    {"tpn-app://auth?code=x", nullptr, "tpn-app://auth?code=x", "null", "tpn-app:", "", "", "auth",
     "auth", "", "", "?code=x", ""},
    {"mailto:cs@tirtapasarnusa.id?subject=Hai", nullptr, "mailto:cs@tirtapasarnusa.id?subject=Hai",
     "null", "mailto:", "", "", "", "", "", "cs@tirtapasarnusa.id", "?subject=Hai", ""},
    {"blob:https://vip.tirtapasarnusa.id/4f1c", nullptr, "blob:https://vip.tirtapasarnusa.id/4f1c",
     "https://vip.tirtapasarnusa.id", "blob:", "", "", "", "", "",
     "https://vip.tirtapasarnusa.id/4f1c", "", ""},
    {"data:text/plain,hi there", nullptr, "data:text/plain,hi there", "null", "data:", "", "", "",
     "", "", "text/plain,hi there", "", ""},
    {"../x?y#z", "https://a.id/p/q/r", "https://a.id/p/x?y#z", "https://a.id", "https:", "", "",
     "a.id", "a.id", "", "/p/x", "?y", "#z"},
    {"//cdn.a.id/f.js", "https://a.id/p", "https://cdn.a.id/f.js", "https://cdn.a.id", "https:", "",
     "", "cdn.a.id", "cdn.a.id", "", "/f.js", "", ""},
    {"#frag", "mailto:x@y", "mailto:x@y#frag", "null", "mailto:", "", "", "", "", "", "x@y", "",
     "#frag"},
    {"http://[0:0::1]:8080/", nullptr, "http://[::1]:8080/", "http://[::1]:8080", "http:", "", "",
     "[::1]:8080", "[::1]", "8080", "/", "", ""},
    {"http://0x7f.1/", nullptr, "http://127.0.0.1/", "http://127.0.0.1", "http:", "", "",
     "127.0.0.1", "127.0.0.1", "", "/", "", ""},
    {"https://B\xC3\xBC"
     "cher.example/",
     nullptr, "https://xn--bcher-kva.example/", "https://xn--bcher-kva.example", "https:", "", "",
     "xn--bcher-kva.example", "xn--bcher-kva.example", "", "/", "", ""},
    {"file:///C|/dir/../f.txt", nullptr, "file:///C:/f.txt", "null", "file:", "", "", "", "", "",
     "/C:/f.txt", "", ""},
    {" \thttps://a.id/a\nb \n", nullptr, "https://a.id/ab", "https://a.id", "https:", "", "",
     "a.id", "a.id", "", "/ab", "", ""},
    {"web+x:/.//p", nullptr, "web+x:/.//p", "null", "web+x:", "", "", "", "", "", "//p", "", ""},
};

TEST(UrlParse, ComponentsOfRepresentativeUrls) {
  for (const Components& c : kCases) {
    SCOPED_TRACE(c.input);
    const std::optional<Url> u = c.base ? parse(c.input, std::string_view(c.base)) : parse(c.input);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->href(), c.href);
    EXPECT_EQ(u->origin(), c.origin);
    EXPECT_EQ(tpn::url::origin(*u), c.origin);
    EXPECT_EQ(u->protocol(), c.protocol);
    EXPECT_EQ(u->username(), c.username);
    EXPECT_EQ(u->password(), c.password);
    EXPECT_EQ(u->host(), c.host);
    EXPECT_EQ(u->hostname(), c.hostname);
    EXPECT_EQ(u->port(), c.port);
    EXPECT_EQ(u->pathname(), c.pathname);
    EXPECT_EQ(u->search(), c.search);
    EXPECT_EQ(u->hash(), c.hash);
    // The href of a parsed URL parses to itself.
    const std::optional<Url> again = parse(u->href());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->href(), u->href());
  }
}

TEST(UrlParse, Failures) {
  for (const char* input : {"", "no-scheme", "https://", "http://exa mple.com/", "http://a:99999/",
                            "https://user@/", "http://[::1/", "http://1.2.3.256/",
                            "https://a%00b.id/", "sc://a b/", "https://\xC3\xBC.xn--a/"}) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(parse(input).has_value());
  }
  // A relative reference needs a base that can take it.
  EXPECT_FALSE(parse("x", std::string_view("mailto:a@b")).has_value());
  EXPECT_FALSE(parse("x", std::string_view("not a url")).has_value());
}

TEST(UrlParse, HostPresenceAndKinds) {
  struct Case {
    const char* input;
    HostKind kind;
  } cases[] = {
      {"mailto:x", HostKind::kNone},
      {"tpn-app:auth", HostKind::kNone},
      {"file:///x", HostKind::kEmpty},
      {"file://localhost/x", HostKind::kEmpty},
      {"sc://", HostKind::kEmpty},
      {"https://a.id/", HostKind::kDomain},
      {"https://10.0.0.1/", HostKind::kIpv4},
      {"https://[::]/", HostKind::kIpv6},
      {"tpn-app://auth", HostKind::kOpaque},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto u = parse(c.input);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->host_kind(), c.kind);
    EXPECT_EQ(u->has_host(), c.kind != HostKind::kNone);
  }
}

TEST(UrlParse, OptionalQueryAndFragmentTellEmptyFromAbsent) {
  const auto none = parse("https://a.id/p");
  const auto empty = parse("https://a.id/p?#");
  ASSERT_TRUE(none && empty);
  EXPECT_FALSE(none->query().has_value());
  EXPECT_FALSE(none->fragment().has_value());
  EXPECT_EQ(empty->query(), std::optional<std::string_view>(""));
  EXPECT_EQ(empty->fragment(), std::optional<std::string_view>(""));
  EXPECT_EQ(empty->search(), "");
  EXPECT_EQ(empty->hash(), "");
  EXPECT_EQ(empty->href(), "https://a.id/p?#");
  EXPECT_EQ(empty->href_without_fragment(), "https://a.id/p?");
}

TEST(UrlParse, PortNumberOnlyWhenNotDefault) {
  EXPECT_EQ(parse("https://a.id:443/")->port_number(), std::nullopt);
  EXPECT_EQ(parse("https://a.id:8443/")->port_number(), std::optional<uint16_t>(8443));
  EXPECT_EQ(parse("tpn-app://auth:0/")->port_number(), std::optional<uint16_t>(0));
  EXPECT_EQ(parse("https://a.id:0008443/")->port(), "8443");
}

TEST(UrlParse, IllFormedUtf8IsReadAsReplacementCharacter) {
  // A lone continuation byte and a truncated sequence each become U+FFFD, then percent-encoded.
  const auto u = parse("https://a.id/\x80x\xE2\x82?\xFF");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->href(), "https://a.id/%EF%BF%BDx%EF%BF%BD?%EF%BF%BD");
  // In a host the replacement character is not allowed.
  EXPECT_FALSE(parse("https://a\xFF.id/").has_value());
}

TEST(UrlParse, BlobOriginsComeFromHttpInnerUrlsOnly) {
  EXPECT_EQ(parse("blob:http://a.id:81/x")->origin(), "http://a.id:81");
  EXPECT_EQ(parse("blob:ftp://a.id/x")->origin(), "null");
  EXPECT_EQ(parse("blob:not-a-url")->origin(), "null");
  EXPECT_EQ(parse("file:///etc/hosts")->origin(), "null");
}

TEST(DomainToAscii, MapsValidatesAndFails) {
  EXPECT_EQ(tpn::url::domain_to_ascii("TPN.Example"), "tpn.example");
  EXPECT_EQ(tpn::url::domain_to_ascii("fa\xC3\x9F.de"), "xn--fa-hia.de");   // non-transitional
  EXPECT_EQ(tpn::url::domain_to_ascii("a\xE2\x80\xA0--"), "xn--a---kp0a");  // hyphens unchecked
  EXPECT_EQ(tpn::url::domain_to_ascii("xn--bcher-kva.example"), "xn--bcher-kva.example");
  // ASCII names are only lower-cased; punycode is checked when UTS #46 runs.
  EXPECT_EQ(tpn::url::domain_to_ascii("XN--zz-.example"), "xn--zz-.example");
  EXPECT_FALSE(tpn::url::domain_to_ascii("\xC3\xBC.xn--zz-").has_value());
  EXPECT_FALSE(tpn::url::domain_to_ascii("a\xE2\x80\x8C"
                                         "b")
                   .has_value());                              // ZWNJ, CheckJoiners
  EXPECT_FALSE(tpn::url::domain_to_ascii("a%b").has_value());  // forbidden domain code point
  EXPECT_FALSE(tpn::url::domain_to_ascii("").has_value());
  // Length limits apply only when strict.
  const std::string long_label(70, 'a');
  EXPECT_TRUE(tpn::url::domain_to_ascii(long_label + ".id").has_value());
  EXPECT_FALSE(tpn::url::domain_to_ascii(long_label + ".id", true).has_value());
}

}  // namespace

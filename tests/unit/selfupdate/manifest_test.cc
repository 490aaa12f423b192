/*
 * Tests the reading of a release manifest and the choice made from it. parse_manifest checks the
 * JSON and returns either its parts or an error that names the faulty field; decide then compares
 * the version with the client's and looks for an entry under the keys that platform_keys lists.
 * Small helpers build the JSON text and a client at version 1.3.0, so a case holds just what
 * varies. The endpoint tests stand apart: they fill a client's values into an endpoint's address.
 */
#include <gtest/gtest.h>

#include "selfupdate/manifest.h"
#include "selfupdate/updater.h"

namespace {

using namespace tpn::selfupdate;
using tpn::Result;
using tpn::Update;

constexpr const char* kEntry = R"({"url": "https://x/y.exe", "signature": "c2ln"})";

// Both texts are pasted in without escaping, and the outer braces of "platforms" are added here. A
// caller therefore passes only members: "1.4.0" and "a": {} give {"version": "1.4.0", "platforms":
// {"a": {}}}.
std::string with_platforms(const std::string& version, const std::string& platforms) {
  return R"({"version": ")" + version + R"(", "platforms": {)" + platforms + "}}";
}

TEST(Manifest, ValidFormsAreRead) {
  auto m = parse_manifest(R"({"version": "v1.4.0", "notes": "Perbaikan", "pub_date":
      "2024-05-01T10:00:00Z", "platforms": {"windows-x86_64": )" +
                          std::string(kEntry) + R"(}, "extra": [1, 2]})");
  ASSERT_TRUE(m) << m.error().description;
  // The leading v survives parsing, so text shown from this field has it too; the unknown member
  // "extra" is no error.
  EXPECT_EQ(m->version, "v1.4.0");
  EXPECT_EQ(m->notes, "Perbaikan");
  EXPECT_EQ(m->pub_date, "2024-05-01T10:00:00Z");
  ASSERT_EQ(m->platforms.count("windows-x86_64"), 1u);
  EXPECT_EQ(m->platforms.at("windows-x86_64").url, "https://x/y.exe");
  EXPECT_EQ(m->platforms.at("windows-x86_64").signature, "c2ln");
  EXPECT_FALSE(m->top_level);

  auto flat =
      parse_manifest(R"({"version": "1.4.0", "notes": null, "url": "u", "signature": "s"})");
  ASSERT_TRUE(flat) << flat.error().description;
  // A null "notes" counts as a missing one, unlike a number, which ErrorsNameWhatIsWrong expects
  // to be refused.
  EXPECT_FALSE(flat->notes);
  EXPECT_FALSE(flat->pub_date);
  ASSERT_TRUE(flat->top_level);
  EXPECT_EQ(flat->top_level->url, "u");
  EXPECT_TRUE(flat->platforms.empty());

  // A version of the longest length taken.
  const std::string longest = "1.0.0-" + std::string(kVersionMaxBytes - 6, 'a');
  // The prefix "1.0.0-" takes 6 bytes and the filler 58, which makes exactly the 64 allowed.
  auto at_limit = parse_manifest(with_platforms(longest, R"("a": )" + std::string(kEntry)));
  ASSERT_TRUE(at_limit) << at_limit.error().description;
  EXPECT_EQ(at_limit->version, longest);
}

TEST(Manifest, ErrorsNameWhatIsWrong) {
  struct Case {
    std::string json;
    std::string error;
  };
  // One filler byte more than the longest accepted version: 6 + 59 = 65.
  const std::string longer = "1.0.0-" + std::string(kVersionMaxBytes - 5, 'a');
  // A million digits show that the size of an error does not grow with the manifest. Where such a
  // text is quoted, 99 digits and an ellipsis remain.
  const std::string huge(1'000'000, '9');
  const Case cases[] = {
      {"{", "not valid JSON"},
      // Too long for the dialog and the banner, however valid: the text is not repeated.
      {with_platforms(longer, R"("a": )" + std::string(kEntry)),
       "the manifest's \"version\" is longer than 64 bytes"},
      {with_platforms(huge + ".0.0", R"("a": )" + std::string(kEntry)),
       "the manifest's \"version\" is longer than 64 bytes"},
      {with_platforms("9.9.9-" + huge, R"("a": )" + std::string(kEntry)),
       "the manifest's \"version\" is longer than 64 bytes"},
      // Other texts that an error quotes are cut.
      {R"({"version": "1.4.0", "pub_date": ")" + huge + R"(", "url": "u", "signature": "s"})",
       "\"pub_date\" \"" + std::string(99, '9') + "\u2026\" is not an RFC 3339 date-time"},
      {with_platforms("1.4.0", R"(")" + huge + R"(": "https://x")"),
       "platform \"" + std::string(99, '9') + "\u2026\" is a string, not an object"},
      {"", "not valid JSON"},
      {"[1]", "the manifest is an array, not a JSON object"},
      {R"({"platforms": {}})", "has no \"version\""},
      {R"({"version": 1, "url": "u", "signature": "s"})", "\"version\" is a number, not a string"},
      {R"({"version": "1.4", "url": "u", "signature": "s"})",
       "\"version\" \"1.4\" is not a semantic version"},
      {R"({"version": "1.4.0", "notes": 5, "url": "u", "signature": "s"})",
       "\"notes\" is a number, not a string"},
      {R"({"version": "1.4.0", "pub_date": "yesterday", "url": "u", "signature": "s"})",
       "\"pub_date\" \"yesterday\" is not an RFC 3339 date-time"},
      {R"({"version": "1.4.0", "pub_date": 17, "url": "u", "signature": "s"})",
       "\"pub_date\" is a number, not a string"},
      {R"({"version": "1.4.0"})", "no \"platforms\" and no top-level \"url\""},
      {R"({"version": "1.4.0", "url": "u"})", "no \"platforms\" and no top-level \"signature\""},
      {R"({"version": "1.4.0", "url": "u", "signature": false})",
       "\"signature\" is a boolean, not a string"},
      {R"({"version": "1.4.0", "platforms": []})", "\"platforms\" is an array, not an object"},
      {with_platforms("1.4.0", R"("windows-x86_64": "https://x")"),
       "platform \"windows-x86_64\" is a string, not an object"},
      {with_platforms("1.4.0", R"("windows-x86_64": {"url": "u"})"),
       "platform \"windows-x86_64\" has no \"signature\""},
      {with_platforms("1.4.0", R"("windows-x86_64": {"signature": "s"})"),
       "platform \"windows-x86_64\" has no \"url\""},
      {with_platforms("1.4.0",
                      R"("a": )" + std::string(kEntry) + R"(, "b": {"url": 1, "signature": "s"})"),
       "platform \"b\"'s \"url\" is a number, not a string"},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.json);
    ASSERT_FALSE(m) << c.json;
    EXPECT_NE(m.error().description.find(c.error), std::string::npos)
        << c.json.substr(0, 200) << " -> " << m.error().description.substr(0, 400);
    // The bound holds for every case, so a new message that quotes manifest text has to cut it as
    // well.
    EXPECT_LE(m.error().description.size(), 300u) << c.json.substr(0, 200);
  }
}

TEST(Manifest, Rfc3339) {
  // Lower-case t and z, second 60 and offsets up to 23:59 are valid. 2000 is a leap year because
  // 400 divides it.
  for (const char* ok : {"2024-05-01T10:00:00Z", "2024-05-01t10:00:00z", "2024-02-29T23:59:60Z",
                         "2024-05-01T10:00:00.123456+07:00", "2000-02-29T00:00:00-23:59"}) {
    EXPECT_TRUE(is_rfc3339(ok)) << ok;
  }
  // Each text breaks one rule, among them: 1900 is divisible by 100 but not by 400, so it has no
  // 29 February; a dot needs digits after it; an offset needs its colon; and nothing may follow
  // the zone, not even a space.
  for (const char* bad :
       {"2024-05-01", "2024-05-01T10:00:00", "2024-05-01 10:00:00Z", "2023-02-29T00:00:00Z",
        "1900-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-04-31T00:00:00Z",
        "2024-05-01T24:00:00Z", "2024-05-01T10:60:00Z", "2024-05-01T10:00:61Z",
        "2024-05-01T10:00:00.Z", "2024-05-01T10:00:00+0700", "2024-05-01T10:00:00+24:00",
        "2024-05-01T10:00:00Zjunk", "24-05-01T10:00:00Z", "2024-05-01T10:00:00+07:00 "}) {
    EXPECT_FALSE(is_rfc3339(bad)) << bad;
  }
}

TEST(Manifest, PlatformKeysInLookupOrder) {
  using V = std::vector<std::string>;
  // The order is the rule: the entry for the exact kind comes before the general one. An "unknown"
  // or empty kind has no key of its own and leaves only the general one.
  EXPECT_EQ(platform_keys("windows", "x86_64", "nsis"),
            (V{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_EQ(platform_keys("windows", "x86_64", "msi"), (V{"windows-x86_64-msi", "windows-x86_64"}));
  EXPECT_EQ(platform_keys("windows", "x86_64", "unknown"), (V{"windows-x86_64"}));
  EXPECT_EQ(platform_keys("linux", "x86_64", "deb"), (V{"linux-x86_64-deb", "linux-x86_64"}));
  EXPECT_EQ(platform_keys("linux", "x86_64", ""), (V{"linux-x86_64"}));
}

Settings client(std::string kind = "nsis") {
  Settings s;
  s.current_version = "1.3.0";
  s.target = "windows";
  s.arch = "x86_64";
  s.installer_kind = std::move(kind);
  return s;
}

// Three outcomes are possible: an error from parsing or deciding, a success without a value when
// no newer release exists, and a success holding the update.
Result<std::optional<Update>> decide_json(const std::string& json, const Settings& s) {
  auto m = parse_manifest(json);
  if (!m) return m.error();
  return decide(*m, s);
}

// The name goes into both the address and the signature, so a test can tell which entry was picked
// and that the two values belong together.
std::string entry(const std::string& name) {
  return R"({"url": "https://dl/)" + name + R"(", "signature": "sig-)" + name + R"("})";
}

TEST(Decide, VersionsAndEntries) {
  const std::string both = R"("windows-x86_64-nsis": )" + entry("nsis") +
                           R"(, "windows-x86_64-msi": )" + entry("msi") +
                           R"(, "windows-x86_64": )" + entry("plain");
  struct Case {
    std::string json;
    std::string kind;
    std::optional<std::string> url;  // nullopt: no newer release
    std::string key;
  };
  // The client runs 1.3.0. A leading v is ignored in the comparison, and 1.3.0-rc.1 counts as
  // older, while 1.3.0+build.1 counts as newer. A missing kind entry falls back to the general
  // key, and a top-level release reports an empty key.
  const Case cases[] = {
      {with_platforms("1.3.1", both), "nsis", "https://dl/nsis", "windows-x86_64-nsis"},
      {with_platforms("v1.4.0", both), "msi", "https://dl/msi", "windows-x86_64-msi"},
      {with_platforms("1.4.0", both), "unknown", "https://dl/plain", "windows-x86_64"},
      {with_platforms("1.4.0", R"("windows-x86_64": )" + entry("plain")), "nsis",
       "https://dl/plain", "windows-x86_64"},
      {with_platforms("1.3.0", both), "nsis", std::nullopt, ""},
      {with_platforms("v1.3.0", both), "nsis", std::nullopt, ""},
      {with_platforms("1.2.9", both), "nsis", std::nullopt, ""},
      {with_platforms("1.3.0-rc.1", both), "nsis", std::nullopt, ""},
      {with_platforms("1.3.0+build.1", both), "nsis", "https://dl/nsis", "windows-x86_64-nsis"},
      {R"({"version": "2.0.0", "url": "https://dl/flat", "signature": "sig-flat"})", "nsis",
       "https://dl/flat", ""},
      // An older release needs no entry for this client.
      {with_platforms("1.0.0", R"("linux-x86_64": )" + entry("l")), "nsis", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto r = decide_json(c.json, client(c.kind));
    ASSERT_TRUE(r) << c.json << ": " << r.error().description;
    ASSERT_EQ(r->has_value(), c.url.has_value()) << c.json;
    if (!c.url) continue;
    const Update& u = **r;
    EXPECT_EQ(u.download_url, *c.url) << c.json;
    EXPECT_EQ(u.platform_key, c.key) << c.json;
    EXPECT_EQ(u.current_version, "1.3.0");
    EXPECT_EQ(u.signature, "sig-" + c.url->substr(11));
  }
}

TEST(Decide, MissingPlatformNamesTheKeysTried) {
  // The release is newer but has entries only for another system and another architecture. That is
  // an error, not an absent update, and it lists the keys in lookup order.
  auto r = decide_json(with_platforms("1.4.0", R"("linux-x86_64": )" + entry("l") +
                                                   R"(, "windows-aarch64": )" + entry("a")),
                       client("nsis"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().description,
            "the manifest's \"platforms\" has none of the platform keys \"windows-x86_64-nsis\", "
            "\"windows-x86_64\"");
  // An entry for a particular kind is not a fallback: a client of unknown kind does not take the
  // nsis one.
  auto unknown = decide_json(with_platforms("1.4.0", R"("windows-x86_64-nsis": )" + entry("n")),
                             client("unknown"));
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().description.find("keys \"windows-x86_64\""), std::string::npos);
}

TEST(Decide, CarriesNotesAndDate) {
  auto r = decide_json(R"({"version": "1.4.0", "notes": "Baru", "pub_date": "2024-05-01T10:00:00Z",
                           "url": "u", "signature": "s"})",
                       client());
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->version, "1.4.0");
  EXPECT_EQ((*r)->notes, "Baru");
  EXPECT_EQ((*r)->pub_date, "2024-05-01T10:00:00Z");
}

TEST(Endpoint, VariablesPlainAndPercentEncoded) {
  Settings s = client("nsis");
  // The space, plus and slash are there to be encoded; expand_endpoint takes the text as it is,
  // without requiring a valid version.
  s.current_version = "1.3.0-rc 1+b/c";
  EXPECT_EQ(
      expand_endpoint("https://h/{{target}}/{{arch}}/{{bundle_type}}?v={{current_version}}", s),
      "https://h/windows/x86_64/nsis?v=1.3.0-rc+1%2Bb%2Fc");
  // Braces written as %7B and %7D work like plain ones, and both spellings may occur in one
  // address.
  EXPECT_EQ(expand_endpoint("https://h/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/"
                            "%7B%7Bbundle_type%7D%7D/%7B%7Bcurrent_version%7D%7D/{{target}}",
                            s),
            "https://h/windows-x86_64/nsis/1.3.0-rc+1%2Bb%2Fc/windows");
  EXPECT_EQ(expand_endpoint("https://h/desktop/latest.json", s), "https://h/desktop/latest.json");
  // An empty kind is sent as "unknown", so the path segment is not left blank.
  s.installer_kind = "";
  EXPECT_EQ(expand_endpoint("https://h/{{bundle_type}}", s), "https://h/unknown");
}

TEST(Endpoint, FormEncoding) {
  // Besides letters and digits only these four signs stay as they are. A space becomes a plus, and
  // other characters are written byte by byte, so a two-byte UTF-8 letter gives two escapes; even
  // the tilde is escaped.
  EXPECT_EQ(form_encode("aZ09*-._"), "aZ09*-._");
  EXPECT_EQ(form_encode("a b+c&d=e~"), "a+b%2Bc%26d%3De%7E");
  EXPECT_EQ(form_encode("\xC3\xA9"), "%C3%A9");
}

}  // namespace

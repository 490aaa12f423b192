/*
 * Checks the path of a sign-in link from program start to page load: registrar_accept turns a
 * start's arguments into a JSON array payload, and handle_deep_link turns such a payload into
 * window actions. The handler tests share a fixture with the login state and a fixed instant: they
 * store a pending login of a chosen age, handle a payload, then compare the exact action list and
 * look whether the login is still stored. A sign-in link uses up the login whatever the outcome,
 * while other links and malformed payloads leave it in place. The last test joins both halves.
 */
#include "window/deep_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "url/url.h"

namespace tpn::deeplink {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
constexpr std::string_view kOrigin = "https://vip.tirtapasarnusa.id";
const std::string kRetry = "https://vip.tirtapasarnusa.id/login?e=app_login";

// Builds the address a finished sign-in must load. The code goes in as given, so callers pass it
// already form-encoded: completion("a+b") ends in /auth/app?code=a+b&v= and the verifier.
std::string completion(std::string_view encoded_code, std::string_view origin = kOrigin) {
  return std::string(origin) + "/auth/app?code=" + std::string(encoded_code) +
         "&v=" + std::string(kVerifier);
}

// Writes the links as JSON strings without escaping, so a link holding a quote or a backslash
// would give broken JSON. A length above 1 means something already follows the opening bracket,
// which is when a comma is due; an empty list gives [].
std::string payload_of(std::initializer_list<std::string_view> links) {
  std::string out = "[";
  for (auto link : links) {
    if (out.size() > 1) out += ",";
    out += '"';
    out += link;
    out += '"';
  }
  return out + "]";
}

class DeepLinkHandler : public ::testing::Test {
 protected:
  // An arbitrary monotonic instant, far enough from the clock's epoch to go back from.
  const Clock::time_point now_ = Clock::time_point{} + 48h;
  // gtest builds a new fixture object for each test, so no test sees a login that another one left
  // pending.
  LoginState login_;

  // Stores a login that began the given age before now_. The verifier is the same each time, which
  // lets completion() expect kVerifier; only age and origin vary.
  void pend(Clock::duration age, std::string_view origin = kOrigin) {
    login_.pending.replace(PendingLogin{std::string(kVerifier), std::string(origin), now_ - age});
  }
  // Passes now_ instead of reading the clock, so an age such as 599.999 s is exact and no test has
  // to wait.
  std::vector<Action> handle(std::string_view payload, bool window = true) {
    return handle_deep_link(payload, login_, window, now_);
  }
};

// ---- A fresh pending login: the code reaches the completion address unchanged ----

struct CodeCase {
  const char* link;
  const char* decoded;  // what the service must read back as "code"
  // Can differ from the link's own spelling because the code is decoded and then encoded again: a
  // raw "/" in the link comes out as %2F.
  const char* encoded;  // how it appears in the completion address
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of CodeCase.
// Without it a failing case is printed as raw bytes.
void PrintTo(const CodeCase& c, std::ostream* os) {
  *os << c.link;
}

class SignInCode : public DeepLinkHandler, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(SignInCode, ReachesTheServiceUnchanged) {
  const CodeCase& c = GetParam();
  pend(30s);
  const auto actions = handle(payload_of({c.link}));

  // The order counts: the window comes forward first, then loads the address.
  const std::vector<Action> expected{BringForward{}, Navigate{completion(c.encoded)}};
  EXPECT_EQ(actions, expected);
  EXPECT_FALSE(login_.pending.copy().has_value());

  // Read the address back the way the service would.
  ASSERT_EQ(actions.size(), 2u);
  // The fatal size check above keeps the index in range. std::get throws if the second action is
  // not a Navigate, which also fails the test.
  auto target = url::parse(std::get<Navigate>(actions[1]).url);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->pathname(), "/auth/app");
  const url::Pairs pairs = url::form_parse(target->query().value_or(""));
  // Comparing the full list catches an extra or reordered parameter too. For a%26b%3Dc%2Bd%23e the
  // service must read one code, a&b=c+d#e; had the "&" been left bare, the code would end at "a"
  // and a third pair would appear.
  const url::Pairs want{{"code", c.decoded}, {"v", std::string(kVerifier)}};
  EXPECT_EQ(pairs, want);
}

// The cases fix what counts as the code: the first parameter whose decoded name is "code", so
// c%6Fde matches and a second code is ignored. A path after the host plays no part. An empty code
// is passed on, with or without "="; only a link that lacks the parameter altogether is not a
// sign-in link.
INSTANTIATE_TEST_SUITE_P(
    Codes, SignInCode,
    ::testing::Values(
        CodeCase{"tpn-app://auth?code=4/0AbCd-xyz", "4/0AbCd-xyz", "4%2F0AbCd-xyz"},
        CodeCase{"tpn-app://auth?code=a%26b%3Dc%2Bd%23e", "a&b=c+d#e", "a%26b%3Dc%2Bd%23e"},
        CodeCase{"tpn-app://auth?code=a+b", "a b", "a+b"},
        CodeCase{"tpn-app://auth?code=%C3%A9%E6%97%A5", "\xC3\xA9\xE6\x97\xA5", "%C3%A9%E6%97%A5"},
        // The form serialiser, not the URL one: "~" is escaped, "*" is not.
        CodeCase{"tpn-app://auth?code=a~b*c", "a~b*c", "a%7Eb*c"},
        // A raw "#" starts the fragment.
        CodeCase{"tpn-app://auth?code=abc#def", "abc", "abc"},
        CodeCase{"tpn-app://auth/some/path?code=p", "p", "p"},
        CodeCase{"tpn-app://auth?state=s&code=first&code=second", "first", "first"},
        CodeCase{"tpn-app://auth?c%6Fde=decoded-name", "decoded-name", "decoded-name"},
        CodeCase{"tpn-app://auth?code=", "", ""}, CodeCase{"tpn-app://auth?code", "", ""}));

// ---- Freshness and the retry address ----

struct AgeCase {
  Clock::duration age;
  // The limit is exclusive: at 599.999 s the login still counts as fresh, at exactly 600 s it no
  // longer does.
  bool fresh;
};

void PrintTo(const AgeCase& c, std::ostream* os) {
  *os << std::chrono::duration_cast<std::chrono::milliseconds>(c.age).count() << " ms";
}

class Freshness : public DeepLinkHandler, public ::testing::WithParamInterface<AgeCase> {};

// The link is valid in each case, so the age alone picks the target. A stale login is removed just
// like a fresh one, so it cannot be picked up by a later link.
TEST_P(Freshness, FreshGoesToCompletionStaleToRetry) {
  pend(GetParam().age);
  const auto actions = handle(payload_of({"tpn-app://auth?code=X"}));
  const std::string target = GetParam().fresh ? completion("X") : kRetry;
  EXPECT_EQ(actions, (std::vector<Action>{BringForward{}, Navigate{target}}));
  EXPECT_FALSE(login_.pending.copy().has_value());
}

INSTANTIATE_TEST_SUITE_P(Ages, Freshness,
                         ::testing::Values(AgeCase{0s, true}, AgeCase{30s, true},
                                           AgeCase{599s + 999ms, true}, AgeCase{600s, false},
                                           AgeCase{600s + 1ms, false}, AgeCase{24h, false}));

// With nothing stored there is no verifier or origin to build a completion address from, so the
// fixed retry address is used, as for a stale login.
TEST_F(DeepLinkHandler, NoPendingLoginGoesToRetry) {
  EXPECT_EQ(handle(payload_of({"tpn-app://auth?code=X"})),
            (std::vector<Action>{BringForward{}, Navigate{kRetry}}));
}

// The port is part of the origin and has to survive into the address; a handler that used a fixed
// host would pass the other tests but not this one.
TEST_F(DeepLinkHandler, CompletionUsesTheOriginOfTheSignInPage) {
  pend(1s, "https://vip.tirtapasarnusa.id:8443");
  EXPECT_EQ(handle(payload_of({"tpn-app://auth?code=X"})),
            (std::vector<Action>{BringForward{},
                                 Navigate{completion("X", "https://vip.tirtapasarnusa.id:8443")}}));
}

// The address would begin with "null/auth/app", which does not parse as an absolute URL. The
// window still comes forward, there is no fallback to the retry address, and the login is gone.
TEST_F(DeepLinkHandler, OriginThatFormsNoUrlLoadsNothingButUsesTheLogin) {
  pend(1s, "null");
  EXPECT_EQ(handle(payload_of({"tpn-app://auth?code=X"})), (std::vector<Action>{BringForward{}}));
  EXPECT_FALSE(login_.pending.copy().has_value());
}

// The links are handled in order against the same state. "one" takes the login, so "two" finds
// none and gets the retry address; each link brings the window forward again.
TEST_F(DeepLinkHandler, TwoSignInLinksInOneEventSecondGoesToRetry) {
  pend(5s);
  EXPECT_EQ(handle(payload_of({"tpn-app://auth?code=one", "tpn-app://auth?code=two"})),
            (std::vector<Action>{BringForward{}, Navigate{completion("one")}, BringForward{},
                                 Navigate{kRetry}}));
  EXPECT_FALSE(login_.pending.copy().has_value());
}

// Links that parse but are not sign-in links are skipped one by one. Unlike a malformed entry,
// they do not void the rest of the event, nor do they use up the login before "b" is reached.
TEST_F(DeepLinkHandler, OnlySignInLinksOfAnEventAreActedOn) {
  pend(5s);
  EXPECT_EQ(handle(payload_of({"tpn-app://other?code=a", "https://vip.tirtapasarnusa.id/",
                               "tpn-app://auth?code=b"})),
            (std::vector<Action>{BringForward{}, Navigate{completion("b")}}));
}

// The second link would normally lead to the retry address, but without a window that action is
// left out as well.
TEST_F(DeepLinkHandler, WithoutMainWindowTheLoginIsStillConsumed) {
  pend(5s);
  EXPECT_TRUE(
      handle(payload_of({"tpn-app://auth?code=X", "tpn-app://auth?code=Y"}), false).empty());
  EXPECT_FALSE(login_.pending.copy().has_value());
}

// ---- Links that are not sign-in links leave everything alone ----

class NotASignInLink : public DeepLinkHandler, public ::testing::WithParamInterface<const char*> {};

// Not even BringForward is expected, so an unrelated link cannot raise the window. The stored
// verifier is compared too, to show that the login was kept and not replaced.
TEST_P(NotASignInLink, NoActionAndLoginUntouched) {
  pend(5s);
  EXPECT_TRUE(handle(payload_of({GetParam()})).empty());
  const auto kept = login_.pending.copy();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->verifier, kVerifier);
}

INSTANTIATE_TEST_SUITE_P(Links, NotASignInLink,
                         ::testing::Values("tpn-app:auth?code=x",      // no host
                                           "tpn-app:/auth?code=x",     // no host
                                           "tpn-app://other?code=x",   // another host
                                           "tpn-app://AUTH?code=x",    // hosts compare exactly
                                           "tpn-app://auth.x?code=x",  // another host
                                           "https://auth/?code=x",     // another scheme
                                           "tpn-app://auth?token=x",   // no code
                                           "tpn-app://auth?codes=x",   // no code
                                           "tpn-app://auth",           // no query
                                           "tpn-app://auth#code=x"));  // code in the fragment

// ---- A malformed payload is dropped whole ----

class BadPayload : public DeepLinkHandler, public ::testing::WithParamInterface<std::string> {};

// Several payloads begin with a valid sign-in link and go wrong only later. The whole array
// therefore has to be checked before the first link is acted on, or the login would already be
// spent.
TEST_P(BadPayload, DroppedWhole) {
  pend(5s);
  EXPECT_TRUE(handle(GetParam()).empty());
  EXPECT_TRUE(login_.pending.copy().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, BadPayload,
    ::testing::Values(std::string(""), std::string("tpn-app://auth?code=x"),
                      std::string("[\"tpn-app://auth?code=x\""),
                      std::string("\"tpn-app://auth?code=x\""),
                      std::string("{\"url\":\"tpn-app://auth?code=x\"}"),
                      std::string("[\"tpn-app://auth?code=x\"] trailing"),
                      std::string("[\"tpn-app://auth?code=x\",5]"),
                      std::string("[\"tpn-app://auth?code=x\",null]"),
                      std::string("[\"tpn-app://auth?code=x\",[\"tpn-app://auth?code=y\"]]"),
                      std::string("[\"tpn-app://auth?code=x\",\"not a url\"]"),
                      std::string("[\"tpn-app://auth?code=x\",\"\"]"),
                      std::string("[\"tpn-app://auth?code=\xFF\"]")));  // not UTF-8

// An empty array is well formed, yet it has the same effect as a dropped payload: no action, and
// the login stays.
TEST_F(DeepLinkHandler, EmptyArrayDoesNothing) {
  pend(5s);
  EXPECT_TRUE(handle("[]").empty());
  EXPECT_TRUE(login_.pending.copy().has_value());
}

// ---- The registrar's argument rule ----

struct ArgsCase {
  std::vector<std::string> args;
  // Without a value the arguments are refused, and the link stored earlier must stay as it was.
  std::optional<std::string> link;     // the accepted link, serialised
  std::optional<std::string> payload;  // the event's payload
};

void PrintTo(const ArgsCase& c, std::ostream* os) {
  *os << c.args.size() << " args:";
  for (const auto& a : c.args) *os << " \"" << a << "\"";
}

class RegistrarArgs : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(RegistrarArgs, EmitsOnlyForOneTpnAppLink) {
  const ArgsCase& c = GetParam();
  CurrentLink current;
  // Storing a link beforehand makes a refused start visible: had the field been empty, a call that
  // cleared it would look the same as one that left it alone.
  current.url.replace("tpn-app://auth?code=earlier");

  EXPECT_EQ(registrar_accept(current, c.args), c.payload);
  EXPECT_EQ(current.url.copy(), c.link.value_or("tpn-app://auth?code=earlier"));
}

const std::string kExe = "/opt/tpn/tpn";

// A start is accepted only with exactly two arguments, the program and a link of the tpn-app
// scheme. A link standing alone is refused because it sits in the program's place, and "extra"
// makes three. In the backslash case the link holds one backslash and the JSON payload two.
INSTANTIATE_TEST_SUITE_P(
    Starts, RegistrarArgs,
    ::testing::Values(
        ArgsCase{{}, std::nullopt, std::nullopt}, ArgsCase{{kExe}, std::nullopt, std::nullopt},
        ArgsCase{{kExe, "tpn-app://auth?code=x"},
                 "tpn-app://auth?code=x",
                 "[\"tpn-app://auth?code=x\"]"},
        // Serialised form: scheme in lower case, blanks percent-encoded.
        ArgsCase{{kExe, "TPN-APP://auth?code=a b"},
                 "tpn-app://auth?code=a%20b",
                 "[\"tpn-app://auth?code=a%20b\"]"},
        // Any link of the scheme is passed on; the handler decides what it means.
        ArgsCase{{kExe, "tpn-app:auth?code=x"}, "tpn-app:auth?code=x", "[\"tpn-app:auth?code=x\"]"},
        ArgsCase{{kExe, "tpn-app://other"}, "tpn-app://other", "[\"tpn-app://other\"]"},
        // JSON escaping of what the URL keeps verbatim.
        ArgsCase{{kExe, "tpn-app://auth/a\\b?code=x"},
                 "tpn-app://auth/a\\b?code=x",
                 "[\"tpn-app://auth/a\\\\b?code=x\"]"},
        ArgsCase{{kExe, "https://vip.tirtapasarnusa.id/"}, std::nullopt, std::nullopt},
        ArgsCase{{kExe, "tpn-app-x://auth?code=x"}, std::nullopt, std::nullopt},
        ArgsCase{{kExe, "not a url"}, std::nullopt, std::nullopt},
        ArgsCase{{kExe, ""}, std::nullopt, std::nullopt},
        ArgsCase{{kExe, "tpn-app://auth?code=x", "extra"}, std::nullopt, std::nullopt},
        ArgsCase{{"tpn-app://auth?code=x"}, std::nullopt, std::nullopt}));

// The registrar's payload is what the handler reads: a second start's link completes a sign-in.
TEST_F(DeepLinkHandler, SecondStartLinkCompletesTheSignIn) {
  pend(30s);
  CurrentLink current;
  const std::vector<std::string> args{"/opt/tpn/tpn", "tpn-app://auth?code=a%26b%3D%2B"};
  // The code passes through URL serialising, JSON and form decoding: a%26b%3D%2B is read as a&b=+
  // and must come out with the same three escapes.
  auto payload = registrar_accept(current, args);
  ASSERT_TRUE(payload);
  EXPECT_EQ(handle(*payload),
            (std::vector<Action>{BringForward{}, Navigate{completion("a%26b%3D%2B")}}));
}

}  // namespace
}  // namespace tpn::deeplink

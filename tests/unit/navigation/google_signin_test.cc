/*
 * Covers the PKCE hand-off of a sign-in to the browser: octets become a verifier, its S256
 * challenge travels in the browser URL as "cc", and the verifier itself stays in the login state.
 * Encoding and URL building are tested with fixed octets and a fixed time, so whole results can be
 * compared. The last test lets the code make its own verifiers and therefore checks their form and
 * that URL and state belong together.
 */
#include "window/google_signin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/state.h"
#include "url/url.h"

namespace {

using tpn::nav::VerifierBytes;

// RFC 7636, appendix B: the octets, the verifier they encode to, and its S256 challenge.
constexpr VerifierBytes kRfcOctets = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                      125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                      191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
constexpr const char* kRfcVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
constexpr const char* kRfcChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// Padding with "=" fails here. An empty string passes, so the length has to be checked as well.
bool is_base64url(const std::string& s) {
  for (char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

tpn::url::Url must_parse(const char* text) {
  auto u = tpn::url::parse(text);
  EXPECT_TRUE(u.has_value()) << text;
  return *u;
}

TEST(GoogleSignIn, Rfc7636AppendixBVector) {
  // 32 octets give 43 characters, because base64url is used without padding.
  EXPECT_EQ(tpn::nav::encode_verifier(kRfcOctets), kRfcVerifier);
  // The challenge is a hash of the verifier's text, not of the octets it was made from.
  EXPECT_EQ(tpn::nav::code_challenge(kRfcVerifier), kRfcChallenge);
}

TEST(GoogleSignIn, PairsGoAfterTheQueryAndBeforeTheFragment) {
  const auto now = std::chrono::steady_clock::time_point(std::chrono::seconds(1234));
  struct Case {
    const char* sign_in;
    // The URL up to the place where the pairs go, including the joining "?" or, after an existing
    // query, "&".
    const char* browser;
    const char* origin;
  };
  const std::string cc = std::string("app=1&cc=") + kRfcChallenge;
  // With "?next=%2Ffeed#top" the result is "?next=%2Ffeed&app=1&cc=...#top": the old query keeps
  // its escapes and the fragment stays last. The default port 443 disappears from URL and origin,
  // while 8443 stays in both.
  const Case cases[] = {
      {"https://vip.tirtapasarnusa.id/auth/google", "https://vip.tirtapasarnusa.id/auth/google?",
       "https://vip.tirtapasarnusa.id"},
      {"https://vip.tirtapasarnusa.id/auth/google?next=%2Ffeed#top",
       "https://vip.tirtapasarnusa.id/auth/google?next=%2Ffeed&", "https://vip.tirtapasarnusa.id"},
      {"https://tirtapasarnusa.id:443/auth/google", "https://tirtapasarnusa.id/auth/google?",
       "https://tirtapasarnusa.id"},
      {"https://vip.tirtapasarnusa.id:8443/auth/google",
       "https://vip.tirtapasarnusa.id:8443/auth/google?", "https://vip.tirtapasarnusa.id:8443"},
  };
  for (const Case& c : cases) {
    const auto sign_in = must_parse(c.sign_in);
    // A copy of the text, so that the last check compares with the URL as it was before the call.
    const std::string before(sign_in.href());
    const auto h = tpn::nav::build_handoff(sign_in, kRfcOctets, now);
    std::string want = c.browser + cc;
    // The fragment comes without its "#", which has to be put back.
    if (auto f = sign_in.fragment()) {
      want += '#';
      want += *f;
    }
    EXPECT_EQ(h.browser_url, want) << c.sign_in;
    EXPECT_EQ(h.pending.verifier, kRfcVerifier);
    EXPECT_EQ(h.pending.origin, c.origin) << c.sign_in;
    EXPECT_EQ(h.pending.created, now);
    EXPECT_EQ(sign_in.href(), before) << "the sign-in URL itself is left alone";
  }
}

TEST(GoogleSignIn, HandOffReplacesThePendingLoginWithAFreshVerifier) {
  tpn::LoginState state;
  const auto sign_in = must_parse("https://vip.tirtapasarnusa.id/auth/google");
  const auto before = std::chrono::steady_clock::now();

  const std::string first_url = tpn::nav::hand_off_google_sign_in(state, sign_in);
  // Copied, not taken, so that the second hand-off finds a pending login to replace.
  const auto first = state.pending.copy();
  ASSERT_TRUE(first.has_value());
  const std::string second_url = tpn::nav::hand_off_google_sign_in(state, sign_in);
  const auto second = state.pending.take();
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(state.pending.copy().has_value());

  for (const auto* p : {&*first, &*second}) {
    EXPECT_EQ(p->verifier.size(), 43u);
    EXPECT_TRUE(is_base64url(p->verifier)) << p->verifier;
    EXPECT_EQ(p->origin, "https://vip.tirtapasarnusa.id");
    // Equality is allowed here and below, since a steady clock may give the same reading twice.
    EXPECT_GE(p->created, before);
  }
  // A repeated verifier would mean that the second sign-in reused the secret of the first.
  EXPECT_NE(first->verifier, second->verifier);
  EXPECT_GE(second->created, first->created);

  // The URL that goes to the browser proves the verifier that stayed behind.
  const auto opened = must_parse(second_url.c_str());
  const auto pairs = tpn::url::form_parse(opened.query().value_or(""));
  // Has to stop the test on failure, as the lines below index both pairs.
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"app", "1"}));
  EXPECT_EQ(pairs[1].first, "cc");
  EXPECT_EQ(pairs[1].second, tpn::nav::code_challenge(second->verifier));
  EXPECT_NE(first_url, second_url);
}

}  // namespace

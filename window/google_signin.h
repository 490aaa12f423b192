// The Google sign-in hand-off: a sign-in that starts inside the window is moved to the system
// browser together with a one-time proof (PKCE, method S256), and the proof's verifier is kept
// in LoginState for the hand-back through the deep-link scheme.
//
// Random bytes, SHA-256 and unpadded base64url all come from libsodium. The pieces are split so
// that everything but the random source and the clock can be tested with fixed values:
//
//   // Executor of a GoogleHandoff effect (event-loop thread, never waits):
//   std::string browser_url = tpn::nav::hand_off_google_sign_in(app->login, *effect.sign_in);
//   tpn::shell::open_external(std::move(browser_url));  // failure ignored
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/state.h"
#include "url/url.h"
#include "window/navigation.h"

namespace tpn::nav {

inline constexpr std::size_t kVerifierBytes = 32;
using VerifierBytes = std::array<unsigned char, kVerifierBytes>;

// Query pairs appended to the sign-in URL for the browser: kHandedOverName ("app") = "1", then
// "cc" = the challenge.
inline constexpr std::string_view kChallengeName = "cc";

// 32 bytes from the operating system's cryptographic random source.
VerifierBytes system_random_bytes();
// Unpadded base64url of the bytes: the code verifier, 43 characters.
std::string encode_verifier(const VerifierBytes& bytes);
// Unpadded base64url of SHA-256 over the verifier's characters: the code challenge.
std::string code_challenge(std::string_view verifier);

struct Handoff {
  std::string browser_url;  // the sign-in URL with "app=1&cc=<challenge>" appended
  PendingLogin pending;     // verifier, origin of the sign-in URL, `created`
};

// Builds the hand-off from the given random bytes and time; deterministic.
Handoff build_handoff(const url::Url& sign_in, const VerifierBytes& random,
                      std::chrono::steady_clock::time_point now);

// The hand-off as the client runs it: fresh system random bytes and the monotonic clock. Replaces
// whatever `state` held with the new pending login and returns the URL for the system opener.
std::string hand_off_google_sign_in(LoginState& state, const url::Url& sign_in);

}  // namespace tpn::nav

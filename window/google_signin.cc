/*
 * Turns a sign-in URL into the address for the system browser plus the pending login that can
 * later prove the same client started it. The random bytes become the verifier and the verifier's
 * hash becomes the challenge; only the challenge goes into the address, while the verifier stays
 * in the login state.
 */
#include "window/google_signin.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tpn::nav {

namespace {

std::string base64url(const unsigned char* bytes, std::size_t n) {
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string out(sodium_base64_ENCODED_LEN(n, kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, n, kVariant);
  // The encoded length counts the NUL: 32 bytes need 44 places, of which 43 characters remain.
  out.resize(out.size() - 1);  // the encoder's terminating NUL
  return out;
}

}  // namespace

VerifierBytes system_random_bytes() {
  // The static runs sodium_init() once, before the first draw; it returns 1 when the library is
  // already initialised, hence the test for >= 0.
  static const bool ready = sodium_init() >= 0;
  if (!ready) {
    std::fputs("gagal menjalankan aplikasi TPN: sumber acak sistem tidak tersedia\n", stderr);
    std::fflush(stderr);
    std::abort();
  }
  VerifierBytes bytes;
  randombytes_buf(bytes.data(), bytes.size());
  return bytes;
}

std::string encode_verifier(const VerifierBytes& bytes) {
  return base64url(bytes.data(), bytes.size());
}

std::string code_challenge(std::string_view verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()),
                     verifier.size());
  return base64url(digest, sizeof digest);
}

Handoff build_handoff(const url::Url& sign_in, const VerifierBytes& random,
                      std::chrono::steady_clock::time_point now) {
  Handoff h;
  h.pending.verifier = encode_verifier(random);
  h.pending.origin = sign_in.origin();
  h.pending.created = now;
  url::Url copy = sign_in;
  url::append_query_pairs(copy,
                          {{std::string(kHandedOverName), "1"},
                           {std::string(kChallengeName), code_challenge(h.pending.verifier)}});
  h.browser_url = std::string(copy.href());
  return h;
}

std::string hand_off_google_sign_in(LoginState& state, const url::Url& sign_in) {
  Handoff h = build_handoff(sign_in, system_random_bytes(), std::chrono::steady_clock::now());
  // The pending login is stored before the address is returned, so it is in place before the
  // caller can open the browser.
  state.pending.replace(std::move(h.pending));
  return std::move(h.browser_url);
}

}  // namespace tpn::nav

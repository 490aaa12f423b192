// Release signatures in the minisign format: decoding the public key and the signature as the
// update manifest carries them (each file encoded once more in standard base64) and verifying a
// release file. The cryptography is libsodium's (Ed25519, BLAKE2b-512, base64); only the small
// text formats around it are parsed here, since no packaged library reads them.
//
//   public key file   "untrusted comment: ...\n" + base64("Ed" | key id[8] | Ed25519 key[32]) +
//   "\n" signature file    "untrusted comment: ...\n" + base64(alg[2] | key id[8] | signature[64])
//   + "\n"
//                     "trusted comment: <text>\n" + base64(global signature[64]) + "\n"
//
// alg "Ed" signs the file itself, "ED" its BLAKE2b-512 hash. The global signature covers the
// 64-byte signature followed by the trusted comment's text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "selfupdate/result.h"

namespace tpn::selfupdate {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// `text` is the base64 of the two-line public-key file (the configured 152-character text).
Result<PublicKey> decode_public_key(std::string_view text);
// The public-key file itself (two lines, as minisign writes it).
Result<PublicKey> parse_public_key_file(std::string_view file);

// `text` is the base64 of the four-line signature file (the manifest's "signature").
Result<Signature> decode_signature(std::string_view text);
// The signature file itself (four lines, as minisign writes it).
Result<Signature> parse_signature_file(std::string_view file);

// The value of the trusted comment's first tab-separated field that starts with "version:",
// with surrounding blanks removed; nothing when there is no such field.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// True when the signed version denotes the manifest's version: equal as semantic versions
// (leading "v" ignored), or equal as text when either does not parse.
bool same_version(std::string_view signed_version, std::string_view manifest_version);

// Verifies `data` against `sig` with `key`: equal key ids, the signature over the file (or its
// hash), the global signature, then the trusted comment's "version:" field when present
// against `manifest_version` (not checked when `manifest_version` is empty).
Status verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data,
              std::string_view manifest_version);

// Decodes key and signature texts as above and verifies.
Status verify_release(std::string_view public_key_text, std::string_view signature_text,
                      std::span<const std::uint8_t> data, std::string_view manifest_version);

// Standard base64 without line breaks (for tools that wrap a signature file for a manifest).
std::string base64_encode(std::string_view bytes);

}  // namespace tpn::selfupdate

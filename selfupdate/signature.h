// Release signatures in the minisign format: decoding the public key and the signature as the
// update manifest carries them (each file encoded once more in standard base64) and verifying a
// release file. The cryptography is libsodium's (Ed25519, BLAKE2b-512, base64); only the small
// text formats around it are parsed here, since no packaged library reads them.
//
//   public key file   "untrusted comment: ...\n"
//                     base64("Ed" | key id[8] | Ed25519 key[32]) "\n"
//   signature file    "untrusted comment: ...\n"
//                     base64(alg[2] | key id[8] | signature[64]) "\n"
//                     "trusted comment: <text>\n"
//                     base64(global signature[64]) "\n"
//
// alg "Ed" signs the file itself, "ED" its BLAKE2b-512 hash. The global signature covers the
// 64-byte signature followed by the trusted comment's text.
//
// A hashed ("ED") signature can be checked piece by piece (begin_hashed, add_piece,
// finish_hashed): verify_file reads a file on disk in small pieces, each hashed while it is still
// in the processor's cache, and never holds it whole. (Hashing a file mapped into memory instead
// measured half again slower.) The in-memory verify() runs through the same steps, so both give
// the same verdicts. A legacy ("Ed") signature covers the file itself and needs it whole.
#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/result.h"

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

// A hashed ("ED") verification in progress: the running BLAKE2b-512 hash of the pieces so far.
struct HashedVerification {
  PublicKey key;
  Signature sig;
  crypto_generichash_state hash;
};

// Starts a piece-by-piece verification. Fails at once when the key ids differ, or when `sig` is
// a legacy ("Ed") signature, which cannot be checked piece by piece.
Result<HashedVerification> begin_hashed(const PublicKey& key, const Signature& sig);
// Adds the next piece of the file (pieces of any size, empty ones included, in file order).
void add_piece(HashedVerification& v, std::span<const std::uint8_t> piece);
// Checks the signature over the hash of all pieces, the global signature and the signed version,
// as verify() does. Finishes `v`: a second call fails.
Status finish_hashed(HashedVerification& v, std::string_view manifest_version);

// The size of the pieces that verify_file reads: small enough to stay in the processor's cache
// between the read and the hash.
inline constexpr std::size_t kFilePieceBytes = 64 * 1024;

// Verifies the file at `path` with the verdicts of verify(): a hashed signature piece by piece
// while the file is read, a legacy one after reading the file whole. A path that is not a
// readable regular file, or a read error, is an error of its own ("cannot read ...",
// "reading ... failed").
Status verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& path,
                   std::string_view manifest_version);
// Decodes key and signature texts as verify_release does and verifies the file at `path`.
Status verify_release_file(std::string_view public_key_text, std::string_view signature_text,
                           const std::filesystem::path& path, std::string_view manifest_version);

// Standard base64 without line breaks (for tools that wrap a signature file for a manifest).
std::string base64_encode(std::string_view bytes);

}  // namespace tpn::selfupdate

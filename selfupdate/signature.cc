/*
 * Decodes minisign keys and signatures and decides whether bytes in memory or in a file were
 * signed by the given key for the announced version. Text passes through base64, line splitting
 * and fixed byte offsets into a PublicKey or Signature. Verification then compares key ids, checks
 * the signature over the content or its hash, checks the global signature and last compares
 * versions; the first failure is returned. A prehashed signature goes through begin_hashed,
 * add_piece and finish_hashed, with the progress kept in a HashedVerification, while the other
 * kind needs the whole content in one call.
 */
#include "selfupdate/signature.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "selfupdate/semver.h"

namespace tpn::selfupdate {
namespace {

// Both prefixes include the final space, so a line without it is refused. The length of kTrusted
// also marks where the signed comment text begins.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// A repeated call returns 1 and passes the test. A negative result means the library is unusable,
// and the process ends instead of returning an error.
void ensure_sodium() {
  // sodium_init is safe to call more than once and from several threads.
  if (sodium_init() < 0) std::abort();
}

// Strict standard base64 (with padding). Nothing on any other character.
std::optional<std::string> base64_decode(std::string_view text) {
  ensure_sodium();
  // Four characters hold three bytes, and the extra 3 leave room for an incomplete group: the 56
  // characters of a key line give 14 * 3 + 3 = 45 bytes, enough for its 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Because `end` is passed, the decoder may stop at a foreign character and still report success.
  // Comparing `end` with the end of the text is what refuses such input.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// Splits into lines at "\n", dropping one "\r" before it; a final newline ends the last line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into `text`, which must outlive them. A blank line in the middle is kept and
  // counts towards the line totals that the parsers demand.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  // Trailing blank lines carry nothing.
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string key_id_hex(const std::array<std::uint8_t, 8>& id) {
  // Shown as minisign shows it: the little-endian number in upper-case hexadecimal.
  char buf[17];
  // Each round writes two digits and a NUL that the next round overwrites; the last NUL lands in
  // buf[16], hence 17 characters. Id bytes 01 to 08 come out as "0807060504030201".
  for (int i = 0; i < 8; ++i) std::snprintf(buf + 2 * i, 3, "%02X", id[7 - i]);
  return std::string(buf, 16);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

Result<PublicKey> parse_public_key_file(std::string_view file) {
  auto lines = split_lines(file);
  if (lines.size() != 2)
    return Error{"the public key is not a two-line minisign public-key file (found " +
                 std::to_string(lines.size()) + " lines)"};
  // Only the prefix is required; the comment's text is covered by no signature and is dropped.
  if (!lines[0].starts_with(kUntrusted))
    return Error{"the public key's first line is not an untrusted comment"};
  auto raw = base64_decode(lines[1]);
  if (!raw) return Error{"the public key's second line is not valid base64"};
  // 2 bytes of algorithm, 8 of key id and 32 of key make 42. The exact size keeps the copies below
  // inside `raw`.
  if (raw->size() != 42)
    return Error{"the public key holds " + std::to_string(raw->size()) + " bytes instead of 42"};
  // The comparison is case-sensitive: a key says "Ed" even when its signatures say "ED".
  if (raw->compare(0, 2, "Ed") != 0)
    return Error{"the public key's algorithm is not Ed25519 (\"Ed\")"};
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

// Removes the outer base64 layer. `file` is local, but the PublicKey holds copies of the bytes, so
// nothing points into it after the return.
Result<PublicKey> decode_public_key(std::string_view text) {
  auto file = base64_decode(text);
  if (!file) return Error{"the public key is not valid base64"};
  return parse_public_key_file(*file);
}

Result<Signature> parse_signature_file(std::string_view file) {
  auto lines = split_lines(file);
  if (lines.size() != 4)
    return Error{"the signature is not a four-line minisign signature file (found " +
                 std::to_string(lines.size()) + " lines)"};
  if (!lines[0].starts_with(kUntrusted))
    return Error{"the signature's first line is not an untrusted comment"};
  auto raw = base64_decode(lines[1]);
  if (!raw) return Error{"the signature's second line is not valid base64"};
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74, which the offsets below rely
  // on.
  if (raw->size() != 74)
    return Error{"the signature holds " + std::to_string(raw->size()) + " bytes instead of 74"};
  Signature sig;
  // The case of the second letter alone selects the mode; "Ed" leaves prehashed at its default of
  // false.
  if (raw->compare(0, 2, "ED") == 0) {
    sig.prehashed = true;
  } else if (raw->compare(0, 2, "Ed") != 0) {
    return Error{"the signature's algorithm is neither \"Ed\" nor \"ED\""};
  }
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  if (!lines[2].starts_with(kTrusted))
    return Error{"the signature's third line is not a trusted comment"};
  // Kept without the prefix and the line ending but otherwise untrimmed, since the global
  // signature is checked over exactly these bytes.
  sig.trusted_comment = lines[2].substr(kTrusted.size());
  auto global = base64_decode(lines[3]);
  if (!global) return Error{"the signature's global signature is not valid base64"};
  if (global->size() != 64)
    return Error{"the global signature holds " + std::to_string(global->size()) +
                 " bytes instead of 64"};
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Result<Signature> decode_signature(std::string_view text) {
  auto file = base64_decode(text);
  if (!file) return Error{"the signature is not valid base64"};
  return parse_signature_file(*file);
}

// "file:app.bin\tversion: 1.4.0" gives "1.4.0". The name must open a field, so "xversion:1" does
// not match. A field with nothing after the colon gives an empty string, which is not the same as
// no field: it is still compared with the manifest's version.
std::optional<std::string> signed_version(std::string_view comment) {
  constexpr std::string_view kField = "version:";
  while (true) {
    auto tab = comment.find('\t');
    std::string_view field = comment.substr(0, tab);
    if (field.starts_with(kField)) return std::string(trim(field.substr(kField.size())));
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

// "1.4.0" and "v1.4.0" are the same version. "1.4.0" and "1.4.0+5" are not, because
// semver::compare also counts build metadata.
bool same_version(std::string_view signed_v, std::string_view manifest_v) {
  auto a = semver::parse(signed_v);
  auto b = semver::parse(manifest_v);
  if (a && b) return semver::compare(*a, *b) == std::strong_ordering::equal;
  return signed_v == manifest_v;
}

namespace {

// Equal ids only show that the right key was picked; the proof comes from the signature checks
// that follow. Testing them first lets the error name both keys instead of reporting a plain
// mismatch.
Status check_key_id(const PublicKey& key, const Signature& sig) {
  if (key.key_id != sig.key_id)
    return Error{"the file was signed with key " + key_id_hex(sig.key_id) +
                 ", not with the trusted key " + key_id_hex(key.key_id)};
  return Ok{};
}

// What follows the signature over the file: the global signature over the 64-byte signature and
// the trusted comment, then the signed version against the manifest's.
Status check_trusted_comment(const PublicKey& key, const Signature& sig,
                             std::string_view manifest_version) {
  // The order, signature bytes and then comment, is part of what was signed; swapped, the check
  // below would fail for a genuine file.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    return Error{"the global signature does not match the trusted comment"};
  if (!manifest_version.empty()) {
    // The version is read only now, after the global signature has vouched for the comment it
    // stands in.
    if (auto v = signed_version(sig.trusted_comment); v && !same_version(*v, manifest_version))
      return Error{"the file was signed for version " + *v + ", but the manifest announces " +
                   std::string(manifest_version)};
  }
  return Ok{};
}

// Shared by the hashed and the legacy path, so both report a mismatch in the same words.
const Error kMismatch{"the signature does not match the file"};

}  // namespace

Result<HashedVerification> begin_hashed(const PublicKey& key, const Signature& sig) {
  ensure_sodium();
  if (auto st = check_key_id(key, sig); !st) return st.error();
  if (!sig.prehashed)
    return Error{
        "a legacy (\"Ed\") signature covers the whole file and cannot be checked piece "
        "by piece"};
  // Holds copies of key and signature, so the caller's objects need not live until finish_hashed.
  HashedVerification v{key, sig, {}};
  // No key and 64 bytes of output. BLAKE2b mixes the output length into the hash, so it must equal
  // the size that finish_hashed asks for.
  crypto_generichash_init(&v.hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  return v;
}

// Belongs between begin_hashed and finish_hashed. The hash depends on the bytes and their order,
// not on where the pieces are cut.
void add_piece(HashedVerification& v, std::span<const std::uint8_t> piece) {
  crypto_generichash_update(&v.hash, piece.data(), piece.size());
}

Status finish_hashed(HashedVerification& v, std::string_view manifest_version) {
  unsigned char hash[crypto_generichash_BYTES_MAX];
  // Finalising marks the state as finished, and the library refuses to do it twice; a second call
  // ends here, before any signature is checked.
  if (crypto_generichash_final(&v.hash, hash, sizeof hash) != 0)
    return Error{"the verification was already finished"};
  // The 64-byte hash itself is the message given to Ed25519, in place of the file's content.
  if (crypto_sign_verify_detached(v.sig.signature.data(), hash, sizeof hash, v.key.key.data()) != 0)
    return kMismatch;
  return check_trusted_comment(v.key, v.sig, manifest_version);
}

Status verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data,
              std::string_view manifest_version) {
  if (sig.prehashed) {
    // One piece: hashing memory in smaller pieces measured no faster, the input being read from
    // memory once either way.
    auto v = begin_hashed(key, sig);
    if (!v) return v.error();
    add_piece(*v, data);
    return finish_hashed(*v, manifest_version);
  }
  // begin_hashed does these two steps for a hashed signature; the legacy path has to do them
  // itself.
  ensure_sodium();
  if (auto st = check_key_id(key, sig); !st) return st;
  if (crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.key.data()) !=
      0)
    return kMismatch;
  return check_trusted_comment(key, sig, manifest_version);
}

Status verify_release(std::string_view public_key_text, std::string_view signature_text,
                      std::span<const std::uint8_t> data, std::string_view manifest_version) {
  // The key is decoded first, so its error is the one reported when both texts are malformed.
  auto key = decode_public_key(public_key_text);
  if (!key) return key.error();
  auto sig = decode_signature(signature_text);
  if (!sig) return sig.error();
  return verify(*key, *sig, data, manifest_version);
}

Status verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& path,
                   std::string_view manifest_version) {
  // A signature by another key is refused before the file is read.
  if (auto st = check_key_id(key, sig); !st) return st;
  std::error_code ec;
  // With `ec` given, a missing path does not throw; it yields false and ends in this error, as a
  // directory does.
  if (!std::filesystem::is_regular_file(path, ec))
    return Error{"cannot read " + path.string() + ": not a regular file"};
  std::ifstream in;
  // Has to come before open(), since the standard library may ignore it on a file that is already
  // open.
  in.rdbuf()->pubsetbuf(nullptr, 0);  // our pieces go straight into our buffer
  in.open(path, std::ios::binary);
  if (!in) return Error{"cannot read " + path.string()};
  std::vector<std::uint8_t> piece(kFilePieceBytes);
  // The last read is usually short and sets the stream's fail state, but gcount() still tells how
  // many bytes arrived. A file of 150,000 bytes gives 65,536, 65,536, 18,928 and then 0, which
  // ends the loops below.
  auto next = [&] {
    in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    return static_cast<std::size_t>(in.gcount());
  };
  const Error read_failed{"reading " + path.string() + " failed"};

  if (!sig.prehashed) {
    // Held whole, in a buffer of the file's size, so that it is neither moved nor cleared while
    // it fills.
    std::vector<std::uint8_t> whole;
    // The size only reserves memory. If it cannot be had, the vector grows as it fills, and the
    // bytes actually read decide the content.
    if (auto size = std::filesystem::file_size(path, ec); !ec) whole.reserve(size);
    for (std::size_t n; (n = next()) > 0;)
      whole.insert(whole.end(), piece.data(), piece.data() + n);
    // next() returns 0 at the end of the file and on a read error alike; only bad() tells them
    // apart, as reaching the end does not set it.
    if (in.bad()) return read_failed;
    return verify(key, sig, whole, manifest_version);
  }
  auto v = begin_hashed(key, sig);
  if (!v) return v.error();
  for (std::size_t n; (n = next()) > 0;) add_piece(*v, std::span(piece.data(), n));
  // Tested before finishing, so a file read only in part is reported as a read failure and not as
  // a signature mismatch.
  if (in.bad()) return read_failed;
  return finish_hashed(*v, manifest_version);
}

// Both texts are decoded before the path is touched, so a malformed key or signature is reported
// even when the file does not exist.
Status verify_release_file(std::string_view public_key_text, std::string_view signature_text,
                           const std::filesystem::path& path, std::string_view manifest_version) {
  auto key = decode_public_key(public_key_text);
  if (!key) return key.error();
  auto sig = decode_signature(signature_text);
  if (!sig) return sig.error();
  return verify_file(*key, *sig, path, manifest_version);
}

std::string base64_encode(std::string_view bytes) {
  ensure_sodium();
  // The library's length includes a terminating NUL: 3 bytes need 4 characters and the NUL, so 5.
  // The resize below cuts the string back to the text, which contains no NUL of its own.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

}  // namespace tpn::selfupdate

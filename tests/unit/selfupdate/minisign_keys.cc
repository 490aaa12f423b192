/*
 * Makes the key pairs and signatures the update tests check against, with the file and shell
 * helpers this takes. KeyPair has two implementations: outside Windows it runs a shell command and
 * reads back the files written, on Windows it computes the bytes with libsodium and writes the
 * files itself. The constructor leaves behind the secret that sign later uses, in sec_file or in
 * secret_key and key_id. public_key and the result of sign are base64 of a whole text file whose
 * own lines hold base64, so a reader decodes twice.
 */
#include "tests/unit/selfupdate/minisign_keys.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/files.h"
#include "selfupdate/signature.h"

namespace tpn::test {

void run_or_die(const std::string& command) {
  // The command's output is dropped, so the message below is all a failure shows. On POSIX the
  // number is a wait status: exit code 1 prints as 256.
  int rc = std::system((command + " >/dev/null 2>&1").c_str());
  if (rc != 0) {
    std::fprintf(stderr, "command failed (%d): %s\n", rc, command.c_str());
    std::abort();
  }
}

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps each byte, which signing depends on. A file that cannot be opened reads as
  // an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

TempDir::TempDir() {
  if (make_unique_folder(std::filesystem::temp_directory_path(), "tpn-test-", path)) std::abort();
}

TempDir::~TempDir() {
  // The error_code form is used because an exception leaving a destructor would end the program.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

#ifndef _WIN32

namespace {
std::string sh_quote(const std::filesystem::path& p) {
  std::string out = "'";
  // Within single quotes the shell takes everything literally except the quote itself, so that one
  // closes, adds an escaped quote and reopens: a'b becomes 'a'\''b'.
  for (char c : path_to_utf8(p)) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
}  // namespace

KeyPair::KeyPair(const std::filesystem::path& dir) {
  // The counter runs across all pairs in the process, so two pairs in one folder get different
  // file names.
  static int n = 0;
  std::string stem = "key" + std::to_string(n++);
  pub_file = dir / (stem + ".pub");
  sec_file = dir / (stem + ".key");
  run_or_die("minisign -G -W -p " + sh_quote(pub_file) + " -s " + sh_quote(sec_file));
  std::string pub = read_file(pub_file);
  public_key = selfupdate::base64_encode(pub);
  // The comment's last word is the key id in hexadecimal, without leading zeros.
  std::string comment = pub.substr(0, pub.find('\n'));
  // Parsing and printing again restores the leading zeros: A1B2 becomes 000000000000A1B2.
  unsigned long long id = std::stoull(comment.substr(comment.rfind(' ') + 1), nullptr, 16);
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llX", id);
  key_id_hex = buf;
}

std::string KeyPair::sign(const std::filesystem::path& file, const std::string& trusted_comment,
                          bool legacy) const {
  std::filesystem::path sig = file;
  sig += ".minisig";
  // A signature left from an earlier call goes first, so the one read back below comes from this
  // run.
  std::filesystem::remove(sig);
  run_or_die(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + sh_quote(sec_file) +
             " -m " + sh_quote(file) + " -x " + sh_quote(sig) + " -t " + sh_quote(trusted_comment));
  return selfupdate::base64_encode(read_file(sig));
}

#else

// The minisign program does not run where the tests are cross-built for Windows: the same
// key and signature files are made here with libsodium, by the format's published layout.
namespace {
std::string raw(const unsigned char* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}
}  // namespace

KeyPair::KeyPair(const std::filesystem::path& dir) {
  if (sodium_init() < 0) std::abort();
  static int n = 0;
  std::string stem = "key" + std::to_string(n++);
  pub_file = dir / (stem + ".pub");
  sec_file = dir / (stem + ".key");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  secret_key.resize(crypto_sign_SECRETKEYBYTES);
  crypto_sign_keypair(pk, secret_key.data());
  key_id.resize(8);
  randombytes_buf(key_id.data(), key_id.size());
  unsigned long long id = 0;
  // The id is read as little-endian, last byte on top: bytes 01 02 03 04 05 06 07 08 print as
  // 0807060504030201.
  for (int i = 7; i >= 0; --i) id = (id << 8) | key_id[static_cast<size_t>(i)];
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llX", id);
  key_id_hex = buf;
  const std::string pub = "untrusted comment: minisign public key " + key_id_hex + "\n" +
                          selfupdate::base64_encode("Ed" + raw(key_id.data(), 8) + raw(pk, 32)) +
                          "\n";
  write_file(pub_file, pub);
  write_file(sec_file, raw(secret_key.data(), secret_key.size()));
  public_key = selfupdate::base64_encode(pub);
}

std::string KeyPair::sign(const std::filesystem::path& file, const std::string& trusted_comment,
                          bool legacy) const {
  const std::string message = read_file(file);
  std::string signed_part = message;
  // The hashed form signs a 64-byte BLAKE2b digest of the file, the legacy form the file's bytes
  // themselves.
  if (!legacy) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
    signed_part = raw(hash, sizeof hash);
  }
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(signed_part.data()),
                       signed_part.size(), secret_key.data());
  // The second signature covers the first one plus the trusted comment, which ties the comment to
  // this file.
  const std::string global_message = raw(sig, sizeof sig) + trusted_comment;
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr,
                       reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), secret_key.data());
  const std::string text = "untrusted comment: signature from minisign secret key\n" +
                           selfupdate::base64_encode(std::string(legacy ? "Ed" : "ED") +
                                                     raw(key_id.data(), 8) + raw(sig, sizeof sig)) +
                           "\ntrusted comment: " + trusted_comment + "\n" +
                           selfupdate::base64_encode(raw(global, sizeof global)) + "\n";
  std::filesystem::path sig_file = file;
  sig_file += ".minisig";
  write_file(sig_file, text);
  return selfupdate::base64_encode(text);
}

#endif

// dir is declared before both pairs, so its folder exists when their constructors write into it.
TestKeys::TestKeys() : key(dir.path), other(dir.path) {}

const TestKeys& test_keys() {
  static const TestKeys keys;
  return keys;
}

}  // namespace tpn::test

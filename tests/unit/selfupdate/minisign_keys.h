// Test helper: fresh minisign key pairs and signatures made by the minisign program itself, so
// the verifier is checked against the reference signer and not against itself. Where that
// program cannot run (the Windows build under wine), the same files are made in-process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tpn::test {

// Runs a shell command; aborts the test program when it fails.
void run_or_die(const std::string& command);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::vector<std::uint8_t> bytes_of(std::string_view s);

// A fresh temporary folder, removed with the object.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path;
};

struct KeyPair {
  explicit KeyPair(const std::filesystem::path& dir);  // minisign -G -W
  std::filesystem::path pub_file, sec_file;
  std::string public_key;  // base64 of the public-key file, as the client is configured
  std::string key_id_hex;  // 16 upper-case hexadecimal digits
#ifdef _WIN32
  std::vector<std::uint8_t> secret_key, key_id;  // signing is done in-process there
#endif

  // Signs `file` with minisign (hashed "ED", or legacy "Ed") and returns the base64 of the
  // signature file, as a manifest carries it.
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                   bool legacy = false) const;
};

// Two key pairs in one folder, made once per test program on first use and removed at its end:
// `key` is the one clients are configured with, `other` signs what they must refuse. Tests may
// put their own files in `dir`.
struct TestKeys {
  TestKeys();
  TempDir dir;
  KeyPair key;
  KeyPair other;
};
const TestKeys& test_keys();

}  // namespace tpn::test

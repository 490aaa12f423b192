#include "tests/unit/selfupdate/minisign_keys.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "selfupdate/signature.h"

namespace tpn::test {

void run_or_die(const std::string& command) {
  int rc = std::system((command + " >/dev/null 2>&1").c_str());
  if (rc != 0) {
    std::fprintf(stderr, "command failed (%d): %s\n", rc, command.c_str());
    std::abort();
  }
}

std::string read_file(const std::filesystem::path& path) {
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
  std::string tmpl = (std::filesystem::temp_directory_path() / "tpn-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

namespace {
std::string sh_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
}  // namespace

KeyPair::KeyPair(const std::filesystem::path& dir) {
  static int n = 0;
  std::string stem = "key" + std::to_string(n++);
  pub_file = dir / (stem + ".pub");
  sec_file = dir / (stem + ".key");
  run_or_die("minisign -G -W -p " + sh_quote(pub_file) + " -s " + sh_quote(sec_file));
  std::string pub = read_file(pub_file);
  public_key = selfupdate::base64_encode(pub);
  // The comment's last word is the key id in hexadecimal, without leading zeros.
  std::string comment = pub.substr(0, pub.find('\n'));
  unsigned long long id = std::stoull(comment.substr(comment.rfind(' ') + 1), nullptr, 16);
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llX", id);
  key_id_hex = buf;
}

std::string KeyPair::sign(const std::filesystem::path& file, const std::string& trusted_comment,
                          bool legacy) const {
  std::filesystem::path sig = file.string() + ".minisig";
  std::filesystem::remove(sig);
  run_or_die(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + sh_quote(sec_file) +
             " -m " + sh_quote(file) + " -x " + sh_quote(sig) + " -t " + sh_quote(trusted_comment));
  return selfupdate::base64_encode(read_file(sig));
}

TestKeys::TestKeys() : key(dir.path), other(dir.path) {}

const TestKeys& test_keys() {
  static const TestKeys keys;
  return keys;
}

}  // namespace tpn::test

// tpn-release-verify: checks a release file against its signature the way the client does
// before it installs an update. For the people who publish releases; not part of the client.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/build_info.h"
#include "selfupdate/signature.h"

namespace {

constexpr const char* kUsage = R"(Usage: tpn-release-verify FILE SIGNATURE [PUBKEY] [--version V]

Verifies FILE against SIGNATURE exactly as the TPN desktop client does before it installs an
update, and prints "ok" or why the file is refused (exit status 1).

  SIGNATURE   the manifest's "signature" text (base64 of the minisign signature file), or a
              path to a file holding that text or the minisign signature file itself
  PUBKEY      the public key to use instead of the client's built-in one: the 152-character
              base64 text, or a path to a file holding it or the minisign public-key file
  --version V the manifest's "version": a "version:" field in the signature's trusted comment
              must then denote V (without --version that field is not checked)
  --help      this text

Exit status: 0 verified, 1 refused, 2 wrong usage or unreadable input.
)";

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(out.data(), size)) return std::nullopt;
  return out;
}

std::string trim(std::string s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  return s.substr(i);
}

// A text given directly, or read from a file; a minisign file is wrapped in base64 as a
// manifest carries it.
std::string as_manifest_text(const std::string& arg) {
  std::string text = arg;
  if (auto content = read_file(arg)) text = *content;
  if (text.starts_with("untrusted comment:")) return tpn::selfupdate::base64_encode(text);
  return trim(text);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  std::string version;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--version") {
      if (++i >= argc) {
        std::cerr << "--version needs a value\n" << kUsage;
        return 2;
      }
      version = argv[i];
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() < 2 || positional.size() > 3) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string& file = positional[0];
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec) || !std::ifstream(file, std::ios::binary)) {
    std::cerr << "cannot read " << file << "\n";
    return 2;
  }
  std::string signature = as_manifest_text(positional[1]);
  std::string key = positional.size() == 3 ? as_manifest_text(positional[2]) : TPN_UPDATE_PUBKEY;
  // A hashed signature is checked while the file is read, piece by piece.
  auto st = tpn::selfupdate::verify_release_file(key, signature, file, version);
  if (!st) {
    std::cout << st.error().description << "\n";
    return 1;
  }
  std::cout << "ok\n";
  return 0;
}

// tpn-release-check (see tools/release-verify/README.md): shows what a client of a given version
// and platform decides for an update manifest. For the people who publish releases; not part of the
// client.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "app/build_info.h"
#include "selfupdate/updater.h"

namespace {

// The raw string is closed and reopened around TPN_VERSION so that the compiler joins the three
// pieces, which requires the macro to be a string literal. The closing bracket that opens the
// second piece is printed text: with "1.2.3" the line ends in "1.2.3)".
constexpr const char* kUsage =
    R"(Usage: tpn-release-check MANIFEST [--current-version V] [--target T] [--arch A] [--kind K]

Reads an update manifest from a file or an https:// address and prints what a TPN desktop
client would decide: "no newer release", or the release's version, the platform key it chose
and the download address; or why the manifest is refused (exit status 1).

  --current-version V  the running client's version (default: this build's, )" TPN_VERSION R"()
  --target T           "windows" (default) or "linux"
  --arch A             "x86_64" (default)
  --kind K             the client's installer kind: "nsis" (default), "msi", ..., or
                       "unknown" when the packaging is not known
  --help               this text

An https:// address is fetched as the client fetches its endpoint (URL variables such as
{{current_version}} are filled in); answer 204 means no newer release.
Exit status: 0 decided, 1 refused, 2 wrong usage or unreadable file.
)";

}  // namespace

int main(int argc, char** argv) {
  tpn::selfupdate::Settings s;
  s.current_version = TPN_VERSION;
  s.target = "windows";
  s.arch = "x86_64";
  s.installer_kind = "nsis";
  // Built from this tool's own version before the options are read, so --current-version changes
  // the decision but not the user agent.
  s.user_agent = std::string("tpn-desktop/") + TPN_VERSION;
  std::string source;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    // Points at the setting that the option overwrites; null means the argument is not an option
    // with a value.
    std::string* option = a == "--current-version" ? &s.current_version
                          : a == "--target"        ? &s.target
                          : a == "--arch"          ? &s.arch
                          : a == "--kind"          ? &s.installer_kind
                                                   : nullptr;
    if (option) {
      // The next argument is taken as the value whatever it looks like: "--kind --arch" sets the
      // installer kind to "--arch".
      if (++i >= argc) {
        std::cerr << a << " needs a value\n" << kUsage;
        return 2;
      }
      *option = argv[i];
    } else if (source.empty() && !a.starts_with("--")) {
      // Only one manifest is accepted; a second one, or an unknown argument starting with "--",
      // falls through to the usage text.
      source = a;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (source.empty()) {
    std::cerr << kUsage;
    return 2;
  }

  // The error is a placeholder, replaced on both paths that reach the code after the branches. The
  // type has three outcomes: an error, an empty optional for no newer release, or an update.
  tpn::Result<std::optional<tpn::Update>> decision = tpn::Error{""};
  if (source.starts_with("https://")) {
    s.endpoints = {source};
    s.public_key = TPN_UPDATE_PUBKEY;  // not used for a check, but an updater holds one
    auto updater = tpn::selfupdate::obtain(s);
    if (!updater) {
      std::cout << updater.error().description << "\n";
      return 1;
    }
    decision = tpn::selfupdate::check(*updater);
  } else {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      std::cerr << "cannot read " << source << "\n";
      return 2;
    }
    std::string text(std::istreambuf_iterator<char>(in), {});
    auto manifest = tpn::selfupdate::parse_manifest(text);
    if (!manifest) {
      std::cout << manifest.error().description << "\n";
      return 1;
    }
    decision = tpn::selfupdate::decide(*manifest, s);
  }
  // Refusals go to standard output because they are the answer asked for; standard error is kept
  // for wrong usage and unreadable files.
  if (!decision) {
    std::cout << decision.error().description << "\n";
    return 1;
  }
  // This tests the inner optional, so it must follow the error check above.
  if (!*decision) {
    std::cout << "no newer release\n";
    return 0;
  }
  const auto& u = **decision;
  std::cout << "version: " << u.version << "\n"
            << "platform key: " << (u.platform_key.empty() ? "(top-level entry)" : u.platform_key)
            << "\n"
            << "url: " << u.download_url << "\n";
  return 0;
}

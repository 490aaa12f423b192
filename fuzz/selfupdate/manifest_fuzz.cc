// libFuzzer target: manifest parsing and the decision a client makes from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "selfupdate/manifest.h"
#include "selfupdate/semver.h"
#include "selfupdate/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = tpn::selfupdate::parse_manifest(text);
  if (manifest) {
    tpn::selfupdate::Settings s;
    s.current_version = "1.3.0";
    s.target = "windows";
    s.arch = "x86_64";
    s.installer_kind = "nsis";
    auto decision = tpn::selfupdate::decide(*manifest, s);
    // A valid manifest always has a parseable version, short enough for the dialog.
    CHECK(tpn::semver::parse(manifest->version));
    CHECK(manifest->version.size() <= tpn::selfupdate::kVersionMaxBytes);
    (void)decision;
  }
  // The version reader on its own: parsing what it prints gives the same version.
  if (auto v = tpn::semver::parse(text)) {
    auto again = tpn::semver::parse(tpn::semver::to_string(*v));
    CHECK(again && tpn::semver::compare(*v, *again) == 0);
  }
  tpn::selfupdate::is_rfc3339(text);
  return 0;
}

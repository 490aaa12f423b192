// Versions come from the release manifest a server sends. The input is up to three versions,
// one a line. For every input:
//  - a version that parses prints without a leading "v" and parses back to an equal version
//    with the same parts;
//  - the order is a total order: reflexive, antisymmetric and transitive over the parsed ones,
//    and `newer` agrees with it.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "selfupdate/semver.h"

namespace {

using tpn::semver::Version;

std::strong_ordering flip(std::strong_ordering o) {
  return o == std::strong_ordering::less      ? std::strong_ordering::greater
         : o == std::strong_ordering::greater ? std::strong_ordering::less
                                              : o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<Version> versions;
  for (int i = 0; i < 3; ++i) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    if (auto v = tpn::semver::parse(line)) {
      const std::string text = tpn::semver::to_string(*v);
      CHECK(!text.empty() && text.front() != 'v');
      const auto again = tpn::semver::parse(text);
      CHECK(again && again->major == v->major && again->minor == v->minor &&
            again->patch == v->patch && again->pre == v->pre && again->build == v->build);
      CHECK(tpn::semver::to_string(*again) == text);
      CHECK(tpn::semver::compare(*v, *v) == std::strong_ordering::equal);
      versions.push_back(*v);
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  for (const Version& a : versions) {
    for (const Version& b : versions) {
      const auto ab = tpn::semver::compare(a, b);
      CHECK(tpn::semver::compare(b, a) == flip(ab));
      CHECK(tpn::semver::newer(a, b) == (ab == std::strong_ordering::greater));
      if (ab == std::strong_ordering::equal) {
        CHECK(tpn::semver::to_string(a) == tpn::semver::to_string(b));
      }
      for (const Version& c : versions) {
        const auto bc = tpn::semver::compare(b, c);
        if (ab != std::strong_ordering::greater && bc != std::strong_ordering::greater) {
          CHECK(tpn::semver::compare(a, c) != std::strong_ordering::greater);
        }
      }
    }
  }
  return 0;
}

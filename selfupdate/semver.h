// Semantic versions: parsing and the order in which releases follow one another.
//
// Order: major, minor, patch as numbers; then the pre-release, where a version without one
// ranks above any version with one and dot-separated identifiers compare numerically when both
// are numbers, as text (byte order) otherwise, a numeric one ranking below a text one and a
// shorter list below a longer one with the same beginning; then the build metadata, compared
// the same way, a version without it ranking below one with it. Leading letters "v" are
// ignored. Written by hand: the order needed here includes the build metadata, which the
// packaged version libraries leave out of their order.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tpn::semver {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers
  std::vector<std::string> build;  // dot-separated build-metadata identifiers
};

// Parses "1.2.3", "v1.2.3-rc.1+build.5"; nothing when the text is no semantic version
// (leading zeros in numbers, empty identifiers and characters outside [0-9A-Za-z-] refused).
std::optional<Version> parse(std::string_view text);

std::strong_ordering compare(const Version& a, const Version& b);

// The text form without leading "v".
std::string to_string(const Version& v);

// True when `candidate` is strictly greater than `current`.
inline bool newer(const Version& candidate, const Version& current) {
  return compare(candidate, current) == std::strong_ordering::greater;
}

}  // namespace tpn::semver

/*
 * Parses version text into its parts and puts any two versions in a total order. parse cuts the
 * build metadata and then the pre-release off the end, so that exactly three dotted numbers must
 * remain. compare goes through the parts by weight and stops at the first difference. Identifiers
 * stay text throughout, which lets numeric ones of any length compare by value.
 */
#include "selfupdate/semver.h"

#include <charconv>

namespace tpn::semver {
namespace {

// Empty text is not a number; parse_number depends on this to refuse "1..3".
bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// "0" passes and "01" does not. A number too large for 64 bits makes from_chars report an error
// and gives nothing instead of wrapping.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// Splits "a.b.c" into identifiers; nothing when one is empty or holds a foreign character.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool pre) {
  std::vector<std::string> out;
  while (true) {
    auto dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    // Catches "1.2.3-", "a..b" and also "a.", whose last round sees empty text.
    if (id.empty()) return std::nullopt;
    for (char c : id)
      if (!is_ident_char(c)) return std::nullopt;
    // Only pre-release numbers are held to this; build metadata may contain "001".
    if (pre && is_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return out;
}

// Without leading zeros, the longer run of digits is the larger number, and equal lengths compare
// as text: "10" beats "9" by length. Nothing is converted, so no length overflows.
std::strong_ordering compare_digits(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view s) {
    while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
    return s;
  };
  std::string_view x = strip(a), y = strip(b);
  if (x.size() != y.size()) return x.size() <=> y.size();
  if (auto c = x.compare(y); c != 0) return c <=> 0;
  // Numerically equal ("01" and "1", possible in build metadata): keep the order total.
  if (auto c = a.compare(b); c != 0) return c <=> 0;
  return std::strong_ordering::equal;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool an = is_digits(a[i]), bn = is_digits(b[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    if (an && bn) {
      c = compare_digits(a[i], b[i]);
    } else if (an != bn) {
      // A numeric identifier ranks lower: "1.0.0-1" comes before "1.0.0-alpha".
      c = an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = a[i].compare(b[i]) <=> 0;
    }
    if (c != 0) return c;
  }
  // All shared positions are equal, so the shorter list is lower: "rc" before "rc.1".
  return a.size() <=> b.size();
}

}  // namespace

std::optional<Version> parse(std::string_view text) {
  while (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  Version v;
  // The "+" is handled before the "-" because build metadata may contain dashes: in "1.2.3+a-b"
  // the dash starts no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    text = text.substr(0, plus);
  }
  // Only the first dash separates; "1.0.0-x-y" has the single identifier "x-y".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = parse_identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = parse_number(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    if (i < 2) text.remove_prefix(dot + 1);
  }
  return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above its pre-releases.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  // Build metadata: none ranks below some, then identifier by identifier.
  if (a.build.empty() != b.build.empty())
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_identifiers(a.build, b.build);
}

// An empty list writes neither its lead character nor anything else, so the result parses back to
// an equal Version.
std::string to_string(const Version& v) {
  std::string s =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  auto join = [&](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      s += i == 0 ? lead : '.';
      s += ids[i];
    }
  };
  join('-', v.pre);
  join('+', v.build);
  return s;
}

}  // namespace tpn::semver

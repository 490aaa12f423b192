/*
 * Turns the text of an update manifest into a checked Manifest and picks from it the release entry
 * for a list of platform keys. parse_manifest checks field by field and returns at the first
 * fault, so a Manifest that comes out has passed every check. It fills either the platform map or
 * the single top-level entry, and choose_entry relies on that split. The small helpers at the top
 * serve the date check and the wording of errors.
 */
#include "selfupdate/manifest.h"

#include <nlohmann/json.hpp>

#include "app/text.h"
#include "selfupdate/semver.h"

namespace tpn::selfupdate {
namespace {

using nlohmann::json;

// "a string", "an array", "null", ...
std::string type_name(const json& j) {
  // Null gets no article; of the library's other type names, "array" and "object" take "an", the
  // rest "a".
  if (j.is_null()) return "null";
  std::string name = j.type_name();
  return (name[0] == 'a' || name[0] == 'o' ? "an " : "a ") + name;
}

// Checks the range against the text's end first, so a caller may ask beyond it and gets false.
bool digits(std::string_view s, std::size_t pos, std::size_t n) {
  if (pos + n > s.size()) return false;
  for (std::size_t i = pos; i < pos + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Checks nothing itself: digits() must have accepted the same range. With at most four digits, as
// used here, the int cannot overflow.
int number(std::string_view s, std::size_t pos, std::size_t n) {
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

// `month` must be 1 to 12, since it indexes the table; is_rfc3339 tests it before calling. 2000
// and 2024 are leap years, 1900 is not.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// A text of the manifest in an error description: cut to text::kQuotedMaxChars.
std::string in_quotes(std::string_view s) {
  std::string quoted = "\"";
  quoted += text::cut(s, text::kQuotedMaxChars);
  quoted += '"';
  return quoted;
}

}  // namespace

// The shortest valid form, "2024-05-01T10:00:00Z", has 20 characters. Testing the size right after
// the first digits() keeps every later fixed index, up to 19, inside the text.
bool is_rfc3339(std::string_view s) {
  // full-date "T" partial-time time-offset; "T" and "Z" in either case.
  if (!digits(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' ||
      !digits(s, 8, 2) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2) || s[13] != ':' ||
      !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2))
    return false;
  int year = number(s, 0, 4), month = number(s, 5, 2), day = number(s, 8, 2);
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  // Second 60 is let through for leap seconds, at any time of day.
  if (number(s, 11, 2) > 23 || number(s, 14, 2) > 59 || number(s, 17, 2) > 60) return false;
  std::size_t pos = 19;
  if (s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    // A point needs at least one digit after it: "10:00:00.Z" is refused.
    if (pos == start) return false;
  }
  // A fraction may run to the end of the text and leave no offset, as in "10:00:00.5".
  if (pos >= s.size()) return false;
  if (s[pos] == 'Z' || s[pos] == 'z') return pos + 1 == s.size();
  if (s[pos] != '+' && s[pos] != '-') return false;
  // The offset is exactly six characters, "+07:00"; comparing the size first keeps the reads in
  // range and refuses trailing text.
  return pos + 6 == s.size() && digits(s, pos + 1, 2) && s[pos + 3] == ':' &&
         digits(s, pos + 4, 2) && number(s, pos + 1, 2) <= 23 && number(s, pos + 4, 2) <= 59;
}

Result<Manifest> parse_manifest(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value, which has to be tested before
  // any other use.
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return Error{"the manifest is not valid JSON"};
  if (!doc.is_object()) return Error{"the manifest is " + type_name(doc) + ", not a JSON object"};

  Manifest m;
  auto version = doc.find("version");
  if (version == doc.end()) return Error{"the manifest has no \"version\""};
  if (!version->is_string())
    return Error{"the manifest's \"version\" is " + type_name(*version) + ", not a string"};
  m.version = version->get<std::string>();
  if (m.version.size() > kVersionMaxBytes)
    return Error{"the manifest's \"version\" is longer than " + std::to_string(kVersionMaxBytes) +
                 " bytes"};
  if (!semver::parse(m.version))
    return Error{"the manifest's \"version\" " + in_quotes(m.version) +
                 " is not a semantic version"};

  // Returns the error, not the value: nullopt means all is well, and `out` stays unset when the
  // key is absent or null.
  auto optional_string = [&](const char* key,
                             std::optional<std::string>& out) -> std::optional<Error> {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) return std::nullopt;
    if (!it->is_string())
      return Error{std::string("the manifest's \"") + key + "\" is " + type_name(*it) +
                   ", not a string"};
    out = it->get<std::string>();
    return std::nullopt;
  };
  if (auto e = optional_string("notes", m.notes)) return *e;
  if (auto e = optional_string("pub_date", m.pub_date)) return *e;
  if (m.pub_date && !is_rfc3339(*m.pub_date))
    return Error{"the manifest's \"pub_date\" " + in_quotes(*m.pub_date) +
                 " is not an RFC 3339 date-time"};

  // These are type-checked even when "platforms" exists and they go unused, so a numeric top-level
  // "url" still fails the manifest.
  std::optional<std::string> url, signature;
  if (auto e = optional_string("url", url)) return *e;
  if (auto e = optional_string("signature", signature)) return *e;

  auto platforms = doc.find("platforms");
  // Unlike the optional strings, a null "platforms" does not count as absent: it is refused as not
  // an object.
  if (platforms != doc.end()) {
    if (!platforms->is_object())
      return Error{"the manifest's \"platforms\" is " + type_name(*platforms) + ", not an object"};
    for (const auto& [key, value] : platforms->items()) {
      std::string where = "the manifest's platform " + in_quotes(key);
      if (!value.is_object()) return Error{where + " is " + type_name(value) + ", not an object"};
      ReleaseEntry entry;
      // Entries of all platforms are checked, not just this client's, so one incomplete entry
      // fails the whole manifest.
      for (auto [name, out] : {std::pair{"url", &entry.url}, {"signature", &entry.signature}}) {
        auto it = value.find(name);
        if (it == value.end()) return Error{where + " has no \"" + name + "\""};
        if (!it->is_string())
          return Error{where + "'s \"" + name + "\" is " + type_name(*it) + ", not a string"};
        *out = it->get<std::string>();
      }
      m.platforms.emplace(key, std::move(entry));
    }
  } else {
    // With both missing, the error names "url".
    if (!url || !signature)
      return Error{std::string("the manifest has no \"platforms\" and no top-level \"") +
                   (url ? "signature" : "url") + "\""};
    m.top_level = ReleaseEntry{*url, *signature};
  }
  return m;
}

std::vector<std::string> platform_keys(std::string_view target, std::string_view arch,
                                       std::string_view kind) {
  std::string base = std::string(target) + "-" + std::string(arch);
  if (kind.empty() || kind == "unknown") return {base};
  return {base + "-" + std::string(kind), base};
}

Result<ChosenEntry> choose_entry(const Manifest& m, const std::vector<std::string>& keys) {
  // Set only when the manifest had no "platforms"; the keys are then not consulted.
  if (m.top_level) return ChosenEntry{"", *m.top_level};
  // The order of `keys` decides: "windows-x86_64-nsis" wins over "windows-x86_64" when both are
  // present.
  for (const auto& key : keys) {
    if (auto it = m.platforms.find(key); it != m.platforms.end())
      return ChosenEntry{key, it->second};
  }
  std::string tried;
  for (const auto& key : keys) tried += (tried.empty() ? "" : ", ") + in_quotes(key);
  return Error{"the manifest's \"platforms\" has none of the platform keys " + tried};
}

}  // namespace tpn::selfupdate

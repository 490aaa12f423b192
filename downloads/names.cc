// The names need code points (to drop control and formatting characters) while keeping
// ill-formed bytes untouched, which neither the URL library's sanitiser (it replaces them) nor
// ICU's converters do: they are read character by character with ICU's UTF-8 reader (app/text.h).
#include "downloads/names.h"

#include <algorithm>
#include <cstdint>

#include "app/files.h"
#include "app/text.h"
#include "url/url.h"

namespace tpn::downloads {

namespace {

struct Decoded {
  char32_t cp = 0;
  std::size_t len = 1;
  bool valid = false;
};

// The character starting at `i`, or an invalid single byte.
Decoded decode(std::string_view s, std::size_t i) {
  const text::Utf8Char c = text::decode_utf8(s, i);
  if (c.len == 0) return {};
  return {c.cp, c.len, true};
}

bool dropped(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) ||  // C0, DEL, C1
         cp == 0x200E || cp == 0x200F ||             // directional marks
         (cp >= 0x202A && cp <= 0x202E) ||           // embeddings and overrides
         (cp >= 0x2066 && cp <= 0x2069);             // isolates
}

// The longest prefix of `s` of at most `max` bytes that does not split a character.
std::string_view cut(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t end = 0;
  while (end < s.size()) {
    const std::size_t len = decode(s, end).len;
    if (end + len > max) break;
    end += len;
  }
  return s.substr(0, end);
}

// Offset of the extension's dot in `name`, or npos.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
    return std::string_view::npos;
  }
  const std::size_t before = name.rfind('.', dot - 1);
  if (before != std::string_view::npos && before != 0 &&
      name.substr(before, dot - before) == ".tar") {
    return before;
  }
  return dot;
}

// Joins stem and extension within kMaxNameBytes, cutting the stem first. An extension that
// leaves no room for a whole character of the stem goes: the name would otherwise start with
// its dot (a hidden file) or the suffix's blank.
std::string fit(std::string_view stem, std::string_view suffix, std::string_view ext) {
  if (ext.size() + suffix.size() >= kMaxNameBytes ||
      (!stem.empty() && cut(stem, kMaxNameBytes - ext.size() - suffix.size()).empty())) {
    ext = {};
  }
  const std::size_t room = kMaxNameBytes - ext.size() - suffix.size();
  std::string out(cut(stem, room));
  out += suffix;
  out += ext;
  return out;
}

std::string clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Whether the last byte kept is ill-formed: dropping a character between it and a
  // continuation byte would join them into a character ("\xE2\x01\x80\xAE" into a right-to-left
  // override), so such a character becomes "_" instead.
  bool after_ill_formed = false;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode(text, i);
    if (d.valid && dropped(d.cp)) {
      const std::size_t next = i + d.len;
      if (after_ill_formed && next < text.size() &&
          (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
        out += '_';
        after_ill_formed = false;
      }
    } else {
      after_ill_formed = !d.valid;
      for (std::size_t k = 0; k < d.len; ++k) {
        const char c = text[i + k];
#ifdef _WIN32
        // Windows names are UTF-16 and refuse these characters (":" would even name a stream
        // of another file).
        constexpr std::string_view kRefused = "/\\<>:\"|?*";
        out += !d.valid || kRefused.find(c) != std::string_view::npos ? '_' : c;
#else
        out += (c == '/' || c == '\\') ? '_' : c;
#endif
      }
    }
    i += d.len;
  }
  const auto first = out.find_first_not_of(". ");
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of(' ');
  out = out.substr(first, last + 1 - first);
#ifdef _WIN32
  out = windows_safe_name(out);
  if (out.empty()) return {};
#endif
  const std::size_t ext = extension_start(out);
  std::string kept = ext == std::string::npos ? std::string(cut(out, kMaxNameBytes))
                                              : fit(std::string_view(out).substr(0, ext), {},
                                                    std::string_view(out).substr(ext));
  // Cutting the name, or dropping an over-long extension, may leave a blank from inside it at
  // the end.
  kept.erase(kept.find_last_not_of(' ') + 1);
  return kept;
}

std::string last_url_segment(std::string_view text) {
  const auto parsed = url::parse(text);
  if (!parsed || (parsed->scheme() != "https" && parsed->scheme() != "http")) return {};
  const std::string_view path = parsed->pathname();
  return url::percent_decode(path.substr(path.rfind('/') + 1));
}

bool is_digits(std::string_view s) {
  return !s.empty() && s.front() != '0' &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ASCII lower case; other bytes as they are.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// True when `word` names a device on Windows.
bool is_device_name(std::string_view word) {
  for (std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
    if (equals_ignoring_case(word, device)) return true;
  if (word.size() < 4) return false;
  const std::string_view prefix = word.substr(0, 3);
  if (!equals_ignoring_case(prefix, "com") && !equals_ignoring_case(prefix, "lpt")) return false;
  const std::string_view digit = word.substr(3);
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  // Superscript one, two and three count as digits there too.
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

std::string windows_safe_name(std::string_view name) {
  std::string out(name);
  const auto last = out.find_last_not_of(". ");
  out.erase(last == std::string::npos ? 0 : last + 1);
  // The device word is the part before the first dot, blanks at its end left out.
  const std::size_t dot = std::min(out.find('.'), out.size());
  const std::size_t word_end = out.find_last_not_of(' ', dot == 0 ? 0 : dot - 1);
  const std::size_t word_size = word_end == std::string::npos || dot == 0 ? 0 : word_end + 1;
  if (is_device_name(std::string_view(out).substr(0, word_size))) {
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(word_size), '_');
  }
  return out;
}

std::size_t path_units(std::string_view name) {
#ifdef _WIN32
  std::size_t units = 0;
  for (std::size_t i = 0; i < name.size();) {
    const Decoded d = decode(name, i);
    units += d.valid && d.cp >= 0x10000 ? 2 : 1;  // a surrogate pair, or one unit
    i += d.len;
  }
  return units;
#else
  return name.size();
#endif
}

std::string fit_name_to_path(std::string_view name, std::size_t folder_units, std::size_t reserve) {
  const std::size_t used = folder_units + 1 + reserve;  // the separator
  if (used >= kMaxPathUnits) return {};
  const std::size_t room = kMaxPathUnits - used;
  if (path_units(name) <= room) return std::string(name);
  const std::size_t ext_at = extension_start(name);
  std::string_view stem = name.substr(0, ext_at);
  std::string_view ext = ext_at == std::string_view::npos ? "" : name.substr(ext_at);
  if (path_units(ext) >= room) {
    stem = name;
    ext = {};
  }
  const std::size_t stem_room = room - path_units(ext);
  std::size_t end = 0, units = 0;
  while (end < stem.size()) {
    const std::size_t len = decode(stem, end).len;
    const std::size_t add = path_units(stem.substr(end, len));
    if (units + add > stem_room) break;
    units += add;
    end += len;
  }
  // A stem cut to blanks or dots would change the name's meaning on Windows.
  std::string out(stem.substr(0, end));
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  if (out.empty()) return {};
  return out + std::string(ext);
}

std::string name_for_folder(std::string_view name, std::size_t folder_units) {
  // Room for the longest counter numbered_name adds (" (99999)").
  constexpr std::size_t kCounterRoom = 8;
#ifdef _WIN32
  // Made safe again after the cut: a stem cut short may end in a device word, a dot or a blank.
  const std::string fitted =
      fit_name_to_path(windows_safe_name(name), folder_units, kCounterRoom + 1);
  return windows_safe_name(fitted);
#else
  return fit_name_to_path(name, folder_units, kCounterRoom);
#endif
}

std::string safe_name(std::string_view suggested, std::string_view url) {
  std::string name = clean(suggested);
  if (name.empty()) name = clean(last_url_segment(url));
  if (name.empty()) name = kDefaultName;
  return name;
}

std::string numbered_name(std::string_view name, unsigned n) {
  const std::size_t ext_at = extension_start(name);
  std::string_view stem = name.substr(0, ext_at);
  const std::string_view ext = ext_at == std::string_view::npos ? "" : name.substr(ext_at);
  if (n == 0) return fit(stem, {}, ext);
  // "chart (1)" counts on from its own counter instead of growing "chart (1) (1)".
  unsigned long long counter = n;
  if (stem.size() > 4 && stem.back() == ')') {
    const std::size_t open = stem.rfind(" (");
    const std::string_view digits =
        open == std::string_view::npos ? "" : stem.substr(open + 2, stem.size() - open - 3);
    if (open > 0 && digits.size() <= 9 && is_digits(digits)) {
      counter += std::stoull(std::string(digits));
      stem = stem.substr(0, open);
    }
  }
  return fit(stem, " (" + std::to_string(counter) + ")", ext);
}

std::string fallback_name(std::string_view name) {
  constexpr std::size_t kMaxPlainExtension = 16;
  const std::size_t at = extension_start(name);
  std::string out(kDefaultName);
  if (at == std::string_view::npos) return out;
  const std::string_view ext = name.substr(at);
  const bool plain = ext.size() <= kMaxPlainExtension && !ext.ends_with('.') &&
                     ext.find("..") == ext.npos && std::all_of(ext.begin(), ext.end(), [](char c) {
                       return c == '.' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9');
                     });
  if (plain) out += ext;
  return out;
}

std::string partial_name(std::string_view name, unsigned long pid, unsigned long serial) {
  // Built by appending: GCC 12 at -O3 takes `"." + std::string` chains for overlapping copies
  // (a false -Wrestrict).
  std::string tail = ".";
  tail.append(std::to_string(pid))
      .append("-")
      .append(std::to_string(serial))
      .append(kPartialSuffix);
  const std::size_t room = kMaxNameBytes - 1 - tail.size() - kEngineSuffix.size();
  std::string out = ".";
  out.append(cut(name, room)).append(tail);
  return out;
}

std::optional<unsigned long long> partial_owner(std::string_view file_name) {
  std::string_view s = file_name;
  if (s.ends_with(kEngineSuffix)) s.remove_suffix(kEngineSuffix.size());
  if (s.size() < 2 || s.front() != '.' || !s.ends_with(kPartialSuffix)) return std::nullopt;
  s.remove_suffix(kPartialSuffix.size());
  // ".<name>.<pid>-<serial>"
  const std::size_t dot = s.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) return std::nullopt;
  const std::string_view owner = s.substr(dot + 1);
  const std::size_t dash = owner.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid = owner.substr(0, dash);
  const std::string_view serial = owner.substr(dash + 1);
  const auto digits = [](std::string_view d) {
    return !d.empty() && d.size() <= 10 &&
           std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(pid) || !digits(serial)) return std::nullopt;
  return std::stoull(std::string(pid));
}

std::string announced_name(const std::filesystem::path& path) {
  const std::string last = path_to_utf8(path.filename());
  if (last.empty() || !url::is_utf8(last)) return "file";
  return last;
}

}  // namespace tpn::downloads

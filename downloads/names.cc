// The UTF-8 reading here is a few lines of its own: the names need code points (to drop
// control and formatting characters) while keeping ill-formed bytes untouched, which neither
// the URL library's sanitiser (it replaces them) nor ICU's converters do.
#include "downloads/names.h"

#include <algorithm>
#include <cstdint>

#include "app/files.h"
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
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (i + len > s.size()) return {};
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, len, true};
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

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode(text, i);
    if (!d.valid) return false;
    i += d.len;
  }
  return true;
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

std::string announced_name(const std::filesystem::path& path) {
  const std::string last = path_to_utf8(path.filename());
  if (last.empty() || !is_valid_utf8(last)) return "file";
  return last;
}

}  // namespace tpn::downloads

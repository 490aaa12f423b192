#include "app/text.h"

#include <climits>
#include <cstdint>
#include <cstdio>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace tpn::text {
namespace {

void append_hex(std::string& out, const char* format, unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

// `at`, or the start of the user-perceived character (grapheme cluster) of the well-formed
// `text` that `at` falls inside, so that a letter keeps its accents and a flag or an emoji
// sequence stays whole. `at` itself when that start is 0 (one cluster longer than the whole
// limit is cut between its characters) or when ICU cannot say.
std::size_t grapheme_start(std::string_view text, std::size_t at) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return at;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  UBreakIterator* bi = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
  if (U_SUCCESS(status)) ubrk_setUText(bi, ut, &status);
  std::size_t start = at;
  if (U_SUCCESS(status) && !ubrk_isBoundary(bi, static_cast<int32_t>(at))) {
    const int32_t before = ubrk_preceding(bi, static_cast<int32_t>(at));
    if (before > 0) start = static_cast<std::size_t>(before);
  }
  ubrk_close(bi);
  utext_close(ut);
  return start;
}

}  // namespace

Utf8Char decode_utf8(std::string_view s, std::size_t i) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  std::size_t next = i;
  UChar32 c = 0;
  U8_NEXT(bytes, next, s.size(), c);
  if (c < 0) return {};
  return {static_cast<char32_t>(c), next - i};
}

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char d = decode_utf8(text, i);
    if (d.len == 0) {
      append_hex(out, "\\x%02X", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    const char32_t c = d.cp;
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      append_hex(out, "\\x%02X", static_cast<unsigned>(c));
    } else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
      append_hex(out, "\\u%04X", static_cast<unsigned>(c));
    } else {
      out.append(text.substr(i, d.len));
    }
    i += d.len;
  }
  return out;
}

std::string cut(std::string_view text, std::size_t max_chars) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
  std::string out;
  std::size_t count = 0;
  std::size_t kept_bytes = 0;  // size of `out` after max_chars - 1 characters
  for (std::size_t i = 0; i < text.size(); ++count) {
    if (count == max_chars) {
      if (max_chars == 0) return {};
      out.resize(grapheme_start(out, kept_bytes));
      out += kEllipsis;
      return out;
    }
    if (count + 1 == max_chars) kept_bytes = out.size();
    const Utf8Char d = decode_utf8(text, i);
    if (d.len == 0) {
      out += kReplacement;
      ++i;
    } else {
      out.append(text.substr(i, d.len));
      i += d.len;
    }
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  const auto white = [](const Utf8Char& d) {
    return d.len != 0 && u_isUWhiteSpace(static_cast<UChar32>(d.cp));
  };
  while (!text.empty()) {
    const Utf8Char first = decode_utf8(text, 0);
    if (!white(first)) break;
    text.remove_prefix(first.len);
  }
  while (!text.empty()) {
    // The last character is the one well-formed sequence that ends at the end (at most one does).
    std::size_t last = 0;
    for (std::size_t len = 1; len <= 4 && len <= text.size(); ++len) {
      const Utf8Char d = decode_utf8(text, text.size() - len);
      if (d.len != len) continue;
      if (white(d)) last = len;
      break;
    }
    if (last == 0) break;
    text.remove_suffix(last);
  }
  return text;
}

std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace tpn::text

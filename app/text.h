// Outside text (versions, addresses, server messages, file names, page texts) made safe for the
// places it is shown: one line on the standard error stream, plain text in a desktop
// notification or in a page's markup. Written by hand: each is a short scan over UTF-8 (read with
// ICU's reader) with rules of this client's own.
//
//   std::fprintf(stderr, "update gagal: %s\n", tpn::text::one_line(error).c_str());
//   std::string body = tpn::text::escape_markup(tpn::text::cut(page_body, kBodyMax));
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tpn::text {

// The character (code point) that starts at `s[i]` and its length in bytes, as ICU's UTF-8
// reader (U8_NEXT) reads it; length 0 for a byte that does not start well-formed UTF-8 (overlong
// forms, surrogates and values above U+10FFFF included). `i` must be within `s`.
struct Utf8Char {
  char32_t cp = 0;
  std::size_t len = 0;
};
Utf8Char decode_utf8(std::string_view s, std::size_t i);

// `text` with everything that could end the line or steer a terminal written out instead:
// "\n", "\r" and "\t" as those two characters, other C0 controls and DEL as "\xHH", the C1
// controls and the line and paragraph separators (U+2028, U+2029) as "\uHHHH", and each byte
// that is not part of well-formed UTF-8 as "\xHH". Everything else, backslashes included, stays.
std::string one_line(std::string_view text);

// The most characters of an outside text (a manifest's version, date or address, a server's
// address) that an error description quotes: cut(text, kQuotedMaxChars).
inline constexpr std::size_t kQuotedMaxChars = 100;

// `text` cut to at most `max_chars` characters (code points), the last of them then being "…";
// cut only between user-perceived characters (ICU's grapheme clusters: a letter with its accents,
// a flag, an emoji sequence), unless one of them alone is longer than the limit. Bytes that are
// not well-formed UTF-8 count as one character each and become U+FFFD. Text within the limit
// comes back unchanged (apart from that replacement).
std::string cut(std::string_view text, std::size_t max_chars);

// `text` without white space at either end: the characters of Unicode's White_Space property
// (ICU's u_isUWhiteSpace: ASCII tab to carriage return and space, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). Bytes that are not well-formed
// UTF-8 are never white space.
std::string_view trim_white_space(std::string_view text);

// `text` with "&", "<", ">", "\"" and "'" written as the entities that both HTML and the simple
// markup of notification services read (&amp; &lt; &gt; &quot; &apos;): plain text as an
// element's text or inside a quoted attribute value of a page, and in a notification's body.
std::string escape_markup(std::string_view text);

}  // namespace tpn::text

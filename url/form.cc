// application/x-www-form-urlencoded: the parser (split on "&", first "=" splits name from
// value, "+" is a space, percent-decoding, UTF-8 with replacement) and the byte serialiser.
#include "url/detail.h"

namespace tpn::url {

using namespace detail;

namespace {

// A '+' is turned into a space before any escape is decoded, so a plus sign sent as "%2B" stays a
// plus. A '%' without two hex digits after it is kept: "%4" and "%zz" come out unchanged. UTF-8 is
// checked only once the whole text is decoded, because one character may span several escapes:
// "%C3%A9" gives the bytes C3 and A9, which are well-formed only together.
std::string decode_form_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool high = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      const int v = hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]);
      high |= v >= 0x80;
      out.push_back(static_cast<char>(v));
      i += 2;
    } else {
      high |= static_cast<unsigned char>(c) >= 0x80;
      out.push_back(c);
    }
  }
  // Pure ASCII skips the check. When sanitize_utf8 returns false the decoded text was already
  // well-formed and clean was not filled, so out itself is the result.
  if (high) {
    std::string clean;
    if (sanitize_utf8(out, clean)) return clean;
  }
  return out;
}

}  // namespace

Pairs form_parse(std::string_view query) {
  Pairs pairs;
  size_t start = 0;
  // The bound is inclusive so that the text after the last '&' gets its turn even when it is
  // empty; start then becomes size + 1 and ends the loop. Empty sequences, as in "a&&b" or "a&",
  // add no pair.
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    const std::string_view sequence = query.substr(start, amp - start);
    if (!sequence.empty()) {
      // Only the first '=' splits: "a=b=c" gives "a" and "b=c". Without one, substr(0, npos) takes
      // the whole sequence as the name and the value is empty.
      const size_t eq = sequence.find('=');
      const std::string_view name = sequence.substr(0, eq);
      const std::string_view value =
          eq == std::string_view::npos ? std::string_view{} : sequence.substr(eq + 1);
      pairs.emplace_back(decode_form_text(name), decode_form_text(value));
    }
    start = amp + 1;
  }
  return pairs;
}

void form_encode_append(std::string& out, std::string_view text) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || in_set(c, kForm)) {
      out.append(text.data() + run, i - run);
      if (c == ' ') {
        out.push_back('+');
      } else {
        append_escape(out, c);
      }
      run = i + 1;
    }
  }
  out.append(text.data() + run, text.size() - run);
}

namespace {

void serialize_pairs_into(std::string& out, const Pairs& pairs, bool leading_amp) {
  bool first = !leading_amp;
  for (const auto& [name, value] : pairs) {
    if (!first) out.push_back('&');
    first = false;
    form_encode_append(out, name);
    out.push_back('=');
    form_encode_append(out, value);
  }
}

}  // namespace

std::string form_serialize(const Pairs& pairs) {
  std::string out;
  // Pairs are serialised as UTF-8; ill-formed input is read with replacement first.
  Pairs clean;
  const Pairs* source = &pairs;
  for (const auto& [name, value] : pairs) {
    std::string a, b;
    // One ill-formed name or value is enough to rebuild the whole list in clean; otherwise the
    // caller's pairs are serialised without a copy.
    if (sanitize_utf8(name, a) || sanitize_utf8(value, b)) {
      clean.clear();
      for (const auto& [n, v] : pairs) {
        std::string cn, cv;
        clean.emplace_back(sanitize_utf8(n, cn) ? cn : n, sanitize_utf8(v, cv) ? cv : v);
      }
      source = &clean;
      break;
    }
  }
  serialize_pairs_into(out, *source, false);
  return out;
}

void append_query_pairs(Url& url, const Pairs& pairs) {
  if (pairs.empty()) return;
  const std::string added = form_serialize(pairs);
  std::string& href = url.href_;
  const size_t insert_at = url.fragment_start_ != Url::kAbsent ? url.fragment_start_ : href.size();
  std::string piece;
  // The separator depends on what is there: no query needs '?', a query with text needs '&', and a
  // bare '?' needs neither, so "/p?" plus a=1 gives "/p?a=1".
  if (url.query_start_ == Url::kAbsent) {
    piece.push_back('?');
  } else if (insert_at > url.query_start_ + 1) {
    piece.push_back('&');
  }
  piece.append(added);
  if (url.query_start_ == Url::kAbsent) url.query_start_ = static_cast<uint32_t>(insert_at);
  href.insert(insert_at, piece);
  if (url.fragment_start_ != Url::kAbsent) {
    url.fragment_start_ += static_cast<uint32_t>(piece.size());
  }
}

}  // namespace tpn::url

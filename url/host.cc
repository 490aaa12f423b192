// Host parsing and serialisation: IPv6 and IPv4 addresses, opaque hosts, and domains through
// domain to ASCII. Plain ASCII domains are lower-cased in place, "xn--" labels included (their
// punycode is not checked); only non-ASCII domains, and every domain when strict, go through
// ICU's UTS #46 processing. UTF-8 is read with ICU's reader (U8_NEXT), as everywhere in the
// client.
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <array>
#include <cstring>

#include "url/detail.h"

namespace tpn::url {
namespace detail {
namespace {

constexpr uint8_t kForbiddenHost = 1;
constexpr uint8_t kForbiddenDomain = 2;

constexpr std::array<uint8_t, 256> make_host_table() {
  std::array<uint8_t, 256> t{};
  // The length is given explicitly because the list begins with a NUL, which would otherwise end
  // the string at once. Each of these bytes gets both flags, so whatever is forbidden in an opaque
  // host is forbidden in a domain too.
  for (unsigned char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) {
    t[c] = kForbiddenHost | kForbiddenDomain;
  }
  // These extra bytes are refused in domains only. An opaque host may hold them: parse_host passes
  // it through append_encoded instead.
  for (int c = 0; c < 0x20; ++c) t[c] |= kForbiddenDomain;
  t['%'] |= kForbiddenDomain;
  t[0x7f] |= kForbiddenDomain;
  return t;
}

constexpr std::array<uint8_t, 256> kHostTable = make_host_table();

bool is_forbidden_host(unsigned char c) {
  return (kHostTable[c] & kForbiddenHost) != 0;
}
bool is_forbidden_domain(unsigned char c) {
  return (kHostTable[c] & kForbiddenDomain) != 0;
}

// ---- IPv6 ----

bool parse_ipv6(std::string_view in, std::array<uint16_t, 8>& address) {
  // The address must start as zeros: pieces skipped by "::" are never written, and the IPv4 tail
  // builds its pieces by multiplying what is already there. piece is the next index to fill, and
  // compress is the index just after the "::", or -1 while none was seen.
  address.fill(0);
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  const size_t n = in.size();
  auto at = [&](size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != -1) {
    // This check keeps every write to address within its eight pieces, and it also refuses a ninth
    // piece.
    if (piece == 8) return false;
    if (at(p) == ':') {
      if (compress != -1) return false;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    int value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && hex_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + hex_value(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return false;
      // The digits just read as hex were the first decimal part of an embedded IPv4 address, so
      // the position goes back to read them again. The address fills two pieces, hence piece may
      // be at most 6 here.
      p -= static_cast<size_t>(length);
      if (piece > 6) return false;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return false;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) return false;
        while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            // A part that starts with 0 may have no further digit, so "0" is accepted and "01" is
            // refused. The limit of 255 is tested after each digit, which keeps the number small
            // however long the input is.
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return false;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return false;
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return false;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single ':' must be followed by something, so "1:2:3:4:5:6:7:" fails here. A second ':'
      // is left for the next round, which treats it as the compression.
      if (at(p) == -1) return false;
    } else if (at(p) != -1) {
      return false;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  // The pieces read after "::" are moved to the end, last one first, and zeros take their place.
  // For "1::2" piece is 3 and compress is 2, so one swap moves the 2 from index 2 to index 7.
  // Without "::" exactly eight pieces are required.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return false;
  }
  return true;
}

void serialize_ipv6(const std::array<uint16_t, 8>& a, Buf& out) {
  // The first longest run of two or more zero pieces is compressed.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    // The comparison is strict, so of two equally long runs the first wins, and best_len starting
    // at 1 leaves a lone zero written out as "0".
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  out.push_back('[');
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (best == i) {
      // A piece before the run has already written its own ':', so one more completes "::". At
      // index 0 there is none, and both are written here.
      out.append(i == 0 ? "::" : ":");
      ignore0 = true;
      continue;
    }
    char buf[8];
    int len = 0;
    uint16_t v = a[i];
    char tmp[4];
    int k = 0;
    // Digits come out lowest first and are reversed below. The do loop runs at least once, so zero
    // is written as "0" and other values get no leading zeros.
    do {
      tmp[k++] = "0123456789abcdef"[v & 15];
      v = static_cast<uint16_t>(v >> 4);
    } while (v != 0);
    while (k > 0) buf[len++] = tmp[--k];
    out.append(buf, static_cast<size_t>(len));
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

// ---- IPv4 ----

// Parses one dotted part: decimal, "0x" hex or leading-zero octal. Values saturate above 2^32.
bool parse_ipv4_number(std::string_view in, uint64_t& value) {
  if (in.empty()) return false;
  int radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" has no digits left at this point and counts as 0. In octal the digits 8 and 9 fail
  // the radix test, so "09" is not a number.
  value = 0;
  for (char c : in) {
    int d = hex_value(c);
    if (d < 0 || d >= radix) return false;
    value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
    // The cap keeps long digit strings from wrapping around 64 bits to a small value. It lies
    // above the largest limit parse_ipv4 applies, 2^32, so a capped part is still refused there.
    if (value > (1ULL << 40)) value = 1ULL << 40;
  }
  return true;
}

// Decides whether a domain must be read as an IPv4 address, by its last label alone and ignoring
// one trailing dot. parse_host then fails the host if parse_ipv4 refuses it, so "a.1" is an error
// rather than a domain.
bool ends_in_number(std::string_view domain) {
  if (domain.empty()) return false;
  if (domain.back() == '.') {
    domain.remove_suffix(1);
    if (domain.empty()) return false;  // "." splits into two empty parts; the first stays
  }
  const size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && is_ascii_digit(c);
  if (digits) return true;
  uint64_t ignored = 0;
  return parse_ipv4_number(last, ignored);
}

// Returns false on failure; otherwise writes the address.
bool parse_ipv4(std::string_view in, uint32_t& address) {
  std::array<uint64_t, 4> numbers{};
  size_t count = 0;
  if (!in.empty() && in.back() == '.') in.remove_suffix(1);
  size_t start = 0;
  while (true) {
    const size_t dot = in.find('.', start);
    const std::string_view part =
        in.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return false;
    if (!parse_ipv4_number(part, numbers[count])) return false;
    ++count;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return false;
  }
  // The last part fills all the bytes the earlier parts leave over: with one part it must be below
  // 2^32, with four below 2^8. "1.2.3" has three, so the 3 may take 16 bits and the address is
  // 1.2.0.3.
  const uint64_t limit = 1ULL << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return false;
  uint64_t v = numbers[count - 1];
  for (size_t i = 0; i + 1 < count; ++i) v += numbers[i] << (8 * (3 - i));
  address = static_cast<uint32_t>(v);
  return true;
}

void serialize_ipv4(uint32_t a, Buf& out) {
  for (int i = 3; i >= 0; --i) {
    const unsigned v = (a >> (8 * i)) & 0xff;
    char buf[3];
    int len = 0;
    if (v >= 100) buf[len++] = static_cast<char>('0' + v / 100);
    if (v >= 10) buf[len++] = static_cast<char>('0' + v / 10 % 10);
    buf[len++] = static_cast<char>('0' + v % 10);
    out.append(buf, static_cast<size_t>(len));
    if (i) out.push_back('.');
  }
}

// ---- domains ----

const UIDNA* uts46() {
  // The handle is opened on first use and shared by later calls. A failed opening is remembered as
  // null too, and domain_to_ascii_into then fails each domain that needs this handle.
  static const UIDNA* idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    const uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                             UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
    UIDNA* made = uidna_openUTS46(options, &err);
    return U_SUCCESS(err) ? made : nullptr;
  }();
  return idna;
}

const UIDNA* uts46_strict() {
  static const UIDNA* idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    const uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_USE_STD3_RULES |
                             UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
    UIDNA* made = uidna_openUTS46(options, &err);
    return U_SUCCESS(err) ? made : nullptr;
  }();
  return idna;
}

// Plain ASCII domains are only lower-cased (no punycode validation): only non-ASCII input goes
// through UTS #46.
bool needs_uts46(std::string_view domain) {
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// Domain to ASCII appended to `out`; false on failure (out may then hold partial text).
bool domain_to_ascii_into(std::string_view domain, bool be_strict, Buf& out) {
  const size_t start = out.size();
  if (!be_strict && !needs_uts46(domain)) {
    // Lower-casing and the forbidden-code-point check in one pass.
    out.resize(start + domain.size());
    char* dest = out.data() + start;
    uint8_t flags = 0;
    for (char c : domain) {
      // The flags of all bytes are gathered and tested once at the end, so the loop has no early
      // exit. On failure the lower-cased text is already in out, and parse_host cuts it off again.
      flags |= kHostTable[static_cast<unsigned char>(c)];
      *dest++ = ascii_lower(c);
    }
    return !domain.empty() && (flags & kForbiddenDomain) == 0;
  } else {
    const UIDNA* idna = be_strict ? uts46_strict() : uts46();
    if (idna == nullptr) return false;
    // ICU takes lengths as int32_t, so longer input is refused before the casts below.
    if (domain.size() > INT32_MAX / 4) return false;
    char local[256];
    std::string heap;
    char* dest = local;
    int32_t capacity = sizeof local;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                         dest, capacity, &info, &err);
    // The local buffer spares most names an allocation. On overflow ICU returns the length it
    // needs, and the call is repeated with that much room and with info and err reset, since an
    // error code left set would make ICU return at once.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      heap.resize(static_cast<size_t>(len));
      dest = heap.data();
      capacity = len;
      info = UIDNA_INFO_INITIALIZER;
      err = U_ZERO_ERROR;
      len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), dest,
                                   capacity, &info, &err);
    }
    if (U_FAILURE(err)) return false;
    // Hyphen placement is never checked; label and name lengths only when strict.
    uint32_t ignored =
        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (!be_strict) {
      ignored |=
          UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    }
    if ((info.errors & ~ignored) != 0) return false;
    out.append(dest, static_cast<size_t>(len));
  }
  if (out.size() == start) return false;
  // The result is checked, not the input, because the UTS #46 mapping can itself produce forbidden
  // ASCII: the fullwidth solidus U+FF0F, for instance, maps to '/'.
  for (size_t i = start; i < out.size(); ++i) {
    if (is_forbidden_domain(static_cast<unsigned char>(out[i]))) return false;
  }
  return true;
}

}  // namespace

// Appends the serialised host to out and returns its kind. On kNone out is back at the length it
// had on entry, so a caller never sees half a host.
HostKind parse_host(std::string_view input, bool special, Buf& out) {
  const size_t start = out.size();
  if (!input.empty() && input[0] == '[') {
    if (input.size() < 2 || input.back() != ']') return HostKind::kNone;
    std::array<uint16_t, 8> address;
    if (!parse_ipv6(input.substr(1, input.size() - 2), address)) return HostKind::kNone;
    serialize_ipv6(address, out);
    return HostKind::kIpv6;
  }
  if (!special) {
    for (char c : input) {
      if (is_forbidden_host(static_cast<unsigned char>(c))) return HostKind::kNone;
    }
    append_encoded(out, input, kC0Control);
    return input.empty() ? HostKind::kEmpty : HostKind::kOpaque;
  }
  std::string decoded_storage;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    // Decoding comes before the domain checks, so an escaped delimiter such as "%2F" is refused
    // like a plain '/', and "%41" is lower-cased to "a". Escapes may also form ill-formed UTF-8,
    // which is repaired before ICU reads it.
    decoded_storage = percent_decode(input);
    std::string clean;
    if (sanitize_utf8(decoded_storage, clean)) decoded_storage.swap(clean);
    domain = decoded_storage;
  }
  if (!domain_to_ascii_into(domain, false, out)) {
    out.resize(start);
    return HostKind::kNone;
  }
  const std::string_view ascii = out.view().substr(start);
  if (ends_in_number(ascii)) {
    uint32_t address = 0;
    if (!parse_ipv4(ascii, address)) {
      out.resize(start);
      return HostKind::kNone;
    }
    out.resize(start);
    serialize_ipv4(address, out);
    return HostKind::kIpv4;
  }
  return HostKind::kDomain;
}

namespace {

// Reads the UTF-8 sequence at text[i] with ICU's reader, which takes the Encoding Standard's
// view of ill-formed input. Returns its length when it is well-formed; otherwise 0, with
// `subpart` set to the length of its maximal subpart (at least 1), which one U+FFFD replaces.
inline size_t utf8_sequence(std::string_view text, size_t i, size_t& subpart) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t next = i;
  UChar32 c = 0;
  U8_NEXT(s, next, n, c);
  if (c < 0) {
    subpart = next - i;
    return 0;
  }
  return next - i;
}

// The length of the well-formed UTF-8 text at the start of `text`.
size_t well_formed_prefix(std::string_view text) {
  size_t i = 0;
  size_t subpart = 0;
  while (i < text.size()) {
    const size_t len = utf8_sequence(text, i, subpart);
    if (len == 0) break;
    i += len;
  }
  return i;
}

}  // namespace

// Returns true only when something was replaced. For well-formed text it returns false without
// touching out, so callers must go on using their own input in that case.
bool sanitize_utf8(std::string_view text, std::string& out) {
  const size_t n = text.size();
  size_t subpart = 0;
  // Fast scan: nothing to do for well-formed text.
  size_t i = well_formed_prefix(text);
  if (i == n) return false;
  out.assign(text.data(), i);
  while (i < n) {
    const size_t len = utf8_sequence(text, i, subpart);
    if (len == 0) {
      out.append("\xEF\xBF\xBD");
      i += subpart;
    } else {
      out.append(text.data() + i, len);
      i += len;
    }
  }
  return true;
}

}  // namespace detail

bool is_utf8(std::string_view text) {
  return detail::well_formed_prefix(text) == text.size();
}

// Works on bytes and does not check the result, which may be ill-formed UTF-8. A '%' without two
// hex digits is copied as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && detail::hex_value(text[i + 1]) >= 0 &&
        detail::hex_value(text[i + 2]) >= 0) {
      out.push_back(
          static_cast<char>(detail::hex_value(text[i + 1]) * 16 + detail::hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string in;
  std::string_view view = domain;
  // view stays on the caller's text unless it had to be repaired; in must therefore live until the
  // conversion below is done.
  if (detail::sanitize_utf8(domain, in)) view = in;
  std::string out;
  detail::Buf buf(out);
  if (!detail::domain_to_ascii_into(view, be_strict, buf)) return std::nullopt;
  buf.finish();
  return out;
}

}  // namespace tpn::url

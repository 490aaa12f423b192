// URL parsing and serialisation after the WHATWG URL Standard, plus the
// application/x-www-form-urlencoded parser and serialiser.
//
// Usage:
//   std::optional<tpn::url::Url> u = tpn::url::parse("https://vip.example.id/a?b=c#d");
//   if (u) { u->href(); u->hostname(); u->pathname(); tpn::url::origin(*u); }
//   auto rel = tpn::url::parse("../x", *u);          // relative to a base
//   auto pairs = tpn::url::form_parse(u->query());   // [("b","c")]
//   tpn::url::append_query_pairs(*u, {{"app", "1"}}); // keeps the query and the fragment
//
// Why this is written here: no Debian package offers a C++ parser that follows the Standard, and
// the decisions made on parsed URLs must agree with the web engine's own parser byte for byte.
// International domain names are not hand-written: they go through ICU's UTS #46 processing.
//
// Representation: a parsed URL is its serialisation (href) in one string plus the offsets of
// its components, so every accessor is a view into that string and parsing allocates once.
// Input is UTF-8; ill-formed UTF-8 is read as U+FFFD, as a UTF-8 decoder with replacement would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tpn::url {

// The kind of host a URL has. kNone is a null host ("mailto:x", "tpn-app:auth"); kEmpty is the
// empty host ("file:///x", "sc://").
enum class HostKind : uint8_t { kNone, kDomain, kIpv4, kIpv6, kOpaque, kEmpty };

struct Url {
  // Whole serialisation.
  std::string_view href() const { return href_; }
  // "scheme://host[:port]" (port only when not the scheme's default), "null" for opaque origins;
  // for "blob:" the origin of the URL inside it when that is http(s).
  std::string origin() const;
  // "https:" (with the colon) and "https" (lower case, no colon).
  std::string_view protocol() const { return sub(0, scheme_end_ + 1); }
  std::string_view scheme() const { return sub(0, scheme_end_); }
  bool is_special() const { return special_; }
  std::string_view username() const;
  std::string_view password() const;
  bool has_credentials() const { return host_start_ > scheme_end_ + 3 && has_host(); }
  // Hostname plus ":port" when a port is set.
  std::string_view host() const { return sub(host_start_, authority_end() - host_start_); }
  // Serialised host ("[::1]" for IPv6); empty when there is none.
  std::string_view hostname() const { return sub(host_start_, host_end_ - host_start_); }
  // False for "mailto:x", "tpn-app:auth", "data:..." and other URLs without "//".
  bool has_host() const { return host_kind_ != HostKind::kNone; }
  HostKind host_kind() const { return host_kind_; }
  // "" when the port is the scheme's default or absent.
  std::string_view port() const;
  std::optional<uint16_t> port_number() const;
  // The path as serialised; for an opaque path ("mailto:a@b") the whole opaque text.
  std::string_view pathname() const;
  bool has_opaque_path() const { return opaque_path_; }
  // "?q", or "" when there is no query or it is empty.
  std::string_view search() const;
  // The query without "?"; no value when absent ("x?" has the empty query).
  std::optional<std::string_view> query() const;
  // "#f", or "" when there is no fragment or it is empty.
  std::string_view hash() const;
  std::optional<std::string_view> fragment() const;
  // The serialisation without the fragment.
  std::string_view href_without_fragment() const { return sub(0, query_end()); }

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

  // Written by the parser; read them through the accessors above.
  // Layout of href_ (offsets are indexes into it):
  //   scheme ":" ["//" [username [":" password] "@"] hostname [":" port]] ["/."] path
  //   ["?" query] ["#" fragment]
  std::string href_;
  uint32_t scheme_end_ = 0;            // the ':' after the scheme
  uint32_t username_end_ = 0;          // end of the username
  uint32_t host_start_ = 0;            // start of the hostname
  uint32_t host_end_ = 0;              // end of the hostname
  uint32_t path_start_ = 0;            // start of the path
  uint32_t query_start_ = kAbsent;     // the '?', or kAbsent
  uint32_t fragment_start_ = kAbsent;  // the '#', or kAbsent
  int32_t port_ = -1;                  // -1 when absent or default
  HostKind host_kind_ = HostKind::kNone;
  bool special_ = false;
  bool opaque_path_ = false;

  static constexpr uint32_t kAbsent = UINT32_MAX;

 private:
  std::string_view sub(size_t pos, size_t len) const {
    return std::string_view(href_).substr(pos, len);
  }
  uint32_t authority_end() const { return port_ >= 0 ? path_start_ : host_end_; }
  uint32_t query_end() const {
    return fragment_start_ != kAbsent ? fragment_start_ : static_cast<uint32_t>(href_.size());
  }
};

// Parses `input` (optionally against `base`) with the basic URL parser. No value on failure.
// Inputs longer than kMaxInput bytes are refused (offsets are 32-bit).
inline constexpr size_t kMaxInput = size_t{1} << 28;
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
std::optional<Url> parse(std::string_view input, const Url& base);
// Parses `base` first; no value when either fails.
std::optional<Url> parse(std::string_view input, std::string_view base);
// True when `input` parses (against `base` when given).
bool can_parse(std::string_view input, const Url* base = nullptr);

// The origin of a URL, as Url::origin().
inline std::string origin(const Url& url) {
  return url.origin();
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: parse a query (without its leading "?") into ordered,
// decoded name/value pairs; serialise pairs with the Standard's byte serialiser.
Pairs form_parse(std::string_view query);
inline Pairs form_parse(const char* query) {
  return form_parse(std::string_view(query));
}
inline Pairs form_parse(const std::string& query) {
  return form_parse(std::string_view(query));
}
// An absent query has no pairs.
inline Pairs form_parse(std::optional<std::string_view> query) {
  return query ? form_parse(*query) : Pairs{};
}
std::string form_serialize(const Pairs& pairs);
// The byte serialiser for one name or value (" " becomes "+").
void form_encode_append(std::string& out, std::string_view text);

// Appends pairs to the URL's query with the form serialiser: existing query text stays in
// front ("&" between), "?" is added when there was no query, the fragment stays at the end.
void append_query_pairs(Url& url, const Pairs& pairs);

// The Standard's domain to ASCII (UTS #46 through ICU). No value on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points above
// U+10FFFF).
bool is_utf8(std::string_view text);

// Percent-decodes bytes ("%zz" stays as it is).
std::string percent_decode(std::string_view text);

}  // namespace tpn::url

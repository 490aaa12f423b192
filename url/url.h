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
// The API below is the contract the rest of the client codes against.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tpn::url {

struct Url;

// Parses `input` (optionally against `base`) with the basic URL parser. No value on failure.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
std::optional<Url> parse(std::string_view input, const Url& base);
std::optional<Url> parse(std::string_view input, std::string_view base);

using Pairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: parse a query (without its leading "?") into ordered,
// decoded name/value pairs; serialise pairs with the Standard's byte serialiser.
Pairs form_parse(std::string_view query);
std::string form_serialize(const Pairs& pairs);

// Appends pairs to the URL's query with the form serialiser: existing query text stays in
// front, "?" is added when there was no query, the fragment stays at the end.
void append_query_pairs(Url& url, const Pairs& pairs);

// The Standard's domain to ASCII (UTS #46 through ICU). No value on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace tpn::url

#include "url/url_record.h"  // the record itself; its accessors are listed here:
// struct Url {
//   std::string_view href() const;      // whole serialisation
//   std::string origin() const;         // "scheme://host[:port]", "null" for opaque origins
//   std::string_view protocol() const;  // "https:"
//   std::string_view scheme() const;    // "https" (lower case, no colon)
//   std::string_view username() const, password() const;
//   std::string_view host() const;      // hostname plus ":port" when a port is set
//   std::string_view hostname() const;  // serialised host ("[::1]" for IPv6); empty if none
//   bool has_host() const;              // false for "mailto:x", "tpn-app:auth", ...
//   std::string_view port() const;      // "" when default or absent
//   std::optional<uint16_t> port_number() const;
//   std::string_view pathname() const;
//   bool has_opaque_path() const;
//   std::string_view search() const;    // "?q" or "" (empty query gives "")
//   std::optional<std::string_view> query() const;  // without "?"; nullopt when absent
//   std::string_view hash() const;      // "#f" or ""
//   std::optional<std::string_view> fragment() const;
// };

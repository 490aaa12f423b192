// Parses arbitrary bytes, without a base, against fixed bases and against a fuzzed base, and
// checks what must hold for every URL that parses:
//  - its href parses again (with or without a base) to the same href and the same components;
//  - href is exactly the concatenation of its components, and it is ASCII;
//  - the origin agrees with the scheme and host;
//  - a form-encoded query read back from its serialisation gives the same pairs;
//  - appending pairs keeps the rest of the URL and parses again to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "url/url.h"

namespace {

using tpn::url::Url;

const char* const kBases[] = {
    "https://vip.tirtapasarnusa.id/a/b?c#d",
    "file:///C:/dir/file",
    "sc://h/p/q",
    "sc:/a/b",
    "web+x:/.//p",
    "mailto:x@y",
    "http://[::1]:81/",
};

void same_components(const Url& a, const Url& b) {
  CHECK(a.href() == b.href());
  CHECK(a.protocol() == b.protocol());
  CHECK(a.username() == b.username());
  CHECK(a.password() == b.password());
  CHECK(a.host() == b.host());
  CHECK(a.hostname() == b.hostname());
  CHECK(a.port() == b.port());
  CHECK(a.pathname() == b.pathname());
  CHECK(a.query() == b.query());
  CHECK(a.fragment() == b.fragment());
  CHECK(a.has_host() == b.has_host());
  CHECK(a.host_kind() == b.host_kind());
  CHECK(a.has_opaque_path() == b.has_opaque_path());
}

void check_url(const Url& u, const Url* base) {
  const std::string_view href = u.href();
  for (char c : href) {
    const unsigned char b = static_cast<unsigned char>(c);
    CHECK((b > 0x20 && b < 0x7f) || b == ' ');
  }

  std::string rebuilt(u.protocol());
  if (u.has_host()) {
    rebuilt += "//";
    if (!u.username().empty() || !u.password().empty()) {
      rebuilt += u.username();
      if (!u.password().empty()) {
        rebuilt += ':';
        rebuilt += u.password();
      }
      rebuilt += '@';
    }
    rebuilt += u.host();
  } else if (!u.has_opaque_path() && u.pathname().substr(0, 2) == "//") {
    rebuilt += "/.";
  }
  rebuilt += u.pathname();
  if (u.query()) {
    rebuilt += '?';
    rebuilt += *u.query();
  }
  if (u.fragment()) {
    rebuilt += '#';
    rebuilt += *u.fragment();
  }
  CHECK(rebuilt == href);
  CHECK(u.scheme() == u.protocol().substr(0, u.protocol().size() - 1));
  CHECK(u.host().substr(0, u.hostname().size()) == u.hostname());
  CHECK(u.port().empty() == !u.port_number().has_value());

  const std::optional<Url> again = tpn::url::parse(href);
  CHECK(again.has_value());
  same_components(u, *again);
  if (base != nullptr) {
    const std::optional<Url> against_base = tpn::url::parse(href, base);
    CHECK(against_base.has_value());
    CHECK(against_base->href() == href);
  }

  const std::string origin = u.origin();
  const std::string_view s = u.scheme();
  if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
    CHECK(origin == std::string(u.protocol()) + "//" + std::string(u.host()));
  } else if (s != "blob") {
    CHECK(origin == "null");
  }

  if (u.query()) {
    const tpn::url::Pairs pairs = tpn::url::form_parse(u.query());
    CHECK(tpn::url::form_parse(tpn::url::form_serialize(pairs)) == pairs);
  }

  Url appended = u;
  tpn::url::append_query_pairs(appended, {{"k y", std::string(href.substr(0, 8))}});
  CHECK(appended.pathname() == u.pathname());
  CHECK(appended.fragment() == u.fragment());
  const std::optional<Url> appended_again = tpn::url::parse(appended.href());
  CHECK(appended_again.has_value());
  same_components(appended, *appended_again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Without a base.
  if (auto u = tpn::url::parse(bytes)) check_url(*u, nullptr);
  // Against one of the fixed bases, chosen by the input.
  static const auto bases = [] {
    std::vector<Url> out;
    for (const char* b : kBases) out.push_back(*tpn::url::parse(b));
    return out;
  }();
  const Url& fixed = bases[size % bases.size()];
  if (auto u = tpn::url::parse(bytes, fixed)) check_url(*u, &fixed);
  // "INPUT\nBASE": against a fuzzed base.
  const size_t nl = bytes.find('\n');
  if (nl != std::string_view::npos) {
    if (auto base = tpn::url::parse(bytes.substr(nl + 1))) {
      if (auto u = tpn::url::parse(bytes.substr(0, nl), *base)) check_url(*u, &*base);
    }
  }
  return 0;
}

// Form-encoded queries come from pages and links (deep links, redirects back from sign-in).
// For any bytes read as a query:
//  - every name and value read is valid UTF-8;
//  - serialising the pairs gives ASCII that reads back to the same pairs, and serialising that
//    again gives the same text;
//  - appending the pairs to a URL keeps its query in front and its fragment, and the URL's
//    query reads back to the old pairs followed by these.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view query(reinterpret_cast<const char*>(data), size);
  const tpn::url::Pairs pairs = tpn::url::form_parse(query);
  for (const auto& [name, value] : pairs) {
    CHECK(tpn::url::is_utf8(name) && tpn::url::is_utf8(value));
  }
  const std::string text = tpn::url::form_serialize(pairs);
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    CHECK(b > 0x20 && b < 0x7F && c != '#' && c != '?');
  }
  CHECK(tpn::url::form_parse(text) == pairs);
  CHECK(tpn::url::form_serialize(tpn::url::form_parse(text)) == text);

  static const tpn::url::Url base = *tpn::url::parse("https://vip.tirtapasarnusa.id/p?a=1&b#frag");
  tpn::url::Url u = base;
  tpn::url::append_query_pairs(u, pairs);
  CHECK(u.pathname() == base.pathname() && u.fragment() == base.fragment());
  tpn::url::Pairs expected = tpn::url::form_parse(base.query());
  expected.insert(expected.end(), pairs.begin(), pairs.end());
  CHECK(tpn::url::form_parse(u.query()) == expected);
  const auto reparsed = tpn::url::parse(u.href());
  CHECK(reparsed && reparsed->href() == u.href());
  return 0;
}

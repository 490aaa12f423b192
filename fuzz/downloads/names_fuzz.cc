// Download names come from pages and servers (the suggested file name, the URL). The input is
// "SUGGESTED\nURL". For every input:
//  - the safe name is non-empty, at most kMaxNameBytes bytes, holds no path separator, no
//    control or bidirectional formatting character, starts with neither a dot nor a blank,
//    and is valid UTF-8 whenever the suggestion was and was used;
//  - making a safe name safe again changes nothing;
//  - numbered candidates stay within kMaxNameBytes, differ from one another and from the name,
//    keep the extension when there is room, and a counter already in the name counts on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "downloads/names.h"
#include "fuzz/check.h"
#include "url/url.h"

namespace {

using namespace tpn::downloads;

constexpr std::string_view kInvisible[] = {
    "\xE2\x80\x8E", "\xE2\x80\x8F",                                                  // marks
    "\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE",  // embeddings
    "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9",                  // isolates
};

void check_safe(const std::string& name) {
  CHECK(!name.empty());
  CHECK(name.size() <= kMaxNameBytes);
  CHECK(name.front() != '.' && name.front() != ' ');
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    CHECK(c != '/' && c != '\\' && b >= 0x20 && b != 0x7F);
  }
  if (tpn::url::is_utf8(name)) {
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
      // C1 controls U+0080..U+009F are C2 80..C2 9F.
      CHECK(!(name[i] == '\xC2' && static_cast<unsigned char>(name[i + 1]) <= 0x9F));
    }
    for (const std::string_view s : kInvisible) CHECK(name.find(s) == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = bytes.find('\n');
  const std::string_view suggested = bytes.substr(0, nl);
  const std::string_view url = nl == std::string_view::npos ? "" : bytes.substr(nl + 1);

  const std::string name = safe_name(suggested, url);
  check_safe(name);
  if (url.empty() && tpn::url::is_utf8(suggested)) CHECK(tpn::url::is_utf8(name));
  CHECK(safe_name(name, "") == name);

  CHECK(numbered_name(name, 0) == name);
  const unsigned big = size > 0 ? 1u + data[0] * 977u : 7u;
  std::string previous = name;
  for (const unsigned n : {1u, 2u, big}) {
    const std::string candidate = numbered_name(name, n);
    CHECK(candidate.size() <= kMaxNameBytes);
    CHECK(candidate != name && candidate != previous);
    CHECK(candidate.find('/') == std::string::npos);
    if (tpn::url::is_utf8(name)) CHECK(tpn::url::is_utf8(candidate));
    previous = candidate;
  }
  // Counting on from a numbered name: the next of "x (1)" is "x (2)". Not when the counter has
  // grown too long to be read as one, nor when the name was cut or lost an over-long extension
  // to make room (it then gets shorter), nor when the stem ends in a dot ("name." numbers as
  // "name. (1)", whose extension is then ". (1)").
  const std::string first = numbered_name(name, 1);
  const std::string second = numbered_name(name, 2);
  const std::size_t open = first.rfind(" (");
  if (open != std::string::npos && open > 0 && first[open - 1] != '.' &&
      first.size() >= name.size() && first.size() + 4 < kMaxNameBytes &&
      second.size() + 4 < kMaxNameBytes && first.find("(1000000000)") == std::string::npos) {
    CHECK(numbered_name(first, 1) == second);
  }
  return 0;
}

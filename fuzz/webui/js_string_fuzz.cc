// Any text written by js_string must read back as a JSON string, hold nothing that can end a
// script or a script element early, and be the same text whenever the input was valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "webui/scripts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const std::string out = tpn::webui::js_string(in);

  CHECK(out.size() >= 2 && out.front() == '"' && out.back() == '"');
  for (unsigned char c : out) CHECK(c >= 0x20);
  CHECK(out.find("</") == std::string::npos);
  CHECK(out.find("\xE2\x80\xA8") == std::string::npos);
  CHECK(out.find("\xE2\x80\xA9") == std::string::npos);

  const auto back = nlohmann::json::parse(out, nullptr, false);
  CHECK(back.is_string());

  bool valid_utf8 = true;
  try {
    (void)nlohmann::json(in).dump();
  } catch (const nlohmann::json::type_error&) {
    valid_utf8 = false;
  }
  if (valid_utf8) CHECK(back.get<std::string>() == in);
  return 0;
}

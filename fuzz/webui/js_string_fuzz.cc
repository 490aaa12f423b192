// Any text written by js_string must read back as a JSON string, hold nothing that can end a
// script or a script element early, and be the same text whenever the input was valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "webui/scripts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const std::string out = tpn::webui::js_string(in);

  if (out.size() < 2 || out.front() != '"' || out.back() != '"') std::abort();
  for (unsigned char c : out) {
    if (c < 0x20) std::abort();
  }
  if (out.find("</") != std::string::npos) std::abort();
  if (out.find("\xE2\x80\xA8") != std::string::npos) std::abort();
  if (out.find("\xE2\x80\xA9") != std::string::npos) std::abort();

  const auto back = nlohmann::json::parse(out, nullptr, false);
  if (!back.is_string()) std::abort();

  bool valid_utf8 = true;
  try {
    (void)nlohmann::json(in).dump();
  } catch (const nlohmann::json::type_error&) {
    valid_utf8 = false;
  }
  if (valid_utf8 && back.get<std::string>() != in) std::abort();
  return 0;
}

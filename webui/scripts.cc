// Script texts and builders. JSON escaping comes from nlohmann::json; the extra escapes that
// make a JSON string safe inside a script (U+2028, U+2029, "</", "<!--") are added here because
// no JSON writer does them.
#include "webui/scripts.h"

#include <nlohmann/json.hpp>
#include <span>

namespace tpn::webui {
namespace scripts_data {
// These spans only view the embedded bytes, so the bytes must outlive each string_view made from
// them.
std::span<const unsigned char> bridge_js();
std::span<const unsigned char> overlay_js();
std::span<const unsigned char> overlay_remove_js();
std::span<const unsigned char> download_toast_js();
std::span<const unsigned char> frame_announcer_js();
std::span<const unsigned char> download_link_hook_js();
std::span<const unsigned char> update_banner_js();
std::span<const unsigned char> whats_new_js();
}  // namespace scripts_data

namespace {

// The length comes from the span, so the bytes need no terminating zero. Nothing is copied.
std::string_view text_of(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string_view bridge_script() {
  return text_of(scripts_data::bridge_js());
}
std::string_view overlay_script() {
  return text_of(scripts_data::overlay_js());
}
std::string_view overlay_removal_script() {
  return text_of(scripts_data::overlay_remove_js());
}

std::string_view frame_announcer_script() {
  return text_of(scripts_data::frame_announcer_js());
}
std::string_view download_link_hook_script() {
  return text_of(scripts_data::download_link_hook_js());
}

// The marker follows the removal text after a single space, so that text must end as a complete
// statement. JavaScript reads the digits as a double, which keeps neighbouring markers distinct
// only up to 2^53.
std::string mark_script(std::uint64_t n) {
  std::string out(overlay_removal_script());
  out += " window.__tpnAppPage = ";
  out += std::to_string(n);
  out += ';';
  return out;
}

// In a page without a marker the property is undefined, which is never strictly equal to a number,
// so the overlay stays out.
std::string guarded_overlay_script(std::uint64_t n) {
  std::string out = "if (window.__tpnAppPage === ";
  out += std::to_string(n);
  out += ") { ";
  out += overlay_script();
  out += " }";
  return out;
}

std::string download_toast_script(bool ok, std::string_view name, std::string_view trigger) {
  // The call's parenthesis is to follow the function text directly, so trailing newlines and
  // spaces are cut. A trailing semicolon would stay and separate the function from its arguments.
  std::string out(text_of(scripts_data::download_toast_js()));
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  out += ok ? "(true," : "(false,";
  out += js_string(name);
  out += ',';
  out += js_string(trigger);
  out += ");";
  return out;
}

std::string update_banner_script(std::string_view version, std::string_view state,
                                 std::string_view trigger) {
  // This text is not trimmed: JavaScript still reads a "(" on the next line as the call. It must
  // not end in a semicolon, though.
  std::string out(text_of(scripts_data::update_banner_js()));
  out += '(';
  out += js_string(version);
  out += ',';
  out += js_string(state);
  out += ',';
  out += js_string(trigger);
  out += ");";
  return out;
}

std::string whats_new_script(std::string_view version, std::span<const std::string_view> items,
                             std::string_view trigger) {
  std::string out(text_of(scripts_data::whats_new_js()));
  out += '(';
  out += js_string(version);
  out += ",[";
  // The comma goes before each item but the first, so no items give "[]" and two give ["a","b"].
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += js_string(items[i]);
  }
  out += "],";
  out += js_string(trigger);
  out += ");";
  return out;
}

std::string js_string(std::string_view text) {
  // Non-ASCII characters stay as UTF-8, which is why the loop below looks for raw bytes. The
  // replace handler keeps invalid input from throwing.
  const std::string json = nlohmann::json(std::string(text))
                               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(json.size() + 8);
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8.
    if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
        (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      // Together with the loop's own step this skips all three bytes.
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else if (c == '<' && i + 1 < json.size() && json[i + 1] == '/') {
      // In a JavaScript string "\/" means "/", so the value is unchanged while "</script>" no
      // longer appears in the text.
      out += "<\\/";
      ++i;
    } else if (c == '<' && json.compare(i + 1, 3, "!--") == 0) {
      // In an HTML script element "<!--" starts a state in which "</script>" no longer ends
      // the element.
      out += "\\u003C";
    } else {
      // The "!--" after an escaped "<" also arrives here, one character at a time.
      out += c;
    }
  }
  return out;
}

}  // namespace tpn::webui

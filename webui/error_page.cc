#include "webui/error_page.h"

#include <span>

#include "app/text.h"

namespace tpn::webui {
namespace scripts_data {
std::span<const unsigned char> error_html();
}  // namespace scripts_data

std::string error_page_html(const ErrorPage& page) {
  const auto bytes = scripts_data::error_html();
  const std::string_view tmpl(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // One pass over the template: a value that holds a placeholder's text stays as it is.
  std::string out;
  out.reserve(tmpl.size() + 2 * (page.what.size() + page.address.size() + page.retry.size()));
  size_t at = 0;
  while (at < tmpl.size()) {
    const size_t open = tmpl.find("{{", at);
    const size_t close = open == std::string_view::npos ? open : tmpl.find("}}", open);
    if (close == std::string_view::npos) {
      out += tmpl.substr(at);
      break;
    }
    out += tmpl.substr(at, open - at);
    const std::string_view name = tmpl.substr(open + 2, close - open - 2);
    if (name == "what") {
      out += text::escape_markup(page.what);
    } else if (name == "address") {
      out += text::escape_markup(page.address);
    } else if (name == "retry" && !page.retry.empty()) {
      out += "<a id=\"retry\" class=\"btn primary\" autofocus href=\"";
      out += text::escape_markup(page.retry);
      out += "\">Coba lagi</a>";
    }
    at = close + 2;
  }
  return out;
}

}  // namespace tpn::webui

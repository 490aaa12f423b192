// The client's own error page, shown in place of a page that could not be loaded: a static
// page (error.html beside this header, embedded at build time) in the local login page's look
// and themes, with three values put in as markup-free text:
//   what     one line on what happened
//   address  the address that failed, shown as text
//   retry    the address that "Coba lagi" (focused, so Enter retries) loads; empty: no such
//            button
// The page links back to the local login page ("login.html" beside it) and runs no script
// beyond the login page's theme reader.
#pragma once

#include <string>
#include <string_view>

namespace tpn::webui {

struct ErrorPage {
  std::string_view what;
  std::string_view address;
  std::string_view retry;
};

std::string error_page_html(const ErrorPage& page);

}  // namespace tpn::webui

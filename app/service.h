// The service's hosts and the app command URLs: the one place that spells them for the
// navigation decision (which recognises the commands), the update banner and what's-new panel
// and the download toast (whose links are the commands). The in-page bridge keeps its own copy
// of the domain, which its browser test compares with kServiceDomain.
//
//   if (tpn::is_service_host(u.hostname()) && u.pathname() == tpn::kUpdatePath) ...
//   webui::update_banner_script(version, state, tpn::command_url(tpn::kUpdatePath));
#pragma once

#include <string>
#include <string_view>

#include "app/config.h"

namespace tpn {

// App command paths, on any service host.
inline constexpr std::string_view kUpdatePath = "/__tpn_app_update__";
inline constexpr std::string_view kOpenDownloadPath = "/__tpn_app_open_download__";
inline constexpr std::string_view kWhatsNewOkPath = "/__tpn_app_whats_new_ok__";
// Query names that select a command's variant ("?later=1", "?dir=1", which the banner's and the
// toast's scripts append); their values are never looked at.
inline constexpr std::string_view kLaterName = "later";
inline constexpr std::string_view kDirName = "dir";

// Equal to the service domain, or ending in "." followed by it.
inline bool is_service_host(std::string_view host) {
  if (host == kServiceDomain) return true;
  return host.size() > kServiceDomain.size() && host.ends_with(kServiceDomain) &&
         host[host.size() - kServiceDomain.size() - 1] == '.';
}

// The command's URL as the client's own pages link to it: "https://" + the service domain +
// `path` (one of the paths above).
inline std::string command_url(std::string_view path) {
  std::string url = "https://";
  url += kServiceDomain;
  url += path;
  return url;
}

}  // namespace tpn

// The community service's hosts and the fixed addresses the client uses on them: the one place
// that spells them. The configuration record carries the domain and the member-area host, the
// navigation decision recognises the commands, the start-page check and the sign-in hand-back
// load the member area's pages, and the update banner, the what's-new panel and the download
// toast link to the commands. The in-page bridge and the embedded login page keep their own
// copies, which their tests compare with these.
//
//   if (tpn::is_service_host(u.hostname()) && u.pathname() == tpn::kUpdatePath) ...
//   webui::update_banner_script(version, state, tpn::command_url(tpn::kUpdatePath));
//   shell::cookies_for_url(tpn::member_url(tpn::kMemberLoginPath));
#pragma once

#include <string>
#include <string_view>

namespace tpn {

// The service's second-level domain: a host equal to it, or ending in "." followed by it, is a
// service host.
inline constexpr std::string_view kServiceDomain = "tirtapasarnusa.id";
// The label of the member area's host below the service domain.
inline constexpr std::string_view kMemberLabel = "vip";

// The member area's login address (also where the local login page posts), the address a
// sign-in link goes to when no fresh sign-in is pending, on the member-area host; the update
// manifest, on the service domain.
inline constexpr std::string_view kMemberLoginPath = "/login?app=1";
inline constexpr std::string_view kSignInRetryPath = "/login?e=app_login";
inline constexpr std::string_view kManifestPath = "/desktop/latest.json";
inline constexpr std::string_view kSignInCookie = "tpn_vip_sid";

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

// "https://" + `host` + `path` (a path from above, with its query if it has one).
inline std::string https_url(std::string_view host, std::string_view path) {
  std::string url = "https://";
  url += host;
  url += path;
  return url;
}

// The member-area host: kMemberLabel + "." + the service domain.
inline std::string member_host() {
  std::string host(kMemberLabel);
  host += '.';
  host += kServiceDomain;
  return host;
}

// `path` on the member-area host.
inline std::string member_url(std::string_view path) {
  return https_url(member_host(), path);
}

// The command's URL as the client's own pages link to it: `path` (one of the command paths) on
// the service domain.
inline std::string command_url(std::string_view path) {
  return https_url(kServiceDomain, path);
}

}  // namespace tpn

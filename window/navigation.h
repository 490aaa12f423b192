// The navigation policy as data: what may load in the main window, and what a page's request
// for a new window turns into.
//
// Both decisions are pure functions of the parsed URL (and, for the navigation decision, the
// page counter as read by the caller). They never wait, start nothing and touch no state: they
// return what to do as a value, and a small executor in the shell carries the effect out
// (starts the overlay tasks, runs the command, hands the URL to the system opener, ...).
//
//   auto parsed = tpn::url::parse(request.url);
//   tpn::nav::NavDecision d = tpn::nav::decide_navigation(parsed, app->page_counter.load());
//   execute(app, d.effect);   // views in the effect point into `parsed`: use them before it goes
//   return d.allow;
//
// The decisions do not allocate for URLs other than "blob" ones (which need one parse of the
// inner URL): the effects carry views into the parsed URL or into static text. Looking for a
// query pair by name is therefore done here by scanning the query in place, decoding names the
// way the form-urlencoded parser does (percent-escapes, "+" for a blank); the URL library's
// form_parse builds a vector of owned pairs, which would allocate on every command URL.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "url/url.h"

namespace tpn::nav {

// App command paths on any service host.
inline constexpr std::string_view kUpdatePath = "/__tpn_app_update__";
inline constexpr std::string_view kOpenDownloadPath = "/__tpn_app_open_download__";
inline constexpr std::string_view kWhatsNewOkPath = "/__tpn_app_whats_new_ok__";
// Query names that select a command's variant; their values are never looked at.
inline constexpr std::string_view kLaterName = "later";
inline constexpr std::string_view kDirName = "dir";
// The Google sign-in start, and the query name that marks it as already handed over.
inline constexpr std::string_view kGoogleSignInPath = "/auth/google";
inline constexpr std::string_view kHandedOverName = "app";
// Pause before a deferred navigation of the main window.
inline constexpr std::chrono::milliseconds kDeferredNavigationPause{50};
// The host of a plain-http local origin serving the embedded files. This shell serves them
// under its own scheme (kAssetScheme) and has no such host, so it is empty and matches nothing;
// a shell that serves them at a plain-http local host sets it to that host.
inline constexpr std::string_view kLocalAssetHost = "";

// ---- Tests shared by both decisions ---------------------------------------------------------

// Equal to the service domain, or ending in "." followed by it.
bool is_service_host(std::string_view host);
// Scheme exactly "https" and a service host. Plain http never counts.
bool is_service_url(const url::Url& u);
// Whether a form-urlencoded query (without "?"; nullopt when the URL has none) holds a pair
// whose decoded name is exactly `name` (ASCII). Does not allocate.
bool has_query_pair(std::optional<std::string_view> query, std::string_view name);
// A service URL with path exactly "/auth/google" and no pair named "app".
bool is_google_sign_in_start(const url::Url& u);
// The schemes that the system opener ever gets: "mailto", "tg", "http", "https".
bool is_external_scheme(std::string_view scheme);
// "login.html" resolved against the root of the local asset origin. Resolved once; should the
// fixed texts ever fail to resolve, the process ends with "URL login lokal valid".
const std::string& local_login_url();

// ---- What to do -----------------------------------------------------------------------------

enum class Command {
  kUpdateInstall,         // start the update installation task
  kUpdateLater,           // mark the banner dismissed, then refresh the banner
  kOpenDownload,          // open the last finished download
  kOpenDownloadInFolder,  // show the last finished download in its folder
  kWhatsNewAck,           // mark the what's-new notice acknowledged
};

// Views in the effects point into the URL given to the decision, or into static text; they
// are valid as long as that URL is.
namespace effect {
struct None {};
// Start the show-overlay task with this page counter value.
struct ShowOverlay {
  std::uint64_t counter;
};
struct RunCommand {
  Command command;
};
// Run the Google sign-in hand-off on this URL (see google_signin.h).
struct GoogleHandoff {
  const url::Url* sign_in;
};
// Deferred main-window navigation to the local login page.
struct LocalLogin {
  std::string_view url;
};
// Start the remove-overlay task, then hand `url` to the system opener; `url` is empty when the
// scheme is not one the opener gets, and then only the overlay is removed.
struct RemoveOverlayAndOpenExternal {
  std::string_view url;
};
// Deferred main-window navigation to `url`.
struct DeferredNavigate {
  std::string_view url;
};
// Hand `url` to the system opener.
struct OpenExternal {
  std::string_view url;
};
}  // namespace effect

using Effect =
    std::variant<effect::None, effect::ShowOverlay, effect::RunCommand, effect::GoogleHandoff,
                 effect::LocalLogin, effect::RemoveOverlayAndOpenExternal, effect::DeferredNavigate,
                 effect::OpenExternal>;

struct NavDecision {
  bool allow = false;
  Effect effect;
};

// The decision asked before every top-level navigation. `page_counter` is the counter's value
// read just before; it goes into the ShowOverlay effect. Effects: None (allowed "data" and
// service "blob" URLs, and never otherwise), ShowOverlay (allowed), RunCommand, GoogleHandoff,
// LocalLogin, RemoveOverlayAndOpenExternal (refused).
NavDecision decide_navigation(const url::Url& u, std::uint64_t page_counter);
// Text that did not parse (nullopt) is refused like any foreign URL: the overlay is removed
// and nothing is opened.
NavDecision decide_navigation(const std::optional<url::Url>& u, std::uint64_t page_counter);
// The effects refer into the URL: it must outlive them, so temporaries are not accepted.
NavDecision decide_navigation(url::Url&&, std::uint64_t) = delete;
NavDecision decide_navigation(std::optional<url::Url>&&, std::uint64_t) = delete;

// The decision for a page's request for a new window, which is never created. Effects:
// GoogleHandoff, DeferredNavigate (service URLs), OpenExternal, or None (a scheme the system
// opener does not get, or text that did not parse).
Effect decide_new_window(const url::Url& u);
Effect decide_new_window(const std::optional<url::Url>& u);
Effect decide_new_window(url::Url&&) = delete;
Effect decide_new_window(std::optional<url::Url>&&) = delete;

// Stable one-line forms of the decisions, as the tpn-nav tool prints them:
//   navigation: "allow", "allow overlay", "refuse command update", "refuse command update later",
//     "refuse command open-download", "refuse command open-download dir",
//     "refuse command whats-new-ok", "refuse google-handoff", "refuse local-login",
//     "refuse open-external <url>", "refuse"
//   new window: "google-handoff", "deferred <url>", "open-external <url>", "none"
std::string describe(const NavDecision& d);
std::string describe_new_window(const Effect& e);

}  // namespace tpn::nav

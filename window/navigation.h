// The navigation policy as data: what may load in the main window, and what a page's request
// for a new window turns into.
//
// The decisions are pure functions of the parsed URL (and, for the navigation decision, the
// page counter as read by the caller and the frame attribution of frame_attribution.h). They
// never wait, start nothing and touch no state: they return what to do as a value, and the
// window's navigation handlers (navigation_handlers.h) carry the effect out (start the overlay
// tasks, run the command, hand the URL to the system opener, ...).
//
//   auto parsed = tpn::url::parse(request.url);
//   tpn::nav::NavDecision d = tpn::nav::decide_attributed(parsed, attribution, stage, counter);
//   carry_out(app, d.effect);   // views in the effect point into `parsed`: use them before it goes
//   return d.allow;
//
// Only the main frame's navigations are decided; frames are the page's business:
//  - A navigation known to be the main frame's is decided at once, before anything is sent:
//    a click or form submission that lands in the top frame (a frame's target=_top link too),
//    a navigation the main page's own script starts (announced through the page's `navigate`
//    event), the client's own navigations, and redirect hops (Sec-Fetch-Dest "document").
//  - A navigation known to be a sub-frame's is allowed: never refused, handed out, run as a
//    command, turned into a sign-in hand-off or the local login page, and it raises no overlay.
//  - Anything else is allowed and decided when its response arrives, which tells the main
//    frame's document from a frame's; a refused main-frame response loads nothing, and an
//    outside main-frame navigation that fails before its response (unreachable host, bad
//    certificate) shows no error page and is handed out all the same.
//  - App commands run only for the main frame's own navigations (its own document or the
//    client). A frame's target=_top link, a redirect hop, a page's new-window request and
//    anything first seen at the response stage (such as top.location set by a frame of another
//    origin) may have been caused by a frame: a command URL there is refused and nothing runs.
//  - The Google sign-in hand-off runs only for navigations known to be the main frame's own and
//    for the redirect hops of those: a hop belongs to the latest main-frame navigation that was
//    let go and loads a new document, so a refused navigation (an outside, mailto or tg link, an
//    app command) and a move within the page (a fragment link) leave the hops to the navigation
//    already loading, and any other main-frame navigation or response ends the chain. A frame's
//    target=_top link, any other redirect hop and anything first seen at the response stage
//    (top.location set by a frame) aimed at the sign-in start is refused: nothing is opened and
//    the pending sign-in stays.
//  - A page's request for a new window hands the sign-in off only when the top frame's own
//    document made it (its click on a target=_blank link or its window.open, which the frame
//    announcer reports before the web view asks); a frame's target=_blank link or window.open
//    to the sign-in start opens nothing and leaves the pending sign-in alone. Other new-window
//    requests go where decide_new_window() says, whoever made them.
//  - about:blank in the main frame is refused; frames still start on it. Only a known main-frame
//    navigation can be refused, as about:blank has no response stage: top.location set to
//    about:blank by a frame of another origin still blanks the window.
// What still reaches an outside host once before it is refused: main-frame navigations that no
// announcement covers and that are not redirect hops, namely navigations of the top frame that a
// frame of another origin starts by script (top.location, a script-submitted form or
// window.open aimed at _top): the engine tells the main page nothing of them (no `navigate`
// event for another origin's navigation) and names no frame when it asks. Without the engine's
// `navigate` event the main page's own script navigations, meta refresh and form.submit() join
// them. They are refused at the response stage and handed out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/service.h"
#include "url/url.h"
#include "window/frame_attribution.h"

namespace tpn::nav {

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

// Scheme exactly "https" and a service host. Plain http never counts.
bool is_service_url(const url::Url& u);
// Whether a form-urlencoded query (without "?"; nullopt when the URL has none) holds a pair
// whose decoded name is exactly `name`.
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

// The navigation decision for a navigation of some frame at some stage:
//  - verdicts kAllow and kDecideAtResponse: allowed, no effect;
//  - kDecideNow: decide_navigation(), except that a command is refused without running when
//    the navigation is not the main frame's own, that the sign-in hand-off is refused without
//    running unless the navigation is the main frame's own or `hop_of_own` says it is a
//    redirect hop of such a navigation, and that at the response stage an allowed navigation
//    raises no overlay (the new document is about to replace the page).
NavDecision decide_attributed(const std::optional<url::Url>& u, const Attribution& a, Stage stage,
                              std::uint64_t page_counter, bool hop_of_own = false);
NavDecision decide_attributed(std::optional<url::Url>&&, const Attribution&, Stage, std::uint64_t,
                              bool = false) = delete;

// The decision for a page's request for a new window, which is never created, as for a
// request of the top frame's own document. Effects: GoogleHandoff, DeferredNavigate (service
// URLs), OpenExternal, or None (a scheme the system opener does not get, or text that did not
// parse).
Effect decide_new_window(const url::Url& u);
Effect decide_new_window(const std::optional<url::Url>& u);
Effect decide_new_window(url::Url&&) = delete;
Effect decide_new_window(std::optional<url::Url>&&) = delete;
// decide_new_window(), except that the sign-in hand-off is refused (None: nothing is opened)
// unless `own` says the top frame's own document made the request.
Effect decide_new_window_attributed(const std::optional<url::Url>& u, bool own);
Effect decide_new_window_attributed(std::optional<url::Url>&&, bool) = delete;

// Stable one-line forms of the decisions, as the tpn-nav tool prints them:
//   navigation: "allow", "allow overlay", "refuse command update", "refuse command update later",
//     "refuse command open-download", "refuse command open-download dir",
//     "refuse command whats-new-ok", "refuse google-handoff", "refuse local-login",
//     "refuse open-external <url>", "refuse"
//   new window: "google-handoff", "deferred <url>", "open-external <url>", "none"
std::string describe(const NavDecision& d);
std::string describe_new_window(const Effect& e);

}  // namespace tpn::nav

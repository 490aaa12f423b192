// Links of the client's own URL scheme: what a second start hands over, and what the main
// window does with a sign-in link when it arrives.
//
// Both pieces are plain functions so that the shell only has to carry out what they return:
//
//   // In the running instance, on the single-instance guard's callback (event-loop thread):
//   if (auto payload = tpn::deeplink::registrar_accept(current_link, args))
//     tpn::shell::emit(std::string(tpn::deeplink::kNewUrlEvent), *payload);
//   bring the main window forward;
//
//   // Subscribed by the setup step to kNewUrlEvent:
//   for (const auto& action : tpn::deeplink::handle_deep_link(
//            payload, app->login, tpn::shell::window_exists("main"),
//            std::chrono::steady_clock::now()))
//     BringForward → unminimize, show, focus; Navigate → navigate("main", url); failures ignored.
//
// The event payload is a JSON array of URL strings in their serialised form (nlohmann-json).
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/state.h"

namespace tpn::deeplink {

// The registrar's event for accepted links.
inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";
// Sign-in links: "tpn-app://auth?code=…".
inline constexpr std::string_view kSignInHost = "auth";
inline constexpr std::string_view kCodeName = "code";
inline constexpr std::string_view kVerifierName = "v";
// Path on the sign-in page's origin that completes the sign-in.
inline constexpr std::string_view kCompletionPath = "/auth/app";
// A pending login is fresh while fewer whole seconds than this have passed since it was made.
inline constexpr std::chrono::seconds kLoginFreshness{600};

// ---- The registrar ----------------------------------------------------------------------

// The last link the registrar accepted. Kept up to date; nothing in the client reads it.
struct CurrentLink {
  Guarded<std::string> url;
};

struct AcceptedLink {
  std::string url;      // the link in the URL parser's serialised form
  std::string payload;  // the new-URL event's payload: a JSON array holding `url`
};

// The registrar's argument rule. `args` are a start's arguments, program path first. A link
// is accepted only when there are exactly two arguments and the second parses as a URL whose
// scheme is "tpn-app"; every other start gives nothing.
std::optional<AcceptedLink> accept_args(std::span<const std::string> args);

// accept_args() plus the bookkeeping: an accepted link becomes the current link. Returns the
// payload to emit as kNewUrlEvent, or nothing when no event is due.
std::optional<std::string> registrar_accept(CurrentLink& current,
                                            std::span<const std::string> args);

// ---- The deep-link handler --------------------------------------------------------------

// What the shell does for the main window, in order. Failures of either are ignored.
struct BringForward {  // unminimise, show, focus
  bool operator==(const BringForward&) const = default;
};
struct Navigate {  // load `url` in the main window (through the navigation policy as usual)
  std::string url;
  bool operator==(const Navigate&) const = default;
};
using Action = std::variant<BringForward, Navigate>;

// Handles one new-URL event. A payload that is not a JSON array of strings that all parse as
// URLs is dropped whole (no actions, `login` untouched). Every sign-in link in it, in order,
// takes the pending login out of `login`; with no main window the login is dropped and the
// link gives no action. Otherwise the window comes forward and goes to the sign-in completion
// address (pending login fresh at `now`) or to the retry address (none, or stale).
std::vector<Action> handle_deep_link(std::string_view payload, LoginState& login,
                                     bool main_window_exists,
                                     std::chrono::steady_clock::time_point now);

// True while fewer than kLoginFreshness whole seconds have passed from `created` to `now`.
bool login_is_fresh(std::chrono::steady_clock::time_point created,
                    std::chrono::steady_clock::time_point now);

// The sign-in completion address: `origin` + "/auth/app" parsed as an absolute URL, then
// "code" and "v" appended form-encoded. Nothing when the text does not parse.
std::optional<std::string> completion_url(std::string_view origin, std::string_view code,
                                          std::string_view verifier);

}  // namespace tpn::deeplink

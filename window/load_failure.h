// The client's own error page: what a main-window load that ended before any response turns
// into, and what the page offers.
//
// A main-frame navigation to a service URL that fails before its response (no network, a name
// that does not resolve, a refused connection, a failed secure connection, a time-out) shows the
// error page instead of the web view's own: one line on what happened, "Coba lagi" (the failed
// address again) and a link to the local login page. So does a page whose web process kept
// ending once the reloads of shell/recovery.h are spent. Responses of the service, error
// statuses included, are its own pages; outside navigations that the policy refuses show
// nothing (see navigation.h).
//
// The error page is served under the asset scheme at kErrorPagePath. Its query carries the
// failure ("kind") and the failed address ("url"); the page is built from them when it is
// served, and the address is checked again then, since any page can ask for that address: only
// a service URL or a local page gets a "Coba lagi".
//
// When the system reports the network available, an error page on screen for a failed load
// (not for a web process that kept ending) loads its address again by itself, once for each
// failure. Reloading an error page (F5, Ctrl+R, the reload key) is "Coba lagi": its address again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace tpn::window {

inline constexpr std::string_view kErrorPagePath = "/error.html";

// The error page's address for `failed_url` failing with `kind`; nothing when the failure keeps
// the web view's own handling (an address that is not a service URL; after a crash, not a local
// page either). An error page whose web process ended is shown again.
std::optional<std::string> error_page_for(std::string_view failed_url, shell::LoadFailure kind);

// What an error page's query asks for.
struct ErrorPageQuery {
  shell::LoadFailure kind = shell::LoadFailure::kOther;
  std::string address;  // the failed address as given, shown as text
  std::string retry;    // what "Coba lagi" loads; empty when the address may not be loaded
};
ErrorPageQuery read_error_page_query(std::string_view query);

// The one line on what happened.
std::string_view failure_text(shell::LoadFailure kind);

// The page the client builds for a path under the asset scheme: the error page; nothing for
// any other path.
std::optional<shell::Asset> local_page(std::string_view path, std::string_view query);

// The main window's error page while it is on screen (event-loop thread only).
struct ErrorPageOnScreen {
  std::string retry;  // what it offers to load again; empty: no error page, or nothing to load
  bool retried = false;
};

// A page finished loading in the main window at `url`.
void note_finished_page(ErrorPageOnScreen& on_screen, std::string_view url);
// The system reports the network available: the address to load again, at most once for each
// error page shown.
std::optional<std::string> retry_when_network_back(ErrorPageOnScreen& on_screen);

// What a reload of the page at `url` loads instead: for an error page, what its "Coba lagi"
// loads; nothing for any other page, or an error page that offers nothing to load again.
std::optional<std::string> retry_instead_of_reload(std::string_view url);

// The main window's handlers: show the error page for a failure that gets one (true), load the
// page again when the network is back, and turn the reload of an error page into its "Coba lagi"
// (true: the reload itself is not to go ahead).
bool on_load_failed(const std::string& url, shell::LoadFailure kind);
void on_network_available(ErrorPageOnScreen& on_screen);
bool on_reload_of_error_page(const shell::NavigationRequest& req);

}  // namespace tpn::window

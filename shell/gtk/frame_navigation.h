// What the web view tells about which frame a navigation is for, in WebKitGTK 4.1 terms.
//
// At NAVIGATION_ACTION WebKitGTK names no frame (seen on 2.50: the frame name is NULL even for
// target=_top, and the first hop's request has no Sec-Fetch-* headers). So:
//  - the frame script runs in every frame, in a script world of its own, and posts to a message
//    handler registered only in that world; its messages reach the UI process before the
//    decision they announce (one web process per page: site isolation is off in 2.50);
//  - redirect hops carry Sec-Fetch-Dest, which is read off the request;
//  - the NavigationAPI feature gives pages the `navigate` event, through which the frame script
//    also announces navigations started by scripts, meta refresh and form.submit(). It is a
//    "testable" feature in 2.50, off by default; remove enable_navigation_api() once the engine
//    ships the event enabled.
#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/shell.h"

namespace tpn::shell::frames {

// Adds `spec.frame_script` (when set) to `content` for every frame at document start, in the
// script world `spec.frame_script_world`, and registers `spec.frame_message_handler` in that
// world only; each message's text goes to `on_message` (event-loop thread).
void add_frame_script(WebKitUserContentManager* content, const WindowSpec& spec,
                      std::function<void(const std::string&)> on_message);

// Turns on the engine's NavigationAPI feature for the web view; false when it has none, and
// then the first call in the process writes one warning line on standard error (without the
// feature a script navigation of the top frame to an outside host is first seen at its
// response, so that host is reached once before the navigation is refused).
bool enable_navigation_api(WebKitWebView* view);

// The request's Sec-Fetch-Dest header, if it carries one.
std::optional<std::string> fetch_dest(WebKitURIRequest* request);

// Whether a main-frame load failure is the navigation failing before its response (no
// connection, a bad certificate, a scheme nothing handles), as opposed to a load that the
// client refused, turned into a download, or that was cancelled.
bool failed_before_response(const GError* error);

// What such a failure was, as the network stack reports it.
LoadFailure failure_kind(const GError* error);

}  // namespace tpn::shell::frames

// Downloads started by the web views: the window's download handler picks the destination (and
// creates it) and hears how each one ended; which responses are saved; the download folder as
// the system names it.
#pragma once

#include <webkit2/webkit2.h>

namespace tpn::shell {

struct Window;

// Follows every download that starts in `context`.
void connect_downloads(WebKitWebContext* context);

// For a main-frame response that is saved as a download: when it is a GET over http or https
// and `w` has a download handler, reports the download to the handler and fetches it with the
// client, skipping the web view's own download, and returns true: the caller ignores the
// response, which leaves the page as it was. False for anything the web view saves itself.
bool fetch_instead_of_download(Window& w, WebKitResponsePolicyDecision* decision);

// Whether a response is saved rather than shown: one marked as an attachment, whatever its type,
// and one the web view cannot display.
bool is_saved_as_download(WebKitResponsePolicyDecision* decision);

}  // namespace tpn::shell

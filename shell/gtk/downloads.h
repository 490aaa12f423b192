// Downloads started by the web views: the window's download handler picks the destination (and
// creates it) and hears how each one ended; which responses are saved; the download folder as
// the system names it.
#pragma once

#include <webkit2/webkit2.h>

namespace tpn::shell {

// Follows every download that starts in `context`.
void connect_downloads(WebKitWebContext* context);

// Whether a response is saved rather than shown: one marked as an attachment, whatever its type,
// and one the web view cannot display.
bool is_saved_as_download(WebKitResponsePolicyDecision* decision);

}  // namespace tpn::shell

// Downloads started by the web views: the window's download handler picks the destination and
// hears how each one ended.
#pragma once

#include <webkit2/webkit2.h>

namespace tpn::shell {

// Follows every download that starts in `context`.
void connect_downloads(WebKitWebContext* context);

}  // namespace tpn::shell

// The embedded files, served to the web views under the asset scheme.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/shell.h"

namespace tpn::shell {

// Serves, under `options.asset_scheme` (host "localhost" only) in `context`, the pages that the
// asking web view's window builds (Handlers::local_page), else `options.find_asset`; marks the
// scheme secure. `options` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const RunOptions& options);

}  // namespace tpn::shell

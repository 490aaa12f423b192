// The web context all windows share: website data and cache in the per-user folders named
// after the application id, cookies kept in SQLite (and shell.h's cookies_for_url on them), the
// asset scheme and downloads.
#pragma once

#include "shell/gtk/internal.h"

namespace tpn::shell {

// Sets up `s.context` and `s.cookies` from `s.options`.
void init_web_context(Shell& s);

}  // namespace tpn::shell

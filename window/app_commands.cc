/*
 * Maps each app command to one call into the update or download code, or to setting the what's-new
 * flag.
 */
#include "window/app_commands.h"

#include "downloads/handler.h"
#include "update/update.h"

namespace tpn::window {

void run_command(const App& app, nav::Command command) {
  switch (command) {
    case nav::Command::kUpdateLater:
      update::dismiss_update_banner(app);
      return;
    case nav::Command::kUpdateInstall:
      update::start_update_installation(app);
      return;
    case nav::Command::kOpenDownload:
      downloads::open_last_download(app, false);
      return;
    case nav::Command::kOpenDownloadInFolder:
      downloads::open_last_download(app, true);
      return;
    case nav::Command::kWhatsNewAck:
      // The previous value is ignored, so a repeated acknowledgement changes nothing.
      app->whats_new.acknowledged.exchange(true);
      return;
  }
}

}  // namespace tpn::window

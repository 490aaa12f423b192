#include "window/app_commands.h"

#include "downloads/handler.h"

namespace tpn::window {

void run_command(const App& app, nav::Command command) {
  switch (command) {
    case nav::Command::kUpdateLater:
      app->update.banner_dismissed.exchange(true);
      refresh_update_banner(app);
      return;
    case nav::Command::kUpdateInstall:
      start_update_installation(app);
      return;
    case nav::Command::kOpenDownload:
      downloads::open_last_download(app, false);
      return;
    case nav::Command::kOpenDownloadInFolder:
      downloads::open_last_download(app, true);
      return;
    case nav::Command::kWhatsNewAck:
      app->whats_new.acknowledged.exchange(true);
      return;
  }
}

// The update subsystem fills these in; until a release is pending they have nothing to do.
void start_update_installation(const App& app) {
  (void)app;
}
void refresh_update_banner(const App& app) {
  (void)app;
}
void offer_whats_new(const App& app) {
  (void)app;
}

}  // namespace tpn::window

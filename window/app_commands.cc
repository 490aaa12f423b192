#include "window/app_commands.h"

#include <filesystem>

#include "shell/shell.h"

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
      open_last_download(app, false);
      return;
    case nav::Command::kOpenDownloadInFolder:
      open_last_download(app, true);
      return;
    case nav::Command::kWhatsNewAck:
      app->whats_new.acknowledged.exchange(true);
      return;
  }
}

void open_last_download(const App& app, bool in_folder) {
  const auto path = app->last_download.path.copy();
  if (!path) return;
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(*path, ec);
  if (ec || !std::filesystem::exists(absolute, ec)) return;
  if (in_folder) {
    shell::show_in_folder(absolute.string());
  } else {
    shell::open_path(absolute.string());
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

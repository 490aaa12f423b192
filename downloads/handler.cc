/*
 * Pairs each requested download with its finish through a held path. A request creates an empty
 * file and holds its path; the finish event gives that hold up, then deletes the file or records
 * it as the last download, which the open operation reads later.
 */
#include "downloads/handler.h"

#include <filesystem>

#include "app/files.h"
#include "downloads/names.h"
#include "webui/scripts.h"

namespace tpn::downloads {

namespace fs = std::filesystem;

namespace {

void show_toast(bool ok, const std::string& name) {
  shell::eval(kMainWindowLabel, webui::download_toast_script(ok, name, open_download_url()));
}

}  // namespace

std::string open_download_url() {
  return "https://" + std::string(kServiceDomain) + "/__tpn_app_open_download__";
}

std::string on_download(const App& app, Reservations& reservations,
                        const shell::DownloadEvent& event) {
  shell::eval(kMainWindowLabel, std::string(webui::overlay_removal_script()));
  if (event.kind == shell::DownloadEvent::Kind::kRequested) {
    const fs::path folder =
        download_folder(shell::configured_download_folder(), path_from_utf8(shell::home_folder()));
    const auto reserved = reserve_free_name(folder, safe_name(event.suggested_name, event.url));
    if (!reserved) return {};
    reservations.hold(*reserved);
    return path_to_utf8(*reserved);
  }
  const fs::path path = path_from_utf8(event.path);
  // Runs on success too, or the hold would outlast the download. If two downloads hold one path,
  // the first to finish lowers the count from 2 to 1 and gets false, so its failure leaves the
  // other's file alone.
  const bool ours_alone = !path.empty() && reservations.release(path);
  if (!event.success) {
    if (ours_alone) {
      std::error_code ec;
      fs::remove(path, ec);
    }
    show_toast(false, {});
    return {};
  }
  if (path.empty()) return {};
  app->last_download.path.replace(path);
  show_toast(true, announced_name(path));
  return {};
}

void open_last_download(const App& app, bool in_folder) {
  const auto path = app->last_download.path.copy();
  if (!path) return;
  std::error_code ec;
  // Resolved before the check, so the path tested is the one handed to the shell.
  const fs::path absolute = fs::absolute(*path, ec);
  if (ec || !fs::exists(absolute, ec)) return;
  if (in_folder) {
    shell::show_in_folder(path_to_utf8(absolute));
  } else {
    shell::open_path(path_to_utf8(absolute));
  }
}

}  // namespace tpn::downloads

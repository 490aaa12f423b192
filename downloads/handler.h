// Download handling of the main window: the download handler, which saves every download into
// the download folder under a free name and announces its end in the page with the download
// toast, and the open operation behind the toast's links, which acts on the last completed
// download.
#pragma once

#include <string>

#include "app/app.h"
#include "downloads/files.h"
#include "shell/shell.h"

namespace tpn::downloads {

// The toast's command URL: the open-download command on the service domain.
std::string open_download_url();

// The main window's download handler (event-loop thread). Every event first takes the loading
// overlay away: a navigation that turned into a download leaves its page on screen.
//  - requested: returns the destination, a free name reserved in the download folder for the
//    suggested name made safe; empty (the download is cancelled and then reported as failed)
//    only when nothing can be created there.
//  - finished with success and a path: records the path as the last download and shows the
//    success toast with the file's name.
//  - finished without success: removes the file reserved for it, if it is still this
//    download's alone, and shows the failure toast; the last download stays as it was.
std::string on_download(const App& app, Reservations& reservations,
                        const shell::DownloadEvent& event);

// Opens the last completed download with the application associated with its type, or
// (`in_folder`) shows it selected in its folder. Nothing happens when no download has completed
// or its file is no longer there. The path is handed on as it is, whatever its encoding.
void open_last_download(const App& app, bool in_folder);

}  // namespace tpn::downloads

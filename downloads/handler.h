// Download handling of the main window: the download handler, which saves the downloads that
// the member's page starts into the download folder under a free name and announces their end
// in the page with the download toast, and the open operation behind the toast's links, which
// acts on the last completed download.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "downloads/files.h"
#include "shell/shell.h"

namespace tpn::downloads {

// What the frame script reported of clicks on download links: the link's address, whether the
// clicking document is the top frame's, and its origin. A data: link carries no trace of its
// frame for the web view, so these reports are what tells whose click it was. Guards its own
// data; reports older than a few seconds are forgotten.
struct DownloadClaims {
  struct Claim {
    std::string url;
    bool top = false;
    std::string origin;
    std::chrono::steady_clock::time_point at;
  };
  // Takes a frame-script message; anything but a download-link report is ignored.
  void on_message(std::string_view json, std::chrono::steady_clock::time_point now);
  // The newest report for `url`, taken out.
  std::optional<Claim> take(const std::string& url, std::chrono::steady_clock::time_point now);

 private:
  std::mutex mutex_;
  std::deque<Claim> claims_;
};

// Whether a download was started by the member's page: the main frame, or a frame whose
// document is on a service host. In order: the web view's word that the main frame's response
// became the download; for a frame's response, the frame's own address (the Referer of a
// frame's first request names the page that embeds it, whoever made the frame); a blob:
// address's own origin; a download-link report of the frame script for the address; the
// address of the document the request came from (its Referer). Without any of these, no.
bool started_by_member(const shell::DownloadEvent& event, DownloadClaims& claims);

// The ends of finished downloads, carried out one at a time in the order the downloads
// finished: an end that must look for a free name on a worker holds back the ones after it, so
// that the last download, and the toast on screen, are always those of the download that
// finished last. Guards its own data.
struct Endings {
  struct Ending {
    std::filesystem::path partial;  // empty when the download has no partial file of ours
    std::string name;               // the name it is to take
    bool success = false;
    std::filesystem::path saved;  // without a partial file: where the web view saved it
  };
  std::mutex mutex;
  std::deque<Ending> waiting;
  bool busy = false;  // a worker is carrying them out (only the event-loop thread starts one)
};

// What the download handler keeps between events; shared with the workers that finish
// downloads.
struct HandlerState {
  Reservations reservations;
  DownloadClaims claims;
  Endings endings;
};

// The main window's download handler (event-loop thread).
//  - requested: a download that the member's page did not start is refused: the returned
//    destination is empty (the shell cancels it before anything is written) and it ends
//    without a word. Otherwise the loading overlay is taken away (a navigation that turned
//    into a download leaves its page on screen) and the destination is a new hidden partial
//    file in the download folder for the suggested name made safe; empty (the download is
//    cancelled and then reported as failed) only when nothing can be created there.
//  - finished, of a download whose destination was never asked for (it failed before any
//    response): judged by the same rule from what its end tells; one that is not the member's
//    ends without a word.
//  - finished with success: the partial file takes the free final name (at once when the name
//    is free and no earlier end is still being carried out, otherwise on a worker, in order);
//    then the path is recorded as the last download and the success toast names the file.
//  - finished without success: removes its partial file and shows the failure toast; the last
//    download stays as it was.
std::string on_download(const App& app, const std::shared_ptr<HandlerState>& state,
                        const shell::DownloadEvent& event);

// Removes the partial files that a client that was killed left in the download folder (on a
// worker: the folder may be large or slow).
void remove_stale_partials_later(const App& app);

// Opens the last completed download with the application associated with its type, or
// (`in_folder`) shows it selected in its folder. Nothing happens when no download has completed
// or its file is no longer there. The path is handed on as it is, whatever its encoding.
void open_last_download(const App& app, bool in_folder);

}  // namespace tpn::downloads

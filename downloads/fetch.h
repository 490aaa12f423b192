// Downloads the client fetches itself, with libcurl on a worker thread, into the file the
// download handler reserved for them.
//
// Why not leave them to the web view: on this machine the web view's own download path saves a
// large file at about 20-30 MB/s and spends 8-12 CPU seconds on 200 MB (every chunk goes through
// the network process and on to the UI process), while curl fetches the same file at about
// 290 MB/s (bench/downloads). The shell therefore hands the web view's plain GET downloads over
// http and https to this module, once the response is known (final address, suggested name),
// with the cookies, User-Agent and Referer the web view would send; a page navigation's response
// is taken over before the web view turns it into a download at all. Everything else stays with
// the web view: downloads made by a POST (their body cannot be replayed), and blob: and data:
// addresses (their bytes live in the page).
//
// A fetch follows redirects itself (http and https only, at most 10, never from https down to
// plain http) and sends the cookies only to the address they were looked up for. A status of
// 400 or more, a transport failure, a body cut short and a stalled transfer are failures. The
// body streams to the file through a fixed buffer: memory stays flat whatever the size. A
// failed or cancelled fetch removes the file it was writing.
//
// The fetches of the process share TLS sessions and resolved addresses, and a fetch that ended
// well leaves its connection open for the next one from the same host (a few are kept), so that
// a second download skips most of the connection's set-up.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace tpn::downloads {

struct FetchRequest {
  std::string url;
  std::string cookie_header;  // the Cookie header for `url` ("a=1; b=2"), or empty
  std::string user_agent;
  std::string referer;
  // The file reserved for the download; it must exist and is written from its start.
  std::filesystem::path destination;
};

struct FetchResult {
  bool success = false;
  bool cancelled = false;  // stopped by a cancel, not ended by the peer
  std::string error;       // why it failed, for the log
};

// Runs one fetch on the calling thread until it ends or `cancelled` becomes true (checked
// between chunks, and at least once a second while waiting). The file is removed unless the
// fetch succeeded.
FetchResult fetch_to_file(const FetchRequest& request, const std::atomic<bool>& cancelled);

// The fetches of one window, each on its own worker thread. Guards its own data; start and
// cancel_all are called on the event-loop thread.
struct Fetches {
  Fetches() = default;
  Fetches(const Fetches&) = delete;
  Fetches& operator=(const Fetches&) = delete;
  ~Fetches();

  // Starts a fetch. When it ends, `done` runs on the event-loop thread (through shell::post),
  // unless cancel_all was called before.
  void start(FetchRequest request, std::function<void(const FetchResult&)> done);

  // Stops every running fetch and waits for their workers; the files they were writing are
  // removed, and their `done` never runs. A fetch that had already finished keeps its file.
  void cancel_all();

 private:
  struct Job;
  void reap_finished();  // joins workers that are done; holds mutex_

  std::mutex mutex_;
  std::list<std::shared_ptr<Job>> jobs_;
};

}  // namespace tpn::downloads

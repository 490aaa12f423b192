#include "downloads/fetch.h"

#include <curl/curl.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "shell/shell.h"
#include "url/url.h"

namespace tpn::downloads {

namespace fs = std::filesystem;

namespace {

constexpr long kMaxRedirects = 10;
// Bytes read from the connection per write: the largest libcurl takes.
constexpr long kReceiveBuffer = 512 * 1024;
// Bytes gathered before each write to the file.
constexpr std::size_t kFileBuffer = std::size_t{1} << 20;

// What the fetches of the process share, so that a download from a host the client fetched
// from before skips the connection's set-up: a libcurl share with the TLS sessions and the
// resolved addresses (locked per kind of data, since fetches run on several threads), and the
// handles of fetches that ended well, each with its open connections. The connections are kept
// in the handles rather than in the share, because libcurl does not support a shared connection
// cache used from several threads at once; an idle handle is taken by one fetch at a time.
// Freed at exit, once the last fetch has ended.
struct Shared {
  static constexpr std::size_t kMaxIdle = 4;

  Shared() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share = curl_share_init();
    if (share == nullptr) return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~Shared() {
    for (CURL* c : idle) curl_easy_cleanup(c);
    if (share != nullptr) curl_share_cleanup(share);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks.at(static_cast<std::size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks.at(static_cast<std::size_t>(data)).unlock();
  }

  // An idle handle, or a new one; nullptr when libcurl cannot make one.
  CURL* take() {
    {
      std::lock_guard guard(idle_mutex);
      if (!idle.empty()) {
        CURL* c = idle.back();
        idle.pop_back();
        return c;
      }
    }
    return curl_easy_init();
  }
  // Keeps the handle of a fetch that ended well for the next one; closes any other.
  void give_back(CURL* c, bool keep) {
    if (keep) {
      curl_easy_reset(c);  // drops the finished fetch's buffers and callbacks, not its connections
      std::lock_guard guard(idle_mutex);
      if (idle.size() < kMaxIdle) {
        idle.push_back(c);
        return;
      }
    }
    curl_easy_cleanup(c);
  }

  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::mutex idle_mutex;
  std::vector<CURL*> idle;
};

// Each fetch holds it too, so that a fetch still running when the process's statics go keeps
// it until that fetch ends.
std::shared_ptr<Shared> shared() {
  static const auto s = std::make_shared<Shared>();
  return s;
}

// The address, when it is an absolute http or https one.
std::optional<url::Url> web_address(const std::string& address) {
  auto u = url::parse(address);
  if (!u || (u->scheme() != "http" && u->scheme() != "https")) return std::nullopt;
  return u;
}

std::FILE* open_existing(const fs::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"r+b");
#else
  return std::fopen(path.c_str(), "r+b");
#endif
}

struct Transfer {
  CURL* curl = nullptr;
  std::FILE* file = nullptr;
  const std::atomic<bool>* cancelled = nullptr;
  long status = 0;
  bool refused_status = false;
  bool write_failed = false;
};

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (*t->cancelled) return 0;
  if (t->status == 0) curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
  if (t->status >= 300 && t->status <= 399) return n;  // a redirect's own body is dropped
  if (t->status < 200 || t->status > 299) {
    t->refused_status = true;  // an error page is not the file: stop reading it
    return 0;
  }
  if (std::fwrite(data, 1, n, t->file) != n) {
    t->write_failed = true;
    return 0;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return *static_cast<Transfer*>(user)->cancelled ? 1 : 0;
}

FetchResult fetch_with(CURL* c, CURLSH* share, std::FILE* file, const FetchRequest& req,
                       const url::Url& first, const std::atomic<bool>& cancelled);

FetchResult fetch_into(std::FILE* file, const FetchRequest& req,
                       const std::atomic<bool>& cancelled) {
  const auto first = web_address(req.url);
  if (!first) return {false, false, "not an http or https address: " + req.url};
  const std::shared_ptr<Shared> sh = shared();
  CURL* c = sh->take();
  if (c == nullptr) return {false, false, "could not start an HTTP request"};
  FetchResult result = fetch_with(c, sh->share, file, req, *first, cancelled);
  sh->give_back(c, result.success);
  return result;
}

FetchResult fetch_with(CURL* c, CURLSH* share, std::FILE* file, const FetchRequest& req,
                       const url::Url& first, const std::atomic<bool>& cancelled) {
  std::string url = req.url;
  const std::string first_origin = first.origin();
  bool secure = first.scheme() == "https";
  for (long hop = 0;; ++hop) {
    const auto here = web_address(url);
    if (!here) return {false, false, "redirected to an address that is not http or https: " + url};
    if (secure && here->scheme() != "https")
      return {false, false, "redirected from https to " + url};
    secure = here->scheme() == "https";

    // The cookies were looked up for the first address; another origin gets none.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                        curl_slist_free_all);
    if (!req.cookie_header.empty() && here->origin() == first_origin) {
      headers.reset(curl_slist_append(nullptr, ("Cookie: " + req.cookie_header).c_str()));
      if (!headers) return {false, false, "could not start an HTTP request"};
    }

    Transfer t;
    t.curl = c;
    t.file = file;
    t.cancelled = &cancelled;
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_reset(c);  // keeps the handle's open connections
    if (share != nullptr) curl_easy_setopt(c, CURLOPT_SHARE, share);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl decodes
    if (!req.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, req.user_agent.c_str());
    if (!req.referer.empty()) curl_easy_setopt(c, CURLOPT_REFERER, req.referer.c_str());
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A transfer that brings less than a byte a second for two minutes is dead.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 120L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

    const CURLcode rc = curl_easy_perform(c);
    // Stopped by the callbacks above, rather than ended by the peer.
    if (cancelled && (rc == CURLE_ABORTED_BY_CALLBACK || rc == CURLE_WRITE_ERROR))
      return {false, true, "cancelled"};
    if (cancelled) return {false, false, "cancelled after " + url + " ended"};
    if (t.write_failed) return {false, false, "could not write the file"};
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK && !t.refused_status) {
      return {false, false,
              url + ": " + (errbuf[0] != 0 ? std::string(errbuf) : curl_easy_strerror(rc))};
    }
    if (status >= 300 && status <= 399) {
      char* next = nullptr;
      curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
      if (next == nullptr) return {false, false, url + ": status " + std::to_string(status)};
      if (hop + 1 > kMaxRedirects) return {false, false, url + ": too many redirects"};
      url = next;
      continue;
    }
    if (status < 200 || status > 299)
      return {false, false, url + ": status " + std::to_string(status)};
    return {true, false, {}};
  }
}

}  // namespace

FetchResult fetch_to_file(const FetchRequest& request, const std::atomic<bool>& cancelled) {
  std::FILE* file = open_existing(request.destination);
  if (file == nullptr) return {false, false, "could not open the file"};
  std::setvbuf(file, nullptr, _IOFBF, kFileBuffer);
  FetchResult result = fetch_into(file, request, cancelled);
  if (std::fclose(file) != 0 && result.success) result = {false, false, "could not write the file"};
  if (!result.success) {
    std::error_code ec;
    fs::remove(request.destination, ec);
  }
  return result;
}

struct Fetches::Job {
  std::atomic<bool> cancelled{false};
  std::atomic<bool> finished{false};
  std::thread worker;
};

Fetches::~Fetches() {
  cancel_all();
}

void Fetches::start(FetchRequest request, std::function<void(const FetchResult&)> done) {
  std::lock_guard lock(mutex_);
  reap_finished();
  auto job = std::make_shared<Job>();
  // The worker holds the job, never the owner of this record: a window that goes while its
  // fetch runs cancels it (cancel_all) before the record is freed.
  job->worker = std::thread([job, request = std::move(request), done = std::move(done)]() mutable {
    FetchResult result = fetch_to_file(request, job->cancelled);
    if (!job->cancelled) {
      shell::post([job, done = std::move(done), result = std::move(result)] {
        // cancel_all runs on this thread too: once it has, the answer is dropped.
        if (!job->cancelled) done(result);
      });
    }
    job->finished = true;
  });
  jobs_.push_back(std::move(job));
}

void Fetches::cancel_all() {
  std::list<std::shared_ptr<Job>> jobs;
  {
    std::lock_guard lock(mutex_);
    jobs.swap(jobs_);
  }
  for (auto& job : jobs) job->cancelled = true;
  for (auto& job : jobs) {
    if (job->worker.joinable()) job->worker.join();
  }
}

void Fetches::reap_finished() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if ((*it)->finished) {
      (*it)->worker.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace tpn::downloads

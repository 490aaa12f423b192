/*
 * Fetches one URL with a blocking libcurl GET and keeps the body in memory. The write callback
 * runs inside curl_easy_perform and shares a Transfer with http_get, which lives on that
 * function's stack for a single request. When the callback breaks off a transfer, curl reports a
 * plain write error, so the reason travels back in the Transfer's flags, and http_get reads those
 * before it looks at curl's own result.
 */
#include "selfupdate/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

#include "app/text.h"

namespace tpn::selfupdate {
namespace {

// The first caller runs the initialisation and concurrent callers wait for it to finish, so no
// easy handle is created while it is still under way.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  CURL* curl = nullptr;
  const Request* request = nullptr;
  Response response;
  bool status_checked = false;
  bool over_cap = false;
  bool stopped_on_status = false;
};

bool is_2xx(long status) {
  return status >= 200 && status <= 299;
}

// Returning a count other than `n` makes curl abort the transfer; that is how both early stops
// below work.
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  // The headers are in by the first piece of body, and curl does not pass on the bodies of
  // redirects it follows, so this is the final answer's status.
  if (!t->status_checked) {
    t->status_checked = true;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->response.status);
  }
  // The body of an error answer is of no use: stop reading it.
  if (!is_2xx(t->response.status)) {
    t->stopped_on_status = true;
    return 0;
  }
  // Stays -1 when the server announces no length. The announced length is used for reserving only
  // when it fits the cap, so a false header cannot cause a huge allocation.
  curl_off_t length = -1;
  curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (t->response.body.empty() && length > 0 &&
      static_cast<std::uint64_t>(length) <= t->request->max_bytes)
    t->response.body.reserve(static_cast<std::size_t>(length));
  // Checked before the insert, so the body never exceeds the cap even without an announced length.
  // With a cap of 100 and 90 bytes held, a piece of 10 is taken, while one of 20 stops the
  // transfer.
  if (t->response.body.size() + n > t->request->max_bytes) {
    t->over_cap = true;
    return 0;
  }
  t->response.body.insert(t->response.body.end(), data, data + n);
  if (t->request->on_chunk) {
    t->request->on_chunk(n, length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
  }
  return n;
}

}  // namespace

// The first match wins; null means there is none. The pointer refers into `headers` and lasts only
// as long as that vector is left unchanged. Only ASCII letters are folded.
const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (k.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < k.size() && same; ++i) {
      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
      same = lower(k[i]) == lower(name[i]);
    }
    if (same) return &v;
  }
  return nullptr;
}

Result<Response> http_get(const Request& req) {
  global_init();
  static const Limits kDefaults;
  const Limits& limits = req.limits ? *req.limits : kDefaults;

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Error{"could not start an HTTP request"};
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& [k, v] : req.headers) {
    std::string line = k + ": " + v;
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return Error{"could not start an HTTP request"};
    // `next` heads the same list that `headers` already owns, so ownership is given up first; a
    // bare reset would free the list just extended. When the append fails, the old list is still
    // owned and gets freed.
    headers.release();
    headers.reset(next);
  }

  Transfer t;
  t.curl = curl.get();
  t.request = &req;
  char errbuf[CURL_ERROR_SIZE] = {};
  const char* protocols = req.https_only ? "https" : "http,https";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  // Redirects have their own protocol list; without it, an https_only request could be redirected
  // to plain http.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (!req.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, req.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.stall_min_bytes_per_second);
  // Curl takes 0 as "no stall check", so a stall time under one second is raised to 1.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                   std::max(1L, static_cast<long>(limits.stall_time.count())));
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.max_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

  CURLcode rc = curl_easy_perform(c);
  // Must come before the checks of `rc`, which holds a write error here. A 404 with a body thus
  // becomes a response with status 404 and an empty body, not a failure.
  if (t.stopped_on_status) return Response{t.response.status, {}};
  // The address may be a manifest's: quoted cut, like the manifest's other texts.
  const std::string url = text::cut(req.url, text::kQuotedMaxChars);
  if (t.over_cap || rc == CURLE_FILESIZE_EXCEEDED)
    return Error{"the answer from " + url + " is larger than the limit of " +
                 std::to_string(req.max_bytes) + " bytes"};
  if (rc == CURLE_OPERATION_TIMEDOUT) return Error{"request to " + url + " timed out: " + errbuf};
  if (rc != CURLE_OK)
    return Error{"request to " + url +
                 " failed: " + (errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc))};
  // Read again because an answer without a body never reaches on_write, which would leave the
  // status at 0.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
  if (!is_2xx(t.response.status)) t.response.body.clear();
  return std::move(t.response);
}

}  // namespace tpn::selfupdate

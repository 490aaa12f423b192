// HTTPS requests of the self-updater, on libcurl: one GET whose body is kept in memory, with
// the usual certificate checks, redirects followed (at most 10), and the limits below so that
// a broken or hostile server can neither hang the client nor fill its memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/result.h"

namespace tpn::selfupdate {

// Time and size limits; the defaults are the client's.
struct Limits {
  // Establishing the connection (name lookup, TCP and TLS) may take this long.
  std::chrono::milliseconds connect_timeout{30'000};
  // A transfer is abandoned when fewer than `stall_min_bytes_per_second` bytes per second
  // arrive, on average, during `stall_time`: with the defaults, when less than 60 KiB came in
  // the last minute.
  std::chrono::seconds stall_time{60};
  long stall_min_bytes_per_second = 1024;
  // Largest manifest body and largest release file kept in memory (and unpacked from a zip).
  std::size_t manifest_max_bytes = std::size_t{1} << 20;   // 1 MiB
  std::size_t release_max_bytes = std::size_t{512} << 20;  // 512 MiB
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string url;
  Headers headers;  // sent as given, in order
  std::string user_agent;
  bool https_only = false;  // refuse "http" for the request and every redirect
  std::size_t max_bytes = 0;
  const Limits* limits = nullptr;
  // Called for each piece of a 2xx body: its size and the announced length, if any.
  std::function<void(std::size_t, std::optional<std::uint64_t>)> on_chunk;
};

struct Response {
  long status = 0;
  std::vector<std::uint8_t> body;  // empty when the status is outside 200 to 299
};

// A transport failure (connection, TLS, timeout, cut-short body, size cap) is an error; any
// status is a response.
Result<Response> http_get(const Request& request);

// The value of `name` in `headers`, compared without regard to case.
const std::string* find_header(const Headers& headers, std::string_view name);

}  // namespace tpn::selfupdate

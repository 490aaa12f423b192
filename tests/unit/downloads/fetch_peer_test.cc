// The client's own download fetch against a real HTTPS peer; run through the self-updater's
// run_peer_tests.sh, which starts the peer and makes the system trust its test CA.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "downloads/fetch.h"
#include "tests/unit/support/fake_shell.h"
#include "tests/unit/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using tpn::downloads::Fetches;
using tpn::downloads::FetchRequest;
using tpn::downloads::FetchResult;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool has_bytes(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return !ec && size > 0;
}

template <typename Pred>
bool wait_until(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class Fetch : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = env("TPN_TEST_BASE");
    serve_ = env("TPN_TEST_SERVE_DIR");
    ASSERT_FALSE(base_.empty() || serve_.empty())
        << "run through tests/unit/selfupdate/run_peer_tests.sh";
    tpn::shell::fake::reset();
  }

  // A reserved (existing, empty) destination, as the download handler leaves it.
  fs::path reserve(const std::string& name) const {
    const fs::path p = tmp_.path() / name;
    std::ofstream(p, std::ios::binary).close();
    return p;
  }
  FetchRequest request(const std::string& path, const std::string& name) const {
    FetchRequest r;
    r.url = base_ + path;
    r.destination = reserve(name);
    r.cookie_header = "sid=rahasia; tema=gelap";
    r.user_agent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 TPN";
    r.referer = base_ + "/hub";
    return r;
  }
  // What the peer's /echo saw (path, headers, client port), from a saved echo body.
  static nlohmann::json echoed(const fs::path& saved) {
    const auto body = nlohmann::json::parse(read(saved));
    return nlohmann::json::parse(body.at("notes").get<std::string>());
  }
  static nlohmann::json echoed_headers(const fs::path& saved) {
    return echoed(saved).at("headers");
  }

  std::string base_, serve_;
  tpn::testing::TempDir tmp_{"tpn-fetch-"};
};

// The whole body lands in the reserved file, byte for byte, and the end is reported on the
// event loop (through the shell's post), not on the worker.
TEST_F(Fetch, SavesTheBodyExactlyAndReportsOnTheEventLoop) {
  std::string content(3 * 1024 * 1024 + 17, '\0');
  std::mt19937 rng(7);
  for (auto& c : content) c = static_cast<char>(rng());
  std::ofstream(fs::path(serve_) / "big.bin", std::ios::binary) << content;

  Fetches fetches;
  std::optional<FetchResult> ended;
  FetchRequest r = request("/files/big.bin", "big.bin");
  const fs::path dest = r.destination;
  fetches.start(std::move(r), [&](const FetchResult& result) { ended = result; });
  ASSERT_TRUE(wait_until([&] {
    tpn::shell::fake::run_posted();
    return ended.has_value();
  }));
  EXPECT_TRUE(ended->success) << ended->error;
  EXPECT_EQ(read(dest), content);
}

// The request carries what the web view would send; the cookies go to their own origin only,
// also across a redirect.
TEST_F(Fetch, SendsCookiesAgentAndRefererToTheirOriginOnly) {
  std::atomic<bool> no{false};
  const std::string other_origin = "https://127.0.0.1:" + base_.substr(base_.rfind(':') + 1);
  struct Case {
    std::string path;
    bool cookie;
  };
  const Case cases[] = {
      {"/echo", true},
      {"/redirect/echo", true},
      {"/to/" + other_origin + "/echo", false},
  };
  for (const auto& c : cases) {
    const FetchRequest r = request(c.path, "echo.json");
    const FetchResult result = tpn::downloads::fetch_to_file(r, no);
    ASSERT_TRUE(result.success) << c.path << ": " << result.error;
    const auto headers = echoed_headers(r.destination);
    EXPECT_EQ(headers.value("user-agent", ""), r.user_agent) << c.path;
    EXPECT_EQ(headers.value("referer", ""), r.referer) << c.path;
    if (c.cookie) {
      EXPECT_EQ(headers.value("cookie", ""), "sid=rahasia; tema=gelap") << c.path;
    } else {
      EXPECT_FALSE(headers.contains("cookie")) << c.path << ": " << headers.dump();
    }
    fs::remove(r.destination);
  }
}

// Fetches running side by side each get their own whole body; afterwards a fetch from the same
// host goes over a connection an earlier fetch left open (the peer sees the same client port),
// instead of setting up TCP and TLS again.
TEST_F(Fetch, ParallelFetchesStayApartAndLaterOnesReuseTheConnection) {
  std::string content(2 * 1024 * 1024, '\0');
  std::mt19937 rng(11);
  for (auto& c : content) c = static_cast<char>(rng());
  std::ofstream(fs::path(serve_) / "side.bin", std::ios::binary) << content;
  {
    Fetches fetches;
    std::vector<fs::path> dests;
    int ended = 0, ok = 0;
    for (int i = 0; i < 3; ++i) {
      FetchRequest r = request("/files/side.bin", "side-" + std::to_string(i) + ".bin");
      dests.push_back(r.destination);
      fetches.start(std::move(r), [&](const FetchResult& result) {
        ++ended;
        ok += result.success ? 1 : 0;
      });
    }
    ASSERT_TRUE(wait_until([&] {
      tpn::shell::fake::run_posted();
      return ended == 3;
    }));
    EXPECT_EQ(ok, 3);
    for (const auto& d : dests) EXPECT_EQ(read(d), content) << d;
  }

  std::atomic<bool> no{false};
  std::vector<int> ports;
  for (int i = 0; i < 2; ++i) {
    const FetchRequest r = request("/echo", "again.json");
    const FetchResult result = tpn::downloads::fetch_to_file(r, no);
    ASSERT_TRUE(result.success) << result.error;
    ports.push_back(echoed(r.destination).at("client_port").get<int>());
    fs::remove(r.destination);
  }
  EXPECT_EQ(ports[0], ports[1]);
}

// Every failure leaves no file behind, whatever was written before it.
TEST_F(Fetch, FailuresRemoveTheFile) {
  std::ofstream(fs::path(serve_) / "plain.bin", std::ios::binary) << "not over plain http";
  std::atomic<bool> no{false};
  const char* paths[] = {
      "/status/404",                // an error status
      "/status/500",                //
      "/short",                     // 1000 bytes announced, 100 sent, connection closed
      "/to-plain/files/plain.bin",  // https redirected down to plain http
      "/status/302",                // a redirect without a location
  };
  for (const char* path : paths) {
    const FetchRequest r = request(path, "failed.bin");
    const FetchResult result = tpn::downloads::fetch_to_file(r, no);
    EXPECT_FALSE(result.success) << path;
    EXPECT_FALSE(result.cancelled) << path;
    EXPECT_FALSE(fs::exists(r.destination)) << path;
  }
  // An address the fetch does not take, and a destination that is not there.
  FetchRequest r = request("/files/plain.bin", "x.bin");
  r.url = "ftp://localhost/x.bin";
  EXPECT_FALSE(tpn::downloads::fetch_to_file(r, no).success);
  EXPECT_FALSE(fs::exists(r.destination));
  r = request("/files/plain.bin", "y.bin");
  fs::remove(r.destination);
  EXPECT_FALSE(tpn::downloads::fetch_to_file(r, no).success);
  EXPECT_FALSE(fs::exists(r.destination));
}

// A cancel stops a transfer that would otherwise run on (the peer's endless body), removes the
// partial file, and the fetch's end is never reported.
TEST_F(Fetch, CancelStopsTheTransferAndRemovesTheFile) {
  {
    std::atomic<bool> cancelled{false};
    const FetchRequest r = request("/endless", "endless-1.bin");
    std::optional<FetchResult> result;
    std::thread worker([&] { result = tpn::downloads::fetch_to_file(r, cancelled); });
    const bool writing = wait_until([&] { return has_bytes(r.destination); });
    cancelled = true;
    worker.join();
    ASSERT_TRUE(writing);
    EXPECT_FALSE(result->success);
    EXPECT_TRUE(result->cancelled) << result->error;
    EXPECT_FALSE(fs::exists(r.destination));
  }
  Fetches fetches;
  bool reported = false;
  const FetchRequest r = request("/endless", "endless-2.bin");
  const fs::path dest = r.destination;
  fetches.start(r, [&](const FetchResult&) { reported = true; });
  ASSERT_TRUE(wait_until([&] { return has_bytes(dest); }));
  fetches.cancel_all();
  EXPECT_FALSE(fs::exists(dest));
  tpn::shell::fake::run_posted();
  EXPECT_FALSE(reported);
}

}  // namespace

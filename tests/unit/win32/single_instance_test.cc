#include "shell/win32/single_instance.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "app/files.h"

#include "tests/unit/support/test_env.h"
#include "tests/unit/win32/win32_support.h"

namespace tpn::shell::win32 {
namespace {

using testing::helper_path;
using testing::run_process;
using testing::wait_until;

// Arguments that break a naive command line or a narrow-string round trip.
const std::vector<std::string> kAwkward = {
    "tpn-app://auth?code=a b&state=\"q\"",       "",           "trailing\\", "back\\\\\"slash",
    "J\xC3\xB6rg \xE2\x82\xAC \xF0\x9F\x98\x80", "--flag=x y",
};

TEST(SecondStartMessage, KeepsEveryArgumentAndTheFolder) {
  const SecondStart start{kAwkward, "C:\\Users\\J\xC3\xB6rg\\Desktop"};
  auto back = decode_second_start(encode_second_start(start));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, start.args);
  EXPECT_EQ(back->cwd, start.cwd);
}

TEST(SecondStartMessage, RefusesMalformedMessages) {
  // In order: no text, a list at the top, no cwd, args that is no list, an argument that is no
  // string, a cwd that is no string, and JSON cut short.
  for (const char* bad : {"", "[]", "{\"args\":[\"a\"]}", "{\"args\":\"a\",\"cwd\":\"c\"}",
                          "{\"args\":[1],\"cwd\":\"c\"}", "{\"args\":[],\"cwd\":3}", "{"}) {
    EXPECT_FALSE(decode_second_start(bad)) << bad;
  }
}

TEST(SingleInstance, SecondStartsHandOverTheirArgumentsAndEndWithZero) {
  const std::string app_id = "id.test.instance" + std::to_string(GetCurrentProcessId());
  InstanceGuard guard;
  ASSERT_FALSE(claim_instance(app_id, guard));
  ASSERT_TRUE(guard.first);

  std::mutex m;
  std::vector<SecondStart> received;
  serve_second_starts(app_id, [&](SecondStart s) {
    std::lock_guard lock(m);
    received.push_back(std::move(s));
    return true;
  });

  testing::TempDir cwd("tpn-J\xC3\xB6rg ");
  std::vector<std::string> first_args = {"handover", app_id};
  first_args.insert(first_args.end(), kAwkward.begin(), kAwkward.end());
  const std::vector<std::string> second_args = {"handover", app_id, "tpn-app://auth?code=2"};

  // Two second starts at once: both are served, one after the other.
  std::optional<testing::Finished> a, b;
  std::thread ta([&] { a = run_process(helper_path(), first_args, cwd.path()); });
  std::thread tb([&] { b = run_process(helper_path(), second_args); });
  ta.join();
  tb.join();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->status, 0u) << a->output;
  EXPECT_EQ(b->status, 0u) << b->output;

  std::lock_guard lock(m);
  ASSERT_EQ(received.size(), 2u);
  const SecondStart& with_awkward =
      received[0].args.size() > received[1].args.size() ? received[0] : received[1];
  ASSERT_EQ(with_awkward.args.size(), first_args.size() + 1);
  EXPECT_EQ(std::filesystem::path(with_awkward.args[0]).filename(), helper_path().filename());
  EXPECT_EQ(std::vector<std::string>(with_awkward.args.begin() + 1, with_awkward.args.end()),
            first_args);
  EXPECT_TRUE(std::filesystem::equivalent(
      std::filesystem::path(std::u8string(with_awkward.cwd.begin(), with_awkward.cwd.end())),
      cwd.path()));
  CloseHandle(guard.mutex);
}

// The running instance of the tests below: this process, collecting what second starts send.
// What it collects outlives it: the serving threads do, for the rest of the process.
struct Instance {
  struct Received {
    std::mutex m;
    std::vector<SecondStart> starts;
  };
  explicit Instance(std::string id) : app_id(std::move(id)) {
    EXPECT_FALSE(claim_instance(app_id, guard));
    EXPECT_TRUE(guard.first);
    serve_second_starts(app_id, [received = received](SecondStart s) {
      std::lock_guard lock(received->m);
      received->starts.push_back(std::move(s));
      return true;
    });
  }
  ~Instance() { CloseHandle(guard.mutex); }
  std::vector<SecondStart> taken() {
    std::lock_guard lock(received->m);
    return received->starts;
  }
  std::string app_id;
  InstanceGuard guard;
  std::shared_ptr<Received> received = std::make_shared<Received>();
};

// One overlapped write or read on `pipe`, given up after a minute.
bool transfer(HANDLE pipe, bool write, char* data, DWORD size, DWORD& done) {
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const BOOL ok =
      write ? WriteFile(pipe, data, size, nullptr, &ov) : ReadFile(pipe, data, size, nullptr, &ov);
  bool finished = ok || GetLastError() == ERROR_IO_PENDING;
  if (finished && !ok && WaitForSingleObject(ov.hEvent, 60000) != WAIT_OBJECT_0) {
    CancelIoEx(pipe, &ov);
    finished = false;
  }
  finished = GetOverlappedResult(pipe, &ov, &done, TRUE) && finished;
  CloseHandle(ov.hEvent);
  return finished;
}

TEST(SingleInstance, AClientThatConnectsAndNeverWritesHoldsUpNoHandOver) {
  Instance instance("id.test.silent-client" + std::to_string(GetCurrentProcessId()));
  const std::wstring pipe = instance_pipe_names(instance.app_id).front();
  HANDLE silent = INVALID_HANDLE_VALUE;
  ASSERT_TRUE(wait_until([&] {
    silent = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
    return silent != INVALID_HANDLE_VALUE;
  }));
  // While the silent client is connected, another hand-over is served, in a fraction of the time
  // the instance gives a client to write its message: a server that took one client at a time
  // would keep the pipe busy until that time had run out.
  const auto error =
      hand_over(instance.app_id, {{"second", "tpn-app://auth?code=3"}, "C:\\"}, kPipeTimeout / 5);
  EXPECT_FALSE(error) << *error;
  // The silent client was held on meanwhile: its late message is taken too.
  std::string late = encode_second_start({{"silent", "tpn-app://auth?code=late"}, "C:\\"});
  DWORD n = 0;
  ASSERT_TRUE(transfer(silent, true, late.data(), static_cast<DWORD>(late.size()), n));
  char ack = 0;
  EXPECT_TRUE(transfer(silent, false, &ack, 1, n) && n == 1 && ack == '1');
  CloseHandle(silent);
  const auto taken = instance.taken();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].args.back(), "tpn-app://auth?code=3");
  EXPECT_EQ(taken[1].args.back(), "tpn-app://auth?code=late");
}

TEST(SingleInstance, APipeAnotherProcessPutUpFirstIsRefusedAndSecondStartsStillArrive) {
  const std::string app_id = "id.test.squatted" + std::to_string(GetCurrentProcessId());
  testing::TempDir dir;
  const std::filesystem::path ready = dir / "squatting.json";
  testing::set_env("TPN_HELPER_OUT", path_to_utf8(ready));
  HANDLE squatter = testing::start_in_background(helper_path(), {"squat", app_id});
  ASSERT_NE(squatter, nullptr);
  ASSERT_TRUE(testing::helper_args(ready)) << "the squatting pipe never went up";

  Instance instance(app_id);
  auto second = run_process(helper_path(), {"handover", app_id, "tpn-app://auth?code=4"});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 0u) << second->output;
  const auto taken = instance.taken();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].args.back(), "tpn-app://auth?code=4");
  TerminateProcess(squatter, 0);
  WaitForSingleObject(squatter, INFINITE);
  CloseHandle(squatter);
  // The second start met the squatter's pipe first and sent it nothing, the link least of all.
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::exists(dir / "squatting.json.received", ec))
      << "the squatter received: " << testing::read_file(dir / "squatting.json.received");
}

TEST(SingleInstance, ASecondStartWhileTheInstanceClosesBecomesTheInstance) {
  const std::string app_id = "id.test.closing" + std::to_string(GetCurrentProcessId());
  InstanceGuard guard;
  ASSERT_FALSE(claim_instance(app_id, guard));
  ASSERT_TRUE(guard.first);
  // The instance is on its way out: it still serves the pipe but takes nothing.
  auto refused = std::make_shared<std::atomic<int>>(0);  // the serving thread outlives the test
  serve_second_starts(app_id, [refused](SecondStart) {
    ++*refused;
    return false;
  });
  std::optional<testing::Finished> second;
  std::thread start([&] { second = run_process(helper_path(), {"handover", app_id}); });
  // Once the second start has been refused, the instance ends.
  EXPECT_TRUE(wait_until([&] { return *refused > 0; }));
  CloseHandle(guard.mutex);
  start.join();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 3u) << "the second start did not become the instance: "
                                << second->output;
}

TEST(SingleInstance, AMutexWeMayNotOpenIsAnInstanceRunning) {
  const std::string app_id = "id.test.elevated" + std::to_string(GetCurrentProcessId());
  // As an elevated instance's mutex looks to an unelevated start: there, and closed to us.
  PSECURITY_DESCRIPTOR closed = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P", SDDL_REVISION_1, &closed,
                                                                   nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, closed, FALSE};
  HANDLE other = CreateMutexW(&attributes, FALSE, instance_mutex_name(app_id).c_str());
  ASSERT_NE(other, nullptr);
  InstanceGuard guard;
  EXPECT_EQ(claim_instance(app_id, guard), std::nullopt);
  EXPECT_FALSE(guard.first);
  if (guard.mutex != nullptr) CloseHandle(guard.mutex);
  CloseHandle(other);
  LocalFree(closed);
}

TEST(SingleInstance, ASecondStartWithNoOneListeningFailsInsteadOfWaitingForever) {
  const std::string app_id = "id.test.silent" + std::to_string(GetCurrentProcessId());
  const auto started = std::chrono::steady_clock::now();
  // Nobody claimed or serves this identifier, so the call must give up after about 300 ms; the
  // five seconds below leave room for a slow machine.
  auto error = hand_over(app_id, {{"x"}, "c"}, std::chrono::milliseconds(300));
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("does not answer"), std::string::npos) << *error;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(SingleInstance, TheFirstOfTwoClaimsOwnsTheInstance) {
  const std::string app_id = "id.test.claim" + std::to_string(GetCurrentProcessId());
  auto other = run_process(helper_path(), {"handover", app_id});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 3u) << "with no instance running, the helper is the first";
  InstanceGuard guard;
  ASSERT_FALSE(claim_instance(app_id, guard));
  EXPECT_TRUE(guard.first) << "the helper's mutex went with its process";
  // Losing the claim is not an error: the call succeeds and only first tells the difference, even
  // within one process.
  InstanceGuard again;
  ASSERT_FALSE(claim_instance(app_id, again));
  EXPECT_FALSE(again.first);
  // Both handles refer to the same mutex, whose name is free again once the last one is closed.
  CloseHandle(again.mutex);
  CloseHandle(guard.mutex);
}

}  // namespace
}  // namespace tpn::shell::win32

/*
 * Times the deep-link work of the client: handling a sign-in link, picking a link out of a second
 * start's arguments, editing a mimeapps.list and registering the scheme. The first three work on
 * values in memory, while the last writes to a temporary folder. Inputs are built before each
 * timed loop, and results go through DoNotOptimize where the call might otherwise be dropped.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "window/deep_link.h"
#include "window/scheme_registration.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_SignInEvent(benchmark::State& state) {
  const std::string payload = "[\"tpn-app://auth?code=4%2F0AbCd%26x%3Dy%2Bz%E6%97%A5&scope=a\"]";
  tpn::LoginState login;
  const auto now = Clock::now();
  for (auto _ : state) {
    // Stored anew in each round, so that no round depends on what the one before left pending. The
    // measured time includes this store.
    login.pending.replace(
        {"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", "https://vip.tirtapasarnusa.id", now});
    benchmark::DoNotOptimize(tpn::deeplink::handle_deep_link(payload, login, true, now));
  }
}
BENCHMARK(BM_SignInEvent);

void BM_SecondStartArgs(benchmark::State& state) {
  const std::vector<std::string> args{"/opt/tpn/tpn", "tpn-app://auth?code=abc"};
  // Shared by all rounds, so later rounds start from the state the first one left.
  tpn::deeplink::CurrentLink current;
  for (auto _ : state) benchmark::DoNotOptimize(tpn::deeplink::registrar_accept(current, args));
}
BENCHMARK(BM_SecondStartArgs);

// A mimeapps.list of a well-used desktop: a few hundred associations.
void BM_UpdateMimeApps(benchmark::State& state) {
  // Two sections of 300 entries each, none of them for the client's own scheme.
  std::string text = "[Default Applications]\n";
  for (int i = 0; i < 300; ++i) text += "application/x-type" + std::to_string(i) + "=app.desktop\n";
  text += "[Added Associations]\n";
  for (int i = 0; i < 300; ++i) text += "image/x-type" + std::to_string(i) + "=viewer.desktop;\n";
  for (auto _ : state)
    benchmark::DoNotOptimize(
        tpn::scheme::update_mimeapps(text, "id.tirtapasarnusa.desktop.desktop"));
}
BENCHMARK(BM_UpdateMimeApps);

// The whole registration as a start does it, in a temporary folder on the system's temp disk.
void BM_RegisterScheme(benchmark::State& state) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tpn-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::filesystem::path root = tmpl;
  // The rounds share one root, so those after the first run over folders that already hold its
  // files.
  for (auto _ : state) {
    auto err = tpn::scheme::register_scheme("/opt/tpn/tpn", "id.tirtapasarnusa.desktop",
                                            root / "data", root / "config");
    if (err) state.SkipWithError(err->c_str());
  }
  // Removed after the loop, so the clean-up is not timed.
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_RegisterScheme)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

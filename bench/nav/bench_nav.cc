// Nanoseconds per navigation decision over a mixed corpus of URLs. Each benchmark is repeated
// and reported as aggregates; the "_median" rows are the figures to quote.
//
//   build-dir/bench/nav/bench_nav [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "url/url.h"
#include "window/frame_attribution.h"
#include "window/navigation.h"

namespace {

// Roughly what a session sends through the policy: mostly service pages, some foreign links,
// the commands, the sign-in start, the bare domain and the client's own pages.
const char* const kMixed[] = {
    "https://vip.tirtapasarnusa.id/feed",
    "https://vip.tirtapasarnusa.id/saham/BBCA?tab=diskusi&page=3",
    "https://tirtapasarnusa.id/harga",
    "https://www.tirtapasarnusa.id/artikel/2024/analisa-mingguan#komentar",
    "https://vip.tirtapasarnusa.id/profil/budi_s",
    "https://vip.tirtapasarnusa.id/auth/google?app=1&cc=abc",
    "https://example.org/x",
    "https://www.youtube.com/watch?v=dQw4w9WgXcQ",
    "http://vip.tirtapasarnusa.id/feed",
    "https://eviltirtapasarnusa.id/login",
    "https://tirtapasarnusa.id/",
    "http://tirtapasarnusa.id",
    "https://tirtapasarnusa.id/__tpn_app_update__",
    "https://tirtapasarnusa.id/__tpn_app_update__?later=1",
    "https://tirtapasarnusa.id/__tpn_app_open_download__?dir=1",
    "https://tirtapasarnusa.id/__tpn_app_whats_new_ok__",
    "https://vip.tirtapasarnusa.id/auth/google",
    "mailto:cs@tirtapasarnusa.id",
    "tg://resolve?domain=tirtapasarnusa",
    "ftp://files.example.org/a",
    "tpn-app://auth?code=abc",
    "data:text/html,<p>hi</p>",
    "tpn-asset://localhost/login.html",
};

const char* const kBlobs[] = {
    "blob:https://vip.tirtapasarnusa.id/0b8e7c1e-1111-4a4a-9c9c-123456789abc",
    "blob:tpn-asset://localhost/0b8e7c1e-1111-4a4a-9c9c-123456789abc",
    "blob:https://example.org/0b8e7c1e-1111-4a4a-9c9c-123456789abc",
};

std::vector<std::optional<tpn::url::Url>> parse_all(const auto& texts) {
  std::vector<std::optional<tpn::url::Url>> out;
  for (const char* t : texts) out.push_back(tpn::url::parse(t));
  return out;
}

void BM_NavigationDecision(benchmark::State& state) {
  const auto urls = parse_all(kMixed);
  std::size_t i = 0;
  std::uint64_t counter = 0;
  for (auto _ : state) {
    auto d = tpn::nav::decide_navigation(urls[i], ++counter);
    benchmark::DoNotOptimize(d);
    if (++i == urls.size()) i = 0;
  }
}

void BM_NewWindowDecision(benchmark::State& state) {
  const auto urls = parse_all(kMixed);
  std::size_t i = 0;
  for (auto _ : state) {
    auto e = tpn::nav::decide_new_window(urls[i]);
    benchmark::DoNotOptimize(e);
    if (++i == urls.size()) i = 0;
  }
}

void BM_ParseThenNavigationDecision(benchmark::State& state) {
  std::vector<std::string> texts(std::begin(kMixed), std::end(kMixed));
  std::size_t i = 0;
  for (auto _ : state) {
    auto parsed = tpn::url::parse(texts[i]);
    auto d = tpn::nav::decide_navigation(parsed, 1);
    benchmark::DoNotOptimize(d);
    if (++i == texts.size()) i = 0;
  }
}

// What the web view's callback does for each navigation: find the latest announcement for the
// URL, attribute the navigation to a frame, and decide it. Half the URLs were announced by the
// top frame, a quarter by a sub-frame, the rest not at all.
void BM_AttributedNavigationDecision(benchmark::State& state) {
  const auto urls = parse_all(kMixed);
  std::vector<std::string> texts(std::begin(kMixed), std::end(kMixed));
  tpn::nav::AnnouncementStore store;
  const auto now = tpn::nav::Clock::now();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i % 4 == 3) continue;
    store.put({texts[i], i % 4 != 2,
               i % 4 == 2 ? tpn::nav::Announcer::kSubFrame : tpn::nav::Announcer::kTopFrame, now,
               false});
  }
  std::size_t i = 0;
  std::uint64_t counter = 0;
  for (auto _ : state) {
    const auto announced = store.find(texts[i]);
    tpn::nav::Facts f;
    f.url = texts[i];
    f.announcement = announced ? &*announced : nullptr;
    f.now = now;
    const auto a = tpn::nav::attribute(f);
    auto d = tpn::nav::decide_attributed(urls[i], a, tpn::nav::Stage::kAction, ++counter);
    benchmark::DoNotOptimize(d);
    if (++i == urls.size()) i = 0;
  }
}

void BM_NavigationDecisionBlob(benchmark::State& state) {
  const auto urls = parse_all(kBlobs);
  std::size_t i = 0;
  for (auto _ : state) {
    auto d = tpn::nav::decide_navigation(urls[i], 1);
    benchmark::DoNotOptimize(d);
    if (++i == urls.size()) i = 0;
  }
}

constexpr int kRepetitions = 15;
BENCHMARK(BM_NavigationDecision)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_NewWindowDecision)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_ParseThenNavigationDecision)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_AttributedNavigationDecision)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_NavigationDecisionBlob)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();

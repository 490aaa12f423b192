// ns per call of the script builders, best of several rounds of at least kMinMs each:
//   mark_script(n), guarded_overlay_script(n)   built on every finished load / allowed navigation
//   js_string on a short notice text and on a 4 KiB release-notes text with markup and
//   line separators (the later banner, toast and what's-new scripts)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "webui/scripts.h"

namespace {

constexpr int kRounds = 7;
constexpr int kMinMs = 200;

volatile std::size_t g_sink = 0;

double best_ns_per_call(const std::function<std::size_t(std::uint64_t)>& fn) {
  using clock = std::chrono::steady_clock;
  double best = 1e300;
  std::uint64_t n = 1;
  for (int r = 0; r < kRounds; ++r) {
    std::uint64_t calls = 0;
    const auto start = clock::now();
    auto now = start;
    do {
      for (int i = 0; i < 256; ++i) g_sink = g_sink + fn(n++);
      calls += 256;
      now = clock::now();
    } while (now - start < std::chrono::milliseconds(kMinMs));
    const double ns = std::chrono::duration<double, std::nano>(now - start).count() / calls;
    if (ns < best) best = ns;
  }
  return best;
}

}  // namespace

int main() {
  const std::string short_text = "Update tersedia: versi 1.4.0";
  std::string notes;
  while (notes.size() < 4096) {
    notes += "- Perbaikan tampilan grafik <b>saham</b> & \"watchlist\"\u2028</li>\n\t加载中 ";
  }
  struct Row {
    const char* name;
    std::function<std::size_t(std::uint64_t)> fn;
  } rows[] = {
      {"mark_script", [](std::uint64_t n) { return tpn::webui::mark_script(n).size(); }},
      {"guarded_overlay_script",
       [](std::uint64_t n) { return tpn::webui::guarded_overlay_script(n).size(); }},
      {"js_string(short)", [&](std::uint64_t) { return tpn::webui::js_string(short_text).size(); }},
      {"js_string(4 KiB)", [&](std::uint64_t) { return tpn::webui::js_string(notes).size(); }},
  };
  std::printf("%-24s %12s\n", "builder", "ns/call");
  for (const Row& row : rows) std::printf("%-24s %12.1f\n", row.name, best_ns_per_call(row.fn));
  return 0;
}

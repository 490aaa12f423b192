// Parse throughput of the URL library against Node.js's built-in `new URL`, on the same inputs:
// the realistic corpus (corpus.txt, made by gen_corpus.py) and every input of the shared
// conformance table (with its base, failures included). Each figure is the best of several
// rounds of at least `kMinMs` each; Node's side runs node_bench.mjs after a JIT warm-up.
// Prints ns per URL for both and the ratio Node/ours (>= 1.0: ours is at least as fast).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

using nlohmann::json;

// Compares the cost of parsing the same URL sets in this process and in Node. main loads both
// input sets, adds a combined one, refuses to go on if one is empty, and measures its own side
// before starting Node. Node receives the sets through a temporary JSON file and answers on its
// standard output with one number per set name. When that answer is not available, the table still
// prints with "n/a".
constexpr int kRounds = 7;
constexpr int kMinMs = 300;

struct Item {
  std::string input;
  std::string base;
  // Tells a missing base from an empty one, which would be parsed against.
  bool has_base = false;
};

struct Set {
  std::string name;
  std::vector<Item> items;
};

std::vector<Item> load_corpus() {
  std::ifstream in(std::string(TPN_URL_BENCH_DIR) + "/corpus.txt");
  std::vector<Item> items;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) items.push_back({line, "", false});
  }
  return items;
}

std::vector<Item> load_wpt() {
  std::ifstream in(std::string(TPN_WPT_URL_DIR) + "/urltestdata.json");
  const json cases = json::parse(in);
  std::vector<Item> items;
  for (const json& c : cases) {
    // The conformance table mixes plain strings, used as remarks, with its case objects.
    if (!c.is_object()) continue;
    Item item{c["input"].get<std::string>(), "", !c["base"].is_null()};
    if (item.has_base) item.base = c["base"].get<std::string>();
    items.push_back(std::move(item));
  }
  return items;
}

// Collects a value from each parse and is read by main's exit status, so the parsing can't be
// optimised away as unused.
size_t sink = 0;

void pass(const std::vector<Item>& items) {
  for (const Item& item : items) {
    const auto u = item.has_base ? tpn::url::parse(item.input, std::string_view(item.base))
                                 : tpn::url::parse(item.input);
    // A failed parse adds 1, so failures count as work as well.
    sink += u ? u->href().size() : 1;
  }
}

// Returns the lowest ns per URL over kRounds rounds. With 1000 items and 200,000 ns a pass, a
// round needs 1500 passes to reach 300 ms (3e8 ns), so count is 1,500,000 and the result 200. The
// items must not be empty, or count stays 0 and the division has no meaning.
double measure(const std::vector<Item>& items) {
  // Untimed passes, so that the first round doesn't pay for cold caches.
  for (int i = 0; i < 5; ++i) pass(items);
  double best = 1e300;
  for (int r = 0; r < kRounds; ++r) {
    size_t count = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    do {
      pass(items);
      count += items.size();
      elapsed = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                    .count();
    } while (elapsed < kMinMs * 1e6);
    best = std::min(best, elapsed / static_cast<double>(count));
  }
  return best;
}

std::optional<json> run_node(const std::vector<Set>& sets) {
  json payload = {{"rounds", kRounds}, {"minMs", kMinMs}, {"sets", json::object()}};
  for (const Set& set : sets) {
    json items = json::array();
    for (const Item& item : set.items) {
      // The array's length carries has_base: two elements with a base, one without.
      items.push_back(item.has_base ? json::array({item.input, item.base})
                                    : json::array({item.input}));
    }
    payload["sets"][set.name] = std::move(items);
  }
  const auto path = std::filesystem::temp_directory_path() / "tpn-url-bench-inputs.json";
  {
    // The inner scope closes the stream, so the file is complete on disk before Node opens it.
    std::ofstream out(path);
    // Lone bytes cannot occur here (all inputs come from UTF-8 files), but never throw.
    out << payload.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  const std::string command =
      "node " + std::string(TPN_URL_BENCH_DIR) + "/node_bench.mjs " + path.string();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  // pclose waits for Node to exit, so the input file is removed only after its reader is gone.
  const int status = pclose(pipe);
  std::filesystem::remove(path);
  if (status != 0) return std::nullopt;
  // With exceptions turned off, malformed output gives a discarded value, which becomes nullopt
  // below.
  const json result = json::parse(output, nullptr, false);
  if (result.is_discarded()) return std::nullopt;
  return result;
}

}  // namespace

int main() {
  std::vector<Set> sets = {{"corpus", load_corpus()}, {"wpt", load_wpt()}};
  // Pools the items rather than averaging the two figures, so the larger set weighs more: 100 URLs
  // at 200 ns and 300 at 400 ns come to about 350, not 300.
  Set all{"all", {}};
  for (const Set& s : sets) all.items.insert(all.items.end(), s.items.begin(), s.items.end());
  sets.push_back(std::move(all));
  for (const Set& s : sets) {
    if (s.items.empty()) {
      std::cerr << "no inputs for " << s.name << "\n";
      return 1;
    }
  }

  std::vector<double> ours;
  for (const Set& s : sets) ours.push_back(measure(s.items));
  const std::optional<json> node = run_node(sets);

  std::printf("%-8s %8s %12s %12s %8s\n", "set", "urls", "ours ns/url", "node ns/url", "ratio");
  for (size_t i = 0; i < sets.size(); ++i) {
    // Looked up by set name, so a set that Node left out gets "n/a" while the others keep their
    // figures.
    if (node && node->contains(sets[i].name)) {
      const double theirs = (*node)[sets[i].name].get<double>();
      std::printf("%-8s %8zu %12.1f %12.1f %8.2f\n", sets[i].name.c_str(), sets[i].items.size(),
                  ours[i], theirs, theirs / ours[i]);
    } else {
      std::printf("%-8s %8zu %12.1f %12s %8s\n", sets[i].name.c_str(), sets[i].items.size(),
                  ours[i], "n/a", "n/a");
    }
  }
  std::printf("ratio = node ns/url / ours ns/url (>= 1.0: ours at least as fast)\n");
  if (!node) std::fprintf(stderr, "node did not run (is `node` on PATH?)\n");
  return sink == 0 ? 1 : 0;
}

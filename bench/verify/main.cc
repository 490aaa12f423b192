// Verification speed of the client's verifier against minisign's own, on one large file with
// the same key and the same hashed ("ED") signature. Both run as programs (tpn-release-verify
// and minisign -V), alternately, so that both pay for starting and for reading the file.
//
//   tpn-bench-verify [--runs N] [--mb M] [--legacy]
//
// Defaults: 15 runs of each, a 100 MB file, a hashed signature; --legacy signs the file itself
// ("Ed"). Prints the median time of each and the median of the per-run ratios ours/minisign,
// then, for where the time goes, the medians of the verifier's two paths inside this process:
// from the file read piece by piece, and from the file already whole in memory.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "selfupdate/signature.h"

extern char** environ;

namespace {

double run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::perror(args[0]);
    std::exit(2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s did not verify the file\n", args[0]);
    std::exit(1);
  }
  return seconds;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void shell(const std::string& cmd) {
  if (std::system((cmd + " >/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(2);
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

template <typename F>
double timed(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void must_verify(const tpn::Status& st) {
  if (!st) {
    std::fprintf(stderr, "in-process verification failed: %s\n", st.error().description.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  std::size_t megabytes = 100;  // 100 MB = 100 * 10^6 bytes
  bool legacy = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--legacy")) legacy = true;
    if (i + 1 < argc && !std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[++i]);
    if (i + 1 < argc && !std::strcmp(argv[i], "--mb"))
      megabytes = std::strtoul(argv[++i], nullptr, 10);
  }
  if (runs < 1) runs = 1;
  std::string tmpl = (std::filesystem::temp_directory_path() / "tpn-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 2;
  std::filesystem::path dir = tmpl;
  auto file = dir / "release.bin", pub = dir / "key.pub", sec = dir / "key.sec",
       sig = dir / "release.bin.minisig";
  {
    std::mt19937_64 rng(42);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(file, std::ios::binary);
    std::size_t left = megabytes * 1000 * 1000;
    while (left) {
      for (auto& w : block) w = rng();
      std::size_t n = std::min(left, block.size() * sizeof(std::uint64_t));
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
      left -= n;
    }
  }
  shell("minisign -G -W -p " + pub.string() + " -s " + sec.string());
  shell(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + sec.string() + " -m " +
        file.string() + " -x " + sig.string() + " -t 'version:1.0.0'");

  const std::vector<std::string> ours = {TPN_RELEASE_VERIFY, file, sig, pub};
  const std::vector<std::string> reference = {"minisign", "-V", "-q", "-m", file,
                                              "-x",       sig,  "-p", pub};
  run(ours);  // warm the page cache for both
  run(reference);
  std::vector<double> t_ours, t_ref, ratios;
  for (int i = 0; i < runs; ++i) {
    double a, b;
    if (i % 2 == 0) {
      a = run(ours);
      b = run(reference);
    } else {
      b = run(reference);
      a = run(ours);
    }
    t_ours.push_back(a);
    t_ref.push_back(b);
    ratios.push_back(a / b);
  }

  // The same verifier inside this process, without starting a program.
  namespace su = tpn::selfupdate;
  auto key = su::parse_public_key_file(read_text(pub));
  auto signature = su::parse_signature_file(read_text(sig));
  if (!key || !signature) {
    std::fprintf(stderr, "minisign's key or signature does not parse\n");
    return 1;
  }
  std::vector<std::uint8_t> whole(std::filesystem::file_size(file));
  {
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(whole.data()), static_cast<std::streamsize>(whole.size()));
  }
  std::vector<double> t_file, t_memory;
  for (int i = 0; i < runs; ++i) {
    t_file.push_back(timed([&] { must_verify(su::verify_file(*key, *signature, file, "")); }));
    t_memory.push_back(timed([&] { must_verify(su::verify(*key, *signature, whole, "")); }));
  }
  std::filesystem::remove_all(dir);

  std::printf("file: %zu MB, %s signature, %d alternating runs of each\n", megabytes,
              legacy ? "legacy (\"Ed\")" : "hashed (\"ED\")", runs);
  std::printf("tpn-release-verify median: %.1f ms\n", median(t_ours) * 1e3);
  std::printf("minisign -V median:        %.1f ms\n", median(t_ref) * 1e3);
  std::printf("median ratio ours/minisign: %.3f\n", median(ratios));
  std::printf("in process, from the file:   %.1f ms\n", median(t_file) * 1e3);
  std::printf("in process, from memory:     %.1f ms\n", median(t_memory) * 1e3);
  return 0;
}

// What the Windows service tests share: the helper program, running processes, waiting.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tpn::testing {

// The helper program built beside the tests.
std::filesystem::path helper_path();

// Runs `program` with `args` (each quoted for the command line), waits for it, and returns its
// exit status and what it wrote to standard output. Nothing when it could not start.
struct Finished {
  DWORD status = 0;
  std::string output;
};
std::optional<Finished> run_process(const std::filesystem::path& program,
                                    const std::vector<std::string>& args,
                                    const std::filesystem::path& cwd = {});

// Starts `program` with `args` and does not wait: the process's handle, or nullptr.
HANDLE start_in_background(const std::filesystem::path& program,
                           const std::vector<std::string>& args);

// Polls `done` until it holds or `limit` has passed. The default is long: what the tests wait
// for is mostly a process that wine starts, which takes many seconds on a busy machine.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(90));

// The JSON array the helper wrote to `file`, once it is there.
std::optional<std::vector<std::string>> helper_args(const std::filesystem::path& file);

}  // namespace tpn::testing

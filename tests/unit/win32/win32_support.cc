/*
 * Launches child processes for the Windows tests and observes them from outside: by exit status
 * and captured output, by a bare process handle, or by polling for a file they leave behind. Both
 * launchers put the quoted program path first in the command line and pass no application name, so
 * Windows finds the program in that first token. The file reader runs on the poller and its
 * default limit.
 */
#include "tests/unit/win32/win32_support.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/command_line.h"
#include "shell/win32/text.h"

namespace tpn::testing {

// Resolved from the running test executable, so the working directory does not matter.
std::filesystem::path helper_path() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / L"win32_test_helper.exe";
}

std::optional<Finished> run_process(const std::filesystem::path& program,
                                    const std::vector<std::string>& args,
                                    const std::filesystem::path& cwd) {
  std::wstring command = L"\"" + program.wstring() + L"\"";
  for (const auto& a : args) command += L" " + shell::win32::widen(quote_windows_argument(a));

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return std::nullopt;
  // The child inherits every inheritable handle, so the end kept here for reading is taken out of
  // that set.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write_end;
  // Errors share the pipe, so `output` holds both streams in the order they were written.
  si.hStdError = write_end;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
  // While this process holds a write end, the pipe never reports its end and the read loop below
  // would hang.
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    return std::nullopt;
  }
  Finished out;
  char buffer[4096];
  DWORD got = 0;
  // Drained before the wait: a child blocked on a full pipe would never exit.
  while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
    out.output.append(buffer, got);
  CloseHandle(read_end);
  WaitForSingleObject(pi.hProcess, INFINITE);
  GetExitCodeProcess(pi.hProcess, &out.status);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return out;
}

HANDLE start_in_background(const std::filesystem::path& program,
                           const std::vector<std::string>& args) {
  std::wstring command = L"\"" + program.wstring() + L"\"";
  for (const auto& a : args) command += L" " + shell::win32::widen(quote_windows_argument(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi))
    return nullptr;
  // The process handle stays open and is the caller's to close.
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // Checked after `done`, so even a zero limit tries once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::optional<std::vector<std::string>> helper_args(const std::filesystem::path& file) {
  // The helper renames its finished file into place; right after the rename wine may still
  // refuse to open it for a moment, so the file is read again until it opens and parses.
  std::optional<std::vector<std::string>> args;
  wait_until([&] {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, half-written text is discarded and retried.
    const auto j = nlohmann::json::parse(text.str(), nullptr, false);
    if (j.is_discarded() || !j.is_array()) return false;
    args = j.get<std::vector<std::string>>();
    return true;
  });
  // Still empty if the wait ran out.
  return args;
}

}  // namespace tpn::testing

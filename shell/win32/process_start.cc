#include "shell/win32/process_start.h"

#include <windows.h>

#include "app/command_line.h"
#include "shell/win32/text.h"

namespace tpn::shell::win32 {

std::wstring command_line(const std::string& program, const std::vector<std::string>& args) {
  std::string line = quote_windows_argument(program);
  for (const auto& a : args) line += " " + quote_windows_argument(a);
  return widen(line);
}

std::optional<std::string> start_process(const std::string& program,
                                         const std::vector<std::string>& args) {
  const std::wstring exe = widen(program);
  std::wstring line = command_line(program, args);  // CreateProcessW may write into it
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info))
    return "cannot start " + program + ": " + error_text(GetLastError());
  // Closing both handles drops this process's references and leaves the child running; kept open,
  // they would leak on each start.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return std::nullopt;
}

}  // namespace tpn::shell::win32

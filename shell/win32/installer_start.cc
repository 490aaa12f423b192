#include "shell/win32/installer_start.h"

#include <windows.h>
// windows.h first: the shell headers rely on its types.
#include <objbase.h>
#include <shellapi.h>

#include <cstdint>

#include "shell/shell.h"
#include "shell/win32/opener.h"
#include "shell/win32/text.h"

namespace tpn::shell::win32 {

namespace {

// The process's visible top-level window, if any: the elevation prompt belongs to it instead
// of opening behind everything.
HWND own_window() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid != GetCurrentProcessId() || !IsWindowVisible(hwnd) ||
            GetWindow(hwnd, GW_OWNER) != nullptr)
          return TRUE;
        *reinterpret_cast<HWND*>(data) = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace

std::optional<std::string> installer_start_failure(std::intptr_t code) {
  switch (code) {
    case 2:  // SE_ERR_FNF
      return "the installer file was not found";
    case 3:  // SE_ERR_PNF
      return "the installer's folder was not found";
    case 5:  // SE_ERR_ACCESSDENIED: the elevation prompt was answered with no
      return "the user refused elevation";
    case 11:  // ERROR_BAD_FORMAT
      return "the installer is not a valid program";
    default:
      return shell_execute_failure(code);
  }
}

}  // namespace tpn::shell::win32

namespace tpn::shell {

std::optional<std::string> start_installer(std::string program, std::string parameters) {
  // The shell's start may go through COM (an elevation prompt, a handler of the file type):
  // this thread gets an apartment for the call, or keeps the one it has.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring file = win32::widen(program);
  const std::wstring params = win32::widen(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC: the start is complete when the call returns, since the process ends right after.
  // NO_UI: a failure is reported to the caller, never in a message box of the shell's own.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
  info.hwnd = win32::own_window();
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = params.empty() ? nullptr : params.c_str();
  info.nShow = SW_SHOWNORMAL;
  const BOOL started = ShellExecuteExW(&info);
  const DWORD err = GetLastError();
  if (SUCCEEDED(init)) CoUninitialize();
  if (started) return std::nullopt;
  auto code = reinterpret_cast<std::intptr_t>(info.hInstApp);
  // A refused elevation reports ERROR_CANCELLED with no shell code of its own.
  if (code > 32 || code == 0) code = err == ERROR_CANCELLED ? 5 : static_cast<std::intptr_t>(err);
  return win32::installer_start_failure(code);
}

}  // namespace tpn::shell

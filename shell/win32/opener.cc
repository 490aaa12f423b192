#include "shell/win32/opener.h"

#include <windows.h>
// windows.h first: the shell headers rely on its types.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdint>

#include "shell/win32/text.h"

namespace tpn::shell::win32 {

std::optional<std::string> shell_open(std::string_view target, std::string_view parameters) {
  const std::wstring file = widen(target);
  const std::wstring params = widen(parameters);
  const auto code = reinterpret_cast<std::intptr_t>(
      ShellExecuteW(nullptr, L"open", file.c_str(), params.empty() ? nullptr : params.c_str(),
                    nullptr, SW_SHOWNORMAL));
  return shell_execute_failure(code);
}

std::optional<std::string> shell_execute_failure(std::intptr_t code) {
  if (code > 32) return std::nullopt;
  switch (code) {
    case 0:  // the system is out of memory or resources
    case 8:  // SE_ERR_OOM
      return "the system is out of memory or resources";
    case 26:  // SE_ERR_SHARE
      return "a sharing violation occurred";
    case 31:  // SE_ERR_NOASSOC
      return "no application is associated with the installer";
    case 28:  // SE_ERR_DDETIMEOUT
    case 29:  // SE_ERR_DDEFAIL
    case 30:  // SE_ERR_DDEBUSY
      return "the DDE transaction failed";
    case 32:  // SE_ERR_DLLNOTFOUND
      return "the specified DLL was not found";
    default:
      return "ShellExecuteW failed with code " + std::to_string(code);
  }
}

std::optional<std::string> show_selected_in_folder(std::string_view path) {
  const std::wstring wide = widen(path);
  if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES)
    return "cannot show " + std::string(path) + ": " + error_text(GetLastError());
  // The shell's item calls need COM on this thread; an apartment that is already there is fine.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  PIDLIST_ABSOLUTE item = nullptr;
  HRESULT hr = SHParseDisplayName(wide.c_str(), nullptr, &item, 0, nullptr);
  if (SUCCEEDED(hr)) {
    // With no child items listed, the shell opens the parent folder and selects the item itself.
    hr = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    CoTaskMemFree(item);
  }
  // S_FALSE, for COM already initialised here, also needs its matching CoUninitialize; a failed
  // call such as RPC_E_CHANGED_MODE must not be balanced.
  if (SUCCEEDED(init)) CoUninitialize();
  if (SUCCEEDED(hr)) return std::nullopt;
  return "cannot show " + std::string(path) +
         " in its folder: " + error_text(static_cast<DWORD>(hr));
}

}  // namespace tpn::shell::win32

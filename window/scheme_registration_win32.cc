// The URL-scheme registration for the current user on Windows: the rows of
// windows_registry_rows written below HKEY_CURRENT_USER, in order, stopping at the first
// failure. Every call is the wide-character one, so the executable's path keeps every character.
#include <windows.h>

#include "app/text_win32.h"
#include "window/scheme_registration.h"

namespace tpn::scheme {

std::optional<std::string> write_registry_rows(const std::vector<RegistryRow>& rows) {
  for (const RegistryRow& row : rows) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, widen(row.key).c_str(), 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
      return "cannot create HKCU\\" + row.key + " (error " + std::to_string(status) + ")";
    const std::wstring name = widen(row.value_name);
    const std::wstring value = widen(row.value);
    status = RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
      return "cannot write HKCU\\" + row.key + " (error " + std::to_string(status) + ")";
  }
  return std::nullopt;
}

std::optional<std::string> register_scheme_for_user(const std::filesystem::path& exe_path,
                                                    std::string_view app_id) {
  if (!exe_path.is_absolute()) return "executable path is not absolute: " + path_to_utf8(exe_path);
  return write_registry_rows(windows_registry_rows(path_to_utf8(exe_path), app_id));
}

// Every Windows kind registers the scheme for its user.
std::optional<std::string> settle_scheme_for_user(const std::filesystem::path& exe_path,
                                                  std::string_view app_id,
                                                  std::string_view installer_kind) {
  (void)installer_kind;
  return register_scheme_for_user(exe_path, app_id);
}

}  // namespace tpn::scheme

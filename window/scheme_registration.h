// Registers the client as the current user's handler of its URL scheme, at every start, so
// that the registration always names the executable that ran last.
//
// Linux follows the XDG conventions: a desktop entry named after the application identifier
// in $XDG_DATA_HOME/applications, and the x-scheme-handler association in
// $XDG_CONFIG_HOME/mimeapps.list. The entry is the application's whole launcher entry, the one
// an installed package puts in the system's applications folder (the build generates that one
// with desktop_entry_text() too): the user's copy overrides the system's by its name, so the two
// must differ at most in the executable's path, never in what the launcher shows. The texts
// are built by pure functions and written with a small atomic writer. Desktop-entry quoting and the
// keep-every-other-line update of mimeapps.list are written by hand: the Debian libraries that do
// key files (GLib) are not allowed in portable code, and no other packaged library writes these
// formats.
//
// Windows gets the per-user registry rows as data, written below HKEY_CURRENT_USER by
// scheme_registration_win32.cc; scheme_registration_xdg.cc is the Linux writer.
//
// Usage from the setup step (failures are reported to the caller, which ignores them):
//   (void)tpn::scheme::register_scheme_for_user(exe_path, config.app_id);
#pragma once

#include "app/files.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"

namespace tpn::scheme {

// "x-scheme-handler/" followed by the scheme.
std::string handler_mime_type(std::string_view scheme = kDeepLinkScheme);

// The desktop entry's file name: the application identifier plus ".desktop".
std::string desktop_entry_name(std::string_view app_id);

// One argument of an Exec line, quoted as the Desktop Entry Specification asks: enclosed in
// double quotes with '"', '`', '$' and '\' escaped, '%' doubled, then escaped as a string value
// ("\\", "\n", "\t", "\r"). Nothing when the text cannot stand in a desktop entry (not UTF-8,
// or a control character other than newline, tab and carriage return).
std::optional<std::string> quote_exec_argument(std::string_view arg);

// The whole launcher entry for the executable `exe` (an absolute path): name, icon, categories,
// keywords, the window class docks group by, and the scheme handler. Nothing when the path
// cannot be quoted.
std::optional<std::string> desktop_entry_text(const std::filesystem::path& exe,
                                              std::string_view scheme = kDeepLinkScheme);

// `mimeapps` (the current text of mimeapps.list, possibly empty) with
// "x-scheme-handler/<scheme>=<entry_name>" set under [Default Applications]. Every other line
// is kept byte for byte; a missing section is added at the end; an existing key is replaced.
std::string update_mimeapps(std::string_view mimeapps, std::string_view entry_name,
                            std::string_view scheme = kDeepLinkScheme);

// Writes the desktop entry to <data_home>/applications/<app_id>.desktop, then sets the
// association in <config_home>/mimeapps.list, creating the folders as needed. Stops at the
// first failure and returns its description; nothing on success.
std::optional<std::string> register_scheme(const std::filesystem::path& exe_path,
                                           std::string_view app_id,
                                           const std::filesystem::path& data_home,
                                           const std::filesystem::path& config_home);
// register_scheme() with the folders of xdg_dirs_from_environment().
std::optional<std::string> register_scheme_for_user(const std::filesystem::path& exe_path,
                                                    std::string_view app_id);

// One string value for the Windows registry, below HKEY_CURRENT_USER.
struct RegistryRow {
  std::string key;         // e.g. "Software\\Classes\\tpn-app"
  std::string value_name;  // empty for the key's default value
  std::string value;
  bool operator==(const RegistryRow&) const = default;
};

// The four rows that make `exe_path` (the full path of the running executable) the handler of
// `scheme`, in the order they are written. The writer stops at the first failure.
std::vector<RegistryRow> windows_registry_rows(std::string_view exe_path, std::string_view app_id,
                                               std::string_view scheme = kDeepLinkScheme);

#ifdef _WIN32
// Writes the rows below HKEY_CURRENT_USER (Windows only). An error description on failure.
std::optional<std::string> write_registry_rows(const std::vector<RegistryRow>& rows);
#endif

}  // namespace tpn::scheme

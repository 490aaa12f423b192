// Registers the client as the current user's handler of its URL scheme, at every start, so
// that the registration always names the executable that ran last; or, for a client that a
// package installed, leaves that to the package.
//
// Who registers depends on how the client was installed. A client outside a package (the
// "portable" kind, and every Windows kind) writes the registration for its user at every start.
// A client of the "deb" kind writes nothing for its user: its package's launcher entry already
// declares the scheme. At start it removes what a copy outside the package wrote for this user
// (so the package takes over, and nothing stays behind to start a copy that is gone), and only
// that: what the client writes is marked (a key in the entry, a comment line above the
// association), and unmarked files and lines are never touched.
//
// The user's entry has the package entry's name, so it hides the package's: once a portable copy
// has registered itself, the launcher and the links start that copy, never the package's client.
// So a portable client that finds an installed entry of its name in the system's data folders
// (one it did not write, whose program exists, that takes the scheme) does what a packaged
// client does: it removes its own marked entry and association and registers nothing. The next
// start from the launcher or a link is the package's. (A link opened while the portable copy
// still runs reaches it all the same: both have the one application identifier, so the second
// start hands the link to the running instance.)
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
//   (void)tpn::scheme::settle_scheme_for_user(exe_path, config.app_id, installer_kind);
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

// The key and value that mark the launcher entry a client writes for its user. The package's
// entry does not carry them.
inline constexpr std::string_view kWrittenByKey = "X-TPN-Written-By";
inline constexpr std::string_view kWrittenByValue = kPackageName;

// The entry a client writes for its user: desktop_entry_text() with the mark added.
std::optional<std::string> user_entry_text(const std::filesystem::path& exe,
                                           std::string_view scheme = kDeepLinkScheme);

// Whether a desktop entry's text carries the mark in its [Desktop Entry] group.
bool written_by_client(std::string_view entry);

// The program that a desktop entry's Exec key starts: its first argument with the string escapes,
// the quoting and "%%" undone; an "env" in front of it, with its NAME=VALUE arguments, is passed
// over (desktop_entry_text() starts a path holding "%" through env). Nothing when the
// [Desktop Entry] group has no Exec key or it cannot be read (an open quote, a field code).
std::optional<std::string> entry_program(std::string_view entry);

// The comment line a client writes right above the association it sets in mimeapps.list:
// "# x-scheme-handler/<scheme>: written by tpn-desktop".
std::string mimeapps_mark(std::string_view scheme = kDeepLinkScheme);

// `mimeapps` (the current text of mimeapps.list, possibly empty) with
// "x-scheme-handler/<scheme>=<entry_name>" set under [Default Applications], the mark line
// right above it. Every other line is kept byte for byte; a missing section is added at the end;
// an existing key is replaced.
std::string update_mimeapps(std::string_view mimeapps, std::string_view entry_name,
                            std::string_view scheme = kDeepLinkScheme);

// `mimeapps` without the association that update_mimeapps() wrote: a mark line followed by
// exactly "x-scheme-handler/<scheme>=<entry_name>" under [Default Applications]; both lines go,
// every other line is kept byte for byte. Nothing when there is no such pair (a value the user
// or another program set stays).
std::optional<std::string> remove_own_mimeapps_default(std::string_view mimeapps,
                                                       std::string_view entry_name,
                                                       std::string_view scheme = kDeepLinkScheme);

// Whether a client of this installer kind registers the scheme for its user itself ("deb":
// no, its package does).
bool registers_for_user(std::string_view installer_kind);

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

// Removes what register_scheme() wrote, and nothing else: the entry
// <data_home>/applications/<app_id>.desktop when it is a file carrying the mark, and the marked
// association in <config_home>/mimeapps.list (a link there stays a link). Each is looked at on
// its own. Returns the first failure's description; nothing on success.
std::optional<std::string> unregister_scheme(std::string_view app_id,
                                             const std::filesystem::path& data_home,
                                             const std::filesystem::path& config_home);

// Whether an installed package's launcher entry of `app_id` takes the scheme for the user: the
// first <dir>/applications/<app_id>.desktop found in `data_dirs` (the system's data folders,
// most important first) is a file without the client's mark, not Hidden, whose MimeType lists
// x-scheme-handler/<scheme>, and whose program (entry_program()) is an executable file (a bare
// program name is looked for in the folders of `search_path`, $PATH's form); and the
// mimeinfo.cache beside it lists it for that type, as the package manager's trigger writes it.
bool installed_entry_takes_scheme(std::string_view app_id,
                                  const std::vector<std::filesystem::path>& data_dirs,
                                  std::string_view search_path,
                                  std::string_view scheme = kDeepLinkScheme);

// The folders a start looks at for the scheme.
struct SchemeFolders {
  std::filesystem::path data_home;
  std::filesystem::path config_home;
  std::vector<std::filesystem::path> data_dirs;  // the system's data folders, in order
  std::string search_path;                       // where a bare program name is looked for
};

// What a start does for its user: register_scheme() for a client that registers for its user
// (registers_for_user()) while no installed entry takes the scheme
// (installed_entry_takes_scheme()); otherwise unregister_scheme(), leaving the scheme to the
// package.
std::optional<std::string> settle_scheme(const std::filesystem::path& exe_path,
                                         std::string_view app_id, std::string_view installer_kind,
                                         const SchemeFolders& folders);

// settle_scheme() with the folders of xdg_dirs_from_environment(), data_dirs_from_environment()
// and $PATH (on Windows: the registry rows, written by every kind).
std::optional<std::string> settle_scheme_for_user(const std::filesystem::path& exe_path,
                                                  std::string_view app_id,
                                                  std::string_view installer_kind);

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

// What happens to a verified release file before the Windows installer takes over: its kind
// from its first bytes, the folder and name it is saved under (a zip archive unpacked first),
// and the installer's command line for each installer mode. The start itself is the platform
// shell's (shell::start_installer).
//
// Zip archives (unpacked with libzip): the archive must hold exactly one file whose name ends
// in ".exe" or ".msi" (in any case; folders inside the archive are allowed, other files are
// ignored), and that file's own first bytes must be of the matching kind ("MZ" for ".exe", the
// Windows Installer signature for ".msi"). Only that file is unpacked, under the same name that
// a bare installer of its kind gets, so no name inside the archive ever becomes a path.
//
// Arguments are escaped by the rules with which Windows programs split their command line
// (app/command_line.h), since the setup program hands its "/ARGS" on to the restarted client.
// Inside LAUNCHAPPARGS="..." every quote of the escaped list is doubled, as Windows Installer
// property values want.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.h"
#include "app/update_record.h"

namespace tpn::selfupdate {

enum class ReleaseKind { kNsis, kMsi, kZip, kUnknown };

ReleaseKind detect_kind(std::span<const std::uint8_t> bytes);

// "<name>-<version>-installer.exe" / ".msi".
std::string installer_file_name(std::string_view app_name, std::string_view version,
                                ReleaseKind kind);

// "<name>-<version>-updater-": the start of the temporary folder's name.
std::string updater_folder_prefix(std::string_view app_name, std::string_view version);

struct SavedInstaller {
  ReleaseKind kind = ReleaseKind::kUnknown;  // kNsis or kMsi
  std::filesystem::path folder;              // the new temporary folder
  std::filesystem::path file;                // the installer inside it
};

// The installer held in a zip archive (see above); at most `max_bytes` are unpacked.
struct Unpacked {
  ReleaseKind kind = ReleaseKind::kUnknown;
  std::vector<std::uint8_t> bytes;
};
Result<Unpacked> unpack_installer(std::span<const std::uint8_t> zip, std::size_t max_bytes);

// Recognises the kind, refuses anything but a setup program, a Windows Installer package or a
// zip holding one, and saves the installer in a new folder below `temp_dir`.
Result<SavedInstaller> save_installer(std::span<const std::uint8_t> bytes,
                                      std::string_view app_name, std::string_view version,
                                      const std::filesystem::path& temp_dir,
                                      std::size_t max_unpacked_bytes);

struct InstallerCommand {
  std::string program;                 // what the shell is asked to open
  std::vector<std::string> arguments;  // already escaped, in order
  std::string parameters;              // the arguments joined with blanks
};

// `installer` is the saved file as a Windows path; `client_args` the client's own command-line
// arguments without the program path; `system_root` the value of SYSTEMROOT, if set.
InstallerCommand installer_command(ReleaseKind kind, InstallerMode mode, std::string_view installer,
                                   const std::vector<std::string>& client_args,
                                   const std::optional<std::string>& system_root);

}  // namespace tpn::selfupdate

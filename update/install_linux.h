// Installing a verified release on Linux, for the two installer kinds a Linux client is built
// as (-DTPN_INSTALLER_KIND):
//
//   "portable"  the client is one self-contained executable in a folder its user can write.
//               The release file is the new executable: it is written beside the running one,
//               flushed, given the running file's mode and renamed over it (a running
//               executable cannot be written in place), and the client starts it in its own
//               place with the same arguments.
//   "deb"       the client was installed from its Debian package. The release file is the new
//               package: it is saved in a new temporary folder and handed to the system's
//               package installer through the system opener, and the client ends.
//
// Each kind checks the release file's first bytes before anything is written. The portable kind
// relaunches the client from `exe`, the package kind opens the package and ends the client
// (download_and_install, install.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app/result.h"
#include "selfupdate/updater.h"
#include "update/install.h"

namespace tpn::update {

inline constexpr std::string_view kPortableKind = "portable";
inline constexpr std::string_view kDebKind = "deb";

// Puts `bytes` in place of the executable at `exe`: a new file in the same folder, written
// and flushed, with `exe`'s permission bits, renamed over `exe`, the folder flushed. On failure
// nothing is left behind and `exe` is unchanged.
Status replace_executable(const std::filesystem::path& exe, std::span<const std::uint8_t> bytes);

// Puts `bytes` in place of `exe` as replace_executable() does, keeping the file that was there
// under a hidden name beside it (".<name>.update-XXXXXX"); returns that name.
Result<std::filesystem::path> swap_executable(const std::filesystem::path& exe,
                                              std::span<const std::uint8_t> bytes);
// Renames the kept file back to `exe`.
Status put_back_executable(const std::filesystem::path& exe, const std::filesystem::path& kept);

// Saves a Debian package as "<name>-<version>.deb" in a new folder below `temp_dir`.
Result<std::filesystem::path> save_package(std::span<const std::uint8_t> bytes,
                                           std::string_view app_name, std::string_view version,
                                           const std::filesystem::path& temp_dir);

// Whether `bytes` start as a release of `kind` ("portable": an ELF executable; "deb": a
// Debian package archive); an error names what was found.
Status check_release_kind(std::string_view kind, std::span<const std::uint8_t> bytes);

}  // namespace tpn::update

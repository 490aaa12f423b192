// Installing a verified release on Windows. The release file (a setup program, a Windows
// Installer package, or a zip archive holding one) is saved in a new folder of its own below
// the user's temporary folder, the installer's command line is built for the configured
// installer mode, the installer is started through the shell's "open" with a normal window,
// and the client ends with exit status 0 as closing its last window does (the window geometry
// is saved). The installer starts the new version when it is done.
//
// Paths stay wide from the system's temporary folder to the saved file, and reach the command
// line as UTF-8 only through path_to_utf8, so a user folder such as "C:\Users\Jörg" keeps
// every character.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "app/result.h"
#include "selfupdate/updater.h"
#include "update/install.h"

namespace tpn::update {

// Saves `verified` in a new folder below `temp_dir`, starts its installer and ends the client,
// both through the shell (shell::start_installer, shell::exit_app). Returns only on failure: a
// refused release file (nothing is written), a failed start (the saved folder is removed
// again), or a client that did not end.
Status hand_over_release(const selfupdate::Updater& updater, const Update& update,
                         std::span<const std::uint8_t> verified,
                         const std::filesystem::path& temp_dir,
                         const std::optional<std::string>& system_root);

// The value of the SYSTEMROOT environment variable (read as UTF-16), if it is set.
std::optional<std::string> system_root();

}  // namespace tpn::update

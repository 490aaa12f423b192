// The hand-over to the Windows installer: the saved installer is started through the shell
// with the verb "open" and a normal window; on success the process ends with status 0.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "selfupdate/installer.h"

namespace tpn::shell::win32 {

// Starts the installer; nothing on success, else the failure's description.
std::optional<std::string> start_installer(const selfupdate::InstallerCommand& command);

// Runs `clean_up`, starts the installer and, when it started, ends the process with status 0.
// Returns the failure's description otherwise (the client keeps running).
std::optional<std::string> hand_over_to_installer(const selfupdate::InstallerCommand& command,
                                                  const std::function<void()>& clean_up);

}  // namespace tpn::shell::win32

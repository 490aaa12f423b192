// The start of the Windows installer: the saved installer is started through the shell with the
// verb "open" and a normal window, with COM initialised on the calling thread and the client's
// window as the owner of an elevation prompt (update/install_win32 then ends the client).
#pragma once

#include <optional>
#include <string>

#include "selfupdate/installer.h"

namespace tpn::shell::win32 {

// Starts the installer; nothing on success, else the failure's description
// (selfupdate::installer_start_failure: "the user refused elevation" for a refused prompt).
std::optional<std::string> start_installer(const selfupdate::InstallerCommand& command);

}  // namespace tpn::shell::win32

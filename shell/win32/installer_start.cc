/*
 * Passes the installer's program and parameters to shell_open and returns its result unchanged.
 */
#include "shell/win32/installer_start.h"

#include "shell/win32/opener.h"

namespace tpn::shell::win32 {

std::optional<std::string> start_installer(const selfupdate::InstallerCommand& command) {
  return shell_open(command.program, command.parameters);
}

}  // namespace tpn::shell::win32

#include "shell/win32/installer_start.h"

#include <cstdio>
#include <cstdlib>

#include "shell/win32/opener.h"

namespace tpn::shell::win32 {

std::optional<std::string> start_installer(const selfupdate::InstallerCommand& command) {
  return shell_open(command.program, command.parameters);
}

std::optional<std::string> hand_over_to_installer(const selfupdate::InstallerCommand& command,
                                                  const std::function<void()>& clean_up) {
  if (clean_up) clean_up();
  if (auto error = start_installer(command)) return error;
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace tpn::shell::win32

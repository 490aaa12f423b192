// The start of the Windows installer (shell::start_installer): the saved installer is started
// through the shell with the verb "open" and a normal window, with COM initialised on the
// calling thread and the client's window as the owner of an elevation prompt
// (update/install_win32 then ends the client). Here: the descriptions of a failed start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tpn::shell::win32 {

// Nothing when the start's code means success (above 32); otherwise the failure's description,
// naming the failures a missing or broken installer and a refused elevation give (2, 3, 5, 11),
// else as shell_execute_failure does.
std::optional<std::string> installer_start_failure(std::intptr_t code);

}  // namespace tpn::shell::win32

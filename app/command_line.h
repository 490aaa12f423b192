// One argument written for a Windows command line, by the rules with which Windows programs
// split theirs (a blank, tab or quote asks for quotes; backslashes are doubled only before a
// quote), so that it arrives as it was. Portable: the updater writes the installer's command line
// with it, and the Windows shell the command line of a process it starts.
#pragma once

#include <string>
#include <string_view>

namespace tpn {

std::string quote_windows_argument(std::string_view arg);

}  // namespace tpn

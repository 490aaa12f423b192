// Text for the Win32 calls: UTF-8 <-> UTF-16 (app/text_win32.h), system error texts and the
// process's arguments.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/text_win32.h"

namespace tpn::shell::win32 {

using tpn::narrow;
using tpn::widen;

// The system's description of an error code, without the trailing line break.
std::string error_text(DWORD code);

// The process's command line as UTF-8 arguments, program first (argv arrives in the ANSI code
// page, so it is read again from the wide command line).
std::vector<std::string> command_line_arguments();

}  // namespace tpn::shell::win32

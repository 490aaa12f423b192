// UTF-8 <-> UTF-16 for the Win32 calls, and system error texts.
//
// The system's own code speaks UTF-8; every Win32 call here is the wide-character one, so no
// text ever passes through the ANSI code page.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace tpn::shell::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's description of an error code, without the trailing line break.
std::string error_text(DWORD code);

// The process's command line as UTF-8 arguments, program first (argv arrives in the ANSI code
// page, so it is read again from the wide command line).
std::vector<std::string> command_line_arguments();

}  // namespace tpn::shell::win32

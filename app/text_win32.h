// UTF-8 <-> UTF-16 for the Win32 calls (Windows builds only).
//
// The system's own code speaks UTF-8; every Win32 call it makes is the wide-character one, so
// no text ever passes through the ANSI code page. Malformed input becomes U+FFFD rather than
// failing: these texts go to the system, never back into a path.
#pragma once

#include <string>
#include <string_view>

namespace tpn {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace tpn

// Starting a program as a new process with a list of arguments, for the relaunch after an
// update: the command line is built by the rules Windows programs split it with, so every
// argument (blanks, quotes, trailing backslashes, any character) arrives as it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tpn::shell::win32 {

// The command line for `program` (first, as the program's own name) and `args`.
std::wstring command_line(const std::string& program, const std::vector<std::string>& args);

// Starts `program` (a UTF-8 path) with `args` in the current folder and environment and does
// not wait for it. Nothing on success, else the failure's description.
std::optional<std::string> start_process(const std::string& program,
                                         const std::vector<std::string>& args);

}  // namespace tpn::shell::win32

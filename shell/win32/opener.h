// The system opener on Windows: the shell's "open" for URLs and files, and the file manager's
// show-in-folder. Failures are described with the texts of the shell's failure codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tpn::shell::win32 {

// Opens `target` (a URL or a file path, UTF-8) with its default handler through
// ShellExecuteW with the verb "open". An error description on failure.
std::optional<std::string> shell_open(std::string_view target, std::string_view parameters = {});

// Nothing when a shell start's return value means success (above 32); otherwise the failure's
// description.
std::optional<std::string> shell_execute_failure(std::intptr_t code);

// Opens the folder holding `path` with the file selected. An error description on failure.
std::optional<std::string> show_selected_in_folder(std::string_view path);

}  // namespace tpn::shell::win32

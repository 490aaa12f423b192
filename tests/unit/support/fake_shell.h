// A recording stand-in for the platform shell: windows exist by label, every operation is
// logged as one line ("create main", "navigate main https://…", "eval main <script>",
// "show main", "cookies https://…", …),
// cookie queries are answered from a configurable answer, and posted work runs when a test
// calls run_posted().
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace tpn::shell::fake {

void reset();
void open_window(const std::string& label);
void close_window(const std::string& label);
void set_cookie_answer(CookieAnswer answer);
std::vector<std::string> calls();
// Runs what was posted and emitted so far (as the event loop would).
void run_posted();
std::vector<WindowSpec> created_windows();
// What configured_download_folder() and home_folder() answer.
void set_user_folders(std::optional<std::string> downloads, std::string home);
// What message_dialog() answers from now on (false at first).
void set_dialog_answer(bool confirm);
// What start_installer() answers from now on (a started installer at first).
void set_installer_start_failure(std::optional<std::string> failure);

}  // namespace tpn::shell::fake

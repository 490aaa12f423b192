// The native dialog on Windows: a modal task dialog with the caller's own button texts.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace tpn::shell::win32 {

struct DialogSpec {
  std::string title;
  std::string message;
  std::vector<std::string> buttons;  // left to right; the first is the default
};

// Shows the dialog over `owner` (may be null) and waits for the answer: the index of the
// button pressed, or nothing when the dialog was closed without one or could not be shown.
// The buttons carry the command ids 100, 101, ... (for TDM_CLICK_BUTTON).
std::optional<int> ask(HWND owner, const DialogSpec& spec);

inline constexpr int kFirstDialogButtonId = 100;

}  // namespace tpn::shell::win32

/*
 * Builds a task dialog from the caller's texts, blocks until it closes and maps the pressed
 * command id back to a button index. The configuration holds bare pointers, so the wide strings
 * and the button array must live until the call returns.
 */
#include "shell/win32/dialog.h"

#include <commctrl.h>

#include "shell/win32/text.h"

namespace tpn::shell::win32 {

std::optional<int> ask(HWND owner, const DialogSpec& spec) {
  const std::wstring title = widen(spec.title);
  const std::wstring message = widen(spec.message);
  std::vector<std::wstring> texts;
  for (const auto& b : spec.buttons) texts.push_back(widen(b));
  std::vector<TASKDIALOG_BUTTON> buttons;
  // Runs after texts is complete: a later push_back could reallocate and leave these c_str()
  // pointers dangling.
  for (size_t i = 0; i < texts.size(); ++i)
    buttons.push_back({kFirstDialogButtonId + static_cast<int>(i), texts[i].c_str()});

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = title.c_str();
  config.pszContent = message.c_str();
  config.cButtons = static_cast<UINT>(buttons.size());
  config.pButtons = buttons.empty() ? nullptr : buttons.data();
  config.nDefaultButton = buttons.empty() ? 0 : kFirstDialogButtonId;
  int pressed = 0;
  if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return std::nullopt;
  // With two buttons, id 101 gives index 1; Escape reports IDCANCEL (2), giving -98 and so no
  // answer.
  const int index = pressed - kFirstDialogButtonId;
  if (index < 0 || index >= static_cast<int>(buttons.size())) return std::nullopt;
  return index;
}

}  // namespace tpn::shell::win32

// A program on the stand-in shell for the tests of the shell's own operations. It opens a
// window "main" and, from a thread of its own as the client's tasks would, runs the scenario
// named by TPN_DRIVER_SCENARIO, with the application identifier TPN_DRIVER_APP_ID:
//   exit            exit_app(): the process ends with status 0 (with its geometry written)
//   dialog-confirm  message_dialog() answered with its confirm button: 10 for true, else 11
//   dialog-close    message_dialog() closed without a button: 11 for false, else 10
//   relaunch        relaunch(TPN_DRIVER_TARGET): the target starts with this process's
//                   arguments and this process ends with 0
//   relaunch-fails  relaunch() of a missing program: 12 when the failure came back and the
//                   process is still the running instance, else 13
#include <windows.h>
// windows.h first: the common controls header relies on its types.
#include <commctrl.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "app/files.h"
#include "shell/shell.h"
#include "shell/win32/dialog.h"
#include "shell/win32/single_instance.h"
#include "shell/win32/text.h"

namespace {

using namespace tpn::shell;

std::string env(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value == nullptr ? std::string() : win32::narrow(value);
}

constexpr wchar_t kDialogTitle[] = L"TPN driver dialog";

// Answers the dialog once it is up, with the confirm button or by closing it: once it is shown,
// which is after its buttons exist (it has its title before). Gives up when message_dialog has
// come back without one, or after two minutes on a machine that never shows it.
void answer_dialog(bool confirm, const std::atomic<bool>& returned) {
  for (int i = 0; i < 2400 && !returned; ++i) {
    HWND dialog = FindWindowW(nullptr, kDialogTitle);
    if (dialog != nullptr && IsWindowVisible(dialog)) {
      if (confirm) {
        SendMessageW(dialog, TDM_CLICK_BUTTON, win32::kFirstDialogButtonId, 0);
      } else {
        PostMessageW(dialog, WM_CLOSE, 0, 0);
      }
      return;
    }
    Sleep(50);
  }
}

void run_scenario(const std::string& scenario, const std::string& app_id) {
  if (scenario == "exit") {
    exit_app();
    std::_Exit(30);  // exit_app came back
  }
  if (scenario == "dialog-confirm" || scenario == "dialog-close") {
    std::atomic<bool> returned = false;
    std::thread answer(answer_dialog, scenario == "dialog-confirm", std::cref(returned));
    const bool confirmed = message_dialog(
        {"main", win32::narrow(kDialogTitle), "Versi baru tersedia.", "Update sekarang", "Nanti"});
    returned = true;
    answer.join();
    std::_Exit(confirmed ? 10 : 11);
  }
  if (scenario == "relaunch") {
    relaunch(env(L"TPN_DRIVER_TARGET"));
    std::_Exit(31);  // relaunch came back
  }
  if (scenario == "relaunch-fails") {
    const std::string error = relaunch(env(L"TPN_DRIVER_TARGET"));
    win32::InstanceGuard again;
    const bool still_first =
        !win32::claim_instance(app_id, again) && !again.first && window_exists("main");
    std::_Exit(!error.empty() && still_first ? 12 : 13);
  }
  std::_Exit(32);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = env(L"TPN_DRIVER_SCENARIO");
  const std::string app_id = env(L"TPN_DRIVER_APP_ID");
  RunOptions options;
  options.app_id = app_id;
  options.setup = [&]() -> std::optional<std::string> {
    WindowSpec spec;
    spec.label = "main";
    spec.url = "about:blank";
    spec.title = "driver";
    spec.visible = true;
    if (auto error = create_window(spec)) return error;
    std::thread(run_scenario, scenario, app_id).detach();
    return std::nullopt;
  };
  const RunResult result = run(argc, argv, std::move(options));
  return result.error ? 20 : result.status;
}

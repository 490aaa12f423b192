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
//   late-second-start  the window goes, and while the event loop is still in that step a
//                   second start is handed over from this process: 14 when it was refused and
//                   the second-start handler never ran, else 15
#include <windows.h>
// windows.h first: the common controls header relies on its types.
#include <commctrl.h>

#include <atomic>
#include <chrono>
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

std::atomic<bool> second_start_ran = false;
// The late second start: its hand-over came back; the status main() returns for it.
std::atomic<bool> handed_over = false;
std::atomic<int> late_status = -1;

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
  if (scenario == "late-second-start") {
    // The event loop destroys the last window and stays in that step until this thread's hand-over
    // has come back, or for a while when it does not (a refused start waits for its answer).
    HANDLE window_gone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    post([window_gone] {
      DestroyWindow(FindWindowW(L"TpnMainWindow", nullptr));
      SetEvent(window_gone);
      for (int i = 0; i < 60 && !handed_over; ++i) Sleep(50);
    });
    WaitForSingleObject(window_gone, INFINITE);
    const auto error = win32::hand_over(app_id, {{"driver", "tpn-app://auth?code=late"}, "C:\\"},
                                        std::chrono::milliseconds(1500));
    handed_over = true;
    late_status = error && !second_start_ran ? 14 : 15;
    return;
  }
  std::_Exit(32);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = env(L"TPN_DRIVER_SCENARIO");
  const std::string app_id = env(L"TPN_DRIVER_APP_ID");
  RunOptions options;
  options.app_id = app_id;
  options.second_start = [](std::vector<std::string>, std::string) { second_start_ran = true; };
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
  if (result.error) return 20;
  // A scenario still at work when the loop has ended ends the process itself.
  if (scenario == "late-second-start") {
    for (int i = 0; i < 1200 && late_status < 0; ++i) Sleep(50);
    return late_status;
  }
  return result.status;
}

// A small program the Windows tests start in other processes.
//   helper handover <app_id> [args...]   takes part in the single-instance guard: exits 0 after
//                                        handing its command line over, 3 when it was first
//                                        (or became it), 1 when the hand-over failed
//   helper squat <app_id>                puts up a pipe under the instance's first pipe name,
//                                        owned by the Administrators group as another user's
//                                        would be by that user, writes "[]" to %TPN_HELPER_OUT%,
//                                        then takes every client that comes, never answers, and
//                                        appends what they send to %TPN_HELPER_OUT%.received
//   helper window <width> <height>       finds the client's main window, sizes it to the outer
//                                        size given in physical pixels (0 0: as it is) and
//                                        writes ["<client width>","<client height>","<dpi>"]
//                                        (physical pixels) to %TPN_HELPER_OUT%
//   helper [args...]                     writes its arguments (UTF-16 command line, program
//                                        left out) as a JSON array to %TPN_HELPER_OUT%
#include <windows.h>
// windows.h first: the security descriptor header relies on its types.
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/files.h"
#include "shell/win32/single_instance.h"
#include "shell/win32/text.h"

int main() {
  using namespace tpn::shell::win32;
  const std::vector<std::string> args = command_line_arguments();
  if (args.size() >= 3 && args[1] == "handover") {
    InstanceGuard guard;
    std::error_code ec;
    const std::string cwd = tpn::path_to_utf8(std::filesystem::current_path(ec));
    if (claim_or_hand_over(args[2], {args, cwd}, guard)) return 1;
    return guard.first ? 3 : 0;
  }
  std::vector<std::string> report;
  if (args.size() == 4 && args[1] == "window") {
    HWND window = nullptr;
    for (int i = 0; i < 1200 && window == nullptr; ++i) {
      window = FindWindowW(L"TpnMainWindow", nullptr);
      if (window == nullptr) Sleep(100);
    }
    if (window == nullptr) return 5;
    const int width = std::stoi(args[2]), height = std::stoi(args[3]);
    if (width > 0 && height > 0)
      SetWindowPos(window, nullptr, 0, 0, width, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(window, &client);
    report = {std::to_string(client.right - client.left),
              std::to_string(client.bottom - client.top), std::to_string(GetDpiForWindow(window))};
  }
  const bool squat = args.size() == 3 && args[1] == "squat";
  PSECURITY_DESCRIPTOR squatter = nullptr;
  SECURITY_ATTRIBUTES squatting{sizeof squatting, nullptr, FALSE};
  HANDLE pipe = INVALID_HANDLE_VALUE;
  if (squat) {
    // Open to everyone, so that the owner is what tells it from the instance's pipe.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:(A;;GA;;;WD)",
                                                              SDDL_REVISION_1, &squatter, nullptr))
      return 4;
    squatting.lpSecurityDescriptor = squatter;
    pipe = CreateNamedPipeW(instance_pipe_names(args[2]).front().c_str(), PIPE_ACCESS_DUPLEX,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                            PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, &squatting);
    if (pipe == INVALID_HANDLE_VALUE) return 4;
  }
  wchar_t out[32768];
  const DWORD n = GetEnvironmentVariableW(L"TPN_HELPER_OUT", out, 32768);
  if (n == 0 || n >= 32768) return 2;
  nlohmann::json j =
      !report.empty() || squat
          ? report
          : std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end());
  const std::filesystem::path target(std::wstring(out, n));
  const std::filesystem::path temp = target.wstring() + L".part";
  {
    std::ofstream f(temp, std::ios::binary);
    f << j.dump();
  }
  std::filesystem::rename(temp, target);
  if (squat) {
    // One client at a time: everything it sends until it lets go is written down at once.
    const std::filesystem::path received = target.wstring() + L".received";
    for (;;) {
      if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) Sleep(100);
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) ||
             GetLastError() == ERROR_MORE_DATA) {
        std::ofstream(received, std::ios::binary | std::ios::app).write(buffer, got);
      }
      DisconnectNamedPipe(pipe);
    }
  }
  return 0;
}

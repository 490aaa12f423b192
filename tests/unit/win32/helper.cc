// A small program the Windows tests start in other processes.
//   helper handover <app_id> [args...]   takes part in the single-instance guard: exits 0 after
//                                        handing its command line over, 3 when it was first,
//                                        1 when the hand-over failed
//   helper [args...]                     writes its arguments (UTF-16 command line, program
//                                        left out) as a JSON array to %TPN_HELPER_OUT%
#include <windows.h>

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
    if (claim_instance(args[2], guard)) return 1;
    if (guard.first) return 3;
    std::error_code ec;
    const std::string cwd = tpn::path_to_utf8(std::filesystem::current_path(ec));
    return hand_over(args[2], {args, cwd}) ? 1 : 0;
  }
  wchar_t out[32768];
  const DWORD n = GetEnvironmentVariableW(L"TPN_HELPER_OUT", out, 32768);
  if (n == 0 || n >= 32768) return 2;
  nlohmann::json j = std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end());
  const std::filesystem::path target(std::wstring(out, n));
  const std::filesystem::path temp = target.wstring() + L".part";
  {
    std::ofstream f(temp, std::ios::binary);
    f << j.dump();
  }
  std::filesystem::rename(temp, target);
  return 0;
}

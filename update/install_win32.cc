#include "update/install_win32.h"

#include <windows.h>

#include <system_error>

#include "app/files.h"
#include "shell/shell.h"

namespace tpn::update {

Status hand_over_release(const selfupdate::Updater& updater, const Update& update,
                         std::span<const std::uint8_t> verified,
                         const std::filesystem::path& temp_dir,
                         const std::optional<std::string>& system_root) {
  auto handover = selfupdate::prepare_handover(updater, update, verified, temp_dir, system_root);
  if (!handover) return handover.error();
  if (auto failed =
          shell::start_installer(handover->command.program, handover->command.parameters)) {
    // Nothing runs from the folder: leave no installer behind.
    std::error_code ec;
    std::filesystem::remove_all(handover->saved.folder, ec);
    return Error{*failed};
  }
  shell::exit_app();
  return Error{"the client did not end after starting the installer"};
}

std::optional<std::string> system_root() {
  // With no buffer the call returns the size needed including the terminating null, or 0 when the
  // variable is not set. For "C:\Windows" n is 11, and the second call returns 10, the length
  // without the null.
  const DWORD n = GetEnvironmentVariableW(L"SYSTEMROOT", nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(L"SYSTEMROOT", value.data(), n);
  // A result of n or more means the value grew between the two calls and did not fit, so it is
  // treated as unset.
  if (got == 0 || got >= n) return std::nullopt;
  value.resize(got);
  return path_to_utf8(std::filesystem::path(value));
}

Status download_and_install(const selfupdate::Updater& updater, const Update& update,
                            const std::filesystem::path& exe) {
  (void)exe;  // the installer puts the new version in place of the running one
  auto bytes = selfupdate::download(updater, update, {}, {});
  if (!bytes) return bytes.error();
  std::error_code ec;
  const std::filesystem::path temp_dir = std::filesystem::temp_directory_path(ec);
  if (ec) return Error{"no temporary folder: " + ec.message()};
  return hand_over_release(updater, update, *bytes, temp_dir, system_root());
}

// The setup program replaces the files itself: nothing of ours is left beside the executable.
void remove_stale_install_files(const std::filesystem::path&) {}

}  // namespace tpn::update

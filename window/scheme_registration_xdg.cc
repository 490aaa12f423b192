// The URL-scheme registration for the current user on Linux: the XDG desktop entry and
// mimeapps.list association, written or (for a packaged client) cleared at start.
#include "window/scheme_registration.h"

#include <cstdlib>

#include "app/user_dirs.h"

namespace tpn::scheme {

std::optional<std::string> register_scheme_for_user(const std::filesystem::path& exe_path,
                                                    std::string_view app_id) {
  auto dirs = xdg_dirs_from_environment();
  if (!dirs) return "no home folder to register the URL scheme in";
  return register_scheme(exe_path, app_id, dirs->data_home, dirs->config_home);
}

std::optional<std::string> settle_scheme_for_user(const std::filesystem::path& exe_path,
                                                  std::string_view app_id,
                                                  std::string_view installer_kind) {
  auto dirs = xdg_dirs_from_environment();
  if (!dirs) return "no home folder to register the URL scheme in";
  const char* path = std::getenv("PATH");
  return settle_scheme(exe_path, app_id, installer_kind,
                       {dirs->data_home, dirs->config_home, data_dirs_from_environment(),
                        path != nullptr ? path : ""});
}

}  // namespace tpn::scheme

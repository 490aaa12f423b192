/*
 * Builds the shell's web context on per-application data and cache directories, makes cookies
 * persistent, then attaches the asset scheme and downloads; the options must already hold the
 * application id.
 */
#include "shell/gtk/web_context.h"

#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/downloads.h"

namespace tpn::shell {

namespace {

// Base /home/u/.cache with id a.b gives /home/u/.cache/a.b; an absolute id would replace the base.
std::string user_dir(const std::filesystem::path& base, const std::string& app_id) {
  return (base / app_id).string();
}

}  // namespace

void init_web_context(Shell& s) {
  const XdgDirs dirs = user_dirs();
  const std::string data = user_dir(dirs.data_home, s.options.app_id);
  const std::string cache = user_dir(dirs.cache_home, s.options.app_id);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  s.context = webkit_web_context_new_with_website_data_manager(manager);
  s.cookies = webkit_website_data_manager_get_cookie_manager(manager);
  // SQLite does not create missing directories; mode 0700 limits new ones to the user.
  g_mkdir_with_parents(data.c_str(), 0700);
  gchar* cookie_file = g_build_filename(data.c_str(), "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(s.cookies, cookie_file,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookie_file);
  // The context keeps its own reference, so the borrowed s.cookies stays valid as long as the
  // context lives.
  g_object_unref(manager);
  register_asset_scheme(s.context, s.options);
  connect_downloads(s.context);
}

}  // namespace tpn::shell

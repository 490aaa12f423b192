#include "shell/gtk/web_context.h"

#include <libsoup/soup.h>

#include <future>
#include <memory>

#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/glib_owned.h"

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
  // The cookie store is opened before the web context is made: opening it starts the network
  // process, which then starts while the context sets up the engine's graphics (about 60 ms
  // here, loading the GL driver), and answers the start page's cookie question sooner.
  s.cookies = webkit_website_data_manager_get_cookie_manager(manager);
  g_mkdir_with_parents(data.c_str(), 0700);
  gchar* cookie_file = g_build_filename(data.c_str(), "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(s.cookies, cookie_file,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookie_file);
  s.context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  register_asset_scheme(s.context, s.options);
  connect_downloads(s.context);
}

std::future<CookieAnswer> cookies_for_url(std::string url) {
  // Answered with an error if the question is dropped on the way (the loop ended with it still
  // queued).
  using Held = std::shared_ptr<Reply<CookieAnswer>>;
  auto reply =
      std::make_shared<Reply<CookieAnswer>>(CookieAnswer{{}, "the cookie query was dropped"});
  auto future = reply->get_future();
  auto ask = [reply, url = std::move(url)] {
    if (shell_state().cookies == nullptr) {
      reply->set_value(CookieAnswer{{}, "the shell's cookie store is not open"});
      return;
    }
    webkit_cookie_manager_get_cookies(
        shell_state().cookies, url.c_str(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          const auto r = glib_owned::take<Held>(data);
          GError* error = nullptr;
          GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                 result, &error);
          CookieAnswer answer;
          if (error != nullptr) {
            answer.error = error->message;
            g_error_free(error);
          }
          for (GList* l = list; l != nullptr; l = l->next) {
            auto* c = static_cast<SoupCookie*>(l->data);
            answer.cookies.push_back({soup_cookie_get_name(c), soup_cookie_get_value(c)});
          }
          g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
          (*r)->set_value(std::move(answer));
        },
        glib_owned::give<Held>(reply));
  };
  // On the loop (the setup step) the question goes out now, not after the step has made the
  // window: the network process starts on it while the web view and its web process start.
  if (on_loop_thread()) {
    ask();
  } else {
    post_to_loop(std::move(ask));  // dropped with the loop: the reply answers with an error
  }
  return future;
}

}  // namespace tpn::shell

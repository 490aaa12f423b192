#include "window/page_lifecycle.h"

#include "update/update.h"
#include "url/url.h"
#include "webui/scripts.h"
#include "window/app_commands.h"
#include "window/navigation.h"

namespace tpn::window {

std::uint64_t read_page_counter(const App& app) {
  return app->page_counter.load();
}

void on_page_load(const App& app, const std::string& url, shell::LoadEvent event) {
  if (event != shell::LoadEvent::kFinished) return;
  const std::uint64_t n = app->page_counter.fetch_add(1) + 1;
  // The marker (with the overlay's removal) is evaluated on its own, so that nothing evaluated
  // with it can keep the page from its marker.
  shell::eval(kMainWindowLabel, webui::mark_script(n));
  // Then the banner's refresh and, on service pages, the what's-new offer right after it, in one
  // evaluation.
  std::string script = update::update_banner_refresh(app);
  const auto parsed = url::parse(url);
  if (parsed && nav::is_service_url(*parsed)) {
    if (const std::string offer = update::whats_new_offer(app); !offer.empty()) {
      if (!script.empty()) script += '\n';
      script += offer;
    }
  }
  if (!script.empty()) shell::eval(kMainWindowLabel, std::move(script));
}

void start_show_overlay(const App& app, std::uint64_t n) {
  spawn(app->runtime, [app, n]() -> asio::awaitable<void> {
    if (shell::window_exists(kMainWindowLabel)) {
      shell::eval(kMainWindowLabel, webui::guarded_overlay_script(n));
    }
    co_return;
  });
}

void start_remove_overlay(const App& app) {
  spawn(app->runtime, [app]() -> asio::awaitable<void> {
    if (shell::window_exists(kMainWindowLabel)) {
      shell::eval(kMainWindowLabel, std::string(webui::overlay_removal_script()));
    }
    co_return;
  });
}

}  // namespace tpn::window

/*
 * Builds the main window's description and wires its events to the navigation, error page and
 * download code. State that several handlers need lives in shared pointers captured by the
 * lambdas, so it lasts as long as the handlers do, beyond the return of main_window_spec. The
 * window starts hidden and has to be shown later, as bring_forward does.
 */
#include "window/main_window.h"

#include <chrono>
#include <memory>

#include "downloads/handler.h"
#include "webui/scripts.h"
#include "window/load_failure.h"
#include "window/navigation_handlers.h"
#include "window/page_lifecycle.h"

namespace tpn::window {

shell::WindowSpec main_window_spec(const App& app) {
  shell::WindowSpec spec;
  spec.label = kMainWindowLabel;
  spec.url = kLoginPageUrl;
  spec.title = kWindowTitle;
  spec.width = kInnerWidth;
  spec.height = kInnerHeight;
  spec.min_width = kMinInnerWidth;
  spec.min_height = kMinInnerHeight;
  spec.centered = true;
  spec.visible = false;
  spec.init_script = webui::bridge_script();
  spec.frame_script = webui::frame_announcer_script();
  spec.frame_script_world = nav::kAnnouncerWorld;
  spec.frame_message_handler = nav::kAnnouncementHandler;
  spec.frame_page_script = webui::download_link_hook_script();

  // Shared by the navigation and page_load handlers, which must see the same pending overlays.
  auto pending = std::make_shared<PendingOverlays>();
  spec.handlers.navigation = [app, pending](const shell::NavigationRequest& req) {
    // Comes before the policy, which would allow a local page and let the error page reload
    // itself. False stops the reload, as the retry has already been started.
    if (on_reload_of_error_page(req)) return false;
    return on_navigation(app, *pending, frame_announcements(), req);
  };
  auto download_state = std::make_shared<downloads::HandlerState>();
  // Each message goes to both receivers: the frame announcements used for attribution, and the
  // download claims, which also need the time of arrival.
  spec.handlers.frame_message = [download_state](const std::string& message) {
    on_frame_message(frame_announcements(), message);
    download_state->claims.on_message(message, std::chrono::steady_clock::now());
  };
  spec.handlers.new_window = [app](const std::string& url) {
    on_new_window(app, frame_announcements(), url);
  };
  // Written when a page finishes and read when the network returns, so both lambdas hold the same
  // object.
  auto error_page = std::make_shared<ErrorPageOnScreen>();
  spec.handlers.page_load = [app, pending, error_page](const std::string& url,
                                                       shell::LoadEvent event) {
    if (event == shell::LoadEvent::kStarted) on_main_frame_load_started(app, *pending, url);
    if (event == shell::LoadEvent::kFinished) note_finished_page(*error_page, url);
    on_page_load(app, url, event);
  };
  spec.handlers.load_failed = [](const std::string& url, shell::LoadFailure kind) {
    return on_load_failed(url, kind);
  };
  spec.handlers.network_available = [error_page] { on_network_available(*error_page); };
  spec.handlers.local_page = [](std::string_view path, std::string_view query) {
    return local_page(path, query);
  };
  spec.handlers.download = [app, download_state](const shell::DownloadEvent& event) {
    return downloads::on_download(app, download_state, event);
  };
  return spec;
}

// Focus comes last, once the window has been restored and shown.
void bring_forward() {
  shell::unminimize(kMainWindowLabel);
  shell::show(kMainWindowLabel);
  shell::focus(kMainWindowLabel);
}

}  // namespace tpn::window

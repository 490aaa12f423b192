#include "window/navigation_handlers.h"

#include <type_traits>

#include "window/app_commands.h"
#include "window/google_signin.h"
#include "window/page_lifecycle.h"

namespace tpn::window {

namespace {

bool is_web_address(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

bool is_empty_document(std::string_view url) {
  return url == "about:blank" || url == "about:srcdoc";
}

bool user_initiated(const shell::NavigationRequest& req) {
  return req.kind == shell::NavigationKind::kLinkClicked ||
         req.kind == shell::NavigationKind::kFormSubmitted;
}

}  // namespace

bool on_navigation(const App& app, PendingOverlays& pending, const shell::NavigationRequest& req) {
  const auto parsed = url::parse(req.url);
  const nav::NavDecision d = nav::decide_navigation(parsed, read_page_counter(app));
  const auto* external = std::get_if<nav::effect::RemoveOverlayAndOpenExternal>(&d.effect);

  if (req.response_stage) {
    // Only documents that reached their response through the deferral below are refused here.
    if (req.frame != shell::FrameKind::kMain || d.allow || external == nullptr) return true;
    carry_out(app, d.effect);
    return false;
  }

  if (external != nullptr && is_empty_document(req.url)) {
    return true;  // frames start out on an empty document; it never reaches the network
  }
  // Every other decision at this stage replaces what the next main-frame load raises: a
  // refused or deferred navigation asks for no overlay.
  const auto* show = std::get_if<nav::effect::ShowOverlay>(&d.effect);
  pending.counter = d.allow && show != nullptr ? std::optional(show->counter) : std::nullopt;
  if (d.allow) return true;
  if (external != nullptr && is_web_address(external->url) && !user_initiated(req)) {
    return true;  // decided when the response shows which frame it is for
  }
  carry_out(app, d.effect);
  return false;
}

void on_main_frame_load_started(const App& app, PendingOverlays& pending,
                                const std::string& /*url*/) {
  if (pending.counter) start_show_overlay(app, *pending.counter);
  pending.counter.reset();
}

void on_new_window(const App& app, const std::string& url) {
  const auto parsed = url::parse(url);
  carry_out(app, nav::decide_new_window(parsed));
}

void carry_out(const App& app, const nav::Effect& effect) {
  std::visit(
      [&app](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, nav::effect::ShowOverlay>) {
          start_show_overlay(app, e.counter);
        } else if constexpr (std::is_same_v<E, nav::effect::RunCommand>) {
          run_command(app, e.command);
        } else if constexpr (std::is_same_v<E, nav::effect::GoogleHandoff>) {
          open_externally(nav::hand_off_google_sign_in(app->login, *e.sign_in));
        } else if constexpr (std::is_same_v<E, nav::effect::LocalLogin> ||
                             std::is_same_v<E, nav::effect::DeferredNavigate>) {
          start_deferred_navigation(app, std::string(e.url));
        } else if constexpr (std::is_same_v<E, nav::effect::RemoveOverlayAndOpenExternal>) {
          start_remove_overlay(app);
          open_externally(e.url);
        } else if constexpr (std::is_same_v<E, nav::effect::OpenExternal>) {
          open_externally(e.url);
        }
      },
      effect);
}

void start_deferred_navigation(const App& app, std::string url) {
  spawn(app->runtime, [app, url = std::move(url)]() -> asio::awaitable<void> {
    co_await sleep_for(nav::kDeferredNavigationPause);
    if (shell::window_exists(kMainWindowLabel)) shell::navigate(kMainWindowLabel, url);
  });
}

void open_externally(std::string_view url) {
  const auto parsed = url::parse(url);
  if (!parsed || !nav::is_external_scheme(parsed->scheme())) return;
  shell::open_external(std::string(parsed->href()));
}

}  // namespace tpn::window

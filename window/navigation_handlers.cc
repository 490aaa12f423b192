#include "window/navigation_handlers.h"

#include <type_traits>

#include "window/app_commands.h"
#include "window/google_signin.h"
#include "window/page_lifecycle.h"

namespace tpn::window {

// Created on the first call, which C++ makes thread-safe, and shared by reference afterwards.
nav::AnnouncementStore& frame_announcements() {
  static nav::AnnouncementStore store;
  return store;
}

bool on_navigation(const App& app, PendingOverlays& pending, nav::AnnouncementStore& announcements,
                   const shell::NavigationRequest& req) {
  const auto now = nav::Clock::now();
  const nav::Stage stage =
      req.stage == shell::NavigationStage::kAction ? nav::Stage::kAction : nav::Stage::kResponse;
  std::optional<nav::Announcement> announced;
  if (stage == nav::Stage::kAction) announced = announcements.find(req.url);

  nav::Facts facts;
  facts.stage = stage;
  facts.url = req.url;
  facts.announcement = announced ? &*announced : nullptr;
  facts.now = now;
  if (req.fetch_dest) facts.fetch_dest = *req.fetch_dest;
  // Some web views name the frame when they first ask (Windows); others only at the response.
  if (stage == nav::Stage::kAction && req.frame != shell::FrameKind::kUnknown)
    facts.frame_known = req.frame == shell::FrameKind::kMain ? nav::Frame::kMain : nav::Frame::kSub;
  // A load failure is reported for the main frame only.
  facts.main_frame =
      req.frame == shell::FrameKind::kMain || req.stage == shell::NavigationStage::kFailed;
  const nav::Attribution a = nav::attribute(facts);
  const bool matched = announced && nav::announces_navigation(*announced, req.url, now);
  if (matched) announcements.consume(req.url);

  // A main-frame redirect hop (known by its Sec-Fetch-Dest, not by an announcement) belongs to
  // the main-frame navigation that is loading: the latest one let go that loads a new document.
  const bool hop = stage == nav::Stage::kAction && a.frame == nav::Frame::kMain && !matched &&
                   req.fetch_dest && *req.fetch_dest == "document";
  const bool hop_of_own = hop && pending.own_in_flight;

  const auto parsed = url::parse(req.url);
  const nav::NavDecision d =
      nav::decide_attributed(parsed, a, stage, read_page_counter(app), hop_of_own);
  if (stage == nav::Stage::kAction && a.frame == nav::Frame::kMain) {
    // A refused navigation loads nothing and a move within the page loads no document: the
    // navigation already loading keeps its hops. Any other main-frame navigation replaces it.
    const bool same_document = matched && announced->same_document;
    if (d.allow && !same_document) pending.own_in_flight = a.own || hop_of_own;
    // Replaces what the next main-frame load raises: a refused navigation asks for no overlay.
    const auto* show = std::get_if<nav::effect::ShowOverlay>(&d.effect);
    pending.counter = d.allow && show != nullptr ? std::optional(show->counter) : std::nullopt;
  } else if (a.frame != nav::Frame::kSub) {
    // A navigation whose frame is not yet known, and the main frame's response (or failure),
    // end the chain.
    pending.own_in_flight = false;
  }
  if (d.allow) return true;
  if (stage == nav::Stage::kAction) {
    carry_out(app, d.effect);
  } else {
    // The overlay is raised only for navigations allowed at once.
    std::visit(
        [&app](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (!std::is_same_v<E, nav::effect::ShowOverlay>) carry_out(app, e);
        },
        d.effect);
  }
  return false;
}

void on_frame_message(nav::AnnouncementStore& announcements, const std::string& message) {
  if (auto a = nav::read_announcement(message, nav::Clock::now())) announcements.put(std::move(*a));
}

bool navigate_main_window(std::string url, bool for_page) {
  if (!shell::window_exists(kMainWindowLabel)) return false;
  // Announced as the web view will ask about it: the serialised URL.
  if (const auto parsed = url::parse(url)) {
    // Must come before shell::navigate(), so that the store already holds it when the web view
    // asks. An address that does not parse is still passed on, only unannounced.
    frame_announcements().put(
        {std::string(parsed->href()), true,
         for_page ? nav::Announcer::kNewWindowRequest : nav::Announcer::kClient, nav::Clock::now(),
         false});
  }
  return shell::navigate(kMainWindowLabel, std::move(url));
}

void on_main_frame_load_started(const App& app, PendingOverlays& pending,
                                const std::string& /*url*/) {
  if (pending.counter) start_show_overlay(app, *pending.counter);
  pending.counter.reset();
}

void on_new_window(const App& app, nav::AnnouncementStore& announcements, const std::string& url) {
  const auto announced = announcements.find(url);
  const bool own = announced && nav::announces_own_new_window(*announced, url, nav::Clock::now());
  if (own) announcements.consume(url);
  const auto parsed = url::parse(url);
  carry_out(app, nav::decide_new_window_attributed(parsed, own));
}

// Picks the branch by the effect's type at compile time. An effect type without a branch does
// nothing and raises no compile error, so a new one needs its own branch here.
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
        } else if constexpr (std::is_same_v<E, nav::effect::LocalLogin>) {
          // The flag sets the announcer: false here gives kClient, true for DeferredNavigate gives
          // kNewWindowRequest. The URL is copied because the task runs after the effect may be
          // gone.
          start_deferred_navigation(app, std::string(e.url), false);
        } else if constexpr (std::is_same_v<E, nav::effect::DeferredNavigate>) {
          start_deferred_navigation(app, std::string(e.url), true);
        } else if constexpr (std::is_same_v<E, nav::effect::RemoveOverlayAndOpenExternal>) {
          start_remove_overlay(app);
          open_externally(e.url);
        } else if constexpr (std::is_same_v<E, nav::effect::OpenExternal>) {
          open_externally(e.url);
        }
      },
      effect);
}

void start_deferred_navigation(const App& app, std::string url, bool for_page) {
  spawn(app->runtime, [app, url = std::move(url), for_page]() -> asio::awaitable<void> {
    co_await sleep_for(nav::kDeferredNavigationPause);
    // The window is looked up after the pause, so one closed meanwhile just makes this return
    // false.
    navigate_main_window(url, for_page);
  });
}

void open_externally(std::string_view url) {
  const auto parsed = url::parse(url);
  if (!parsed || !nav::is_external_scheme(parsed->scheme())) return;
  // Passes on the serialised form of the URL whose scheme was just checked, not the caller's raw
  // text.
  shell::open_external(std::string(parsed->href()));
}

}  // namespace tpn::window

// Which frame a navigation is for, as far as the web view lets us know, and therefore when the
// navigation policy may decide it.
//
// Some web views name the frame when they ask before a navigation (one event for the main frame,
// another for each sub-frame): then that is the answer, at the first stage. Others ask before
// every navigation of every frame and at that point name no frame. Three things tell more:
//  - announcements: a script in every frame (webui/frame_announcer.js, in a script world of its
//    own that pages cannot reach) reports each click on a link, each form submission and, where
//    the engine has the page's `navigate` event, each navigation the frame starts, with the URL
//    and where it lands (the top frame or a sub-frame). The top frame's script also reports its
//    document's requests for a new window (a click on a target=_blank link, the page's
//    window.open as the desktop bridge tells of it). Reports arrive before the web view asks.
//    The client's own navigations of the main window are announced by the client itself;
//  - the Sec-Fetch-Dest header, which redirect hops carry ("document" for the main frame);
//  - the response stage, which knows whether a document is the main frame's.
//
// attribute() is the rule over those facts. An announcement counts only for the exact URL it
// names, for kAnnouncementLifetime after it was made, and not once the page cancelled the click
// or submission that made it (a cancelled click leaves its report behind, so it must not match
// a later navigation of another frame).
//
//   Facts f{Stage::kAction, "https://x/", store.find(url), now, dest_header};
//   Attribution a = attribute(f);   // kDecideNow: ask the policy; kAllow: let it go;
//                                   // kDecideAtResponse: let it go, ask again with the response
//
// AnnouncementStore keeps the latest announcement per URL under its own lock: the script
// message handler writes on the event-loop thread, the client's own navigations write from the
// runtime's threads, the web view's decisions read on the event-loop thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tpn::nav {

using Clock = std::chrono::steady_clock;

// How long an announcement may wait for its navigation.
inline constexpr std::chrono::milliseconds kAnnouncementLifetime{2000};
// How many announcements are kept at most; the oldest go first.
inline constexpr std::size_t kAnnouncementCapacity = 32;
// The name of the script message handler, registered only in the announcer's script world.
inline constexpr std::string_view kAnnouncementHandler = "tpnFrameNav";
// The announcer's script world.
inline constexpr std::string_view kAnnouncerWorld = "tpn-frame-announcer";

// Who made an announcement.
enum class Announcer {
  kTopFrame,  // the script in the main frame's document
  kSubFrame,  // the script in a sub-frame's document
  kClient,    // the client itself navigating the main window
  // The client carrying out a page's request for a new window in the main window: any frame
  // may have made the request.
  kNewWindowRequest,
};

struct Announcement {
  std::string url;            // exact, as the web view will ask about it
  bool lands_in_top = false;  // the navigation is for the top frame
  Announcer by = Announcer::kTopFrame;
  Clock::time_point at{};
  bool cancelled = false;  // the page prevented the click or submission after all
  // A request for a new window, not a navigation of this window's frames: it accounts for a
  // new-window request only, never for a navigation.
  bool new_window = false;
  // The navigation only moves within the announcing document (a link to a fragment of it).
  bool same_document = false;
};

enum class Stage { kAction, kResponse };
enum class Frame { kMain, kSub, kUnknown };

struct Facts {
  Stage stage = Stage::kAction;
  std::string_view url;
  // The latest announcement for `url`, if any (it may be stale or cancelled).
  const Announcement* announcement = nullptr;
  Clock::time_point now{};
  // The request's Sec-Fetch-Dest header, if it has one.
  std::optional<std::string_view> fetch_dest;
  // Response stage only: the document is the main frame's main resource.
  bool main_frame = false;
  // Action stage: the frame, when the web view names it already.
  Frame frame_known = Frame::kUnknown;
};

enum class Verdict {
  kDecideNow,         // a main-frame navigation: the policy decides it now
  kAllow,             // a sub-frame navigation: the engine's business
  kDecideAtResponse,  // not known yet: let it go and decide when the response shows the frame
};

struct Attribution {
  Frame frame = Frame::kUnknown;
  // A main-frame navigation that the main frame's own document (or the client) started. Only
  // these may run app commands; a frame's `target=_top` link, a redirect hop or a navigation
  // first seen at the response stage may have been caused by another frame.
  bool own = false;
  Verdict verdict = Verdict::kDecideAtResponse;
};

// True when `a` names `url` exactly, is younger than kAnnouncementLifetime and not cancelled.
bool announcement_matches(const Announcement& a, std::string_view url, Clock::time_point now);
// A matching announcement of a navigation of this window's frames (not of a new window).
bool announces_navigation(const Announcement& a, std::string_view url, Clock::time_point now);
// A matching report of the top frame's document that it asks for a new window at `url`: the
// one kind of new-window request known to be the main frame's own.
bool announces_own_new_window(const Announcement& a, std::string_view url, Clock::time_point now);

Attribution attribute(const Facts& f);

// One line, for logs and tests: "main own now", "main now", "sub allow", "unknown response".
std::string describe(const Attribution& a);

// The announcer's message: a JSON object {"t":"go"|"open"|"cancel","url":..,"top":bool,
// "self":bool}, where "top" says the navigation lands in the top frame and "self" that the
// announcing document is the top frame's; "open" is a request for a new window. A "go" may
// carry "same":true (the navigation stays in the announcing document), a cancel "open":true
// (it cancels an "open"). Returns nullopt for anything else. A cancel comes back as an
// announcement with `cancelled` set.
std::optional<Announcement> read_announcement(std::string_view json, Clock::time_point now);

// The latest announcement per URL, guarded by its own lock.
class AnnouncementStore {
 public:
  // Keeps `a` as the latest for its URL; a cancel marks the announcement it cancels (same URL,
  // announcer and kind: navigation or new window) and is dropped when there is none.
  void put(Announcement a);
  // A copy of the latest announcement for `url`, if one is kept.
  std::optional<Announcement> find(std::string_view url) const;
  // Removes the announcement for `url`: one announcement accounts for one navigation.
  void consume(std::string_view url);

 private:
  mutable std::mutex mutex_;
  std::vector<Announcement> items_;  // oldest first
};

}  // namespace tpn::nav

/*
 * Works out which frame a navigation is for, and whether the main frame or the client started it.
 * read_announcement() turns a script message into an announcement, put() stores it, and find()
 * supplies it for the Facts that attribute() judges. attribute() keeps no state; the shared state
 * is the store's list, which each store method reads or changes under its lock. The store does not
 * check age, so stale and cancelled entries are filtered out by announcement_matches(). An entry
 * can match repeatedly within its lifetime until consume() removes it.
 */
#include "window/frame_attribution.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tpn::nav {

bool announcement_matches(const Announcement& a, std::string_view url, Clock::time_point now) {
  // The window is half open: an announcement 1999 ms old matches, one of 2000 ms does not, nor
  // does one made after `now`.
  return !a.cancelled && a.url == url && now >= a.at && now - a.at < kAnnouncementLifetime;
}

bool announces_navigation(const Announcement& a, std::string_view url, Clock::time_point now) {
  return !a.new_window && announcement_matches(a, url, now);
}

bool announces_own_new_window(const Announcement& a, std::string_view url, Clock::time_point now) {
  // Testing the announcer keeps out requests from sub-frames and those the client carries out for
  // an unknown frame.
  return a.new_window && a.by == Announcer::kTopFrame && announcement_matches(a, url, now);
}

Attribution attribute(const Facts& f) {
  if (f.stage == Stage::kResponse) {
    // Announcements are not consulted at this stage, so even a click in the main frame comes out
    // as not its own.
    if (f.main_frame) return {Frame::kMain, false, Verdict::kDecideNow};
    return {Frame::kSub, false, Verdict::kAllow};
  }
  // Below, the announcement is dereferenced only where `announced` is true, which covers the null
  // case.
  const bool announced =
      f.announcement != nullptr && announces_navigation(*f.announcement, f.url, f.now);
  // A frame the web view names outweighs what announcements and headers say; an announcement
  // still tells whether the main frame's own document (or the client) started it.
  if (f.frame_known == Frame::kSub) return {Frame::kSub, false, Verdict::kAllow};
  if (f.frame_known == Frame::kMain) {
    // lands_in_top matters here: a report that the same URL loads in a sub-frame must not make
    // this navigation the main frame's own.
    const bool own =
        announced && f.announcement->lands_in_top &&
        (f.announcement->by == Announcer::kTopFrame || f.announcement->by == Announcer::kClient);
    return {Frame::kMain, own, Verdict::kDecideNow};
  }
  if (announced) {
    const Announcement& a = *f.announcement;
    if (!a.lands_in_top) return {Frame::kSub, false, Verdict::kAllow};
    // A sub-frame's link into the top frame is still a main-frame navigation, but not its own.
    const bool own = a.by == Announcer::kTopFrame || a.by == Announcer::kClient;
    return {Frame::kMain, own, Verdict::kDecideNow};
  }
  // Reached only without a matching announcement, so who started the navigation is unknown and
  // `own` stays false. Other header values fall through to the response stage.
  if (f.fetch_dest) {
    if (*f.fetch_dest == "document") return {Frame::kMain, false, Verdict::kDecideNow};
    if (*f.fetch_dest == "iframe" || *f.fetch_dest == "frame")
      return {Frame::kSub, false, Verdict::kAllow};
  }
  return {Frame::kUnknown, false, Verdict::kDecideAtResponse};
}

std::string describe(const Attribution& a) {
  std::string s = a.frame == Frame::kMain ? "main" : a.frame == Frame::kSub ? "sub" : "unknown";
  if (a.own) s += " own";
  switch (a.verdict) {
    case Verdict::kDecideNow:
      return s + " now";
    case Verdict::kAllow:
      return s + " allow";
    case Verdict::kDecideAtResponse:
      return s + " response";
  }
  return s;
}

std::optional<Announcement> read_announcement(std::string_view json, Clock::time_point now) {
  const auto j = nlohmann::json::parse(json, nullptr, false);
  // A failed parse gives a discarded value, which is no object either, so this one test covers
  // both.
  if (!j.is_object()) return std::nullopt;
  const auto t = j.find("t");
  const auto url = j.find("url");
  const auto top = j.find("top");
  const auto self = j.find("self");
  if (t == j.end() || url == j.end() || top == j.end() || self == j.end()) return std::nullopt;
  if (!t->is_string() || !url->is_string() || !top->is_boolean() || !self->is_boolean())
    return std::nullopt;
  const auto kind = t->get<std::string>();
  if (kind != "go" && kind != "open" && kind != "cancel") return std::nullopt;
  // An optional flag: absent is false, anything but a boolean spoils the message.
  const auto flag = [&](const char* name) -> std::optional<bool> {
    const auto it = j.find(name);
    if (it == j.end()) return false;
    if (!it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  };
  const auto same = flag("same");
  const auto open = flag("open");
  // Empty means a wrong type, not false, so presence is tested here and the values are read below.
  if (!same || !open) return std::nullopt;
  Announcement a;
  a.url = url->get<std::string>();
  if (a.url.empty()) return std::nullopt;
  a.lands_in_top = top->get<bool>();
  a.by = self->get<bool>() ? Announcer::kTopFrame : Announcer::kSubFrame;
  a.at = now;
  a.cancelled = kind == "cancel";
  // A cancel has to carry the kind of what it cancels, because put() compares new_window. On a
  // "go", the "open" flag is checked for type but has no effect.
  a.new_window = kind == "open" || (a.cancelled && *open);
  // A new window is no frame of this one, and a move within a document is a navigation.
  if (a.new_window) a.lands_in_top = false;
  a.same_document = kind == "go" && *same;
  return a;
}

void AnnouncementStore::put(Announcement a) {
  std::lock_guard lock(mutex_);
  // There is at most one entry per URL, since a newer one replaces it, so the first hit is the
  // only one.
  auto same = std::find_if(items_.begin(), items_.end(),
                           [&](const Announcement& x) { return x.url == a.url; });
  if (a.cancelled) {
    // A sub-frame's cancel therefore cannot undo the top frame's announcement of the same URL.
    if (same != items_.end() && same->by == a.by && same->new_window == a.new_window)
      same->cancelled = true;
    return;
  }
  // Erasing before the capacity check means that renewing a URL in a full store pushes out no
  // other entry. Appending at the back keeps the list oldest first.
  if (same != items_.end()) items_.erase(same);
  if (items_.size() >= kAnnouncementCapacity) items_.erase(items_.begin());
  items_.push_back(std::move(a));
}

std::optional<Announcement> AnnouncementStore::find(std::string_view url) const {
  std::lock_guard lock(mutex_);
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    // The copy stays valid after the lock is released, when another thread may change the list.
    if (it->url == url) return *it;
  }
  return std::nullopt;
}

void AnnouncementStore::consume(std::string_view url) {
  std::lock_guard lock(mutex_);
  // Cancelled and stale entries go too, and an unknown URL changes nothing.
  std::erase_if(items_, [&](const Announcement& x) { return x.url == url; });
}

}  // namespace tpn::nav

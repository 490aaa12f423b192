// The frame announcer's message comes from a script that runs in every frame, so any page can
// shape what reaches read_announcement. For every input:
//  - a message that reads back is a "go", "open" or "cancel" for a non-empty URL, and the same
//    message written out again reads back to the same announcement;
//  - the store keeps at most kAnnouncementCapacity announcements, finds what it was given (or
//    marks the one a cancel names) and forgets a URL once it is consumed;
//  - the attribution of the announced URL is one of the defined answers.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "window/frame_attribution.h"

namespace {

using namespace tpn::nav;

void check_attribution(const Announcement& a, Clock::time_point now) {
  for (const Stage stage : {Stage::kAction, Stage::kResponse}) {
    Facts f;
    f.stage = stage;
    f.url = a.url;
    f.announcement = &a;
    f.now = now;
    f.main_frame = stage == Stage::kResponse;
    const Attribution at = attribute(f);
    CHECK(!describe(at).empty());
    // Only a live announcement of the top frame's document for the top frame makes a
    // navigation the main frame's own; a stale one decides nothing at the action stage.
    if (stage == Stage::kAction) {
      CHECK(at.own ==
            (!a.cancelled && !a.new_window && a.lands_in_top && a.by == Announcer::kTopFrame));
      // A report of a new window never accounts for a navigation, nor a navigation's report for
      // a new window.
      CHECK(!(announces_navigation(a, a.url, now) && announces_own_new_window(a, a.url, now)));
      if (a.new_window) CHECK(!a.lands_in_top && !a.same_document);
      f.now = now + kAnnouncementLifetime;
      CHECK(describe(attribute(f)) == "unknown response");
    } else {
      CHECK(!at.own);
    }
    // A cancelled announcement never counts.
    if (a.cancelled) CHECK(!announcement_matches(a, a.url, now));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  const auto a = read_announcement(text, now);
  if (!a) return 0;

  CHECK(!a->url.empty());
  CHECK(a->at == now);
  CHECK(a->by == Announcer::kTopFrame || a->by == Announcer::kSubFrame);
  nlohmann::json again = {{"t", a->cancelled    ? "cancel"
                                : a->new_window ? "open"
                                                : "go"},
                          {"url", a->url},
                          {"top", a->lands_in_top},
                          {"self", a->by == Announcer::kTopFrame}};
  if (a->same_document) again["same"] = true;
  if (a->cancelled && a->new_window) again["open"] = true;
  const auto b = read_announcement(again.dump(), now);
  CHECK(b && b->url == a->url && b->lands_in_top == a->lands_in_top && b->by == a->by &&
        b->cancelled == a->cancelled && b->new_window == a->new_window &&
        b->same_document == a->same_document);
  check_attribution(*a, now);

  AnnouncementStore store;
  // Fill past capacity with other URLs, then put the fuzzed one: it is the newest and kept.
  for (std::size_t i = 0; i <= kAnnouncementCapacity; ++i) {
    Announcement other;
    other.url = "https://vip.tirtapasarnusa.id/" + std::to_string(i);
    other.at = now;
    store.put(other);
  }
  CHECK(!store.find("https://vip.tirtapasarnusa.id/0"));
  if (a->cancelled) {
    Announcement go = *a;
    go.cancelled = false;
    store.put(go);
    store.put(*a);
    const auto kept = store.find(a->url);
    CHECK(kept && kept->cancelled);
  } else {
    store.put(*a);
    const auto kept = store.find(a->url);
    CHECK(kept && kept->url == a->url && !kept->cancelled);
  }
  store.consume(a->url);
  CHECK(!store.find(a->url));
  return 0;
}

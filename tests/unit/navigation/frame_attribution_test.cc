/*
 * Checks how a navigation is tied to the frame it will load in. The table tests fill a Facts with
 * the stage, the URL, an announcement and other hints, pass it to attribute() and compare the text
 * from describe(). Two further tests cover the announcements themselves: read_announcement() turns
 * a JSON message into one, and AnnouncementStore keeps them by URL until they are replaced,
 * consumed or pushed out by newer ones. All times derive from one fixed instant, so no result
 * depends on how fast the test runs.
 */
#include "window/frame_attribution.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using tpn::nav::Announcement;
using tpn::nav::Announcer;
using tpn::nav::attribute;
using tpn::nav::Clock;
using tpn::nav::Facts;
using tpn::nav::Stage;

const std::string kUrl = "https://tirtapasarnusa.id/__tpn_app_update__";
// A fixed instant instead of the real clock makes ages exact, which the rows at 1999ms and 2000ms
// need. The hour keeps kNow minus the largest age used here, 5s, after the clock's epoch.
const Clock::time_point kNow = Clock::time_point{} + 1h;

// Builds an announcement that is `age` old at kNow. A negative age puts it in the future: -5ms
// gives kNow + 5ms.
Announcement announced(bool top, Announcer by, std::chrono::milliseconds age,
                       std::string url = kUrl, bool cancelled = false) {
  return {std::move(url), top, by, kNow - age, cancelled};
}

// The top frame's report that its document asks for a new window at kUrl.
Announcement new_window_report(Announcer by, std::chrono::milliseconds age) {
  Announcement a{kUrl, false, by, kNow - age};
  a.new_window = true;
  return a;
}

// One navigation and the verdict expected for it. An empty optional stands for a hint that was not
// available, which differs from a hint that is present but decides nothing, such as the
// destination "empty".
struct Row {
  const char* what;
  Stage stage;
  std::optional<Announcement> announcement;
  std::optional<std::string_view> fetch_dest;
  // Counts at the response stage only. The action rows leave it false, and some of them still
  // expect "main".
  bool main_frame;
  const char* expected;  // describe() of the attribution
};

// The first word of an expected text is the frame. "own" is added only when the navigation lands
// in the top frame and the top frame or the client itself announced it; the same landing announced
// by a sub-frame or as a new-window request is plain "main now".
TEST(FrameAttribution, Table) {
  const auto A = Stage::kAction;
  const auto R = Stage::kResponse;
  const auto top = Announcer::kTopFrame;
  const auto sub = Announcer::kSubFrame;
  const auto client = Announcer::kClient;
  // At the action stage an announcement counts if its URL is equal, it is neither cancelled nor a
  // new-window report, and its age is at least 0 and below 2000ms: 1999ms still gives "main own
  // now", while 2000ms and -5ms do not. Otherwise the fetch destination decides, "document" for
  // main and "iframe" or "frame" for sub. At the response stage main_frame decides alone.
  const Row rows[] = {
      {"nothing known yet", A, std::nullopt, std::nullopt, false, "unknown response"},
      {"the top frame's own click", A, announced(true, top, 5ms), std::nullopt, false,
       "main own now"},
      {"the client's own navigation", A, announced(true, client, 0ms), std::nullopt, false,
       "main own now"},
      {"a page's request for a new window, carried out in the main window", A,
       announced(true, Announcer::kNewWindowRequest, 60ms), std::nullopt, false, "main now"},
      {"a frame's target=_top link", A, announced(true, sub, 5ms), std::nullopt, false, "main now"},
      {"a frame's own click", A, announced(false, sub, 5ms), std::nullopt, false, "sub allow"},
      {"the top frame's link into a named frame", A, announced(false, top, 5ms), std::nullopt,
       false, "sub allow"},
      {"just inside the lifetime", A, announced(true, top, 1999ms), std::nullopt, false,
       "main own now"},
      {"stale", A, announced(true, top, 2000ms), std::nullopt, false, "unknown response"},
      {"stale sub-frame report", A, announced(false, sub, 5s), std::nullopt, false,
       "unknown response"},
      {"from the future (clock mix-up)", A, announced(true, top, -5ms), std::nullopt, false,
       "unknown response"},
      {"cancelled click", A, announced(true, top, 5ms, kUrl, true), std::nullopt, false,
       "unknown response"},
      {"another URL", A, announced(true, top, 5ms, kUrl + "?later=1"), std::nullopt, false,
       "unknown response"},
      {"URL differing only in case", A,
       announced(true, top, 5ms, "https://tirtapasarnusa.id/__TPN_APP_UPDATE__"), std::nullopt,
       false, "unknown response"},
      {"a report of a new window is no navigation", A, new_window_report(top, 5ms), std::nullopt,
       false, "unknown response"},
      {"a report of a new window, header decides", A, new_window_report(top, 5ms), "document",
       false, "main now"},
      {"redirect hop of the main frame", A, std::nullopt, "document", false, "main now"},
      {"redirect hop of an iframe", A, std::nullopt, "iframe", false, "sub allow"},
      {"redirect hop of a frame", A, std::nullopt, "frame", false, "sub allow"},
      {"other destinations say nothing", A, std::nullopt, "empty", false, "unknown response"},
      {"an announcement outweighs the header", A, announced(false, sub, 5ms), "document", false,
       "sub allow"},
      {"stale announcement, header decides", A, announced(true, top, 3s), "iframe", false,
       "sub allow"},
      {"cancelled announcement, header decides", A, announced(true, top, 5ms, kUrl, true),
       "document", false, "main now"},
      {"main-frame response", R, std::nullopt, std::nullopt, true, "main now"},
      {"sub-frame response", R, std::nullopt, std::nullopt, false, "sub allow"},
      {"a response is never the main frame's own", R, announced(true, top, 5ms), "document", true,
       "main now"},
      {"the response stage outweighs announcements", R, announced(true, top, 5ms), std::nullopt,
       false, "sub allow"},
  };
  for (const Row& r : rows) {
    // A fresh Facts per row keeps hints from leaking into the next one. frame_known stays at its
    // default, so these rows run as for a web view that names no frame.
    Facts f;
    f.stage = r.stage;
    f.url = kUrl;
    // Facts holds a pointer into the row, not a copy, so the row has to outlive the attribute()
    // call. Null means nothing was announced.
    f.announcement = r.announcement ? &*r.announcement : nullptr;
    f.now = kNow;
    f.fetch_dest = r.fetch_dest;
    f.main_frame = r.main_frame;
    EXPECT_EQ(tpn::nav::describe(attribute(f)), r.expected) << r.what;
  }
}

// A web view that names the frame when it first asks (one event for the main frame, one per
// sub-frame) has the navigation decided there; one that names none keeps the rules above.
TEST(FrameAttribution, FrameNamedAtTheFirstStage) {
  using tpn::nav::Frame;
  const auto top = Announcer::kTopFrame;
  const auto sub = Announcer::kSubFrame;
  struct Named {
    const char* what;
    Frame frame;
    std::optional<Announcement> announcement;
    std::optional<std::string_view> fetch_dest;
    const char* expected;
  };
  // With kMain named, an announcement can only add "own": 5ms old from the top frame gives "main
  // own now", 3s old gives just "main now". With kSub the result is "sub allow" whatever else is
  // filled in. kUnknown brings back the order of the first table.
  const Named rows[] = {
      {"unannounced main-frame navigation (script, redirect, meta refresh)", Frame::kMain,
       std::nullopt, std::nullopt, "main now"},
      {"redirect hop without a header", Frame::kMain, std::nullopt, std::nullopt, "main now"},
      {"the top frame's own click", Frame::kMain, announced(true, top, 5ms), std::nullopt,
       "main own now"},
      {"the client's own navigation", Frame::kMain, announced(true, Announcer::kClient, 0ms),
       std::nullopt, "main own now"},
      {"a frame's target=_top link is not the main frame's own", Frame::kMain,
       announced(true, sub, 5ms), std::nullopt, "main now"},
      {"a page's new-window request", Frame::kMain,
       announced(true, Announcer::kNewWindowRequest, 5ms), std::nullopt, "main now"},
      {"the web view outweighs an announcement for a frame", Frame::kMain,
       announced(false, top, 5ms), std::nullopt, "main now"},
      {"the web view outweighs the header", Frame::kMain, std::nullopt, "iframe", "main now"},
      {"stale own announcement", Frame::kMain, announced(true, top, 3s), std::nullopt, "main now"},
      {"cancelled own announcement", Frame::kMain, announced(true, top, 5ms, kUrl, true),
       std::nullopt, "main now"},
      {"a sub-frame's navigation", Frame::kSub, std::nullopt, std::nullopt, "sub allow"},
      {"a sub-frame, whatever was announced", Frame::kSub, announced(true, top, 5ms), "document",
       "sub allow"},
      {"frame not named: unknown until the response", Frame::kUnknown, std::nullopt, std::nullopt,
       "unknown response"},
      {"frame not named: the header decides", Frame::kUnknown, std::nullopt, "document",
       "main now"},
  };
  for (const Named& r : rows) {
    Facts f;
    f.stage = Stage::kAction;
    f.url = kUrl;
    f.announcement = r.announcement ? &*r.announcement : nullptr;
    f.now = kNow;
    f.fetch_dest = r.fetch_dest;
    f.frame_known = r.frame;
    EXPECT_EQ(tpn::nav::describe(attribute(f)), r.expected) << r.what;
  }
  // At the response stage the response's own answer counts, as before.
  Facts f;
  f.stage = Stage::kResponse;
  f.url = kUrl;
  f.now = kNow;
  // frame_known and main_frame contradict each other here, so the result shows which one is read:
  // "sub allow" can only come from main_frame.
  f.frame_known = Frame::kMain;
  f.main_frame = false;
  EXPECT_EQ(tpn::nav::describe(attribute(f)), "sub allow");
}

TEST(FrameAttribution, ReadsTheAnnouncersMessages) {
  // The arrival time is an argument and ends up in `at`; the message itself carries no time.
  // "self" tells who sent it: false becomes kSubFrame, true kTopFrame.
  auto go = tpn::nav::read_announcement(
      R"({"t":"go","url":"https://x.example/a?b=1","top":true,"self":false})", kNow);
  ASSERT_TRUE(go);
  EXPECT_EQ(go->url, "https://x.example/a?b=1");
  EXPECT_TRUE(go->lands_in_top);
  EXPECT_EQ(go->by, Announcer::kSubFrame);
  EXPECT_EQ(go->at, kNow);
  EXPECT_FALSE(go->cancelled);

  auto cancel =
      tpn::nav::read_announcement(R"({"t":"cancel","url":"u","top":false,"self":true})", kNow);
  ASSERT_TRUE(cancel);
  EXPECT_TRUE(cancel->cancelled);
  EXPECT_EQ(cancel->by, Announcer::kTopFrame);

  // The "go" message above has neither "open" nor "same"; left out, both read as false.
  EXPECT_FALSE(go->new_window);
  EXPECT_FALSE(go->same_document);

  auto fragment = tpn::nav::read_announcement(
      R"({"t":"go","url":"https://x.example/a#b","top":true,"self":true,"same":true})", kNow);
  ASSERT_TRUE(fragment);
  EXPECT_TRUE(fragment->same_document);
  EXPECT_FALSE(fragment->new_window);

  // A new window is no frame of this one, whatever the message says of "top".
  for (const char* text : {R"({"t":"open","url":"u","top":false,"self":true})",
                           R"({"t":"open","url":"u","top":true,"self":true,"same":true})"}) {
    auto open = tpn::nav::read_announcement(text, kNow);
    ASSERT_TRUE(open) << text;
    EXPECT_TRUE(open->new_window) << text;
    EXPECT_FALSE(open->lands_in_top) << text;
    EXPECT_FALSE(open->same_document) << text;
    EXPECT_FALSE(open->cancelled) << text;
    EXPECT_TRUE(tpn::nav::announces_own_new_window(*open, "u", kNow)) << text;
    EXPECT_FALSE(tpn::nav::announces_navigation(*open, "u", kNow)) << text;
  }
  // A cancel needs "open" to say which kind it takes back, since its "t" no longer does. The store
  // compares that kind before it applies the cancel.
  auto cancel_open = tpn::nav::read_announcement(
      R"({"t":"cancel","url":"u","top":false,"self":true,"open":true})", kNow);
  ASSERT_TRUE(cancel_open);
  EXPECT_TRUE(cancel_open->cancelled && cancel_open->new_window);
  // Only the top frame's document asks for a new window of its own.
  auto frame_open =
      tpn::nav::read_announcement(R"({"t":"open","url":"u","top":false,"self":false})", kNow);
  ASSERT_TRUE(frame_open);
  EXPECT_FALSE(tpn::nav::announces_own_new_window(*frame_open, "u", kNow));
  EXPECT_FALSE(tpn::nav::announces_own_new_window(*go, go->url, kNow));

  // Reading is strict: a missing "self", a flag that is not a boolean, an empty or non-string URL
  // and an unknown "t" each reject the whole message. The number 1 is not taken for true, and the
  // optional flags are checked for type when they are present.
  for (const char* bad : {"", "null", "[]", "{", R"({"t":"go","url":"u","top":true})",
                          R"({"t":"go","url":"u","top":true,"self":true,"same":"yes"})",
                          R"({"t":"cancel","url":"u","top":false,"self":true,"open":1})",
                          R"({"t":"go","url":"u","top":"yes","self":true})",
                          R"({"t":"go","url":"","top":true,"self":true})",
                          R"({"t":"went","url":"u","top":true,"self":true})",
                          R"({"t":"go","url":1,"top":true,"self":true})"}) {
    EXPECT_FALSE(tpn::nav::read_announcement(bad, kNow)) << bad;
  }
}

// The steps share one store and build on each other, so their order matters: later ones start from
// the entry that earlier ones left under kUrl.
TEST(AnnouncementStore, KeepsTheLatestPerUrlAndHonoursCancels) {
  tpn::nav::AnnouncementStore store;
  EXPECT_FALSE(store.find(kUrl));
  store.put(announced(false, Announcer::kSubFrame, 9ms));
  store.put(announced(true, Announcer::kTopFrame, 1ms));
  ASSERT_TRUE(store.find(kUrl));
  EXPECT_TRUE(store.find(kUrl)->lands_in_top);

  // A sub-frame cannot cancel what the top frame announced; the top frame can.
  store.put(announced(true, Announcer::kSubFrame, 0ms, kUrl, true));
  EXPECT_FALSE(store.find(kUrl)->cancelled);
  store.put(announced(true, Announcer::kTopFrame, 0ms, kUrl, true));
  // A cancelled entry stays in the store with its flag set. attribute() then passes over it, as
  // the cancelled rows above show.
  EXPECT_TRUE(store.find(kUrl)->cancelled);
  // A cancel for nothing keeps nothing.
  store.put(announced(true, Announcer::kTopFrame, 0ms, "https://other.example/", true));
  EXPECT_FALSE(store.find("https://other.example/"));

  // A cancel of a navigation leaves a report of a new window alone, and the other way round.
  store.put(new_window_report(Announcer::kTopFrame, 0ms));
  // The entry is now a new-window report and the cancel is for a navigation, so it does not apply
  // although URL and sender match.
  store.put(announced(true, Announcer::kTopFrame, 0ms, kUrl, true));
  EXPECT_FALSE(store.find(kUrl)->cancelled);
  auto cancel_open = new_window_report(Announcer::kTopFrame, 0ms);
  cancel_open.cancelled = true;
  store.put(cancel_open);
  EXPECT_TRUE(store.find(kUrl)->cancelled);
  store.put(announced(true, Announcer::kTopFrame, 0ms));
  store.put(cancel_open);
  EXPECT_FALSE(store.find(kUrl)->cancelled);

  // One announcement, one navigation.
  store.consume(kUrl);
  EXPECT_FALSE(store.find(kUrl));

  // Bounded: the oldest go first.
  for (std::size_t i = 0; i <= tpn::nav::kAnnouncementCapacity; ++i)
    store.put(announced(true, Announcer::kTopFrame, 0ms, "https://a.example/" + std::to_string(i)));
  // The loop runs from 0 to kAnnouncementCapacity inclusive, one entry more than fits, so number 0
  // is pushed out. The check on number 1 shows that no more than needed is lost.
  EXPECT_FALSE(store.find("https://a.example/0"));
  EXPECT_TRUE(store.find("https://a.example/1"));
  EXPECT_TRUE(store.find("https://a.example/" + std::to_string(tpn::nav::kAnnouncementCapacity)));
}

}  // namespace

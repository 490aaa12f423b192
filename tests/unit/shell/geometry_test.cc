#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/geometry.h"
#include "tests/unit/support/test_env.h"

namespace {

using tpn::shell::Geometry;
using tpn::shell::Rect;

const Rect kMonitors[] = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};

TEST(GeometryFile, RoundTripsEveryAttribute) {
  tpn::shell::GeometryFile file;
  file["main"] = Geometry{-40, 25, 1200, 700, true, false, false, true};
  auto parsed = tpn::shell::parse_geometry_file(tpn::shell::serialize_geometry_file(file));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, file);
}

TEST(GeometryFile, MalformedTextOrRecordsCountAsNothingSaved) {
  for (const char* text : {"", "{", "[]", "null", "{\"main\": 1", "\xff\xfe"}) {
    EXPECT_FALSE(tpn::shell::parse_geometry_file(text).has_value()) << text;
  }
  // A record with a missing or mistyped attribute is dropped, the others stay.
  auto parsed = tpn::shell::parse_geometry_file(
      R"({"main":{"x":1,"y":2,"width":"3","height":4,"maximized":false,"visible":true,)"
      R"("decorated":true,"fullscreen":false},)"
      R"("other":{"x":1,"y":2,"width":3,"height":4,"maximized":false,"visible":true,)"
      R"("decorated":true,"fullscreen":false}})");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_FALSE(parsed->contains("main"));
  EXPECT_TRUE(parsed->contains("other"));
}

TEST(GeometryRestore, FirstRunOrDefaultRecordOnlyRecords) {
  for (const auto& saved : {std::optional<Geometry>{}, std::optional<Geometry>{Geometry{}}}) {
    auto plan = tpn::shell::plan_restore(saved, kMonitors);
    EXPECT_TRUE(plan.record_current);
    EXPECT_FALSE(plan.show_and_focus);
    EXPECT_FALSE(plan.position.has_value());
  }
}

TEST(GeometryRestore, AppliesSavedRecord) {
  Geometry g{100, 50, 1400, 900, true, true, true, false};
  auto plan = tpn::shell::plan_restore(g, kMonitors);
  EXPECT_FALSE(plan.record_current);
  ASSERT_TRUE(plan.position.has_value());
  EXPECT_EQ(plan.position->x, 100);
  EXPECT_EQ(plan.position->y, 50);
  EXPECT_EQ(plan.width, 1400);
  EXPECT_EQ(plan.height, 900);
  EXPECT_TRUE(plan.maximize);
  EXPECT_TRUE(plan.show_and_focus);
  EXPECT_TRUE(plan.decorated);

  g.visible = false;
  g.maximized = false;
  g.decorated = false;
  plan = tpn::shell::plan_restore(g, kMonitors);
  EXPECT_FALSE(plan.show_and_focus);
  EXPECT_FALSE(plan.maximize);
  EXPECT_FALSE(plan.decorated);
}

TEST(GeometryRestore, PositionOnlyWhenACornerIsOnAPresentMonitor) {
  struct Case {
    int x, y;
    bool applied;
  } cases[] = {
      {5000, 5000, false},    // far off every monitor
      {-1500, -1000, false},  // bottom-right corner at (-101, -141): off screen
      {-1000, -500, true},    // bottom-right corner lies on the first monitor
      {3100, 900, true},      // top-left corner on the second monitor
      {3200, 0, false},       // starts right of the second monitor
      {1919, 1079, true},     // top-left corner on the last pixel of the first monitor
      {1920, 1024, false},    // just below the second monitor, right of the first
  };
  for (const auto& c : cases) {
    Geometry g{c.x, c.y, 1400, 900, false, true, true, false};
    auto plan = tpn::shell::plan_restore(g, kMonitors);
    EXPECT_EQ(plan.position.has_value(), c.applied) << c.x << "," << c.y;
    EXPECT_EQ(plan.width, 1400);  // the size is applied either way
  }
}

TEST(GeometryFileIo, AtomicWriteReplacesAndLoadToleratesBrokenFiles) {
  const tpn::testing::TempDir temp("tpn-geometry-");
  const std::filesystem::path& dir = temp.path();
  const auto path = dir / "nested" / ".window-state.json";

  EXPECT_TRUE(tpn::shell::load_geometry_file(path).empty());  // missing file

  tpn::shell::GeometryFile file{{"main", Geometry{1, 2, 3, 4, false, true, true, false}}};
  ASSERT_FALSE(tpn::shell::save_geometry_file(path, file));
  EXPECT_EQ(tpn::shell::load_geometry_file(path), file);
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                          std::filesystem::directory_iterator()),
            1);

  std::ofstream(path) << "{\"main\": {\"x\": 1,";  // cut short
  EXPECT_TRUE(tpn::shell::load_geometry_file(path).empty());

  // A folder where the file should be cannot be replaced: an error, not a crash.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_TRUE(tpn::shell::save_geometry_file(path, file).has_value());
  std::filesystem::remove_all(dir);
}

using tpn::shell::FullscreenKey;
using tpn::shell::FullscreenState;
using tpn::shell::FullscreenStep;

// Which owner a sequence of events leaves, and so what is saved: only the member's fullscreen.
TEST(Fullscreen, OnlyTheMembersFullscreenIsTheWindowsState) {
  using tpn::shell::page_fullscreen_changed;
  using tpn::shell::window_fullscreen_changed;
  FullscreenState s;
  // A page's element goes fullscreen and takes the window with it, then leaves.
  s = page_fullscreen_changed(s, true);
  s = window_fullscreen_changed(s, true);
  EXPECT_FALSE(s.member);
  s = page_fullscreen_changed(s, false);
  s = window_fullscreen_changed(s, false);
  EXPECT_FALSE(s.member);
  // The session ends while the page is fullscreen: nothing of it is the member's.
  s = window_fullscreen_changed(page_fullscreen_changed(FullscreenState{}, true), true);
  EXPECT_EQ(s.member, false);
  // The member's F11 (or the window manager's key) with nothing fullscreen in the page.
  s = window_fullscreen_changed(FullscreenState{}, true);
  EXPECT_TRUE(s.member);
  // A page fullscreen on top of it leaves the member's state as it was.
  s = window_fullscreen_changed(page_fullscreen_changed(s, true), true);
  EXPECT_TRUE(s.member);
  EXPECT_FALSE(window_fullscreen_changed(FullscreenState{true, false}, false).member);
}

TEST(Fullscreen, F11AndEscapeAlwaysHaveAWayOut) {
  struct Row {
    FullscreenState state;
    FullscreenKey key;
    FullscreenStep step;
  };
  const Row rows[] = {
      {{false, false}, FullscreenKey::kF11, FullscreenStep::kEnter},
      {{false, false}, FullscreenKey::kEscape, FullscreenStep::kNone},
      // A saved (restored) fullscreen window: either key leaves it.
      {{true, false}, FullscreenKey::kF11, FullscreenStep::kLeave},
      {{true, false}, FullscreenKey::kEscape, FullscreenStep::kLeave},
      // A page's fullscreen: Escape is the page's, F11 leaves it.
      {{false, true}, FullscreenKey::kEscape, FullscreenStep::kNone},
      {{false, true}, FullscreenKey::kF11, FullscreenStep::kLeavePage},
      {{true, true}, FullscreenKey::kEscape, FullscreenStep::kNone},
      {{true, true}, FullscreenKey::kF11, FullscreenStep::kLeavePage},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(tpn::shell::fullscreen_step(r.state, r.key), r.step)
        << "member " << r.state.member << " page " << r.state.page << " key "
        << static_cast<int>(r.key);
  }
}

}  // namespace

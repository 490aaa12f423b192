/*
 * Checks the mapping from key names, mouse buttons and wheel turns to window actions, and how zoom
 * moves between its levels. The key table is run row by row through action_for_key(), each row
 * giving the key, the modifiers held and the state of the find bar. Many rows expect kNone: they
 * keep keys that the page needs from being taken by the window.
 */
#include "shell/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tpn::keys {
namespace {

// key is the symbol name, which already reflects Shift and Caps Lock: the same key gives "r" or
// "R".
struct Case {
  std::string key;
  Modifiers mods;
  FindBar bar;
  Action want;
};

// Modifiers that are not named keep their default, so each constant lists just the keys held down.
constexpr Modifiers kNone{};
constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrlShift{.ctrl = true, .shift = true};
constexpr Modifiers kAlt{.alt = true};
constexpr Modifiers kCtrlAlt{.ctrl = true, .alt = true};
constexpr Modifiers kAltShift{.shift = true, .alt = true};
// Super on top of Ctrl must turn a shortcut such as Ctrl+R into no action.
constexpr Modifiers kSuperCtrl{.ctrl = true, .super = true};

TEST(Keys, MapWhatMembersPressToWindowActions) {
  // With kOpen the bar is there but the focus is elsewhere: F3 steps through the matches, while
  // Return and Escape give no action.
  const FindBar closed = FindBar::kClosed, open = FindBar::kOpen, focused = FindBar::kFocused;
  const std::vector<Case> cases = {
      // Reload, and reload past the cache.
      {"F5", kNone, closed, Action::kReload},
      {"r", kCtrl, closed, Action::kReload},
      {"R", kCtrl, closed, Action::kReload},  // Caps Lock on
      {"R", kCtrlShift, closed, Action::kReloadBypassCache},
      {"F5", kCtrl, closed, Action::kReloadBypassCache},
      {"F5", kShift, closed, Action::kReloadBypassCache},
      {"XF86Reload", kNone, closed, Action::kReload},
      {"r", kNone, closed, Action::kNone},  // typing in the page
      {"r", kCtrlAlt, closed, Action::kNone},
      {"r", kSuperCtrl, closed, Action::kNone},
      // Back and forward.
      {"Left", kAlt, closed, Action::kBack},
      {"Right", kAlt, closed, Action::kForward},
      {"KP_Left", kAlt, closed, Action::kBack},
      {"XF86Back", kNone, closed, Action::kBack},
      {"XF86Forward", kNone, closed, Action::kForward},
      {"Left", kNone, closed, Action::kNone},      // the caret in a text field
      {"Left", kCtrl, closed, Action::kNone},      // word by word
      {"Left", kAltShift, closed, Action::kNone},  // selection
      // Zoom, whether or not the layout needs Shift for "+".
      {"plus", kCtrl, closed, Action::kZoomIn},
      {"plus", kCtrlShift, closed, Action::kZoomIn},
      {"equal", kCtrl, closed, Action::kZoomIn},
      {"KP_Add", kCtrl, closed, Action::kZoomIn},
      {"minus", kCtrl, closed, Action::kZoomOut},
      {"KP_Subtract", kCtrl, closed, Action::kZoomOut},
      {"0", kCtrl, closed, Action::kZoomReset},
      {"KP_0", kCtrl, closed, Action::kZoomReset},
      {"plus", kNone, closed, Action::kNone},
      {"0", kAlt, closed, Action::kNone},
      // Find.
      {"f", kCtrl, closed, Action::kFind},
      {"f", kCtrl, focused, Action::kFind},  // back to the bar's text
      {"F", kCtrlShift, closed, Action::kNone},
      {"F3", kNone, closed, Action::kFind},
      {"F3", kNone, open, Action::kFindNext},
      {"F3", kShift, open, Action::kFindPrevious},
      {"F3", kShift, closed, Action::kNone},
      {"g", kCtrl, focused, Action::kFindNext},
      {"G", kCtrlShift, focused, Action::kFindPrevious},
      {"Return", kNone, focused, Action::kFindNext},
      {"KP_Enter", kNone, focused, Action::kFindNext},
      {"Return", kShift, focused, Action::kFindPrevious},
      {"Escape", kNone, focused, Action::kFindClose},
      // Enter and Escape belong to the page unless the bar has the focus.
      {"Return", kNone, open, Action::kNone},
      {"Return", kNone, closed, Action::kNone},
      {"Escape", kNone, open, Action::kNone},
      {"Escape", kNone, closed, Action::kNone},
      // Print.
      {"p", kCtrl, closed, Action::kPrint},
      {"P", kCtrlShift, closed, Action::kNone},
      {"p", kAlt, closed, Action::kNone},
  };
  // A failed row does not stop the loop, so one run reports every mismatch.
  for (const Case& c : cases) {
    EXPECT_EQ(action_for_key(c.key, c.mods, c.bar), c.want)
        << c.key << " ctrl=" << c.mods.ctrl << " shift=" << c.mods.shift << " alt=" << c.mods.alt
        << " bar=" << static_cast<int>(c.bar);
  }
}

TEST(Keys, MouseButtonsAndTheWheel) {
  EXPECT_EQ(action_for_button(8), Action::kBack);
  EXPECT_EQ(action_for_button(9), Action::kForward);
  for (unsigned b : {1u, 2u, 3u, 4u, 5u, 10u}) EXPECT_EQ(action_for_button(b), Action::kNone) << b;

  EXPECT_EQ(action_for_wheel(Wheel::kUp, kCtrl), Action::kZoomIn);
  EXPECT_EQ(action_for_wheel(Wheel::kDown, kCtrl), Action::kZoomOut);
  EXPECT_EQ(action_for_wheel(Wheel::kUp, kNone), Action::kNone);
  // Shift spoils the wheel zoom, although Ctrl+Shift with "plus" zooms in: a layout may need Shift
  // to type the key, but not to turn the wheel.
  EXPECT_EQ(action_for_wheel(Wheel::kUp, kCtrlShift), Action::kNone);
}

// The levels are not evenly spaced: 1.1 is followed by 1.25.
TEST(Keys, ZoomStepsUpAndDownAndStopsAtTheEnds) {
  EXPECT_DOUBLE_EQ(zoom_in(kDefaultZoom), 1.1);
  EXPECT_DOUBLE_EQ(zoom_out(kDefaultZoom), 0.9);
  EXPECT_DOUBLE_EQ(zoom_out(zoom_in(kDefaultZoom)), kDefaultZoom);
  // Between two steps: to the next one in that direction.
  EXPECT_DOUBLE_EQ(zoom_in(1.2), 1.25);
  EXPECT_DOUBLE_EQ(zoom_out(1.2), 1.1);
  // A level a hair off a step (float arithmetic) counts as that step.
  EXPECT_DOUBLE_EQ(zoom_in(1.1 + 1e-9), 1.25);
  // All the way up and down.
  double z = kDefaultZoom;
  // Calls left over once 3.0 is reached must leave the level there.
  for (int i = 0; i < 50; ++i) z = zoom_in(z);
  EXPECT_DOUBLE_EQ(z, 3.0);
  // A level beyond the range is brought back to its end, even when the step asks for more.
  EXPECT_DOUBLE_EQ(zoom_in(7.0), 3.0);
  // z starts at 3.0 here, so this walk crosses the whole range.
  for (int i = 0; i < 50; ++i) z = zoom_out(z);
  EXPECT_DOUBLE_EQ(z, 0.3);
  EXPECT_DOUBLE_EQ(zoom_out(0.01), 0.3);
}

}  // namespace
}  // namespace tpn::keys

/*
 * Maps key, button and wheel input to an Action and a zoom level to its neighbouring step, keeping
 * no state between calls. For keys the modifiers are sorted first: Super ends the search, then
 * input without Ctrl and Alt, Alt alone, and Ctrl without Alt each have their own branch. Input
 * that matches no branch gives kNone. Both zoom functions search one table, from opposite ends.
 */
#include "shell/keys.h"

#include <array>
#include <cctype>
#include <string>

namespace tpn::keys {
namespace {

// Must stay in ascending order: each zoom function returns the first step it meets beyond the
// level.
constexpr std::array kZoomSteps = {0.3, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0,
                                   1.1, 1.25, 1.5,  1.75, 2.0, 2.5, 3.0};
// Absorbs rounding in a level read back from elsewhere: 1.1000000001 counts as 1.1, so zooming out
// gives 1.0 and not 1.1 again.
constexpr double kEpsilon = 1e-6;

// Lowers one-character names only: "R" becomes "r", while "F5" and "Left" keep their case.
std::string normalise(std::string_view key) {
  std::string k(key);
  if (k.size() == 1) k[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(k[0])));
  return k;
}

bool any_of(std::string_view key, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (key == n) return true;
  }
  return false;
}

}  // namespace

Action action_for_key(std::string_view raw_key, Modifiers m, FindBar find_bar) {
  if (m.super) return Action::kNone;
  const std::string key = normalise(raw_key);
  const bool plain = !m.ctrl && !m.alt;
  const bool ctrl_only = m.ctrl && !m.alt;  // Shift is looked at per key

  // Keys with no modifier at all (other than Shift where it picks a variant).
  if (plain) {
    if (key == "F5" || key == "XF86Reload" || key == "XF86Refresh") {
      return m.shift && key == "F5" ? Action::kReloadBypassCache : Action::kReload;
    }
    if (key == "XF86Back" && !m.shift) return Action::kBack;
    if (key == "XF86Forward" && !m.shift) return Action::kForward;
    if (key == "F3") {
      // With the bar closed there is no search to step back through, so Shift+F3 is left to the
      // page.
      if (find_bar == FindBar::kClosed) return m.shift ? Action::kNone : Action::kFind;
      return m.shift ? Action::kFindPrevious : Action::kFindNext;
    }
    // Enter and Escape act only while the bar has the focus; with the bar merely open they still
    // reach the page.
    if (find_bar == FindBar::kFocused) {
      if (key == "Escape" && !m.shift) return Action::kFindClose;
      if (key == "Return" || key == "KP_Enter" || key == "ISO_Enter") {
        return m.shift ? Action::kFindPrevious : Action::kFindNext;
      }
    }
    return Action::kNone;
  }

  if (m.alt && !m.ctrl && !m.shift) {
    if (key == "Left" || key == "KP_Left") return Action::kBack;
    if (key == "Right" || key == "KP_Right") return Action::kForward;
    return Action::kNone;
  }

  if (!ctrl_only) return Action::kNone;
  // Which of these need Shift depends on the keyboard layout ("+" is Shift+"=" on many), so
  // Shift is ignored for the zoom keys.
  if (any_of(key, {"plus", "equal", "KP_Add"})) return Action::kZoomIn;
  if (any_of(key, {"minus", "underscore", "KP_Subtract"})) return Action::kZoomOut;
  // KP_Insert is the keypad's 0 key with Num Lock off.
  if (any_of(key, {"0", "KP_0", "KP_Insert"})) return Action::kZoomReset;
  if (key == "r") return m.shift ? Action::kReloadBypassCache : Action::kReload;
  if (key == "F5") return Action::kReloadBypassCache;
  if (key == "g") {
    if (find_bar == FindBar::kClosed) return m.shift ? Action::kNone : Action::kFind;
    return m.shift ? Action::kFindPrevious : Action::kFindNext;
  }
  if (m.shift) return Action::kNone;
  if (key == "f") return Action::kFind;
  if (key == "p") return Action::kPrint;
  return Action::kNone;
}

Action action_for_button(unsigned button) {
  if (button == 8) return Action::kBack;
  if (button == 9) return Action::kForward;
  return Action::kNone;
}

Action action_for_wheel(Wheel direction, Modifiers m) {
  if (!m.ctrl || m.alt || m.shift || m.super) return Action::kNone;
  return direction == Wheel::kUp ? Action::kZoomIn : Action::kZoomOut;
}

// From 1.0 this gives 1.1, from 0.7 it gives 0.75, and 3.0 stays 3.0.
double zoom_in(double level) {
  for (double step : kZoomSteps) {
    if (step > level + kEpsilon) return step;
  }
  return kZoomSteps.back();
}

// From 1.2 this gives 1.1, and 0.3 stays 0.3.
double zoom_out(double level) {
  for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it) {
    if (*it < level - kEpsilon) return *it;
  }
  return kZoomSteps.front();
}

}  // namespace tpn::keys

// The keys and mouse buttons that act on the main window, and the zoom steps: a pure table from
// what the member pressed to what the window does. The shell translates its key events into a
// key name and modifiers and carries out the action; navigations that an action causes (reload,
// back, forward) pass the navigation decision like any other.
//
// Key names are the X keysym names ("F5", "r", "Left", "plus", "KP_Add", "Return", ...). A
// single letter is compared without regard to case, so Caps Lock changes nothing; Shift counts
// only through `Modifiers::shift`.
#pragma once

#include <string_view>

namespace tpn::keys {

enum class Action {
  kNone,               // not ours: the page gets the key
  kReload,             // F5, Ctrl+R, the keyboard's reload key
  kReloadBypassCache,  // Ctrl+Shift+R, Ctrl+F5, Shift+F5
  kBack,               // Alt+Left, the keyboard's and the mouse's back button
  kForward,            // Alt+Right, the keyboard's and the mouse's forward button
  kZoomIn,             // Ctrl+plus, Ctrl+=, Ctrl+keypad plus, Ctrl+wheel up
  kZoomOut,            // Ctrl+minus, Ctrl+keypad minus, Ctrl+wheel down
  kZoomReset,          // Ctrl+0, Ctrl+keypad 0
  kFind,               // Ctrl+F (and F3 / Ctrl+G while the find bar is closed): open the bar
  kFindNext,           // Enter in the bar, F3, Ctrl+G
  kFindPrevious,       // Shift+Enter in the bar, Shift+F3, Ctrl+Shift+G
  kFindClose,          // Escape in the bar
  kPrint,              // Ctrl+P
};

struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};

// Where the keyboard focus is, as far as the find bar is concerned.
enum class FindBar { kClosed, kOpen, kFocused };

Action action_for_key(std::string_view key, Modifiers mods, FindBar find_bar);

// Mouse buttons by their X number: 8 is back, 9 is forward.
Action action_for_button(unsigned button);

enum class Wheel { kUp, kDown };
// Ctrl with the wheel zooms; anything else scrolls the page.
Action action_for_wheel(Wheel direction, Modifiers mods);

// Zoom levels, as a factor of the page's own size: the next level up or down from `level`
// (which need not be one of the steps), staying at the ends of the range.
inline constexpr double kDefaultZoom = 1.0;
double zoom_in(double level);
double zoom_out(double level);

}  // namespace tpn::keys

// When the native stand-in for the in-page loading overlay asks the page whether it holds the
// overlay, when it shows or hides, and which of its timers run (shell/gtk/loading_cover.h tells
// why the stand-in exists). Portable, so that the timers' bookkeeping is tested without a
// display.
//
// The shell keeps one Cover per window and one timer source per timer: the one-shot that waits
// out the overlay's clear time after a script, and the poll that asks again while the stand-in
// shows. Each event below updates the Cover and returns the Steps that bring the window in line
// with it; the shell carries them out in the order of their fields. A timer is started only when
// it is not running, and every event that ends the stand-in's work (settle) stops whatever runs.
#pragma once

#include <chrono>

namespace tpn::shell::cover {

inline constexpr std::chrono::milliseconds kPollEvery{500};

// What runs for one window.
struct Cover {
  bool shown = false;    // the stand-in is above the web view
  bool waiting = false;  // the one-shot is set
  bool polling = false;  // the poll is set
};

// What the shell does after an event, in this order.
struct Steps {
  bool stop_wait = false;   // remove the one-shot
  bool stop_poll = false;   // remove the poll
  bool hide = false;        // hide the stand-in (its fade stops with it)
  bool start_wait = false;  // set the one-shot: the overlay's clear time from now
  bool ask = false;         // ask the page whether it holds the overlay (answered())
  bool word = false;        // put the word of the page's overlay into the stand-in
  bool show = false;        // show the stand-in, fading in at once
  bool start_poll = false;  // set the poll: every kPollEvery
  bool operator==(const Steps&) const = default;
};

// A script was evaluated in the window; `loading_next`: its main frame is loading the next page.
// While the stand-in shows, the page is asked at once; while the next page loads, once the
// one-shot has waited out the clear time (a page change quicker than that asks nothing).
Steps script_evaluated(Cover& c, bool loading_next);

// The one-shot fired (its source is gone).
Steps wait_over(Cover& c, bool loading_next);

// The poll fired (its source stays).
Steps poll_due(const Cover& c);

// The page answered a question: whether it holds the overlay. The stand-in shows while the page
// holds it and the next page loads. A page without it hides the stand-in and stops the poll (a
// one-shot still set asks again); once the next page no longer loads, the stand-in settles.
Steps answered(Cover& c, bool holds_overlay, bool loading_next);

// The next page was committed or finished, the web process ended, or the window goes: hide the
// stand-in and stop every timer. Answers still on the way settle it again, which does nothing.
Steps settle(Cover& c);

}  // namespace tpn::shell::cover

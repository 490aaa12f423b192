#include "shell/cover_schedule.h"

namespace tpn::shell::cover {

Steps script_evaluated(Cover& c, bool loading_next) {
  Steps s;
  if (c.shown) {
    s.ask = true;
  } else if (loading_next && !c.waiting) {
    c.waiting = true;
    s.start_wait = true;
  }
  return s;
}

Steps wait_over(Cover& c, bool loading_next) {
  c.waiting = false;
  Steps s;
  s.ask = loading_next;
  return s;
}

Steps poll_due(const Cover& c) {
  Steps s;
  s.ask = c.shown;
  return s;
}

Steps answered(Cover& c, bool holds_overlay, bool loading_next) {
  if (!loading_next) return settle(c);
  Steps s;
  if (!holds_overlay) {
    // A one-shot set now was set by a script evaluated after the question went out, which may
    // have raised the overlay since: it stays, to ask again.
    s.stop_poll = c.polling;
    s.hide = c.shown;
    c.polling = c.shown = false;
    return s;
  }
  s.word = true;
  if (!c.shown) {
    c.shown = true;
    s.show = true;
  }
  // Once shown, the poll asks; the one-shot has nothing left to do.
  if (c.waiting) {
    c.waiting = false;
    s.stop_wait = true;
  }
  if (!c.polling) {
    c.polling = true;
    s.start_poll = true;
  }
  return s;
}

Steps settle(Cover& c) {
  Steps s;
  s.stop_wait = c.waiting;
  s.stop_poll = c.polling;
  s.hide = c.shown;
  c = Cover{};
  return s;
}

}  // namespace tpn::shell::cover

#include "shell/cover_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace cover = tpn::shell::cover;

// The shell around one window's Cover: its timer sources, the questions on the way to the page
// and the stand-in on screen, changed only by carrying out the steps. Anything a shell could not
// carry out, or that leaves a source behind, is a fault.
struct Window {
  cover::Cover c;
  bool loading_next = false;
  int waits = 0, polls = 0;  // live sources
  int on_the_way = 0, asked = 0;
  bool shown = false;
  std::vector<std::string> faults;

  void apply(const cover::Steps& s) {
    if (s.stop_wait && waits-- != 1) faults.push_back("removed a one-shot that was not set");
    if (s.stop_poll && polls-- != 1) faults.push_back("removed a poll that was not set");
    if (s.hide) shown = false;
    if (s.start_wait && waits++ != 0) faults.push_back("a second one-shot");
    if (s.ask) ++on_the_way, ++asked;
    if (s.word && !(s.show || shown)) faults.push_back("a word for a hidden stand-in");
    if (s.show && shown) faults.push_back("shown twice");
    if (s.show) shown = true;
    if (s.start_poll && polls++ != 0) faults.push_back("a second poll");
    if (c.waiting != (waits == 1) || c.polling != (polls == 1) || c.shown != shown) {
      faults.push_back("the record and the sources disagree");
    }
  }

  // L load started, C committed, s a script evaluated, W the one-shot fires, P the poll fires,
  // + / - the page answers the oldest question (holds the overlay / does not), X window closed.
  void run(const std::string& events) {
    for (char e : events) {
      switch (e) {
        case 'L':
          loading_next = true;
          break;
        case 'C':
          loading_next = false;
          apply(cover::settle(c));
          break;
        case 's':
          apply(cover::script_evaluated(c, loading_next));
          break;
        case 'W':
          if (waits-- != 1) faults.push_back("a one-shot fired that was not set");
          apply(cover::wait_over(c, loading_next));
          break;
        case 'P':
          if (polls != 1) faults.push_back("a poll fired that was not set");
          apply(cover::poll_due(c));
          break;
        case '+':
        case '-':
          if (on_the_way-- == 0) faults.push_back("an answer to no question");
          apply(cover::answered(c, e == '+', loading_next));
          break;
        case 'X':
          apply(cover::settle(c));
          break;
        default:
          faults.push_back(std::string("no event ") + e);
      }
    }
  }
};

TEST(CoverSchedule, EachTimerHasItsOwnSourceAndNothingOutlivesTheLoad) {
  struct Case {
    const char* what;
    const char* events;
    int asked;
    bool shown;
    int waits, polls;
  } cases[] = {
      {"a quick page change asks nothing", "LsC", 0, false, 0, 0},
      {"no load under way: nothing", "s", 0, false, 0, 0},
      {"scripts while the one-shot waits set no other", "LsssW", 1, false, 0, 0},
      {"a slow page: shown, polled, hidden at commit", "LsW+P+P+C", 3, false, 0, 0},
      // A script evaluated while the one-shot's question is on the way sets a new one-shot; the
      // answer shows the stand-in and takes that one-shot away, so the poll is the only timer
      // left, and the commit removes it.
      {"a script while the question is on the way", "LsWs+P+C", 2, false, 0, 0},
      {"a script while shown asks at once", "LsW+s+", 2, true, 0, 1},
      {"the overlay gone from the page: hidden, poll stopped", "LsW+P-", 2, false, 0, 0},
      {"a later script's one-shot asks again", "LsWs-W+", 2, true, 0, 1},
      {"an answer after the commit shows nothing", "LsWC+", 1, false, 0, 0},
      {"an answer after the commit while shown", "LsW+PC+", 2, false, 0, 0},
      {"window closed while the one-shot waits", "LsX", 0, false, 0, 0},
      {"window closed while shown", "LsW+X", 1, false, 0, 0},
      {"window closed after a new one-shot", "LsWsX-", 1, false, 0, 0},
      {"the next load after a shown one starts clean", "LsW+CLsW+", 2, true, 0, 1},
  };
  for (const auto& c : cases) {
    Window w;
    w.run(c.events);
    EXPECT_EQ(w.faults, std::vector<std::string>{}) << c.what;
    EXPECT_EQ(w.asked, c.asked) << c.what;
    EXPECT_EQ(w.shown, c.shown) << c.what;
    EXPECT_EQ(std::make_pair(w.waits, w.polls), std::make_pair(c.waits, c.polls)) << c.what;
    // Whatever ran, settling leaves no source and no stand-in.
    w.run("X");
    EXPECT_EQ(std::make_tuple(w.waits, w.polls, w.shown), std::make_tuple(0, 0, false)) << c.what;
    EXPECT_EQ(w.faults, std::vector<std::string>{}) << c.what;
  }
}

}  // namespace

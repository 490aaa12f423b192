/*
 * Checks how functions posted from other threads or the loop itself reach the event loop, and how
 * operations on labelled windows travel the same way. Functions go in through post_to,
 * post_and_wait or with_window and run when something calls run_posted; outside the first test
 * that is the test's own thread, so it decides what happens between posting and running. Closing
 * the queue in that gap has to release what is queued and answer whoever waits. A registry case
 * uses the same gap to close a window before its operation's turn.
 */
#include "shell/window_registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tpn::shell::add_window;
using tpn::shell::close_posts;
using tpn::shell::find_window;
using tpn::shell::handle_of;
using tpn::shell::label_open;
using tpn::shell::post_and_wait;
using tpn::shell::post_to;
using tpn::shell::PostQueue;
using tpn::shell::remove_window;
using tpn::shell::Reply;
using tpn::shell::run_posted;
using tpn::shell::with_window;

struct Window {
  std::vector<std::string> done;
};
using Registry = tpn::shell::WindowRegistry<Window, int>;

// A queue whose wakes are counted; the test itself plays the event loop.
struct CountedQueue {
  PostQueue queue;
  int wakes = 0;
  CountedQueue() {
    queue.wake = [this] { ++wakes; };
  }
};

TEST(PostQueue, PostsFromManyThreadsRunOnceEachInTheirOrderOnTheLoopThread) {
  constexpr int kPosters = 8;
  constexpr int kEach = 2000;
  PostQueue queue;
  std::mutex mutex;
  std::condition_variable woken_cv;
  bool woken = false;
  queue.wake = [&] {
    std::lock_guard lock(mutex);
    woken = true;
    woken_cv.notify_one();
  };

  struct Ran {
    int poster, seq;
    std::thread::id thread;
  };
  std::vector<Ran> ran;  // touched by the posted functions only, on the loop thread
  std::thread::id loop_id;
  std::thread loop([&] {
    loop_id = std::this_thread::get_id();
    // A lost function would leave the count short for good; the deadline turns that hang into a
    // failed size check after the join.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (ran.size() < kPosters * kEach && std::chrono::steady_clock::now() < deadline) {
      {
        std::unique_lock lock(mutex);
        woken_cv.wait_for(lock, 100ms, [&] { return woken; });
        // Cleared before the run, not after it: a post that arrives while functions run sets the
        // flag again, and clearing it later would wipe out that wake.
        woken = false;
      }
      run_posted(queue);
    }
  });
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(post_to(queue, [&ran, p, i] {
          ran.push_back({p, i, std::this_thread::get_id()});
        }));
      }
    });
  }
  for (auto& t : posters) t.join();
  loop.join();

  ASSERT_EQ(ran.size(), std::size_t{kPosters * kEach});
  // Holds the number due from each poster. Poster 0 giving 0, then poster 3 giving 0, then poster
  // 0 giving 1 passes; poster 0 giving 1 first fails. With the total at 8 * 2000 = 16000, a
  // duplicate or a gap cannot slip through.
  std::vector<int> next(kPosters, 0);
  for (const Ran& r : ran) {
    ASSERT_EQ(r.seq, next[r.poster]) << "poster " << r.poster;
    ++next[r.poster];
    ASSERT_EQ(r.thread, loop_id);
  }
}

TEST(PostQueue, WhatAFunctionPostsWaitsForTheNextRun) {
  CountedQueue q;
  std::vector<std::string> order;
  post_to(q.queue, [&] {
    order.push_back("first");
    post_to(q.queue, [&] { order.push_back("posted by first"); });
  });
  post_to(q.queue, [&] { order.push_back("second"); });
  EXPECT_TRUE(order.empty());  // posting never runs anything
  EXPECT_EQ(q.wakes, 2);

  run_posted(q.queue);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
  // The third wake comes from the post made inside "first", whose function has to wait for the
  // next run_posted call.
  EXPECT_EQ(q.wakes, 3);
  run_posted(q.queue);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "posted by first"}));
}

TEST(PostQueue, AfterCloseNothingIsTakenOrRunAndWhatWasQueuedIsReleased) {
  CountedQueue q;
  Registry registry;
  add_window(registry, "main", std::make_unique<Window>(), 7);
  bool queued_ran = false;
  // A probe for the function's lifetime: the queued copy of the pointer makes the count 2, and it
  // is back to 1 only once that function is destroyed.
  auto queued_held = std::make_shared<int>(0);
  ASSERT_TRUE(post_to(q.queue, [&queued_ran, queued_held] { queued_ran = true; }));
  close_posts(q.queue);
  EXPECT_EQ(queued_held.use_count(), 1) << "a queued function is released when the queue closes";

  auto held = std::make_shared<int>(0);
  bool refused_ran = false;
  EXPECT_FALSE(post_to(q.queue, [&refused_ran, held] { refused_ran = true; }));
  EXPECT_EQ(held.use_count(), 1) << "a refused function is released at once";
  EXPECT_FALSE(
      with_window(registry, q.queue, "main", [&](Window& w) { w.done.push_back("after close"); }));
  run_posted(q.queue);
  EXPECT_FALSE(queued_ran);
  EXPECT_FALSE(refused_ran);
  EXPECT_TRUE(find_window(registry, "main")->done.empty());
  EXPECT_EQ(q.wakes, 1);
}

TEST(PostQueue, AWaitedForFunctionAnswersOnlyOnceItHasRun) {
  CountedQueue q;
  // Reads the size under the queue's own mutex, since the asker thread may be pushing at that
  // moment.
  const auto queued = [&] {
    std::lock_guard lock(q.queue.mutex);
    return q.queue.queued.size();
  };
  const auto wait_queued = [&](std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (queued() < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    return queued() == n;
  };
  // Run by the loop: its own answer, either way.
  for (const bool answer : {true, false}) {
    // Starts as the opposite of the expected answer, so a result that was never written fails the
    // check.
    bool result = !answer;
    std::thread asker([&] { result = post_and_wait(q.queue, [answer] { return answer; }); });
    // Without this wait run_posted could find the queue still empty, and the asker would then
    // block with nobody left to run its function.
    ASSERT_TRUE(wait_queued(1));
    run_posted(q.queue);
    asker.join();
    EXPECT_EQ(result, answer);
  }
  // The loop ends with it still queued: false, and it never runs.
  bool ran = false;
  bool result = true;
  std::thread asker([&] {
    result = post_and_wait(q.queue, [&ran] {
      ran = true;
      return true;
    });
  });
  ASSERT_TRUE(wait_queued(1));
  close_posts(q.queue);
  asker.join();
  run_posted(q.queue);
  EXPECT_FALSE(result);
  EXPECT_FALSE(ran);
  // Closed already: false at once.
  EXPECT_FALSE(post_and_wait(q.queue, [&ran] { return ran = true; }));
  EXPECT_FALSE(ran);
}

// What the shells' waiting callers hold (a dialog's answer, a file hand-over's, a relaunch's):
// the loop ends with their functions still queued, and each gets its refusal at once.
TEST(PostQueue, EveryWaiterIsAnsweredWhenTheQueueClosesUnderIt) {
  CountedQueue q;
  // The constructor argument is the refusal: the future gets it when the last owner of the Reply
  // goes without having set a value.
  auto ran = std::make_shared<Reply<std::string>>("the client is closing");
  auto dialog = std::make_shared<Reply<bool>>(false);
  auto hand_over = std::make_shared<Reply<std::optional<std::string>>>("the client is closing");
  std::future<std::string> ran_answer = ran->get_future();
  std::future<bool> dialog_answer = dialog->get_future();
  std::future<std::optional<std::string>> hand_over_answer = hand_over->get_future();
  ASSERT_TRUE(post_to(q.queue, [ran] {
    ran->set_value("ran");
    ran->set_value("given twice");
  }));
  run_posted(q.queue);
  ASSERT_TRUE(post_to(q.queue, [dialog] { dialog->set_value(true); }));
  ASSERT_TRUE(post_to(q.queue, [hand_over] { hand_over->set_value(std::nullopt); }));
  // A function whose release posts again: refused, not a deadlock on the queue's lock.
  std::optional<bool> posted_while_released;
  // A shared_ptr calls its deleter even for a null pointer, so this runs when the last copy goes,
  // which is when close_posts destroys the function holding it.
  auto on_release = std::shared_ptr<void>(
      nullptr, [&](void*) { posted_while_released = post_to(q.queue, [] {}); });
  ASSERT_TRUE(post_to(q.queue, [on_release] {}));
  // The test lets go of its own copies, leaving the queued functions as the last owners; otherwise
  // closing the queue would not release these objects.
  on_release.reset();
  ran.reset();
  dialog.reset();
  hand_over.reset();
  EXPECT_EQ(dialog_answer.wait_for(0s), std::future_status::timeout);

  close_posts(q.queue);
  ASSERT_EQ(dialog_answer.wait_for(0s), std::future_status::ready);
  EXPECT_FALSE(dialog_answer.get());
  ASSERT_EQ(hand_over_answer.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(hand_over_answer.get(), "the client is closing");
  EXPECT_EQ(ran_answer.get(), "ran") << "a given answer stays the answer";
  // An empty optional would differ from false, so this also proves that the deleter ran.
  EXPECT_EQ(posted_while_released, false);
}

TEST(WindowRegistry, AnOperationRunsOnlyOnAWindowOpenWhenItsTurnComes) {
  CountedQueue q;
  Registry registry;
  bool ran = false;
  EXPECT_FALSE(with_window(registry, q.queue, "main", [&](Window&) { ran = true; }));
  EXPECT_EQ(q.wakes, 0) << "nothing is queued for a label without a window";

  Window* main = add_window(registry, "main", std::make_unique<Window>(), 1);
  ASSERT_NE(main, nullptr);
  add_window(registry, "other", std::make_unique<Window>(), 2);
  EXPECT_TRUE(with_window(registry, q.queue, "main", [](Window& w) { w.done.push_back("a"); }));
  // True means accepted, not run: the window is open now but gone before its turn.
  EXPECT_TRUE(with_window(registry, q.queue, "other", [&](Window&) { ran = true; }));
  EXPECT_TRUE(with_window(registry, q.queue, "main", [](Window& w) { w.done.push_back("b"); }));
  EXPECT_TRUE(main->done.empty()) << "never inline";

  // "other" closes while its operation waits (ASan reports a touch of the freed record).
  remove_window(registry, "other");
  EXPECT_FALSE(label_open(registry, "other"));
  EXPECT_FALSE(handle_of(registry, "other"));
  // The label has to be looked up again at this point, so the operation for "other" is dropped
  // while both for "main" run in order.
  run_posted(q.queue);
  EXPECT_FALSE(ran);
  EXPECT_EQ(main->done, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(with_window(registry, q.queue, "other", [&](Window&) { ran = true; }));
}

TEST(WindowRegistry, ALabelHoldsOneWindowAndItsHandleForOtherThreads) {
  Registry registry;
  Window* first = add_window(registry, "main", std::make_unique<Window>(), 1);
  ASSERT_NE(first, nullptr);
  // A taken label gives nullptr and leaves the first window and its handle 1 in place.
  EXPECT_EQ(add_window(registry, "main", std::make_unique<Window>(), 2), nullptr);
  EXPECT_EQ(find_window(registry, "main"), first);
  EXPECT_EQ(handle_of(registry, "main"), 1);
  EXPECT_EQ(find_window(registry, "mai"), nullptr);

  std::optional<int> seen;
  std::thread([&] { seen = handle_of(registry, "main"); }).join();
  EXPECT_EQ(seen, 1);

  remove_window(registry, "main");
  EXPECT_EQ(find_window(registry, "main"), nullptr);
  EXPECT_NE(add_window(registry, "main", std::make_unique<Window>(), 3), nullptr);
  EXPECT_EQ(handle_of(registry, "main"), 3);
}

}  // namespace

// The decisions run inside the web view's callbacks for every navigation: apart from the one
// parse that a "blob" URL needs, they must not touch the heap.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "window/navigation.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

TEST(NavigationDecisions, DoNotAllocateForNonBlobUrls) {
  const char* texts[] = {
      "https://vip.tirtapasarnusa.id/feed?page=2",
      "https://tirtapasarnusa.id/",
      "http://tirtapasarnusa.id",
      "https://tirtapasarnusa.id/__tpn_app_update__?x=1&l%61ter=0",
      "https://tirtapasarnusa.id/__tpn_app_open_download__?dir=1",
      "https://tirtapasarnusa.id/__tpn_app_whats_new_ok__",
      "https://vip.tirtapasarnusa.id/auth/google?next=%2F",
      "https://vip.tirtapasarnusa.id/auth/google?app=1",
      "https://example.org/x",
      "mailto:a@example.org",
      "ftp://example.org/",
      "data:text/plain,x",
      "tpn-asset://localhost/login.html",
  };
  std::vector<std::optional<tpn::url::Url>> urls;
  for (const char* t : texts) {
    urls.push_back(tpn::url::parse(t));
    ASSERT_TRUE(urls.back().has_value()) << t;
  }
  (void)tpn::nav::local_login_url();  // resolved once, on first use

  for (std::size_t i = 0; i < urls.size(); ++i) {
    const long before = g_allocations.load();
    auto d = tpn::nav::decide_navigation(urls[i], 9);
    auto w = tpn::nav::decide_new_window(urls[i]);
    const long used = g_allocations.load() - before;
    EXPECT_EQ(used, 0) << texts[i];
    EXPECT_FALSE(d.effect.valueless_by_exception());
    EXPECT_FALSE(w.valueless_by_exception());
  }
}

TEST(NavigationDecisions, CountingReallySeesAllocations) {
  // A blob URL parses its inner URL, which the counter must notice.
  auto blob = tpn::url::parse("blob:https://vip.tirtapasarnusa.id/0b8e7c1e");
  ASSERT_TRUE(blob.has_value());
  const long before = g_allocations.load();
  EXPECT_TRUE(tpn::nav::decide_navigation(blob, 0).allow);
  EXPECT_GT(g_allocations.load() - before, 0);
}

}  // namespace

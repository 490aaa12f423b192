/*
 * Checks the policy that decides what happens when a page wants to navigate or open a new window.
 * Each table URL is parsed, passed to decide_navigation() and decide_new_window(), and compared
 * through the texts of describe() and describe_new_window(). Most of the other tests look at what
 * those texts leave out, such as the effect's type, the page counter it carries and the address of
 * the sign-in URL. A navigation decision has an allow flag and an effect, while a new-window
 * decision is the effect alone. Both accept a parsed URL or an optional that may be empty.
 */
#include "window/navigation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include "app/config.h"

namespace {

using tpn::nav::decide_navigation;
using tpn::nav::decide_new_window;
using tpn::nav::describe;
using tpn::nav::describe_new_window;
namespace effect = tpn::nav::effect;

// One URL and the two verdicts on it. The verdicts often differ: a service page is "allow overlay"
// as a navigation but "deferred" as a new window, and the bare domain over http is "refuse
// local-login" in one and "open-external" in the other.
struct Case {
  const char* url;
  // Starts with "allow" or "refuse" for the allow flag; what follows names the effect. A lone
  // "refuse" does not mean that there is no effect, as ForeignUrlsAlsoTakeTheOverlayAway shows.
  const char* navigation;  // describe() of the navigation decision
  // Has no "allow" or "refuse", since this decision carries no such flag. A URL in it is the
  // serialised one: capitals in the host become lower case and a missing path becomes "/".
  const char* new_window;  // describe_new_window() of the new-window decision
};

// Every URL goes through both decisions; the forms are the ones tpn-nav prints.
const Case kCases[] = {
    // The bare service domain shows the local login page, whatever the scheme, query or port.
    {"https://tirtapasarnusa.id", "refuse local-login", "deferred https://tirtapasarnusa.id/"},
    {"https://tirtapasarnusa.id/", "refuse local-login", "deferred https://tirtapasarnusa.id/"},
    {"https://tirtapasarnusa.id/?from=ad#top", "refuse local-login",
     "deferred https://tirtapasarnusa.id/?from=ad#top"},
    {"HTTPS://TirtaPasarNusa.ID/", "refuse local-login", "deferred https://tirtapasarnusa.id/"},
    {"https://tirtapasarnusa.id:8443/", "refuse local-login",
     "deferred https://tirtapasarnusa.id:8443/"},
    {"http://tirtapasarnusa.id", "refuse local-login", "open-external http://tirtapasarnusa.id/"},
    {"ftp://tirtapasarnusa.id/", "refuse local-login", "none"},
    {"https://tirtapasarnusa.id/harga", "allow overlay",
     "deferred https://tirtapasarnusa.id/harga"},
    {"https://tirtapasarnusa.id//", "allow overlay", "deferred https://tirtapasarnusa.id//"},

    // Service hosts need the dot in front of the domain, and https.
    {"https://vip.tirtapasarnusa.id/", "allow overlay", "deferred https://vip.tirtapasarnusa.id/"},
    {"https://a.b.tirtapasarnusa.id/x?y=1", "allow overlay",
     "deferred https://a.b.tirtapasarnusa.id/x?y=1"},
    {"http://vip.tirtapasarnusa.id/feed", "refuse open-external http://vip.tirtapasarnusa.id/feed",
     "open-external http://vip.tirtapasarnusa.id/feed"},
    {"https://eviltirtapasarnusa.id/", "refuse open-external https://eviltirtapasarnusa.id/",
     "open-external https://eviltirtapasarnusa.id/"},
    {"https://tirtapasarnusa.id.evil.example/",
     "refuse open-external https://tirtapasarnusa.id.evil.example/",
     "open-external https://tirtapasarnusa.id.evil.example/"},
    {"https://example.org/x", "refuse open-external https://example.org/x",
     "open-external https://example.org/x"},
    // The opener gets the serialised URL, not the text as written.
    {"HTTPS://Example.ORG:443/a/../b", "refuse open-external https://example.org/b",
     "open-external https://example.org/b"},

    // The update command: the name "later" (any value) selects the later form.
    {"https://tirtapasarnusa.id/__tpn_app_update__", "refuse command update",
     "deferred https://tirtapasarnusa.id/__tpn_app_update__"},
    {"https://tirtapasarnusa.id/__tpn_app_update__?later=1", "refuse command update later",
     "deferred https://tirtapasarnusa.id/__tpn_app_update__?later=1"},
    {"https://tirtapasarnusa.id/__tpn_app_update__?later=0", "refuse command update later",
     "deferred https://tirtapasarnusa.id/__tpn_app_update__?later=0"},
    {"https://tirtapasarnusa.id/__tpn_app_update__?later", "refuse command update later",
     "deferred https://tirtapasarnusa.id/__tpn_app_update__?later"},
    {"https://tirtapasarnusa.id/__tpn_app_update__?x=1&later=", "refuse command update later",
     "deferred https://tirtapasarnusa.id/__tpn_app_update__?x=1&later="},
    {"https://tirtapasarnusa.id/__tpn_app_update__?l%61ter=1", "refuse command update later",
     "deferred https://tirtapasarnusa.id/__tpn_app_update__?l%61ter=1"},
    {"https://tirtapasarnusa.id/__tpn_app_update__?Later=1", "refuse command update",
     "deferred https://tirtapasarnusa.id/__tpn_app_update__?Later=1"},
    {"https://tirtapasarnusa.id/__tpn_app_update__?later%3D1", "refuse command update",
     "deferred https://tirtapasarnusa.id/__tpn_app_update__?later%3D1"},
    {"https://tirtapasarnusa.id/__tpn_app_update__?+later", "refuse command update",
     "deferred https://tirtapasarnusa.id/__tpn_app_update__?+later"},
    {"https://tirtapasarnusa.id/__tpn_app_update__?xlater=1", "refuse command update",
     "deferred https://tirtapasarnusa.id/__tpn_app_update__?xlater=1"},
    {"https://tirtapasarnusa.id/__tpn_app_update__#later", "refuse command update",
     "deferred https://tirtapasarnusa.id/__tpn_app_update__#later"},
    {"https://vip.tirtapasarnusa.id/__tpn_app_update__?later=1", "refuse command update later",
     "deferred https://vip.tirtapasarnusa.id/__tpn_app_update__?later=1"},
    // Paths are compared as serialised: a trailing "/", capitals or escapes make no command.
    {"https://tirtapasarnusa.id/__tpn_app_update__/", "allow overlay",
     "deferred https://tirtapasarnusa.id/__tpn_app_update__/"},
    {"https://tirtapasarnusa.id/__TPN_APP_UPDATE__", "allow overlay",
     "deferred https://tirtapasarnusa.id/__TPN_APP_UPDATE__"},
    {"https://tirtapasarnusa.id/%5F_tpn_app_update__", "allow overlay",
     "deferred https://tirtapasarnusa.id/%5F_tpn_app_update__"},
    {"http://tirtapasarnusa.id/__tpn_app_update__",
     "refuse open-external http://tirtapasarnusa.id/__tpn_app_update__",
     "open-external http://tirtapasarnusa.id/__tpn_app_update__"},
    {"https://eviltirtapasarnusa.id/__tpn_app_update__",
     "refuse open-external https://eviltirtapasarnusa.id/__tpn_app_update__",
     "open-external https://eviltirtapasarnusa.id/__tpn_app_update__"},

    // The other two commands.
    {"https://tirtapasarnusa.id/__tpn_app_open_download__", "refuse command open-download",
     "deferred https://tirtapasarnusa.id/__tpn_app_open_download__"},
    {"https://tirtapasarnusa.id/__tpn_app_open_download__?dir=1",
     "refuse command open-download dir",
     "deferred https://tirtapasarnusa.id/__tpn_app_open_download__?dir=1"},
    {"https://www.tirtapasarnusa.id/__tpn_app_open_download__?dir",
     "refuse command open-download dir",
     "deferred https://www.tirtapasarnusa.id/__tpn_app_open_download__?dir"},
    {"https://tirtapasarnusa.id/__tpn_app_open_download__?DIR=1", "refuse command open-download",
     "deferred https://tirtapasarnusa.id/__tpn_app_open_download__?DIR=1"},
    {"https://tirtapasarnusa.id/__tpn_app_open_download__?later=1", "refuse command open-download",
     "deferred https://tirtapasarnusa.id/__tpn_app_open_download__?later=1"},
    {"https://tirtapasarnusa.id/__tpn_app_whats_new_ok__", "refuse command whats-new-ok",
     "deferred https://tirtapasarnusa.id/__tpn_app_whats_new_ok__"},
    {"https://vip.tirtapasarnusa.id/__tpn_app_whats_new_ok__?later=1&dir=1",
     "refuse command whats-new-ok",
     "deferred https://vip.tirtapasarnusa.id/__tpn_app_whats_new_ok__?later=1&dir=1"},

    // The Google sign-in start, unless a pair named "app" marks it as handed over.
    {"https://vip.tirtapasarnusa.id/auth/google", "refuse google-handoff", "google-handoff"},
    {"https://tirtapasarnusa.id/auth/google?next=%2Ffeed", "refuse google-handoff",
     "google-handoff"},
    {"https://vip.tirtapasarnusa.id/auth/google?App=1", "refuse google-handoff", "google-handoff"},
    {"https://vip.tirtapasarnusa.id/auth/google?app=1", "allow overlay",
     "deferred https://vip.tirtapasarnusa.id/auth/google?app=1"},
    {"https://vip.tirtapasarnusa.id/auth/google?x=2&app", "allow overlay",
     "deferred https://vip.tirtapasarnusa.id/auth/google?x=2&app"},
    {"https://vip.tirtapasarnusa.id/auth/google/", "allow overlay",
     "deferred https://vip.tirtapasarnusa.id/auth/google/"},
    {"http://vip.tirtapasarnusa.id/auth/google",
     "refuse open-external http://vip.tirtapasarnusa.id/auth/google",
     "open-external http://vip.tirtapasarnusa.id/auth/google"},
    {"https://accounts.example.com/auth/google",
     "refuse open-external https://accounts.example.com/auth/google",
     "open-external https://accounts.example.com/auth/google"},

    // Other schemes: only mailto, tg, http and https ever reach the system opener.
    {"mailto:cs@tirtapasarnusa.id", "refuse open-external mailto:cs@tirtapasarnusa.id",
     "open-external mailto:cs@tirtapasarnusa.id"},
    {"tg://resolve?domain=tpn", "refuse open-external tg://resolve?domain=tpn",
     "open-external tg://resolve?domain=tpn"},
    {"ftp://files.example.org/a", "refuse", "none"},
    {"file:///etc/passwd", "refuse", "none"},
    {"tpn-app://auth?code=abc", "refuse", "none"},
    {"javascript:alert(1)", "refuse", "none"},
    {"about:blank", "refuse", "none"},

    // data and blob load without an overlay; blob only for service documents.
    {"data:text/html,<p>hi</p>", "allow", "none"},
    {"blob:https://vip.tirtapasarnusa.id/0b8e7c1e-1111-4a4a-9c9c-123456789abc", "allow", "none"},
    {"blob:https://tirtapasarnusa.id/0b8e7c1e", "allow", "none"},
    {"blob:tpn-asset://localhost/0b8e7c1e", "refuse", "none"},
    {"blob:http://vip.tirtapasarnusa.id/0b8e7c1e", "refuse", "none"},
    {"blob:https://example.org/0b8e7c1e", "refuse", "none"},
    {"blob:not a url", "refuse", "none"},

    // The client's own pages.
    {"tpn-asset://localhost/login.html", "allow overlay", "none"},
    {"tpn-asset://localhost/", "allow overlay", "none"},
};

// Both decisions work on the parsed URL, so the rows hold only text that parses; text that does
// not has its own test below. A row that fails to parse ends the whole test, while a wrong verdict
// is reported and the loop goes on.
TEST(NavigationPolicy, TableOfUrls) {
  for (const Case& c : kCases) {
    auto parsed = tpn::url::parse(c.url);
    ASSERT_TRUE(parsed.has_value()) << c.url;
    // The counter, 3 here, does not show in the text: "allow overlay" has no number in it.
    // OverlayCarriesThePageCounterReadByTheCaller checks it instead.
    EXPECT_EQ(describe(decide_navigation(*parsed, 3)), c.navigation) << c.url;
    EXPECT_EQ(describe_new_window(decide_new_window(*parsed)), c.new_window) << c.url;
    // Another frame's request goes the same way, but for the sign-in start: nothing happens.
    const std::string own(c.new_window);
    EXPECT_EQ(describe_new_window(tpn::nav::decide_new_window_attributed(parsed, true)), own)
        << c.url;
    // For a service host's /auth/google without "app", own is "google-handoff", so false must give
    // "none". For a foreign https page own is "open-external" with its URL, and false must give
    // that same text.
    EXPECT_EQ(describe_new_window(tpn::nav::decide_new_window_attributed(parsed, false)),
              own == "google-handoff" ? "none" : own)
        << c.url;
  }
}

// The decisions take the optional as it is, so a caller need not test it first. The four texts
// fail for different reasons: nothing at all, no scheme, a blank in the host and an IPv6 bracket
// that is never closed.
TEST(NavigationPolicy, TextThatDoesNotParseIsRefusedAndNothingOpens) {
  for (const char* text : {"", "no scheme here", "https://exa mple.org/", "http://[::1/"}) {
    auto parsed = tpn::url::parse(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    auto d = decide_navigation(parsed, 3);
    EXPECT_FALSE(d.allow) << text;
    auto* out = std::get_if<effect::RemoveOverlayAndOpenExternal>(&d.effect);
    ASSERT_NE(out, nullptr) << text;
    // The effect has the same type as for a foreign site; the empty url is what tells "nothing to
    // open" from a URL meant for the system opener.
    EXPECT_TRUE(out->url.empty()) << text;
    EXPECT_TRUE(std::holds_alternative<effect::None>(decide_new_window(parsed))) << text;
  }
}

// The counter is handed in by the caller and must come out unchanged in ShowOverlay, for a service
// page as well as for the client's own page.
TEST(NavigationPolicy, OverlayCarriesThePageCounterReadByTheCaller) {
  auto service = tpn::url::parse("https://vip.tirtapasarnusa.id/feed");
  auto local = tpn::url::parse("tpn-asset://localhost/login.html");
  // 0 must not be taken for "no counter", 41 is an ordinary value, and the largest 64-bit value
  // would reveal a narrower type or an increment on the way: plus one, it would wrap to 0.
  for (std::uint64_t n :
       {std::uint64_t{0}, std::uint64_t{41}, std::numeric_limits<std::uint64_t>::max()}) {
    for (const auto* u : {&*service, &*local}) {
      auto d = decide_navigation(*u, n);
      EXPECT_TRUE(d.allow);
      auto* show = std::get_if<effect::ShowOverlay>(&d.effect);
      ASSERT_NE(show, nullptr) << u->href();
      EXPECT_EQ(show->counter, n);
    }
  }
}

// The table prints just "refuse" for an ftp URL on a foreign host. This test shows that the effect
// behind such a text is still RemoveOverlayAndOpenExternal, the same type as for the https and
// mailto URLs, whose text also names the URL to open.
TEST(NavigationPolicy, ForeignUrlsAlsoTakeTheOverlayAway) {
  // Refusals that leave the client start the remove-overlay task even when nothing is opened.
  for (const char* text : {"https://example.org/", "ftp://example.org/", "mailto:a@b.c"}) {
    auto parsed = tpn::url::parse(text);
    auto d = decide_navigation(parsed, 0);
    EXPECT_TRUE(std::holds_alternative<effect::RemoveOverlayAndOpenExternal>(d.effect)) << text;
  }
}

// The bare domain is refused as a navigation, and the effect carries the login page's URL in its
// place. The "?q=1" of the request does not travel along: the effect's url equals the constant.
TEST(NavigationPolicy, BareDomainDefersToTheLocalLoginPage) {
  EXPECT_EQ(tpn::nav::local_login_url(), tpn::kLoginPageUrl);
  auto bare = tpn::url::parse("https://tirtapasarnusa.id/?q=1");
  auto d = decide_navigation(bare, 5);
  auto* login = std::get_if<effect::LocalLogin>(&d.effect);
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->url, tpn::kLoginPageUrl);
  // The login page itself loads in the window, so the deferred navigation does not loop.
  auto page = tpn::url::parse(login->url);
  EXPECT_TRUE(decide_navigation(page, 5).allow);
}

// sign_in is a pointer to the Url given to the decision, not a copy. That Url must therefore live
// and stay in place as long as the effect is used; here u does so for both decisions, which a
// temporary argument would not.
TEST(NavigationPolicy, HandoffEffectsPointAtTheDecidedUrl) {
  auto u = tpn::url::parse("https://vip.tirtapasarnusa.id/auth/google?next=%2F");
  ASSERT_TRUE(u.has_value());
  auto d = decide_navigation(*u, 0);
  auto* nav = std::get_if<effect::GoogleHandoff>(&d.effect);
  ASSERT_NE(nav, nullptr);
  // Compares addresses, so an equal copy of the URL would fail. A copy could also need heap
  // memory, which navigation_alloc_test.cc forbids for the sign-in URLs.
  EXPECT_EQ(nav->sign_in, &*u);
  auto e = decide_new_window(*u);
  auto* win = std::get_if<effect::GoogleHandoff>(&e);
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->sign_in, &*u);
}

// The host has to be the domain itself or end in a dot plus the domain. A plain "ends with" test
// would let the form with the leading "x" in, and a "starts with" test the one that goes on with
// ".example".
TEST(NavigationPolicy, ServiceHostNeedsTheDotBeforeTheDomain) {
  EXPECT_TRUE(tpn::is_service_host("tirtapasarnusa.id"));
  EXPECT_TRUE(tpn::is_service_host("x.tirtapasarnusa.id"));
  EXPECT_FALSE(tpn::is_service_host("xtirtapasarnusa.id"));
  // Exactly as long as the domain, 17 characters, and it starts with the dot, but the last letter
  // is missing. Neither the length nor the leading dot is enough; the text has to match to its
  // end.
  EXPECT_FALSE(tpn::is_service_host(".tirtapasarnusa.i"));
  EXPECT_FALSE(tpn::is_service_host("tirtapasarnusa.id.example"));
  // The empty host is shorter than the domain, so there is no ending to compare and the answer is
  // false.
  EXPECT_FALSE(tpn::is_service_host(""));
}

}  // namespace

/*
 * Follows a failed page load from start to end: which failures get the local error page, what its
 * query gives back, what HTML is served, and when the failed address is loaded again.
 * error_page_for writes the kind and address into a query and read_error_page_query recovers them,
 * so several tests use one to check the other. The last two tests go through the handlers and
 * compare the fake shell's call log as strings. That log is shared state, so they reset it and
 * open "main" before acting.
 */
#include "window/load_failure.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/support/fake_shell.h"
#include "url/url.h"

namespace {

using tpn::shell::LoadFailure;
using namespace tpn::window;

const std::string kPage = "tpn-asset://localhost/error.html";

// An address that does not parse and one without a query both give an empty string.
std::string query_of(const std::string& page) {
  const auto u = tpn::url::parse(page);
  return u ? std::string(u->query().value_or("")) : "";
}

TEST(ErrorPage, WhichFailuresGetIt) {
  // `page` holds just the part after kPage. The rows pair address and kind because both decide:
  // the local login page gets an error page for a crash but not for kOther.
  const struct {
    const char* url;
    LoadFailure kind;
    const char* page;  // nullptr: the web view's own handling stays
  } cases[] = {
      {"https://vip.tirtapasarnusa.id/overview", LoadFailure::kHostNotFound,
       "?kind=dns&url=https%3A%2F%2Fvip.tirtapasarnusa.id%2Foverview"},
      {"https://tirtapasarnusa.id/terms", LoadFailure::kRefused,
       "?kind=refused&url=https%3A%2F%2Ftirtapasarnusa.id%2Fterms"},
      {"https://chart.tirtapasarnusa.id/", LoadFailure::kTls,
       "?kind=tls&url=https%3A%2F%2Fchart.tirtapasarnusa.id%2F"},
      {"https://vip.tirtapasarnusa.id/a", LoadFailure::kTimeout,
       "?kind=timeout&url=https%3A%2F%2Fvip.tirtapasarnusa.id%2Fa"},
      {"https://vip.tirtapasarnusa.id/a", LoadFailure::kNoConnection,
       "?kind=offline&url=https%3A%2F%2Fvip.tirtapasarnusa.id%2Fa"},
      {"https://vip.tirtapasarnusa.id/a", LoadFailure::kCrashed,
       "?kind=crashed&url=https%3A%2F%2Fvip.tirtapasarnusa.id%2Fa"},
      {"tpn-asset://localhost/login.html", LoadFailure::kCrashed,
       "?kind=crashed&url=tpn-asset%3A%2F%2Flocalhost%2Flogin.html"},
      // Not the service: plain http, look-alikes, outside hosts, a local page that failed to load.
      {"http://vip.tirtapasarnusa.id/a", LoadFailure::kNoConnection, nullptr},
      {"https://evil-tirtapasarnusa.id/", LoadFailure::kHostNotFound, nullptr},
      {"https://example.org/", LoadFailure::kTls, nullptr},
      {"tpn-asset://localhost/login.html", LoadFailure::kOther, nullptr},
      {"not a url", LoadFailure::kOther, nullptr},
      // The error page itself is shown again as it was after a crash, and never loops otherwise.
      {"tpn-asset://localhost/error.html?kind=dns&url=x", LoadFailure::kCrashed, "?kind=dns&url=x"},
      {"tpn-asset://localhost/error.html?kind=dns&url=x", LoadFailure::kOther, nullptr},
  };
  for (const auto& c : cases) {
    const auto page = error_page_for(c.url, c.kind);
    if (c.page == nullptr) {
      EXPECT_FALSE(page) << c.url << " -> " << page.value_or("");
    } else {
      // "(none)" matches no expected page, so a missing result fails with a readable message
      // instead of dereferencing an empty optional.
      EXPECT_EQ(page.value_or("(none)"), kPage + c.page) << c.url;
    }
  }
}

TEST(ErrorPage, TheFailedAddressComesBackWhole) {
  // Each address holds characters that mean something in a query. Left unencoded, the first would
  // end at "s=BBCA", with "tf=1d" read as another field, and the last would add its own kind and
  // url fields.
  const char* urls[] = {
      "https://vip.tirtapasarnusa.id/chart?s=BBCA&tf=1d#harga",
      "https://vip.tirtapasarnusa.id/cari?q=a+b%26c%3D%25&x=%2B",
      "https://vip.tirtapasarnusa.id/emiten/日本/\"'<script>",
      "https://tirtapasarnusa.id/terms?kind=crashed&url=https://example.org/",
  };
  for (const char* url : urls) {
    const auto page = error_page_for(url, LoadFailure::kHostNotFound);
    ASSERT_TRUE(page) << url;
    const ErrorPageQuery q = read_error_page_query(query_of(*page));
    // The parser's own spelling is the expected value, so the test does not depend on how it
    // writes the quotes or the non-ASCII path.
    const std::string href(tpn::url::parse(url)->href());
    EXPECT_EQ(q.kind, LoadFailure::kHostNotFound) << url;
    EXPECT_EQ(q.address, href);
    EXPECT_EQ(q.retry, href);
  }
}

TEST(ErrorPage, AForgedAddressIsShownButNeverLoaded) {
  // Any page can open the error page with any query.
  const struct {
    const char* query;
    // What the page displays, after percent-decoding, whether or not it may be loaded.
    const char* address;
    // Empty means shown without a retry. That covers script addresses, outside hosts, plain http,
    // app commands, the sign-in start, the bare domain and the error page itself; the local login
    // page may be retried.
    const char* retry;
    // A missing or unknown kind reads as kOther. When a field repeats, the first one counts:
    // "kind=nope" wins over the later "kind=tls", and "<b>" over the service address after it.
    LoadFailure kind;
  } cases[] = {
      {"kind=dns&url=javascript%3Aalert(1)", "javascript:alert(1)", "", LoadFailure::kHostNotFound},
      {"kind=tls&url=https%3A%2F%2Fexample.org%2F", "https://example.org/", "", LoadFailure::kTls},
      {"url=http%3A%2F%2Fvip.tirtapasarnusa.id%2F", "http://vip.tirtapasarnusa.id/", "",
       LoadFailure::kOther},
      {"url=https%3A%2F%2Fvip.tirtapasarnusa.id%2F__tpn_app_update__",
       "https://vip.tirtapasarnusa.id/__tpn_app_update__", "", LoadFailure::kOther},
      {"url=https%3A%2F%2Fvip.tirtapasarnusa.id%2Fauth%2Fgoogle",
       "https://vip.tirtapasarnusa.id/auth/google", "", LoadFailure::kOther},
      {"url=https%3A%2F%2Ftirtapasarnusa.id%2F", "https://tirtapasarnusa.id/", "",
       LoadFailure::kOther},
      {"url=tpn-asset%3A%2F%2Flocalhost%2Ferror.html", "tpn-asset://localhost/error.html", "",
       LoadFailure::kOther},
      {"kind=crashed&url=tpn-asset%3A%2F%2Flocalhost%2Flogin.html",
       "tpn-asset://localhost/login.html", "tpn-asset://localhost/login.html",
       LoadFailure::kCrashed},
      {"kind=nope&url=%3Cb%3E&kind=tls&url=https%3A%2F%2Fvip.tirtapasarnusa.id%2F", "<b>", "",
       LoadFailure::kOther},
      {"", "", "", LoadFailure::kOther},
  };
  for (const auto& c : cases) {
    const ErrorPageQuery q = read_error_page_query(c.query);
    EXPECT_EQ(q.address, c.address) << c.query;
    EXPECT_EQ(q.retry, c.retry) << c.query;
    EXPECT_EQ(q.kind, c.kind) << c.query;
  }
}

TEST(ErrorPage, ALongAddressIsCutAtACharacter) {
  // The length places the limit inside a character. The scheme, host and slash take 30 bytes, the
  // letters bring that to 510 and the next slash to 511, so byte 512 is the first of the three
  // bytes of 日. A plain cut at 512 would leave broken UTF-8.
  const std::string url =
      "https://vip.tirtapasarnusa.id/" + std::string(480, 'a') + "/日本日本日本";
  std::string query = "url=";
  tpn::url::form_encode_append(query, url);
  const ErrorPageQuery q = read_error_page_query(query);
  // Shortening is for display; the address to load again stays whole.
  EXPECT_EQ(q.retry, tpn::url::parse(url)->href());
  EXPECT_TRUE(q.address.ends_with("\u2026")) << q.address;
  // Up to 512 bytes of address, plus three for the ellipsis in UTF-8.
  EXPECT_LE(q.address.size(), 512u + 3u);
  EXPECT_TRUE(tpn::url::is_utf8(q.address));
  // With the ellipsis taken off, the rest must be an unchanged beginning of the address.
  EXPECT_TRUE(url.starts_with(q.address.substr(0, q.address.size() - 3)));
}

TEST(ErrorPage, ServedAtItsPathOnlyRetryingLoadableAddresses) {
  // The path must match exactly: another local page and a name one letter short both give nothing,
  // whatever the query.
  EXPECT_FALSE(local_page("/login.html", "url=x"));
  EXPECT_FALSE(local_page("/error.htm", ""));
  const auto with =
      local_page("/error.html", "kind=dns&url=https%3A%2F%2Fvip.tirtapasarnusa.id%2F");
  ASSERT_TRUE(with);
  EXPECT_EQ(with->content_type, "text/html; charset=utf-8");
  EXPECT_NE(with->bytes.find(std::string(failure_text(LoadFailure::kHostNotFound))),
            std::string::npos);
  // Matching the href together with the link text ties the retry link to this address, not just to
  // its appearance somewhere in the page.
  EXPECT_NE(with->bytes.find("href=\"https://vip.tirtapasarnusa.id/\">Coba lagi</a>"),
            std::string::npos);
  // Decodes to a script address followed by a closing tag. It must appear as escaped text, with no
  // retry link, while the link to the login page remains.
  const auto without = local_page("/error.html", "url=javascript%3Aalert(1)%3C%2Fp%3E");
  ASSERT_TRUE(without);
  EXPECT_EQ(without->bytes.find("Coba lagi"), std::string::npos);
  EXPECT_NE(without->bytes.find("javascript:alert(1)&lt;/p&gt;"), std::string::npos);
  EXPECT_NE(without->bytes.find("href=\"login.html\""), std::string::npos);
}

TEST(ErrorPage, TheNetworkComingBackRetriesOncePerFailure) {
  const std::string a = "https://vip.tirtapasarnusa.id/overview";
  const std::string b = "https://vip.tirtapasarnusa.id/chart";
  const std::string page_a = *error_page_for(a, LoadFailure::kHostNotFound);
  const std::string page_b = *error_page_for(b, LoadFailure::kRefused);
  // One state is carried through all the steps below, so each expectation depends on the order of
  // those before it.
  ErrorPageOnScreen s;
  EXPECT_FALSE(retry_when_network_back(s)) << "no error page shown";
  note_finished_page(s, page_a);
  EXPECT_EQ(retry_when_network_back(s).value_or(""), a);
  EXPECT_FALSE(retry_when_network_back(s)) << "a second report in the same burst";
  note_finished_page(s, page_a);  // the retry failed again
  EXPECT_FALSE(retry_when_network_back(s)) << "the failed retry waits for the member";
  note_finished_page(s, page_b);  // another address failed
  EXPECT_EQ(retry_when_network_back(s).value_or(""), b);
  note_finished_page(s, b);  // a page loaded
  EXPECT_FALSE(retry_when_network_back(s));
  // The same address as the last retry, yet it is retried again, because a page loaded in between.
  // Without that load, page_a above got no second retry.
  note_finished_page(s, page_b);
  EXPECT_EQ(retry_when_network_back(s).value_or(""), b);
  note_finished_page(s, kPage + "?url=javascript%3Ax");  // nothing it may load
  EXPECT_FALSE(retry_when_network_back(s));
  // The address itself may be loaded, as its first retry showed; the crash kind alone holds it
  // back.
  note_finished_page(s, *error_page_for(a, LoadFailure::kCrashed));  // not the network's doing
  EXPECT_FALSE(retry_when_network_back(s));
}

TEST(ErrorPage, TheHandlersNavigateTheMainWindow) {
  namespace fake = tpn::shell::fake;
  fake::reset();
  fake::open_window("main");
  // False leaves the failure to the web view, so nothing may reach the shell either.
  EXPECT_FALSE(on_load_failed("https://example.org/", LoadFailure::kHostNotFound));
  EXPECT_TRUE(fake::calls().empty());
  ASSERT_TRUE(on_load_failed("https://vip.tirtapasarnusa.id/a", LoadFailure::kHostNotFound));
  const std::string page = kPage + "?kind=dns&url=https%3A%2F%2Fvip.tirtapasarnusa.id%2Fa";
  EXPECT_EQ(fake::calls(), std::vector<std::string>{"navigate main " + page});

  ErrorPageOnScreen s;
  note_finished_page(s, page);
  on_network_available(s);
  // The second report must add nothing. The log is not reset, so the expected list still starts
  // with the navigation to the error page.
  on_network_available(s);
  EXPECT_EQ(fake::calls(),
            (std::vector<std::string>{"navigate main " + page,
                                      "navigate main https://vip.tirtapasarnusa.id/a"}));
}

TEST(ErrorPage, AReloadOfTheErrorPageLoadsTheFailedAddress) {
  namespace fake = tpn::shell::fake;
  using tpn::shell::FrameKind;
  using tpn::shell::NavigationKind;
  using tpn::shell::NavigationRequest;
  using tpn::shell::NavigationStage;
  const std::string failed = "https://vip.tirtapasarnusa.id/a?b=1";
  const std::string page = *error_page_for(failed, LoadFailure::kRefused);
  // The defaults describe a reload that is taken over, with the frame not named. Rows that pass
  // more arguments vary the frame, kind or stage to show which of them matter.
  const auto reload = [](std::string url, FrameKind frame = FrameKind::kUnknown,
                         NavigationKind kind = NavigationKind::kReload,
                         NavigationStage stage = NavigationStage::kAction) {
    NavigationRequest req;
    req.url = std::move(url);
    req.kind = kind;
    req.frame = frame;
    req.stage = stage;
    return req;
  };
  // The crash row differs from the network retry: a reload the user asks for loads the failed
  // address whatever the kind of failure.
  const struct {
    const char* name;
    NavigationRequest req;
    const char* loads;  // nullptr: the reload goes ahead as the web view does it
  } cases[] = {
      {"error page", reload(page), "https://vip.tirtapasarnusa.id/a?b=1"},
      {"its main frame named", reload(page, FrameKind::kMain),
       "https://vip.tirtapasarnusa.id/a?b=1"},
      {"after a crash", reload(*error_page_for(failed, LoadFailure::kCrashed)),
       "https://vip.tirtapasarnusa.id/a?b=1"},
      {"a service page", reload(failed), nullptr},
      {"nothing to load again", reload(kPage + "?kind=dns&url=javascript%3Ax"), nullptr},
      {"a frame", reload(page, FrameKind::kSub), nullptr},
      {"not a reload", reload(page, FrameKind::kUnknown, NavigationKind::kOther), nullptr},
      {"its response",
       reload(page, FrameKind::kMain, NavigationKind::kReload, NavigationStage::kResponse),
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each row, since calls from an earlier row would otherwise stay in the log.
    fake::reset();
    fake::open_window("main");
    // The result and the log must agree: true comes with exactly one navigation of the main
    // window, false with none.
    EXPECT_EQ(on_reload_of_error_page(c.req), c.loads != nullptr);
    EXPECT_EQ(fake::calls(), c.loads
                                 ? std::vector<std::string>{std::string("navigate main ") + c.loads}
                                 : std::vector<std::string>{});
  }
}

}  // namespace

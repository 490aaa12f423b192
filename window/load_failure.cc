/*
 * Carries a failed main-window load through a page address and back. When a load fails, the
 * failure kind and the address are written into the query of a local page's URL and the window is
 * sent there; serving that page, noting that it finished and reloading it each parse the same
 * query again. The URL is therefore the record of the failure. The only other state is the
 * caller's ErrorPageOnScreen, which note_finished_page must fill before a network event can find
 * anything to load.
 */
#include "window/load_failure.h"

#include <array>
#include <utility>

#include "app/config.h"
#include "url/url.h"
#include "webui/error_page.h"
#include "window/navigation.h"
#include "window/navigation_handlers.h"

namespace tpn::window {

namespace {

using shell::LoadFailure;

// Read in both directions: error_page_for writes the name and read_error_page_query looks it up. A
// kind missing here would give an empty "kind" value, which reads back as kOther. Names must stay
// distinct, since the last match wins on reading.
constexpr std::array<std::pair<LoadFailure, std::string_view>, 7> kKindNames{{
    {LoadFailure::kNoConnection, "offline"},
    {LoadFailure::kHostNotFound, "dns"},
    {LoadFailure::kRefused, "refused"},
    {LoadFailure::kTls, "tls"},
    {LoadFailure::kTimeout, "timeout"},
    {LoadFailure::kOther, "other"},
    {LoadFailure::kCrashed, "crashed"},
}};

// The longest address the page shows; a longer one is cut (at a character's start) and marked.
constexpr size_t kShownAddressBytes = 512;

bool is_local_page(const url::Url& u) {
  return u.scheme() == kAssetScheme && u.hostname() == "localhost";
}

bool is_error_page(const url::Url& u) {
  return is_local_page(u) && u.pathname() == kErrorPagePath;
}

// Steps back over UTF-8 continuation bytes so that no character is split. With 600 bytes and a
// three-byte character starting at 511, the cut moves from 512 to 511 and the character is dropped
// whole. The added mark comes on top of the 512 bytes.
std::string shown_address(std::string_view text) {
  if (text.size() <= kShownAddressBytes) return std::string(text);
  size_t cut = kShownAddressBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "\u2026";
}

}  // namespace

std::optional<std::string> error_page_for(std::string_view failed_url, LoadFailure kind) {
  const auto u = url::parse(failed_url);
  if (!u) return std::nullopt;
  // The error page's own web process ended: the page again. It never fails to load otherwise.
  if (is_error_page(*u)) {
    // The address comes back with its query, so the page shown again still names the first failure
    // and address.
    return kind == LoadFailure::kCrashed ? std::optional(std::string(u->href())) : std::nullopt;
  }
  // A crash is accepted for local pages as well, while the other kinds need a service URL.
  if (!nav::is_service_url(*u) && !(kind == LoadFailure::kCrashed && is_local_page(*u)))
    return std::nullopt;
  std::string page(kAssetRoot);
  // Drops the leading slash, giving "error.html", so kAssetRoot has to end in a slash of its own
  // for is_error_page to recognise the result.
  page.append(kErrorPagePath.substr(1));
  page += "?kind=";
  for (const auto& [k, name] : kKindNames) {
    if (k == kind) page += name;
  }
  page += "&url=";
  // Encoding keeps an "&" or "=" in the failed address inside this one pair; form_parse undoes it.
  url::form_encode_append(page, u->href());
  return page;
}

// The first pair of each name counts, even when its value is unknown: "kind=x&kind=dns" leaves
// kOther, because kind_seen is set before the lookup.
ErrorPageQuery read_error_page_query(std::string_view query) {
  ErrorPageQuery q;
  bool kind_seen = false, url_seen = false;
  for (const auto& [name, value] : url::form_parse(query)) {
    if (name == "kind" && !kind_seen) {
      kind_seen = true;
      for (const auto& [k, known] : kKindNames) {
        if (value == known) q.kind = k;
      }
    } else if (name == "url" && !url_seen) {
      url_seen = true;
      q.address = shown_address(value);
      // Any page can open this address: load again only what the window would load anyway, and
      // never a command or a sign-in hand-off.
      const auto u = url::parse(value);
      // Only `allow` is used and the effect is dropped, so a page counter of 0 will do. A service
      // address that the policy turns into something else, such as the sign-in start, leaves retry
      // empty although the address is still shown.
      if (u && (nav::is_service_url(*u) || (is_local_page(*u) && !is_error_page(*u))) &&
          nav::decide_navigation(*u, 0).allow) {
        q.retry = std::string(u->href());
      }
    }
  }
  return q;
}

std::string_view failure_text(LoadFailure kind) {
  switch (kind) {
    case LoadFailure::kNoConnection:
      return "Tidak ada koneksi internet. Periksa koneksi Anda, lalu coba lagi.";
    case LoadFailure::kHostNotFound:
      return "Server TPN tidak ditemukan. Periksa koneksi internet Anda, lalu coba lagi.";
    case LoadFailure::kRefused:
      return "Server TPN menolak sambungan. Coba lagi sebentar lagi.";
    case LoadFailure::kTls:
      return "Sambungan aman ke server TPN gagal.";
    case LoadFailure::kTimeout:
      return "Server TPN tidak menjawab tepat waktu.";
    case LoadFailure::kCrashed:
      return "Halaman ini berhenti bekerja berulang kali.";
    // Shares the closing text with any value outside the enum. Without a default label, compilers
    // can warn when a new kind has no case.
    case LoadFailure::kOther:
      break;
  }
  return "Server TPN tidak dapat dihubungi.";
}

std::optional<shell::Asset> local_page(std::string_view path, std::string_view query) {
  if (path != kErrorPagePath) return std::nullopt;
  const ErrorPageQuery q = read_error_page_query(query);
  return shell::Asset{webui::error_page_html({failure_text(q.kind), q.address, q.retry}),
                      "text/html; charset=utf-8"};
}

// Keeps the retried flag when the same address fails again: A is retried, fails, and its error
// page finishes with retry still A, so the next network report does nothing. Any other finished
// page clears the state, and a later failure of A gets a new automatic retry.
void note_finished_page(ErrorPageOnScreen& on_screen, std::string_view url) {
  const auto u = url::parse(url);
  if (!u || !is_error_page(*u)) {
    on_screen = {};
    return;
  }
  const ErrorPageQuery q = read_error_page_query(u->query().value_or(""));
  // A page whose web process kept ending has nothing to do with the network.
  std::string retry = q.kind == LoadFailure::kCrashed ? std::string() : q.retry;
  // The page that an automatic retry failed into waits for the member.
  if (retry != on_screen.retry) on_screen = {std::move(retry), false};
}

std::optional<std::string> retry_when_network_back(ErrorPageOnScreen& on_screen) {
  if (on_screen.retry.empty() || on_screen.retried) return std::nullopt;
  // Set before the address is handed out, so a second network report during the load returns
  // nothing.
  on_screen.retried = true;
  return on_screen.retry;
}

// Works from the URL alone, without ErrorPageOnScreen, so a reload by hand is not limited to one
// try and also works after a crash.
std::optional<std::string> retry_instead_of_reload(std::string_view url) {
  const auto u = url::parse(url);
  if (!u || !is_error_page(*u)) return std::nullopt;
  std::string retry = read_error_page_query(u->query().value_or("")).retry;
  if (retry.empty()) return std::nullopt;
  return retry;
}

bool on_load_failed(const std::string& url, LoadFailure kind) {
  const auto page = error_page_for(url, kind);
  if (!page) return false;
  navigate_main_window(*page);
  return true;
}

void on_network_available(ErrorPageOnScreen& on_screen) {
  if (const auto retry = retry_when_network_back(on_screen)) navigate_main_window(*retry);
}

// Acts only at the action stage, before the reload has loaded anything, and passes over requests
// known to come from a sub-frame.
bool on_reload_of_error_page(const shell::NavigationRequest& req) {
  if (req.kind != shell::NavigationKind::kReload || req.stage != shell::NavigationStage::kAction ||
      req.frame == shell::FrameKind::kSub)
    return false;
  const auto retry = retry_instead_of_reload(req.url);
  if (!retry) return false;
  navigate_main_window(*retry);
  return true;
}

}  // namespace tpn::window

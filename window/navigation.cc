/*
 * Sorts a parsed URL through an ordered list of tests and returns the verdict with an effect for
 * the caller to carry out. The first matching test decides, so the narrow cases (commands, local
 * pages, sign-in, bare domain) stand before the general service URL, and whatever is left is
 * handed out. The attributed forms run the plain decision first and then withdraw effects that the
 * requesting frame may not cause. Effects can hold views or a pointer into the URL, which must
 * outlive them.
 */
#include "window/navigation.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "app/config.h"
#include "app/service.h"

namespace tpn::nav {

namespace {

bool is_command_path(std::string_view path) {
  return path == kUpdatePath || path == kOpenDownloadPath || path == kWhatsNewOkPath;
}

NavDecision allow_with_overlay(std::uint64_t counter) {
  return {true, effect::ShowOverlay{counter}};
}

NavDecision refuse(Effect e) {
  return {false, e};
}

// Step for URLs that leave the client: the overlay goes, and the URL goes to the system opener
// when its scheme is one the opener gets.
NavDecision hand_out(const url::Url& u) {
  // A scheme outside the list, such as "ftp", leaves the URL empty: the navigation is still
  // refused and the overlay removed, but nothing is opened.
  return refuse(effect::RemoveOverlayAndOpenExternal{
      is_external_scheme(u.scheme()) ? u.href() : std::string_view{}});
}

}  // namespace

bool is_service_url(const url::Url& u) {
  return u.scheme() == "https" && u.has_host() && is_service_host(u.hostname());
}

bool has_query_pair(std::optional<std::string_view> query, std::string_view name) {
  if (!query) return false;
  for (const auto& [n, v] : url::form_parse(*query)) {
    if (n == name) return true;
  }
  return false;
}

// The marker pair ends the hand-off: "/auth/google" is a start, while "/auth/google?app=1" is an
// ordinary service URL and loads in the window.
bool is_google_sign_in_start(const url::Url& u) {
  return is_service_url(u) && u.pathname() == kGoogleSignInPath &&
         !has_query_pair(u.query(), kHandedOverName);
}

bool is_external_scheme(std::string_view scheme) {
  return scheme == "https" || scheme == "http" || scheme == "mailto" || scheme == "tg";
}

const std::string& local_login_url() {
  // A function-local static is initialised once, even with several threads calling, and lives
  // until exit, so the view in LocalLogin stays valid. The flush is there because abort() need not
  // write out buffered streams.
  static const std::string resolved = [] {
    auto u = url::parse("login.html", kAssetRoot);
    if (!u) {
      std::fputs("gagal menjalankan aplikasi TPN: URL login lokal valid\n", stderr);
      std::fflush(stderr);
      std::abort();
    }
    return std::string(u->href());
  }();
  return resolved;
}

NavDecision decide_navigation(const url::Url& u, std::uint64_t page_counter) {
  const std::string_view scheme = u.scheme();

  if (scheme == "blob") {
    // The URL inside a blob URL is its path text; only service documents may be shown.
    auto inner = url::parse(u.pathname());
    // None holds no view, so `inner` may end here. A blob of another origin falls through to
    // hand_out, where "blob" is not an external scheme, and is refused with nothing opened.
    if (inner && is_service_url(*inner)) return {true, effect::None{}};
  } else if (scheme == "data") {
    return {true, effect::None{}};
  }

  const bool service = is_service_url(u);
  if (service) {
    const std::string_view path = u.pathname();
    // Tested before the general service rule, which would otherwise load the command address as a
    // page. Only https service URLs get here; the same path over plain http is no command.
    if (is_command_path(path)) {
      const auto query = u.query();
      // Only the presence of the name counts, whatever its value. Without it the plain form of the
      // command is chosen.
      if (path == kUpdatePath)
        return refuse(effect::RunCommand{
            has_query_pair(query, kLaterName) ? Command::kUpdateLater : Command::kUpdateInstall});
      if (path == kOpenDownloadPath)
        return refuse(effect::RunCommand{has_query_pair(query, kDirName)
                                             ? Command::kOpenDownloadInFolder
                                             : Command::kOpenDownload});
      return refuse(effect::RunCommand{Command::kWhatsNewAck});
    }
  }

  if (scheme == kAssetScheme) return allow_with_overlay(page_counter);
  if (!kLocalAssetHost.empty() && u.has_host() && u.hostname() == kLocalAssetHost)
    return allow_with_overlay(page_counter);

  // Has to precede the general service rule below, which would accept the sign-in start as a
  // normal page.
  if (service && is_google_sign_in_start(u)) return refuse(effect::GoogleHandoff{&u});

  // The bare service domain, whatever the scheme, shows the local login page instead.
  if (u.has_host() && u.hostname() == kServiceDomain) {
    // Only an empty path or "/" goes to the login page. With another path, an https service URL is
    // allowed below, and a plain http one is handed to the system opener.
    const std::string_view path = u.pathname();
    if (path.empty() || path == "/") return refuse(effect::LocalLogin{local_login_url()});
  }

  if (service) return allow_with_overlay(page_counter);
  return hand_out(u);
}

NavDecision decide_navigation(const std::optional<url::Url>& u, std::uint64_t page_counter) {
  if (!u) return refuse(effect::RemoveOverlayAndOpenExternal{});
  return decide_navigation(*u, page_counter);
}

// Narrows decide_navigation by who asked and when. A verdict other than kDecideNow returns before
// the URL is looked at, so even text that did not parse is allowed at that point.
NavDecision decide_attributed(const std::optional<url::Url>& u, const Attribution& a, Stage stage,
                              std::uint64_t page_counter, bool hop_of_own) {
  if (a.verdict != Verdict::kDecideNow) return {true, effect::None{}};
  NavDecision d = decide_navigation(u, page_counter);
  // Commands have no exception for redirect hops, unlike the sign-in below. The effect becomes
  // None, so the refusal leaves the overlay alone.
  if (!a.own && std::holds_alternative<effect::RunCommand>(d.effect)) return refuse(effect::None{});
  // The hop flag counts only at the action stage; at the response stage nothing but `own` permits
  // the hand-off.
  const bool own_or_its_hop = a.own || (hop_of_own && stage == Stage::kAction);
  if (!own_or_its_hop && std::holds_alternative<effect::GoogleHandoff>(d.effect))
    return refuse(effect::None{});
  // Only allowed navigations lose their effect. A refused one keeps it, so an outside address
  // first recognised at its response is still handed to the opener.
  if (stage == Stage::kResponse && d.allow) d.effect = effect::None{};
  return d;
}

// The sign-in start is also a service URL and must be tested first. Command paths get no special
// case: they come back as DeferredNavigate, not RunCommand.
Effect decide_new_window(const url::Url& u) {
  if (is_google_sign_in_start(u)) return effect::GoogleHandoff{&u};
  if (is_service_url(u)) return effect::DeferredNavigate{u.href()};
  if (is_external_scheme(u.scheme())) return effect::OpenExternal{u.href()};
  return effect::None{};
}

Effect decide_new_window(const std::optional<url::Url>& u) {
  if (!u) return effect::None{};
  return decide_new_window(*u);
}

// Only the sign-in depends on `own`; service and outside addresses give the same effect for every
// requester.
Effect decide_new_window_attributed(const std::optional<url::Url>& u, bool own) {
  Effect e = decide_new_window(u);
  if (!own && std::holds_alternative<effect::GoogleHandoff>(e)) return effect::None{};
  return e;
}

namespace {

std::string_view command_form(Command c) {
  switch (c) {
    case Command::kUpdateInstall:
      return "update";
    case Command::kUpdateLater:
      return "update later";
    case Command::kOpenDownload:
      return "open-download";
    case Command::kOpenDownloadInFolder:
      return "open-download dir";
    case Command::kWhatsNewAck:
      return "whats-new-ok";
  }
  // Reached only by a value outside the enum, as each command returns above.
  return "?";
}

template <typename T>
std::string join(std::string_view head, T tail) {
  std::string s(head);
  s += tail;
  return s;
}

}  // namespace

// The branches are chosen at compile time by effect type. A type added to Effect without a branch
// here still compiles and ends in describe_new_window, so it needs a branch of its own to get a
// proper text.
std::string describe(const NavDecision& d) {
  return std::visit(
      [&](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, effect::ShowOverlay>) {
          return d.allow ? "allow overlay" : "refuse overlay";
        } else if constexpr (std::is_same_v<E, effect::RunCommand>) {
          return join("refuse command ", command_form(e.command));
        } else if constexpr (std::is_same_v<E, effect::GoogleHandoff>) {
          return "refuse google-handoff";
        } else if constexpr (std::is_same_v<E, effect::LocalLogin>) {
          return "refuse local-login";
        } else if constexpr (std::is_same_v<E, effect::RemoveOverlayAndOpenExternal>) {
          // An empty URL prints plain "refuse", the same text as a refusal with None, so the
          // output does not show whether the overlay is removed.
          return e.url.empty() ? std::string("refuse") : join("refuse open-external ", e.url);
        } else if constexpr (std::is_same_v<E, effect::None>) {
          return d.allow ? "allow" : "refuse";
        } else {
          // Effects of the new-window decision; never produced by the navigation decision.
          return join(d.allow ? "allow " : "refuse ", describe_new_window(e));
        }
      },
      d.effect);
}

// Takes the bare effect, as a new-window request has no allow flag. The final branch also catches
// any effect type added later, which would print "unexpected".
std::string describe_new_window(const Effect& e) {
  return std::visit(
      [](const auto& v) -> std::string {
        using E = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<E, effect::GoogleHandoff>) {
          return "google-handoff";
        } else if constexpr (std::is_same_v<E, effect::DeferredNavigate>) {
          return join("deferred ", v.url);
        } else if constexpr (std::is_same_v<E, effect::OpenExternal>) {
          return join("open-external ", v.url);
        } else if constexpr (std::is_same_v<E, effect::None>) {
          return "none";
        } else {
          // Effects of the navigation decision; never produced by the new-window decision.
          return "unexpected";
        }
      },
      e);
}

}  // namespace tpn::nav

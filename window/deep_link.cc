/*
 * Turns the arguments of a start into an accepted link, and an arrived link into actions for the
 * main window. The two sides meet in a JSON array of URL strings: accept_args() writes it and
 * parse_payload() reads it back. For each sign-in link, handle_deep_link() takes the pending login
 * and joins its origin and verifier with the link's code through completion_url(). The state
 * changed here is the current link and the pending login; everything else is returned as values.
 */
#include "window/deep_link.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "app/config.h"
#include "app/service.h"
#include "url/url.h"

namespace tpn::deeplink {
namespace {

using Json = nlohmann::json;

// The payload's URLs, or nothing when any part of it is malformed.
std::optional<std::vector<url::Url>> parse_payload(std::string_view payload) {
  // Without exceptions, bad syntax gives a discarded value. An empty array is well formed and
  // gives an empty list.
  Json doc = Json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
  std::vector<url::Url> urls;
  urls.reserve(doc.size());
  for (const Json& element : doc) {
    if (!element.is_string()) return std::nullopt;
    auto parsed = url::parse(element.get_ref<const std::string&>());
    if (!parsed) return std::nullopt;
    urls.push_back(std::move(*parsed));
  }
  return urls;
}

// The decoded value of the first "code" pair of a sign-in link; nothing for any other link.
std::optional<std::string> sign_in_code(const url::Url& link) {
  if (link.scheme() != kDeepLinkScheme) return std::nullopt;
  if (!link.has_host() || link.hostname() != kSignInHost) return std::nullopt;
  const std::optional<std::string_view> query = link.query();
  if (!query) return std::nullopt;
  for (auto& [name, value] : url::form_parse(*query)) {
    // The first match wins, and an empty value still counts as a code because the caller tests
    // only for presence.
    if (name == kCodeName) return std::move(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<AcceptedLink> accept_args(std::span<const std::string> args) {
  if (args.size() != 2) return std::nullopt;
  auto link = url::parse(args[1]);
  if (!link || link->scheme() != kDeepLinkScheme) return std::nullopt;
  AcceptedLink accepted;
  // The serialised form is kept rather than the argument as typed, so `url` and the payload hold
  // the same text.
  accepted.url = std::string(link->href());
  // The serialised URL is ASCII; replacing stray bytes only guards against a parser fault.
  accepted.payload =
      Json::array({accepted.url}).dump(-1, ' ', false, Json::error_handler_t::replace);
  return accepted;
}

std::optional<std::string> registrar_accept(CurrentLink& current,
                                            std::span<const std::string> args) {
  auto accepted = accept_args(args);
  if (!accepted) return std::nullopt;
  // A rejected start has already returned, so it leaves the previous link in place.
  current.url.replace(accepted->url);
  return std::move(accepted->payload);
}

bool login_is_fresh(std::chrono::steady_clock::time_point created,
                    std::chrono::steady_clock::time_point now) {
  // Whole seconds: 599.9 s is still fresh, 600 s is not.
  return std::chrono::duration_cast<std::chrono::seconds>(now - created) < kLoginFreshness;
}

std::optional<std::string> completion_url(std::string_view origin, std::string_view code,
                                          std::string_view verifier) {
  std::string text(origin);
  text += kCompletionPath;
  auto target = url::parse(text);
  if (!target) return std::nullopt;
  // Adding the pairs after parsing keeps the code from altering the address: "a&v=b" stays one
  // encoded value.
  url::append_query_pairs(*target, {{std::string(kCodeName), std::string(code)},
                                    {std::string(kVerifierName), std::string(verifier)}});
  return std::string(target->href());
}

std::vector<Action> handle_deep_link(std::string_view payload, LoginState& login,
                                     bool main_window_exists,
                                     std::chrono::steady_clock::time_point now) {
  std::vector<Action> actions;
  auto urls = parse_payload(payload);
  if (!urls) return actions;

  // With two sign-in links in one payload, the first uses the pending login and the second finds
  // none, so the last action leads to the retry address.
  for (const url::Url& link : *urls) {
    std::optional<std::string> code = sign_in_code(link);
    if (!code) continue;

    // Every sign-in link uses up the pending login, whatever happens next.
    std::optional<PendingLogin> pending = login.pending.take();
    if (!main_window_exists) continue;

    actions.emplace_back(BringForward{});
    if (pending && login_is_fresh(pending->created, now)) {
      // If the origin does not parse, the window only comes forward; there is no move to the retry
      // address.
      if (auto target = completion_url(pending->origin, *code, pending->verifier)) {
        actions.emplace_back(Navigate{std::move(*target)});
      }
    } else {
      actions.emplace_back(Navigate{member_url(kSignInRetryPath)});
    }
  }
  return actions;
}

}  // namespace tpn::deeplink

#include "downloads/handler.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>

#include "app/files.h"
#include "app/service.h"
#include "downloads/names.h"
#include "url/url.h"
#include "webui/scripts.h"

namespace tpn::downloads {

namespace fs = std::filesystem;

namespace {

// How long a download-link report stays good for the download it announces.
constexpr std::chrono::seconds kClaimLife{10};
constexpr std::size_t kMaxClaims = 64;

void show_toast(bool ok, const std::string& name) {
  shell::eval(kMainWindowLabel,
              webui::download_toast_script(ok, name, command_url(kOpenDownloadPath)));
}

// An https origin or address on the service domain or one of its subdomains.
bool on_service_host(std::string_view address) {
  const auto parsed = url::parse(address);
  if (!parsed || parsed->scheme() != "https" || !parsed->has_host()) return false;
  return is_service_host(parsed->hostname());
}

// An address on a service host, or a blob: address that a document on one made (it names the
// origin of its maker).
bool members_address(std::string_view address) {
  if (address.starts_with("blob:")) address.remove_prefix(5);
  return on_service_host(address);
}

fs::path folder_now() {
  return download_folder(shell::configured_download_folder(), path_from_utf8(shell::home_folder()));
}

void announce(const App& app, const fs::path& path) {
  app->last_download.path.replace(path);
  show_toast(true, announced_name(path));
}

using Ending = Endings::Ending;

void fail(const Ending& end) {
  if (!end.partial.empty()) remove_partial(end.partial);
  show_toast(false, {});
}

// Carries out the end of a download. With `search` false (on the event-loop thread) only what
// needs no look through the folder: false, with nothing changed, when the whole file cannot
// take its first name at once (the name is taken, or the folder refused it: a whole file is
// not given up while another name may do).
bool carry_out(const App& app, const Ending& end, bool search) {
  if (!end.success) {
    fail(end);
    return true;
  }
  if (end.partial.empty()) {
    if (!end.saved.empty()) announce(app, end.saved);
    return true;
  }
  const fs::path folder = end.partial.parent_path();
  if (!search) {
    const std::string first = first_name(end.name, folder);
    if (first.empty()) return false;
    const fs::path to = folder / path_from_utf8(first);
    if (move_without_replacing(end.partial, to) != Moved::kYes) return false;
    announce(app, to);
    return true;
  }
  if (const auto to = move_to_free_name(end.partial, folder, end.name)) {
    announce(app, *to);
  } else {
    fail(end);
  }
  return true;
}

// On a worker: the waiting ends, one after the other, until none is left.
void carry_out_waiting(const App& app, const std::shared_ptr<HandlerState>& state) {
  Endings& endings = state->endings;
  for (;;) {
    Ending next;
    {
      std::lock_guard lock(endings.mutex);
      if (endings.waiting.empty()) {
        endings.busy = false;
        return;
      }
      next = std::move(endings.waiting.front());
      endings.waiting.pop_front();
    }
    // One end that goes wrong holds back none of the others.
    try {
      carry_out(app, next, true);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "could not finish a download: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "could not finish a download\n");
    }
  }
}

// Carries out `end` after the ends of the downloads that finished before it.
void end_in_order(const App& app, const std::shared_ptr<HandlerState>& state, Ending end) {
  Endings& endings = state->endings;
  {
    std::lock_guard lock(endings.mutex);
    if (endings.busy) {
      endings.waiting.push_back(std::move(end));
      return;
    }
  }
  // Nothing is waiting, and only this thread starts a worker: at once, unless the folder must
  // be looked through.
  if (carry_out(app, end, false)) return;
  {
    std::lock_guard lock(endings.mutex);
    endings.busy = true;
    endings.waiting.push_back(std::move(end));
  }
  spawn_blocking(app->runtime, [app, state] { carry_out_waiting(app, state); });
}

}  // namespace

void DownloadClaims::on_message(std::string_view json, std::chrono::steady_clock::time_point now) {
  const auto j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_object()) return;
  const auto t = j.find("t");
  const auto url = j.find("url");
  const auto self = j.find("self");
  const auto origin = j.find("origin");
  if (t == j.end() || url == j.end() || self == j.end() || origin == j.end()) return;
  if (!t->is_string() || *t != "download" || !url->is_string() || !self->is_boolean() ||
      !origin->is_string())
    return;
  std::lock_guard lock(mutex_);
  while (!claims_.empty() &&
         (claims_.size() >= kMaxClaims || now - claims_.front().at > kClaimLife))
    claims_.pop_front();
  claims_.push_back({url->get<std::string>(), self->get<bool>(), origin->get<std::string>(), now});
}

std::optional<DownloadClaims::Claim> DownloadClaims::take(
    const std::string& url, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  for (auto it = claims_.rbegin(); it != claims_.rend(); ++it) {
    if (it->url != url || now - it->at > kClaimLife) continue;
    Claim c = *it;
    claims_.erase(std::next(it).base());
    return c;
  }
  return std::nullopt;
}

bool started_by_member(const shell::DownloadEvent& event, DownloadClaims& claims) {
  if (event.main_frame) return true;
  // A frame's own document became the download: the frame's address tells whose it is; the
  // Referer of a frame's first request names the page that embeds it.
  if (event.frame_response) return members_address(event.frame_url);
  // A blob: address names the origin of the document that made it; a page cannot forge it.
  if (event.url.starts_with("blob:")) return members_address(event.url);
  if (auto claim = claims.take(event.url, std::chrono::steady_clock::now()))
    return claim->top || on_service_host(claim->origin);
  return !event.initiator.empty() && on_service_host(event.initiator);
}

std::string on_download(const App& app, const std::shared_ptr<HandlerState>& state,
                        const shell::DownloadEvent& event) {
  if (event.kind == shell::DownloadEvent::Kind::kRequested) {
    if (!started_by_member(event, state->claims)) {
      state->reservations.hold(event.id, {{}, {}, true});
      return {};
    }
    shell::eval(kMainWindowLabel, std::string(webui::overlay_removal_script()));
    const std::string name = safe_name(event.suggested_name, event.url);
    const auto partial = reserve_partial(folder_now(), name);
    // Held also when nothing could be created there: the member's download ends as failed.
    state->reservations.hold(event.id, {partial.value_or(fs::path()), name, false});
    if (!partial) return {};
    return path_to_utf8(*partial);
  }
  auto entry = state->reservations.release(event.id);
  if (!entry) {
    // Its destination was never asked for (it failed before any response): the member's only
    // when what its end tells says so; nobody's ends without a word.
    if (!started_by_member(event, state->claims)) return {};
    entry = Reservations::Entry{};
  }
  if (entry->refused) return {};
  shell::eval(kMainWindowLabel, std::string(webui::overlay_removal_script()));
  Ending end{entry->partial, entry->name, event.success, {}};
  if (end.partial.empty() && event.success && !event.path.empty())
    end.saved = path_from_utf8(event.path);  // saved where the web view chose
  end_in_order(app, state, std::move(end));
  return {};
}

void remove_stale_partials_later(const App& app) {
  const fs::path folder = folder_now();
  spawn_blocking(app->runtime, [folder] { remove_stale_partials(folder); });
}

void open_last_download(const App& app, bool in_folder) {
  const auto path = app->last_download.path.copy();
  if (!path) return;
  std::error_code ec;
  // Resolved before the check, so the path tested is the one handed to the shell.
  const fs::path absolute = fs::absolute(*path, ec);
  if (ec || !fs::exists(absolute, ec)) return;
  if (in_folder) {
    shell::show_in_folder(path_to_utf8(absolute));
  } else {
    shell::open_path(path_to_utf8(absolute));
  }
}

}  // namespace tpn::downloads

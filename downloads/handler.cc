#include "downloads/handler.h"

#include <nlohmann/json.hpp>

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

fs::path folder_now() {
  return download_folder(shell::configured_download_folder(), path_from_utf8(shell::home_folder()));
}

void announce(const App& app, const fs::path& path) {
  app->last_download.path.replace(path);
  show_toast(true, announced_name(path));
}

// The whole file `entry.partial` takes its final name.
void finish_whole(const App& app, const Reservations::Entry& entry) {
  const fs::path folder = entry.partial.parent_path();
  const fs::path first = folder / path_from_utf8(numbered_name(entry.name, 0));
  switch (move_without_replacing(entry.partial, first)) {
    case Moved::kYes:
      announce(app, first);
      return;
    case Moved::kFailed:
      remove_partial(entry.partial);
      show_toast(false, {});
      return;
    case Moved::kExists:
      break;
  }
  // The name is taken: the search for a free one may list a large folder.
  spawn_blocking(app->runtime, [app, entry, folder] {
    if (const auto to = move_to_free_name(entry.partial, folder, entry.name)) {
      announce(app, *to);
    } else {
      remove_partial(entry.partial);
      show_toast(false, {});
    }
  });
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
  // A blob: address names the origin of the document that made it; a page cannot forge it.
  if (event.url.starts_with("blob:")) return on_service_host(event.url.substr(5));
  if (auto claim = claims.take(event.url, std::chrono::steady_clock::now()))
    return claim->top || on_service_host(claim->origin);
  return !event.initiator.empty() && on_service_host(event.initiator);
}

std::string on_download(const App& app, Reservations& reservations, DownloadClaims& claims,
                        const shell::DownloadEvent& event) {
  if (event.kind == shell::DownloadEvent::Kind::kRequested) {
    if (!started_by_member(event, claims)) {
      reservations.hold(event.id, {{}, {}, true});
      return {};
    }
    shell::eval(kMainWindowLabel, std::string(webui::overlay_removal_script()));
    const std::string name = safe_name(event.suggested_name, event.url);
    const auto partial = reserve_partial(folder_now(), name);
    if (!partial) return {};
    reservations.hold(event.id, {*partial, name, false});
    return path_to_utf8(*partial);
  }
  const auto entry = reservations.release(event.id);
  if (entry && entry->refused) return {};
  shell::eval(kMainWindowLabel, std::string(webui::overlay_removal_script()));
  if (!event.success) {
    if (entry) remove_partial(entry->partial);
    show_toast(false, {});
    return {};
  }
  if (entry) {
    finish_whole(app, *entry);
  } else if (!event.path.empty()) {
    // Saved where the web view chose, without a handler's partial file.
    announce(app, path_from_utf8(event.path));
  }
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
  const fs::path absolute = fs::absolute(*path, ec);
  if (ec || !fs::exists(absolute, ec)) return;
  if (in_folder) {
    shell::show_in_folder(path_to_utf8(absolute));
  } else {
    shell::open_path(path_to_utf8(absolute));
  }
}

}  // namespace tpn::downloads

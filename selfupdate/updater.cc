/*
 * Carries an update from settings to a ready installer command. obtain accepts only usable
 * settings and pairs them with the decoded key; check asks the endpoints in turn and lets decide
 * compare versions and choose the entry; download fetches that release and verifies it;
 * prepare_handover saves it and builds the command. The Updater is only read after obtain, and the
 * Update found by check carries the version, address and signature onwards. prepare_handover
 * verifies nothing itself, so its bytes must come from a successful download.
 */
#include "selfupdate/updater.h"

#include "app/files.h"
#include "app/text.h"
#include "selfupdate/semver.h"
#include "url/url.h"

namespace tpn::selfupdate {
namespace {

// The search resumes behind the inserted text, so a value that itself contains `from` is not
// expanded again and cannot loop. `from` must not be empty.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

// An Accept header from the settings wins; `accept` is added, to a copy, only when there is none.
Headers with_accept(const Settings& settings, const char* accept) {
  Headers h = settings.headers;
  if (!find_header(h, "Accept")) h.emplace_back("Accept", accept);
  return h;
}

}  // namespace

std::string form_encode(std::string_view value) {
  std::string out;
  url::form_encode_append(out, value);
  return out;
}

std::string expand_endpoint(std::string_view endpoint, const Settings& s) {
  std::string url(endpoint);
  // The version is encoded because build metadata brings in a "+", which a query would read as a
  // blank: "1.3.0+5" becomes "1.3.0%2B5". An empty kind is sent as "unknown", and platform_keys
  // treats the two alike.
  const std::pair<const char*, std::string> vars[] = {
      {"current_version", form_encode(s.current_version)},
      {"target", s.target},
      {"arch", s.arch},
      {"bundle_type", s.installer_kind.empty() ? "unknown" : s.installer_kind},
  };
  for (const auto& [name, value] : vars) {
    replace_all(url, "{{" + std::string(name) + "}}", value);
    replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", value);
  }
  return url;
}

Result<Updater> obtain(Settings settings) {
  if (settings.endpoints.empty()) return Error{"the updater has no endpoint"};
  for (const auto& e : settings.endpoints) {
    if (!e.starts_with("https://"))
      return Error{"the update endpoint " + e + " does not use https"};
  }
  auto key = decode_public_key(settings.public_key);
  if (!key) return Error{"the updater's public key is unusable: " + key.error().description};
  if (!semver::parse(settings.current_version))
    return Error{"the running version \"" + settings.current_version +
                 "\" is not a semantic version"};
  // The key was decoded from `settings` above, so moving them here comes last.
  return Updater{std::move(settings), *key};
}

Result<std::optional<Update>> decide(const Manifest& m, const Settings& s) {
  auto release = semver::parse(m.version);
  auto current = semver::parse(s.current_version);
  if (!release)
    return Error{"the manifest's version \"" + m.version + "\" is not a semantic version"};
  if (!current)
    return Error{"the running version \"" + s.current_version + "\" is not a semantic version"};
  // Comes before the entry is chosen, so a manifest without this platform is an error only when
  // its version is newer. Running 1.3.0, a manifest with "v1.3.0" gives nothing.
  if (!semver::newer(*release, *current)) return std::optional<Update>{};
  auto chosen = choose_entry(m, platform_keys(s.target, s.arch, s.installer_kind));
  if (!chosen) return chosen.error();
  return std::optional<Update>{Update{m.version, s.current_version, m.notes, m.pub_date,
                                      chosen->entry.url, chosen->entry.signature,
                                      chosen->platform_key}};
}

Result<std::optional<Update>> check(const Updater& updater) {
  const Settings& s = updater.settings;
  // The latest fetch or parse failure, reported only if no endpoint settles the matter.
  std::optional<Error> last;
  for (const auto& endpoint : s.endpoints) {
    Request req;
    req.url = expand_endpoint(endpoint, s);
    req.headers = with_accept(s, "application/json");
    req.user_agent = s.user_agent;
    req.https_only = true;
    req.max_bytes = s.limits.manifest_max_bytes;
    req.limits = &s.limits;
    auto res = http_get(req);
    if (!res) {
      last = res.error();
      continue;
    }
    // 204 is the server's answer for no update and ends the search. It must be tested before the
    // range below, which would let it through to the parser with no manifest to read.
    if (res->status == 204) return std::optional<Update>{};
    // Moves on without touching `last`: if every endpoint answers 404, the general message at the
    // end is returned.
    if (res->status < 200 || res->status > 299) continue;
    auto manifest = parse_manifest(
        std::string_view(reinterpret_cast<const char*>(res->body.data()), res->body.size()));
    if (!manifest) {
      last = Error{manifest.error().description + " (from " + req.url + ")"};
      continue;
    }
    // The first valid manifest is final: even an error from decide, or no newer release, does not
    // lead to the next endpoint.
    return decide(*manifest, s);
  }
  if (last) return *last;
  return Error{"no valid release manifest could be fetched"};
}

Result<std::vector<std::uint8_t>> download(const Updater& updater, const Update& update,
                                           const ProgressFn& on_progress,
                                           const FinishedFn& on_finished) {
  const Settings& s = updater.settings;
  // Decode the signature first: a malformed one needs no download.
  auto sig = decode_signature(update.signature);
  if (!sig) return sig.error();

  // Like the manifest, the release file comes over https only, redirects included.
  if (!update.download_url.starts_with("https://"))
    return Error{"the release file " + text::cut(update.download_url, text::kQuotedMaxChars) +
                 " does not use https"};
  Request req;
  req.url = update.download_url;
  req.headers = with_accept(s, "application/octet-stream");
  req.user_agent = s.user_agent;
  req.https_only = true;
  req.max_bytes = s.limits.release_max_bytes;
  req.limits = &s.limits;
  req.on_chunk = on_progress;
  auto res = http_get(req);
  if (!res) return res.error();
  if (res->status < 200 || res->status > 299)
    return Error{"Download request failed with status: " + std::to_string(res->status)};
  // Signals the end of the transfer only; verification follows and can still fail.
  if (on_finished) on_finished();

  std::vector<std::uint8_t> bytes = std::move(res->body);
  // The version goes in as the manifest wrote it, so a signed "version:" field that denotes
  // another release is refused here.
  if (auto st = verify(updater.key, *sig, bytes, update.version); !st) return st.error();
  return bytes;
}

Result<Handover> prepare_handover(const Updater& updater, const Update& update,
                                  std::span<const std::uint8_t> verified,
                                  const std::filesystem::path& temp_dir,
                                  const std::optional<std::string>& system_root) {
  const Settings& s = updater.settings;
  // The download limit also serves as the limit for what a zip may unpack to.
  auto saved =
      save_installer(verified, s.app_name, update.version, temp_dir, s.limits.release_max_bytes);
  if (!saved) return saved.error();
  // Uses the kind recognised from the bytes, not the settings' installer_kind, and needs `saved`
  // before it is moved below.
  InstallerCommand command = installer_command(
      saved->kind, s.installer_mode, path_to_utf8(saved->file), s.client_args, system_root);
  return Handover{std::move(*saved), std::move(command)};
}

}  // namespace tpn::selfupdate

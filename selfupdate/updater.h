// The self-updater: obtain an updater from its settings, check the update endpoints for a
// newer release, download and verify a release, and prepare the installer hand-over.
//
//   auto u = obtain(settings);                     // error: bad key, bad endpoint
//   auto found = check(*u);                        // nullopt: no newer release
//   auto bytes = download(*u, **found, {}, {});    // verified; nothing on disk yet
//   auto saved = save_installer(*bytes, ...);      // see installer.h
//
// Requests carry Accept "application/json" (check) or "application/octet-stream" (download)
// unless the settings' headers name an Accept header, and the settings' user agent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.h"
#include "app/update_record.h"
#include "selfupdate/http.h"
#include "selfupdate/installer.h"
#include "selfupdate/manifest.h"
#include "selfupdate/signature.h"

namespace tpn::selfupdate {

struct Settings {
  std::vector<std::string> endpoints;  // tried in order; "https" only
  std::string public_key;              // base64 of the minisign public-key file
  InstallerMode installer_mode = InstallerMode::kPassive;
  std::string app_name;                  // "{}" of the file and folder names, e.g. "TPN"
  std::string current_version;           // the running version, e.g. "1.3.0"
  std::string target;                    // "windows", "linux"
  std::string arch;                      // "x86_64"
  std::string installer_kind;            // "nsis", "msi", ...; "unknown" when not known
  std::string user_agent;                // e.g. "tpn-desktop/1.3.0"
  Headers headers;                       // extra request headers
  std::vector<std::string> client_args;  // handed to the installer for the restart
  Limits limits;
};

struct Updater {
  Settings settings;
  PublicKey key;
};

Result<Updater> obtain(Settings settings);

// The endpoint with its variables replaced, plainly written or percent-encoded.
std::string expand_endpoint(std::string_view endpoint, const Settings& settings);

// application/x-www-form-urlencoded form of one value.
std::string form_encode(std::string_view value);

// What a client with these settings decides for a manifest already fetched: nullopt for no
// newer release.
Result<std::optional<Update>> decide(const Manifest& manifest, const Settings& settings);

Result<std::optional<Update>> check(const Updater& updater);

using ProgressFn = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
using FinishedFn = std::function<void()>;

// Fetches the release file into memory and verifies its signature against the updater's key
// and the update's version. Returns the verified bytes.
Result<std::vector<std::uint8_t>> download(const Updater& updater, const Update& update,
                                           const ProgressFn& on_progress,
                                           const FinishedFn& on_finished);

struct Handover {
  SavedInstaller saved;
  InstallerCommand command;
};

// Saves verified release bytes in their temporary folder below `temp_dir` (a zip unpacked
// first, anything else refused before anything is written) and builds the installer's command
// line for the settings' installer mode and client arguments. `system_root` is the value of
// SYSTEMROOT, if set. What is left is starting `command` through the shell.
Result<Handover> prepare_handover(const Updater& updater, const Update& update,
                                  std::span<const std::uint8_t> verified,
                                  const std::filesystem::path& temp_dir,
                                  const std::optional<std::string>& system_root);

}  // namespace tpn::selfupdate

// The adapter between the client and its self-updater: builds the updater's settings from the
// configuration record and converts what a check finds into the client's `UpdateRecord`.
//
// The platform the client looks itself up under: target "windows" or "linux", arch from the
// compiler, and the installer kind given at build time (-DTPN_INSTALLER_KIND=...; when empty,
// "nsis" on Windows and "unknown" elsewhere).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/state.h"
#include "selfupdate/updater.h"

namespace tpn {

// The settings the client hands its updater; `client_args` are the client's own command-line
// arguments (without the program), passed on to the installer for the restart.
selfupdate::Settings updater_settings(const Config& config,
                                      std::vector<std::string> client_args = {});

// An updater for the configured endpoint, key and installer mode; an unusable key or endpoint
// is an error with a description.
selfupdate::Result<selfupdate::Updater> obtain_updater(const Config& config);

UpdateRecord to_update_record(const selfupdate::Update& update);
selfupdate::Update from_update_record(const UpdateRecord& record);

// One check: nullopt when there is no newer release.
selfupdate::Result<std::optional<UpdateRecord>> check_for_update(
    const selfupdate::Updater& updater);

}  // namespace tpn

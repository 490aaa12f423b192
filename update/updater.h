// The adapter between the client and its self-updater: builds the updater's settings from the
// configuration record.
//
// The platform the client looks itself up under: target "windows" or "linux", arch from the
// compiler, and the installer kind of the configuration (-DTPN_INSTALLER_KIND=...; when empty,
// "nsis" on Windows and "portable" elsewhere, see install.h).
#pragma once

#include <string>
#include <vector>

#include "app/config.h"
#include "selfupdate/updater.h"

namespace tpn {

// The settings the client hands its updater; `client_args` are the client's own command-line
// arguments (without the program), passed on to the installer for the restart.
selfupdate::Settings updater_settings(const Config& config,
                                      std::vector<std::string> client_args = {});

// An updater for the configured endpoint, key and installer mode; an unusable key or endpoint
// is an error with a description.
Result<selfupdate::Updater> obtain_updater(const Config& config);

}  // namespace tpn

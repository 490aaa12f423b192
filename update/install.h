// Installing a verified release, the one operation the update task calls; how it is done
// differs per system: install_linux.cc (the "portable" and "deb" kinds) and install_win32.cc
// (a setup program or Windows Installer package handed to the installer).
#pragma once

#include <concepts>
#include <filesystem>
#include <string_view>

#include "app/result.h"
#include "selfupdate/updater.h"

namespace tpn::update {

// Downloads and verifies `update`, then installs it for this system and the updater's
// installer kind and hands over; the process normally ends there. `exe` is the running
// executable, read before anything was replaced. Returns only on failure.
Status download_and_install(const selfupdate::Updater& updater, const Update& update,
                            const std::filesystem::path& exe);

// Removes what an install that was cut off (the client killed during it) or one that started
// the new version left beside `exe`: this user's hidden ".<name>.update-XXXXXX" files.
void remove_stale_install_files(const std::filesystem::path& exe);
// Text is no path: made from a narrow string implicitly, a path reads it in the ANSI code page on
// Windows. Convert with path_from_utf8 (app/files.h).
template <class Text>
requires std::convertible_to<Text, std::string_view>
void remove_stale_install_files(const Text&) = delete;

}  // namespace tpn::update

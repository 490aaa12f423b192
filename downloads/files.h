// Where downloads go on disk: the download folder, and a free name in it taken for one
// download before the web view writes a byte, so that no existing file is ever replaced and two
// downloads finishing together never share a name.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tpn::downloads {

// The folder downloads are saved in: the member's configured download folder (as the system
// names it) when there is one other than the home folder itself; otherwise "Downloads" in the
// home folder. Downloads never land loose in the home folder.
std::filesystem::path download_folder(const std::optional<std::string>& configured,
                                      const std::filesystem::path& home);

// Creates `folder` (and its parents) if missing, then creates the first free candidate of
// numbered_name(name, 0, 1, ...) in it as an empty file, exclusively: a name that exists in any
// form (a file, a folder, a link, even a dangling one) is never opened. Returns the created
// file's path, or nothing when the folder cannot be made or no candidate can be created.
std::optional<std::filesystem::path> reserve_free_name(const std::filesystem::path& folder,
                                                       std::string_view name);

// The names this process has reserved and not yet seen finish, so that a failed download
// removes only what it reserved. A path can be held more than once: when a failed download's
// file is already gone, a later download may reserve the same name before the failure is
// reported. Guards its own data.
struct Reservations {
  void hold(const std::filesystem::path& path);
  // Gives up one hold of `path`; true when it was held and no other hold of it is left.
  bool release(const std::filesystem::path& path);

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path, int> held_;
};

}  // namespace tpn::downloads

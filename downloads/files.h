// Where downloads go on disk: the download folder; the hidden partial file a download is written
// into while it runs; and the free final name it takes when it has arrived whole, never
// replacing an existing file.
#pragma once

#include <cstdint>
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

// Creates `folder` (and its parents) if missing, then creates a new empty partial file for a
// download to be named `name` (partial_name, with this process and a serial of its own) in it,
// exclusively; on Windows, where a leading dot hides nothing, with the hidden attribute.
// Returns its path, or nothing when the folder cannot be made or the file cannot be created.
std::optional<std::filesystem::path> reserve_partial(const std::filesystem::path& folder,
                                                     std::string_view name);

// The first name that a download to be named `name` takes in `folder` when it is free: made
// safe for this system there and cut so that it and every numbered name after it keep the
// full path within the limit (name_for_folder). "" when the folder leaves no room.
std::string first_name(std::string_view name, const std::filesystem::path& folder);

// Moves the whole file `from` into `folder` under the first free candidate of
// numbered_name(first_name(name, folder), 0, 1, ...), without ever replacing anything that
// exists there in any form (a file, a folder, a link, even a dangling one), also when one
// appears while it looks. Taken names are looked up once in a listing of the folder, so
// thousands of files of that name neither make it fail nor take long. A candidate that cannot
// be moved to for another reason than being taken (a name the folder's file system refuses or
// finds too long) does not end the search: the candidates of the plain name kDefaultName (with
// the extension, when that is plain too) are tried after it. Returns the new path, or nothing
// when the file cannot take any of them.
std::optional<std::filesystem::path> move_to_free_name(const std::filesystem::path& from,
                                                       const std::filesystem::path& folder,
                                                       std::string_view name);

// Moves `from` to `to` unless `to` exists in any form. On Windows the moved file is no longer
// hidden (a partial file is created hidden).
enum class Moved { kYes, kExists, kFailed };
Moved move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a partial file and the engine's own ".wkdownload" file beside it.
void remove_partial(const std::filesystem::path& partial);

// Removes from `folder` the partial files (and their ".wkdownload" files) that a process which
// is no longer running left behind. Other files, and partials of running processes, stay.
void remove_stale_partials(const std::filesystem::path& folder);

// Whether a process of that id is running.
bool process_running(unsigned long long pid);

// The downloads of this process between their start and their end: the partial file each one
// was given and the name it is to take, and the ones that were refused (they end without a
// word). Keyed by the download's id. Guards its own data.
struct Reservations {
  struct Entry {
    std::filesystem::path partial;  // empty for a refused download
    std::string name;
    bool refused = false;
  };
  void hold(std::uint64_t id, Entry entry);
  // Takes the entry of download `id` out, if it has one.
  std::optional<Entry> release(std::uint64_t id);

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, Entry> held_;
};

}  // namespace tpn::downloads

#include "downloads/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <unordered_set>

#include "app/files.h"
#include "downloads/names.h"

namespace tpn::downloads {

namespace fs = std::filesystem;

namespace {

enum class Created { kYes, kExists, kFailed };

// Creates `path` as a new empty file: created here or not at all, and links are not followed.
Created create_exclusively(const fs::path& path) {
#ifdef _WIN32
  // CREATE_NEW is the exclusive create (the C runtime's "x" mode is not honoured by every
  // runtime mingw links against).
  // Hidden by its attribute: a leading dot hides nothing there.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // A folder of that name answers "access denied".
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return Created::kExists;
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec)) ? Created::kExists : Created::kFailed;
  }
  CloseHandle(h);
  return Created::kYes;
#else
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "wbx");  // O_CREAT | O_EXCL
  if (f == nullptr) return errno == EEXIST ? Created::kExists : Created::kFailed;
  std::fclose(f);
  return Created::kYes;
#endif
}

unsigned long current_pid() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

#ifdef _WIN32
// A whole file that took its name shows like any other.
void unhide(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_HIDDEN) == 0) return;
  const DWORD shown = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW(path.c_str(), shown != 0 ? shown : FILE_ATTRIBUTE_NORMAL);
}
#endif

// The names in `folder`, for the free-name search.
std::unordered_set<std::string> names_in(const fs::path& folder) {
  std::unordered_set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.insert(path_to_utf8(it->path().filename()));
  }
  return names;
}

}  // namespace

fs::path download_folder(const std::optional<std::string>& configured, const fs::path& home) {
  if (configured && !configured->empty()) {
    const fs::path dir = path_from_utf8(*configured).lexically_normal();
    const fs::path home_dir = home.lexically_normal();
    const auto without_slash = [](const fs::path& p) {
      return p.has_filename() || p == p.root_path() ? p : p.parent_path();
    };
    if (dir.is_absolute() && without_slash(dir) != without_slash(home_dir)) return dir;
  }
  return home / "Downloads";
}

std::optional<fs::path> reserve_partial(const fs::path& folder, std::string_view name) {
  static std::atomic<unsigned long> serial{0};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return std::nullopt;
  // The partial, and the engine's own file beside it, stay within the path limit too: the name
  // is cut further by what the partial name adds to it.
  const std::size_t folder_units = path_units(path_to_utf8(folder));
  std::string fitted = name_for_folder(name, folder_units);
  if (fitted.empty()) return std::nullopt;
  const std::size_t added =
      partial_name("x", current_pid(), ~0ul).size() - 1 + kEngineSuffix.size();
  fitted = fit_name_to_path(fitted, folder_units, added);
  if (fitted.empty()) return std::nullopt;
  // A name of this process's can only be taken by a file another one left with the same id.
  for (int tries = 0; tries < 100; ++tries) {
    const fs::path candidate =
        folder / path_from_utf8(partial_name(fitted, current_pid(), ++serial));
    const Created created = create_exclusively(candidate);
    if (created == Created::kYes) return candidate;
    if (created == Created::kFailed) return std::nullopt;
  }
  return std::nullopt;
}

Moved move_without_replacing(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  // Without MOVEFILE_REPLACE_EXISTING an existing target fails the move.
  if (MoveFileExW(from.c_str(), to.c_str(), 0)) {
    unhide(to);
    return Moved::kYes;
  }
  const DWORD err = GetLastError();
  if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return Moved::kExists;
  std::error_code ec;
  return fs::exists(fs::symlink_status(to, ec)) ? Moved::kExists : Moved::kFailed;
#else
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return Moved::kYes;
  if (errno == EEXIST) return Moved::kExists;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return Moved::kFailed;
  // A file system without the no-replace rename: a new link fails on any existing name too.
  if (link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? Moved::kExists : Moved::kFailed;
  unlink(from.c_str());
  return Moved::kYes;
#endif
}

std::string first_name(std::string_view name, const fs::path& folder) {
  return name_for_folder(name, path_units(path_to_utf8(folder)));
}

namespace {

// Moves `from` into `folder` under the first free one of numbered_name(fitted, 0, 1, ...);
// nothing when a candidate cannot be moved to for another reason than being taken. `taken`
// is the folder's listing, made at the first taken name and kept for later searches.
std::optional<fs::path> move_to_numbered(const fs::path& from, const fs::path& folder,
                                         const std::string& fitted,
                                         std::optional<std::unordered_set<std::string>>& taken) {
  for (unsigned n = 0;; ++n) {
    const std::string candidate = numbered_name(fitted, n);
    if (!taken || !taken->contains(candidate)) {
      const fs::path to = folder / path_from_utf8(candidate);
      switch (move_without_replacing(from, to)) {
        case Moved::kYes:
          return to;
        case Moved::kFailed:
          return std::nullopt;
        case Moved::kExists:
          // One listing instead of one failed move per taken name.
          if (!taken) taken = names_in(folder);
          taken->insert(candidate);
          break;
      }
    }
    if (n == ~0u) return std::nullopt;
  }
}

}  // namespace

std::optional<fs::path> move_to_free_name(const fs::path& from, const fs::path& folder,
                                          std::string_view name) {
  std::optional<std::unordered_set<std::string>> taken;
  const std::string fitted = first_name(name, folder);
  if (!fitted.empty()) {
    if (auto to = move_to_numbered(from, folder, fitted, taken)) return to;
  }
  // The folder refused a name for another reason than its being taken: a whole file is not
  // given up while a plain name can still be found for it.
  const std::string plain = first_name(fallback_name(name), folder);
  if (plain.empty() || plain == fitted) return std::nullopt;
  return move_to_numbered(from, folder, plain, taken);
}

void remove_partial(const fs::path& partial) {
  std::error_code ec;
  fs::remove(partial, ec);
  fs::path engine = partial;
  engine += path_from_utf8(std::string(kEngineSuffix));
  fs::remove(engine, ec);
}

void remove_stale_partials(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto owner = partial_owner(path_to_utf8(it->path().filename()));
    if (!owner || *owner == current_pid() || process_running(*owner)) continue;
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() != fs::file_type::regular) continue;
    std::error_code rm;
    fs::remove(it->path(), rm);
  }
}

bool process_running(unsigned long long pid) {
#ifdef _WIN32
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return running;
#else
  if (pid == 0 || pid > static_cast<unsigned long long>(INT32_MAX)) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

void Reservations::hold(std::uint64_t id, Entry entry) {
  std::lock_guard lock(mutex_);
  held_[id] = std::move(entry);
}

std::optional<Reservations::Entry> Reservations::release(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = held_.find(id);
  if (it == held_.end()) return std::nullopt;
  Entry e = std::move(it->second);
  held_.erase(it);
  return e;
}

}  // namespace tpn::downloads

#include "downloads/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <cstdio>

#include "app/files.h"
#include "downloads/names.h"

namespace tpn::downloads {

namespace fs = std::filesystem;

namespace {

// Candidates tried before giving up; a folder holding all of them is not a folder to fill.
constexpr unsigned kMaxCandidates = 10000;

enum class Created { kYes, kExists, kFailed };

// Creates `path` as a new empty file: created here or not at all, and links are not followed.
Created create_exclusively(const fs::path& path) {
#ifdef _WIN32
  // CREATE_NEW is the exclusive create (the C runtime's "x" mode is not honoured by every
  // runtime mingw links against).
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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

std::optional<fs::path> reserve_free_name(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return std::nullopt;
  const std::string fitted = name_for_folder(name, path_units(path_to_utf8(folder)));
  if (fitted.empty()) return std::nullopt;
  for (unsigned n = 0; n < kMaxCandidates; ++n) {
    const fs::path candidate = folder / path_from_utf8(numbered_name(fitted, n));
    const Created created = create_exclusively(candidate);
    if (created == Created::kYes) return candidate;
    if (created == Created::kFailed) return std::nullopt;
  }
  return std::nullopt;
}

void Reservations::hold(const fs::path& path) {
  std::lock_guard lock(mutex_);
  ++held_[path];
}

bool Reservations::release(const fs::path& path) {
  std::lock_guard lock(mutex_);
  auto it = held_.find(path);
  if (it == held_.end()) return false;
  if (--it->second > 0) return false;
  held_.erase(it);
  return true;
}

}  // namespace tpn::downloads

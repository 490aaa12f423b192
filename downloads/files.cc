#include "downloads/files.h"

#include <cerrno>
#include <cstdio>

#include "app/files.h"
#include "downloads/names.h"

namespace tpn::downloads {

namespace fs = std::filesystem;

namespace {

// Candidates tried before giving up; a folder holding all of them is not a folder to fill.
constexpr unsigned kMaxCandidates = 10000;

// Creates `path` as a new empty file; false when anything of that name exists or it cannot be
// made. "x": created here or not at all (O_CREAT | O_EXCL), and links are not followed.
bool create_exclusively(const fs::path& path) {
#ifdef _WIN32
  std::FILE* f = _wfopen(path.c_str(), L"wbx");
#else
  std::FILE* f = std::fopen(path.c_str(), "wbx");
#endif
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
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
  for (unsigned n = 0; n < kMaxCandidates; ++n) {
    const fs::path candidate = folder / path_from_utf8(numbered_name(name, n));
    errno = 0;
    if (create_exclusively(candidate)) return candidate;
    if (errno != EEXIST) return std::nullopt;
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

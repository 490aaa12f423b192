#include "update/install_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "shell/shell.h"

namespace tpn::update {
namespace {

std::string reason(int err) {
  return std::error_code(err, std::generic_category()).message();
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
  // The size test comes first so that memcmp never reads past a file shorter than the signature;
  // an empty file simply does not match.
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

// Writes all of `bytes` to `fd` and flushes it to disk.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  // write may accept fewer bytes than offered, so each pass resumes at the first unwritten byte:
  // if 4 of 10 are taken, the next call offers the 6 from offset 4.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A signal that interrupts the call before any byte is written is no failure; the same range
      // is offered again.
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  // The contents must reach the disk before replace_executable renames the file, or a crash could
  // leave the final name on incomplete data.
  return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

Status check_release_kind(std::string_view kind, std::span<const std::uint8_t> bytes) {
  if (kind == kPortableKind) {
    if (starts_with(bytes,
                    "\x7f"
                    "ELF"))
      return Ok{};
    return Error{"the release file is not an executable program"};
  }
  if (kind == kDebKind) {
    if (starts_with(bytes, "!<arch>\ndebian-binary")) return Ok{};
    return Error{"the release file is not a Debian package"};
  }
  return Error{"a client of installer kind \"" + std::string(kind) +
               "\" cannot install updates on this system"};
}

Status replace_executable(const std::filesystem::path& exe, std::span<const std::uint8_t> bytes) {
  struct stat st {};
  if (::stat(exe.c_str(), &st) != 0)
    return Error{"cannot read " + exe.string() + ": " + reason(errno)};
  const std::filesystem::path folder = exe.parent_path();
  // Built by appending: GCC 12 misreads a chain of + on std::string at -O3 as an overlapping
  // copy (-Wrestrict).
  std::string name = ".";
  name += exe.filename().string();
  name += ".update-XXXXXX";
  std::string temp = (folder / name).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    return Error{"cannot write the new version in " + folder.string() + ": " + reason(errno)};
  }
  int err = write_all(fd, bytes);
  if (err == 0 && ::fchmod(fd, st.st_mode & 07777) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), exe.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return Error{"cannot put the new version in place of " + exe.string() + ": " + reason(err)};
  }
  // The rename is durable once the folder is flushed.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Ok{};
}

namespace {

std::string update_file_prefix(const std::filesystem::path& exe) {
  std::string prefix = ".";
  prefix += exe.filename().string();
  prefix += ".update-";
  return prefix;
}

// Copies the file at `from` to the new file `fd`, flushed.
int copy_into(const std::filesystem::path& from, int fd) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  std::vector<std::uint8_t> buffer(1 << 16);
  int err = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    if ((err = write_all(fd, std::span(buffer.data(), static_cast<std::size_t>(n)))) != 0) break;
  }
  ::close(in);
  return err;
}

}  // namespace

Result<std::filesystem::path> swap_executable(const std::filesystem::path& exe,
                                              std::span<const std::uint8_t> bytes) {
  const std::filesystem::path folder = exe.parent_path();
  std::string kept = (folder / (update_file_prefix(exe) + "XXXXXX")).string();
  const int fd = ::mkstemp(kept.data());
  if (fd < 0) {
    return Error{"cannot write the new version in " + folder.string() + ": " + reason(errno)};
  }
  // The old file itself under a second name (same bytes, same mode); a copy where the folder's
  // file system has no hard links.
  int err = 0;
  if (::unlink(kept.c_str()) != 0 || ::link(exe.c_str(), kept.c_str()) != 0) {
    struct stat st {};
    const int again = ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    err = again < 0 ? errno : copy_into(exe, again);
    if (err == 0 && ::stat(exe.c_str(), &st) != 0) err = errno;
    if (err == 0 && ::fchmod(again, st.st_mode & 07777) != 0) err = errno;
    if (again >= 0) ::close(again);
  }
  ::close(fd);
  if (err != 0) {
    ::unlink(kept.c_str());
    return Error{"cannot keep the running version in " + folder.string() + ": " + reason(err)};
  }
  if (auto ok = replace_executable(exe, bytes); !ok) {
    ::unlink(kept.c_str());
    return ok.error();
  }
  return std::filesystem::path(kept);
}

Status put_back_executable(const std::filesystem::path& exe, const std::filesystem::path& kept) {
  if (::rename(kept.c_str(), exe.c_str()) != 0)
    return Error{"cannot put the running version back in " + exe.string() + ": " + reason(errno)};
  if (const int dir = ::open(exe.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Ok{};
}

void remove_stale_install_files(const std::filesystem::path& exe) {
  const std::string prefix = update_file_prefix(exe);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(exe.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    // mkstemp's six characters after the prefix, a plain file of this user.
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
      continue;
    ::unlink(entry.path().c_str());
  }
}

Result<std::filesystem::path> save_package(std::span<const std::uint8_t> bytes,
                                           std::string_view app_name, std::string_view version,
                                           const std::filesystem::path& temp_dir) {
  std::string folder =
      (temp_dir / (selfupdate::updater_folder_prefix(app_name, version) + "XXXXXX")).string();
  if (::mkdtemp(folder.data()) == nullptr)
    return Error{"cannot create a folder in " + temp_dir.string() + ": " + reason(errno)};
  const std::filesystem::path file =
      std::filesystem::path(folder) / (std::string(app_name) + "-" + std::string(version) + ".deb");
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Error{"cannot save " + file.string() + ": " + reason(errno)};
  int err = write_all(fd, bytes);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(file.c_str());
    return Error{"cannot save " + file.string() + ": " + reason(err)};
  }
  return file;
}

Status download_and_install(const selfupdate::Updater& updater, const Update& update,
                            const std::filesystem::path& exe) {
  const std::string& kind = updater.settings.installer_kind;
  // An unusable kind is refused before the download.
  if (kind != kPortableKind && kind != kDebKind) return check_release_kind(kind, {});
  auto bytes = selfupdate::download(updater, update, {}, {});
  if (!bytes) return bytes.error();
  if (auto ok = check_release_kind(kind, *bytes); !ok) return ok;

  if (kind == kPortableKind) {
    auto kept = swap_executable(exe, *bytes);
    if (!kept) return kept.error();
    const std::string failure = shell::relaunch(exe.string());
    // Still here: the new version cannot be started. The running one goes back in its place,
    // so that the next try starts from where this one did.
    std::string message = "cannot start the new version: " + failure;
    if (auto back = put_back_executable(exe, *kept); !back) {
      message += "; ";
      message += back.error().description;
    }
    return Error{message};
  }
  std::error_code ec;
  const auto temp_dir = std::filesystem::temp_directory_path(ec);
  if (ec) return Error{"no temporary folder: " + ec.message()};
  auto saved = save_package(*bytes, updater.settings.app_name, update.version, temp_dir);
  if (!saved) return saved.error();
  if (auto failed = shell::hand_over_file(saved->string()))
    return Error{"the system could not open " + saved->string() + ": " + *failed};
  shell::exit_app();
  return Error{"the client did not end after handing over the package"};
}

}  // namespace tpn::update

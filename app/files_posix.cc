// The POSIX side of app/files.h.
#include "app/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tpn {

namespace {

namespace fs = std::filesystem;

std::string errno_text(std::string_view what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

// The file a write to `path` lands in: `path` itself, or what its chain of links ends at.
fs::path write_target(const fs::path& path) {
  fs::path target = path;
  // The limit of 40 keeps links that point at each other from looping forever.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    // A name that does not exist is not a link either, so a new file, or the missing target of a
    // dangling link, is returned as it stands.
    if (!fs::is_symlink(fs::symlink_status(target, ec))) return target;
    const fs::path next = fs::read_symlink(target, ec);
    if (ec) return target;
    // A relative link counts from the folder that holds the link: /a/b/conf pointing to ../c/conf
    // becomes /a/b/../c/conf.
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

// Whether `name` is `prefix` followed by the six characters mkstemp puts in.
bool is_temporary_of(const std::string& name, const std::string& prefix) {
  return name.size() == prefix.size() + 6 && name.starts_with(prefix);
}

void remove_stale_temporaries(const fs::path& target, const std::string& prefix) {
  // Clean-up is best effort: an error here ends the scan or skips the entry, and the write goes on
  // regardless.
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!is_temporary_of(it->path().filename().native(), prefix)) continue;
    std::error_code stat_ec;
    // is_regular_file follows links, so links are ruled out separately.
    if (!it->is_regular_file(stat_ec) || it->is_symlink(stat_ec)) continue;
    const auto modified = it->last_write_time(stat_ec);
    // A younger temporary may belong to another writer still at work, so it is kept.
    if (!stat_ec && now - modified > kStaleTemporaryAge) fs::remove(it->path(), stat_ec);
  }
}

}  // namespace

// The temporary file sits in the target's own folder because rename replaces a file in one step
// only within a single file system. Readers therefore see either the old contents or the new,
// never a part.
std::optional<std::string> write_file_atomically(const fs::path& path, std::string_view contents) {
  const fs::path target = write_target(path);
  std::string prefix = ".";
  prefix += target.filename().native();
  prefix += ".";
  remove_stale_temporaries(target, prefix);

  mode_t mode = 0644;
  // A missing target, or one that is not a regular file, leaves the mode at 0644, while an
  // existing file with 0600 stays at 0600.
  if (struct stat st{}; ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  }

  std::string name = prefix;
  name += "XXXXXX";
  std::string temp = (target.parent_path() / name).native();
  // mkstemp overwrites the six X's in place, so from here on temp holds the real name.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return errno_text("cannot create a file next to " + target.string(), errno);

  auto fail = [&](std::string_view what) {
    // Saved first, because close and unlink may overwrite errno.
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return errno_text(what, err);
  };

  // write may accept fewer bytes than asked, so the loop resumes at the first unwritten one. Empty
  // contents skip it and give an empty file.
  for (size_t done = 0; done < contents.size();) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write " + temp);
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp makes the file private; these files are ordinary per-user settings.
  if (::fchmod(fd, mode) != 0) return fail("cannot set the mode of " + temp);
  // The data must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(fd) != 0) return fail("cannot flush " + temp);
  // fail is not used from here on, since it would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return errno_text("cannot close " + temp, err);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return errno_text("cannot replace " + target.string(), err);
  }
  return std::nullopt;
}

std::optional<std::string> make_unique_folder(const std::filesystem::path& parent,
                                              std::string_view prefix,
                                              std::filesystem::path& created) {
  std::string tmpl = (parent / (std::string(prefix) + "XXXXXX")).native();
  // mkdtemp fills in the X's and creates the folder in one step, with access for the owner only.
  if (!::mkdtemp(tmpl.data()))
    return errno_text("cannot create a folder in " + parent.string(), errno);
  created = tmpl;
  return std::nullopt;
}

}  // namespace tpn

// The POSIX side of app/files.h.
#include "app/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tpn {

namespace {

std::string errno_text(std::string_view what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

}  // namespace

std::optional<std::string> write_file_atomically(const std::filesystem::path& path,
                                                 std::string_view contents) {
  std::string name = ".";
  name += path.filename().native();
  name += ".XXXXXX";
  std::string temp = (path.parent_path() / name).native();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return errno_text("cannot create a file next to " + path.string(), errno);

  auto fail = [&](std::string_view what) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return errno_text(what, err);
  };

  for (size_t done = 0; done < contents.size();) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write " + temp);
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp makes the file private; these files are ordinary per-user settings.
  if (::fchmod(fd, 0644) != 0) return fail("cannot set the mode of " + temp);
  if (::fsync(fd) != 0) return fail("cannot flush " + temp);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return errno_text("cannot close " + temp, err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return errno_text("cannot replace " + path.string(), err);
  }
  return std::nullopt;
}

std::optional<std::string> make_unique_folder(const std::filesystem::path& parent,
                                              std::string_view prefix,
                                              std::filesystem::path& created) {
  std::string tmpl = (parent / (std::string(prefix) + "XXXXXX")).native();
  if (!::mkdtemp(tmpl.data()))
    return errno_text("cannot create a folder in " + parent.string(), errno);
  created = tmpl;
  return std::nullopt;
}

}  // namespace tpn

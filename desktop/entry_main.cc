// Writes the launcher entry that an install puts in the system's applications folder: the same
// text that the client writes for its user at every start, for the installed executable.
//   tpn-desktop-entry <installed executable path> <output file>
#include <cstdio>
#include <filesystem>

#include "app/files.h"
#include "window/scheme_registration.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s EXECUTABLE OUTPUT\n", argv[0]);
    return 2;
  }
  const std::filesystem::path exe(argv[1]);
  if (!exe.is_absolute()) {
    std::fprintf(stderr, "the executable's path must be absolute: %s\n", argv[1]);
    return 2;
  }
  auto text = tpn::scheme::desktop_entry_text(exe);
  if (!text) {
    std::fprintf(stderr, "the path cannot stand in a desktop entry: %s\n", argv[1]);
    return 1;
  }
  if (auto error = tpn::write_file_atomically(argv[2], *text)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  return 0;
}

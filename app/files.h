// Files and paths the same way on every platform.
//
// Paths travel between the system's parts as UTF-8 text. On Windows a narrow string given to
// the standard library is read in the ANSI code page, so a path must never go through
// path::string() and back: use path_to_utf8 / path_from_utf8, which keep every character.
//
// The calls that differ per platform (exclusive temporary files, flushing, replacing a file,
// unique folders) live in one small file each way: files_posix.cc and files_win32.cc.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tpn {

// UTF-8 text to a path and back, lossless on every platform.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

// Writes `contents` to a temporary file ".<name>.XXXXXX" beside the file, flushes it to disk
// and renames it over the file. Returns an error description on failure, leaving the file as
// it was.
//
// A `path` that is a symbolic link (a managed dotfile, say) stays a link: the link's target is
// replaced, in the target's folder. An existing file keeps its permission bits; a new one gets
// 0644. Temporary files of this name older than `kStaleTemporaryAge`, left by a writer that was
// killed between creating and renaming, are removed first.
std::optional<std::string> write_file_atomically(const std::filesystem::path& path,
                                                 std::string_view contents);

inline constexpr std::chrono::seconds kStaleTemporaryAge{60};

// Creates a new folder inside `parent` whose name is `prefix` followed by six characters
// chosen so that the folder did not exist before. Sets `created` and returns nothing on
// success; returns an error description otherwise.
std::optional<std::string> make_unique_folder(const std::filesystem::path& parent,
                                              std::string_view prefix,
                                              std::filesystem::path& created);

}  // namespace tpn

// Files and paths the same way on every platform.
//
// Paths travel between the system's parts as UTF-8 text. On Windows a narrow string given to
// the standard library is read in the ANSI code page, so a path must never go through
// path::string() and back: use path_to_utf8 / path_from_utf8, which keep every character.
//
// The calls that differ per platform (exclusive temporary files, flushing, replacing a file,
// unique folders) live in one small file each way: files_posix.cc and files_win32.cc.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tpn {

// UTF-8 text to a path and back, lossless on every platform.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

// Writes `contents` to a temporary file in the same folder (which must exist), flushes it to
// disk and renames it over `path`. Returns an error description on failure, leaving `path` as
// it was.
std::optional<std::string> write_file_atomically(const std::filesystem::path& path,
                                                 std::string_view contents);

// Creates a new folder inside `parent` whose name is `prefix` followed by six characters
// chosen so that the folder did not exist before. Sets `created` and returns nothing on
// success; returns an error description otherwise.
std::optional<std::string> make_unique_folder(const std::filesystem::path& parent,
                                              std::string_view prefix,
                                              std::filesystem::path& created);

}  // namespace tpn

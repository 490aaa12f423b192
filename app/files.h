// Writing a file so that readers see either the old or the whole new text, never a part.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tpn {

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

}  // namespace tpn

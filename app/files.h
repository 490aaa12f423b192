// Writing a file so that readers see either the old or the whole new text, never a part.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tpn {

// Writes `contents` to a temporary file in the same folder (which must exist), flushes it to
// disk and renames it over `path`. Returns an error description on failure, leaving `path` as
// it was.
std::optional<std::string> write_file_atomically(const std::filesystem::path& path,
                                                 std::string_view contents);

}  // namespace tpn

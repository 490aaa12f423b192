// Temporary folders and environment variables for tests, the same on every platform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/files.h"  // path_from_utf8 / path_to_utf8, which tests use with these

namespace tpn::testing {

// A new, empty folder under the system's temporary folder, removed with everything in it when
// the object goes. `prefix` starts the folder's name.
struct TempDir {
  explicit TempDir(std::string_view prefix = "tpn-test-");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view utf8_name) const;

 private:
  std::filesystem::path path_;
};

// Sets (or, with nothing, removes) a variable of this process's environment; UTF-8 on every
// platform.
void set_env(std::string_view name, std::optional<std::string_view> value);

// The whole content of a file as bytes (empty when it cannot be read), and a text as bytes.
std::string read_file(const std::filesystem::path& path);
std::vector<std::uint8_t> bytes_of(std::string_view text);

}  // namespace tpn::testing

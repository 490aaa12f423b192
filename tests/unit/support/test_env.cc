/*
 * Gives tests throwaway folders, environment variables and raw file bytes through one UTF-8
 * interface. A TempDir makes its folder when constructed and removes it when destroyed, so paths
 * built from it with operator/ are good only while it lives.
 */
#include "tests/unit/support/test_env.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tpn::testing {

TempDir::TempDir(std::string_view prefix) {
  // A throw here leaves no finished object, so the destructor never runs on a folder that was not
  // made.
  if (auto error = make_unique_folder(std::filesystem::temp_directory_path(), prefix, path_))
    throw std::runtime_error(*error);
}

TempDir::~TempDir() {
  // With an error code remove_all does not report a failure by throwing, which from a destructor
  // would end the test program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::operator/(std::string_view utf8_name) const {
  return path_ / path_from_utf8(utf8_name);
}

void set_env(std::string_view name, std::optional<std::string_view> value) {
#ifdef _WIN32
  // _wputenv_s updates both the C runtime's copy and the process's own environment.
  const std::wstring n = path_from_utf8(name).wstring();
  const std::wstring v = value ? path_from_utf8(*value).wstring() : std::wstring();
  // An empty value removes the variable here, so on Windows "" and nothing have the same effect.
  _wputenv_s(n.c_str(), v.c_str());
#else
  if (value) {
    ::setenv(std::string(name).c_str(), std::string(*value).c_str(), 1);
  } else {
    ::unsetenv(std::string(name).c_str());
  }
#endif
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace tpn::testing

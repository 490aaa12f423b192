// A fresh folder per test for the file-writing tests, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/unit/support/test_env.h"

namespace tpn::testing {

inline void write_plain(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

class Files : public ::testing::Test {
 protected:
  // Lists direct entries only, by file name, so a leftover temporary shows up in a comparison.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      out.push_back(path_to_utf8(e.path().filename()));
    // Directory iteration order is unspecified; sorting lets tests compare with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }
  TempDir temp{"tpn-files-"};
  // Initialised from temp, so it must stay declared after it.
  const std::filesystem::path dir = temp.path();
};

}  // namespace tpn::testing

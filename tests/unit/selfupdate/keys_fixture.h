// The test fixture base of the tests that sign and verify with the test program's key pairs
// (see minisign_keys.h): `dir_` is their folder, `key_` the pair clients are configured with,
// `other_` the pair whose signatures they must refuse.
#pragma once

#include <gtest/gtest.h>

#include "tests/unit/selfupdate/minisign_keys.h"

namespace tpn::test {

class WithTestKeys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const TestKeys& keys = test_keys();
    dir_ = &keys.dir;
    key_ = &keys.key;
    other_ = &keys.other;
  }

  static inline const TempDir* dir_ = nullptr;
  static inline const KeyPair* key_ = nullptr;
  static inline const KeyPair* other_ = nullptr;
};

}  // namespace tpn::test

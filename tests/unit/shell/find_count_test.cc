/*
 * Steps a find counter forward and back and reads its position from the label, including one match
 * and none.
 */
#include "shell/find_count.h"

#include <gtest/gtest.h>

namespace tpn::find {
namespace {

TEST(FindCount, WrapsAroundTheMatchesBothWays) {
  Count c = searched(3);
  EXPECT_EQ(label(c, true), "1/3");
  c = next(next(c));
  EXPECT_EQ(label(c, true), "3/3");
  EXPECT_EQ(label(next(c), true), "1/3");
  EXPECT_EQ(label(previous(searched(3)), true), "3/3");
  // c stands at 3/3, so two steps back reach 1/3 without wrapping.
  EXPECT_EQ(label(previous(previous(c)), true), "1/3");
  // One match stays selected; none moves nowhere.
  EXPECT_EQ(label(next(searched(1)), true), "1/1");
  EXPECT_EQ(label(next(searched(0)), true), "0/0");
  EXPECT_EQ(label(previous(searched(0)), true), "0/0");
  EXPECT_EQ(label(searched(0), false), "");
}

}  // namespace
}  // namespace tpn::find

/*
 * Checks that a string handle keeps its leading bytes and reports the new count after a resize,
 * and that a refused resize leaves both as they were.
 */
#include "platform/lvstr/lvstr.h"

#include <gtest/gtest.h>

#include <cstring>

namespace plat::lvstr {
namespace {

TEST(LvStr, ResizeKeepsLeadingBytesAndSetsTheCount) {
  LStrHandle h = new_handle(3);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ((*h)->cnt, 3);
  std::memcpy((*h)->str, "abc", 3);
  ASSERT_EQ(resize(h, 1000), kNoError);
  EXPECT_EQ((*h)->cnt, 1000);
  EXPECT_EQ(std::memcmp((*h)->str, "abc", 3), 0);
  ASSERT_EQ(resize(h, 0), kNoError);
  EXPECT_EQ((*h)->cnt, 0);
  dispose_handle(h);
  dispose_handle(nullptr);
}

TEST(LvStr, FailedResizeLeavesTheHandleAlone) {
  LStrHandle h = new_handle(2);
  ASSERT_NE(h, nullptr);
  (*h)->str[0] = 'x';
  {
    // Makes resize() fail while it is in scope; the block ends it before the argument checks
    // below.
    FailResize fail;
    EXPECT_EQ(resize(h, 10), kMemFull);
  }
  EXPECT_EQ((*h)->cnt, 2);
  EXPECT_EQ((*h)->str[0], 'x');
  EXPECT_EQ(resize(nullptr, 1), kArgError);
  EXPECT_EQ(resize(h, -1), kArgError);
  EXPECT_EQ(new_handle(-1), nullptr);
  dispose_handle(h);
}

}  // namespace
}  // namespace plat::lvstr

/*
 * Checks the current folder and drive as the process sees them, and the scoped CwdOverride that
 * replaces both: the innermost live one answers, and its end brings back the one around it.
 */
#include "platform/fs/cwd.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace plat::fs {
namespace {

TEST(Cwd, RealDirectoryIsThePosixOneWithoutDrive) {
  std::string dir;
  ASSERT_TRUE(current_dir(&dir));
  EXPECT_EQ(dir, std::filesystem::current_path().string());
  EXPECT_EQ(current_drive(), "");
  EXPECT_FALSE(current_dir(nullptr));
}

TEST(Cwd, OverridesNestAndRestore) {
  std::string dir;
  {
    CwdOverride outer(std::string("D:\\w"));
    ASSERT_TRUE(current_dir(&dir));
    EXPECT_EQ(dir, "D:\\w");
    EXPECT_EQ(current_drive(), "D:");
    {
      // An empty optional makes the query fail; it does not fall through to the outer override.
      CwdOverride inner(std::nullopt);
      EXPECT_FALSE(current_dir(&dir));
      EXPECT_EQ(current_drive(), "");
    }
    ASSERT_TRUE(current_dir(&dir));
    EXPECT_EQ(dir, "D:\\w");
  }
  ASSERT_TRUE(current_dir(&dir));
  EXPECT_EQ(dir, std::filesystem::current_path().string());
}

}  // namespace
}  // namespace plat::fs

// The library build of the module library: the program build's switch stays out of it.
#include "tpxlib/build_variant.h"

#include <gtest/gtest.h>

namespace tpx_test {
namespace {

TEST(LibraryBuild, ProgramSwitchOffForLibraryAndCaller) {
  EXPECT_FALSE(tpx::kProgramBuild);
  EXPECT_FALSE(tpx::compiled_as_program_build());
}

}  // namespace
}  // namespace tpx_test

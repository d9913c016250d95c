// The program build of the module library: the switch reaches the library's objects and the
// code that links it alike, and the library runs as in the library build.
#include "tpxlib/build_variant.h"

#include <gtest/gtest.h>

#include "tests/tpxlib/lib_fixture.h"

namespace tpx_test {
namespace {

TEST(ProgramBuild, SelectedForLibraryAndCallerAlike) {
  EXPECT_TRUE(tpx::kProgramBuild);
  EXPECT_TRUE(tpx::compiled_as_program_build());
}

using ProgramBuildLibrary = LibTest;

TEST_F(ProgramBuildLibrary, InitialisesSimulatedModule) {
  ASSERT_EQ(init_with("SIMULATION = 184\r\nPCI_CARD_NO = 0\r\n"), 0);
  EXPECT_EQ(TPX_get_mode(), 184);
  EXPECT_EQ(TPX_test_id(0), 184);
  TPXdata data{};
  EXPECT_EQ(TPX_get_parameters(0, &data), 0);
  EXPECT_EQ(data.init, 0);
}

}  // namespace
}  // namespace tpx_test

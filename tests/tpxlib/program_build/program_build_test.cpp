// The program build of the module library: the switch reaches the library's objects and the
// code that links it alike; the unexported functions by their C names; the 32-bit block
// length; data files with the program's description blocks; a clean-up that releases every
// module record, run after run.
#include "tpxlib/build_variant.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/common/wfx_checker.h"
#include "tests/support/temp_dir.h"
#include "tests/tpxlib/hw_fixture.h"
#include "tests/tpxlib/lib_fixture.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

extern "C" {
int16_t* c_force_mode(int16_t what, int16_t type_and_variant, int16_t count, int16_t skip, int16_t raw);
int16_t c_get_hard_version(int16_t mod_no, int16_t* mod_hver, int16_t* add_on_hver);
}

namespace tpx_test {
namespace {

TEST(ProgramBuild, SelectedForLibraryAndCallerAlike) {
  EXPECT_TRUE(tpx::kProgramBuild);
  EXPECT_TRUE(tpx::compiled_as_program_build());
}

TEST(ProgramBuild, MemoryConfigurationCarriesA32BitBlockLength) {
  static_assert(sizeof(TPXMemConfig) == 20);
  static_assert(offsetof(TPXMemConfig, block_length) == 16);
  static_assert(sizeof(TPXMemConfig::block_length) == 4);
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

TEST_F(ProgramBuildLibrary, UnexportedFunctionsAnswerCallersInC) {
  int16_t* raw = c_force_mode(0, 136 | (1 << 12), 1, 0, 1);
  ASSERT_EQ(raw, &tpx::force.raw_read);
  EXPECT_EQ(*raw, 1);
  EXPECT_EQ(tpx::force.forced_type, 136);
  EXPECT_EQ(tpx::force.evt_variant, 1);
  ASSERT_EQ(init_with("SIMULATION = 136\r\n"), 0);
  int16_t hver = -1, add_on = -1;
  EXPECT_EQ(c_get_hard_version(0, &hver, &add_on), 0);
  EXPECT_EQ(add_on, 1);  // the simulated add-on board of variant 1
  EXPECT_EQ(c_get_hard_version(8, &hver, &add_on), tpx::kErrModNo);
  EXPECT_EQ(c_get_hard_version(5, nullptr, nullptr), tpx::kErrNotActive);
}

// A simulated TPX-184 page saved as a data file: the container checker (which shares nothing
// with the library) accepts it, with 512-byte descriptions and revision 921.
TEST_F(ProgramBuildLibrary, DataFileHasTheProgramsDescriptionsAndRevision) {
  ASSERT_EQ(init_with("SIMULATION = 184\r\nPCI_CARD_NO = 0\r\n"), 0);
  tpx::tpxdata[0]->mode = 0;
  TPXMemConfig mc{};
  ASSERT_EQ(TPX_configure_memory(0, 12, 0, &mc), 0);
  std::vector<uint16_t> page(static_cast<size_t>(mc.blocks_per_frame) * mc.frames_per_page * mc.block_length);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint16_t>(i * 5 + 1);
  std::string path = dir_.file("prog.wfx");
  ASSERT_EQ(TPX_save_data_to_wfxfile(0, page.data(), static_cast<uint32_t>(2 * page.size()), path.data()), 0);
  const wfx_check::Report r = wfx_check::check(qd_test::read_bytes(path));
  for (const std::string& f : r.faults) ADD_FAILURE() << f;
  ASSERT_EQ(r.descriptions.size(), 512u);
  EXPECT_EQ(r.descriptions.substr(383), std::string(512 - 383, '\0'));
  EXPECT_NE(r.info.find("Version   : 1  921 M\r\n"), std::string::npos) << r.info;
  ASSERT_EQ(r.blocks.size(), 1u);
  EXPECT_EQ(r.blocks[0].data.size(), 2 * page.size());
}

// Each cycle initialises a TPX-112 on the simulated bus, fills a block of its memory through
// its transfer buffer and ends with the program's clean-up, which leaves no record or buffer.
class ProgramCleanup : public HwTest {};

TEST_F(ProgramCleanup, RepeatedInitAndCleanupReleaseEverything) {
  add(112, 0, 1, "A1");
  attach();
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(init_hardware(), 0);
    ASSERT_NE(tpx::tpxdata[0], nullptr);
    tpx::tpxdata[0]->mode = 0;
    ASSERT_EQ(TPX_configure_memory(0, 12, 0, nullptr), 0);
    ASSERT_GE(TPX_fill_memory(0, 0, 0, 0x1234), 0);  // a block fill goes through the buffer
    ASSERT_FALSE(tpx::string_transfer_buf[0].empty());
    tpx::tpx_cleanup();
    for (int n = 0; n < tpx::kMaxModules; ++n) {
      EXPECT_EQ(tpx::tpxdata[n], nullptr) << n;
      EXPECT_EQ(tpx::tpx_priv[n], nullptr) << n;
      EXPECT_EQ(tpx::string_transfer_buf[n].capacity(), 0u) << n;
      EXPECT_EQ(tpx::tpx_mod[n].init, -1) << n;
    }
    TPXdata d{};
    EXPECT_EQ(TPX_get_parameters(0, &d), tpx::kErrNotActive);  // no record left to read
    EXPECT_EQ(TPX_set_page(-1, 0), tpx::kErrNotActive);         // nor a module to walk
  }
}

}  // namespace
}  // namespace tpx_test

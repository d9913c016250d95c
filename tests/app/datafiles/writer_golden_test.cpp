// The writer's files kept in tests/app/datafiles/data as the fuzz seeds and golden inputs of the
// file readers: each is written again here, and the kept one and the new one both pass the
// independent container check and read as the same kind of file, of the same length. With
// QD_WRITE_GOLDEN naming a folder the files are written there (to renew the kept ones).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/datafiles/file_info.h"
#include "app/datafiles/file_type.h"
#include "tests/app/datafiles/writer_fixture.h"
#include "tests/app/support/fresh_program.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

std::string golden_dir() {
  const char* src = std::getenv("QD_TEST_SOURCE_DIR");
  return std::string(src != nullptr ? src : ".") + "/tests/app/datafiles/data/";
}

class WriterGolden : public WriterTest {};

TEST_F(WriterGolden, KeptFilesAreTheWritersOwn) {
  std::vector<uint32_t> sel;
  struct Golden {
    const char* name;
    int16_t module, modules, mode;
    std::function<void()> arrange;
  };
  const std::vector<Golden> files = {
      {"auto.set", -1, 1, kSaveSetupFile, [] {}},
      {"two_modules.set", -1, 2, kSaveSetupFile,
       [] {
         if (mod_par[1] == nullptr)
           mod_par[1] = create_parameter_set(nullptr, "module_parameters", module_par_table.data(),
                                             nullptr, mod_discrete_table.data(), kNoOfModParameters);
         use_slots({0, 1});
       }},
      {"memory_blocks.wfx", 0, 1, kSaveMemoryBlocks,
       [&] {
         measured_block(0, 2, 3);
         measured_block(0, 5, 4);
         list({4, 3});
         sel.assign(kWBlocks, 0);
         sel[2] = sel[5] = 7;
         smem_block = sel.data();
       }},
      {"modules_0_and_2.wfx", 0, 2, kSaveMemoryBlocks,
       [&] {
         use_slots({0, 2});
         measured_block(0, 0, 1);
         measured_block(2, 4, 1);
         list({1, 2u << 24 | 1});
         sel.assign(2 * kWBlocks, 0);
         sel[0] = sel[kWBlocks + 4] = 7;
         smem_block = sel.data();
       }},
      {"descriptions.wfx", 0, 1, kSaveDataFile,
       [] {
         measured_block(0, 3, 1);
         description(0, 1, 3, 1);
         description(0, 2, 0, 16);
         list({1, 2});
       }},
  };
  const char* out = std::getenv("QD_WRITE_GOLDEN");
  for (const Golden& g : files) {
    SCOPED_TRACE(g.name);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    g.arrange();
    const std::string path = out != nullptr ? std::string(out) + "/" + g.name : dir.file(g.name);
    ASSERT_EQ(save(g.module, g.modules, g.mode, path.c_str(), nullptr, 0), 0);
    check(path);
    const std::string kept = golden_dir() + g.name;
    check(kept);
    EXPECT_EQ(qd_test::read_bytes(path).size(), qd_test::read_bytes(kept).size());
    // and each is a correct file of its kind for the dialogs
    int status = 0;
    (void)get_file_info(0, std::string(g.name).ends_with(".set") ? 1 : 0, kept.c_str(), 0, 0, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(get_tpx_type(kept.c_str(), nullptr, nullptr, nullptr, nullptr), 112);
  }
}

}  // namespace
}  // namespace tpxm_test

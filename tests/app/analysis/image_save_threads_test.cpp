// A FIFO image run beside a save: the analysis counts into the module's image (the EVT decay of
// the photons into the data copy, MCS-TA into the MCS images, renewed every round) while the
// user-interface thread writes data files of those images again and again. Every saved image
// holds counts the run had made at some moment, never beyond them, and the last one all.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/analysis/decay_calc.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/params/setter_cases_fifo.h"
#include "common/qd_file.h"
#include "platform/ui/ui.h"
#include "tests/app/analysis/decay_fixture.h"
#include "tests/app/analysis/mcsta_fixture.h"
#include "tests/support/temp_dir.h"

namespace tpxm_test {
namespace {

// The data of block `number` of a saved data file, `words` of them (the images are stored
// compressed); empty when the file has no such block.
std::vector<uint16_t> saved_block(const std::string& path, int32_t number, size_t words) {
  qd::file_class f{};
  if (qd::open_qdfile(&f, path.c_str(), nullptr) != 1) return {};
  // a FIFO run's data file: its header is read with the identification
  EXPECT_GT(qd::valid_qdfile(&f, "\x04TPX FCS Data File\x04", 0), 0) << path;
  std::vector<uint16_t> data(words);
  uint16_t type = 0;
  int16_t desc = 0;
  const int64_t at = qd::get_data_block(&f, number, 0, &type, &desc, data.data(), words * 2);
  (void)qd::unlink_qdfile(&f);
  if (at < 0) data.clear();
  return data;
}

// A FIFO histogram description of slot 0 that the save writes as one block of `kind` (6: the
// image of channel `ch` in the data copy, 8: its MCS image) of `curves` curves.
void describe_image(int kind, int ch, int curves, uint16_t mcsta_points) {
  using namespace tpxm;
  fifo_mode = 1;
  mod_active[0] = 1;
  no_of_active_tpx = 1;
  auto h = std::make_unique<meas_info_block>();
  std::memset(h->bytes, 0, sizeof h->bytes);
  put_meas_info_u16(h.get(), mi::kHistChannel, static_cast<uint16_t>(ch));
  put_meas_info_u16(h.get(), mi::kMcstaPoints, mcsta_points);
  m_fcs_meas_info[0].clear();
  m_fcs_meas_info[0].push_back(std::move(h));
  m_fcs_minfo[0].assign(1, MinfoRecord{5, 7, 1, ch, curves});
  no_of_fcs_info_blocks[0] = 1;
  file_info_blocks.assign({uint32_t(kind) << 20 | 1});
  no_of_file_info_blocks = 1;
}

void forget_descriptions() {
  tpxm::m_fcs_meas_info[0].clear();
  tpxm::m_fcs_minfo[0].clear();
  tpxm::no_of_fcs_info_blocks[0] = 0;
  tpxm::file_info_blocks.clear();
  tpxm::no_of_file_info_blocks = 0;
}

class DecayImageSaveThreads : public DecayImageFixture {
 protected:
  static constexpr int32_t kBlock = 1 | 6 << 20;  // the image of channel 1 of module 0
  static constexpr size_t kWords = kFrameCells;

  DecayImageSaveThreads() {
    plat::ui::reset();
    tpxm::max_frame = 3;
    describe_image(6, kPhot, 8, 0);
  }
  ~DecayImageSaveThreads() override {
    forget_descriptions();
    tpxm::max_frame = 0;
    plat::ui::reset();
  }
};

TEST_F(DecayImageSaveThreads, SavesOfTheImageWhileTheDecayCountsIntoIt) {
  feed_random_image(7);
  tpxm::measure_in_progress = 0;  // every call counts the lists once more into the image
  ASSERT_EQ(tpxm::calculate_tcspc_decay(0, kPhot, kRef, 0, 0), 0);
  const std::vector<uint16_t> once = frame();
  const std::string path = dir.file("image.wfx");
  ASSERT_EQ(tpxm::save(0, 1, tpxm::kSaveDataFile, path.c_str(), nullptr, 0), 0);
  ASSERT_EQ(saved_block(path, kBlock, kWords), once);

  constexpr int kRounds = 12;
  std::atomic<bool> done{false};
  std::thread analysis([&] {
    for (int round = 1; round < kRounds; ++round) {
      rec(0, kPhot).decay_pos = rec(0, kPhot).decay_pos2 = 0;
      EXPECT_EQ(tpxm::calculate_tcspc_decay(0, kPhot, kRef, 0, 0), 0);
    }
    done.store(true);
  });
  int saves = 0;
  while (!done.load() || saves == 0) {
    ASSERT_EQ(tpxm::save(0, 1, tpxm::kSaveDataFile, path.c_str(), nullptr, 0), 0);
    const std::vector<uint16_t> seen = saved_block(path, kBlock, kWords);
    ASSERT_EQ(seen.size(), size_t{kFrameCells});
    for (uint32_t i = 0; i < kFrameCells; ++i)
      EXPECT_LE(uint32_t{seen[i]}, uint32_t{once[i]} * kRounds) << "save " << saves << " cell " << i;
    ++saves;
  }
  analysis.join();
  std::vector<uint16_t> want(kFrameCells);
  for (uint32_t i = 0; i < kFrameCells; ++i) want[i] = uint16_t(uint32_t{once[i]} * kRounds);
  ASSERT_EQ(tpxm::save(0, 1, tpxm::kSaveDataFile, path.c_str(), nullptr, 0), 0);
  EXPECT_EQ(saved_block(path, kBlock, kWords), want);
}

class McsImageSaveThreads : public McstaFixture {
 protected:
  static constexpr int32_t kBlock = 1 | 8 << 20;  // the MCS image of channel 1 of module 0
  static constexpr size_t kWords = 4 * 3 * 8;
  McsImageSaveThreads() {
    plat::ui::reset();
    tpxm::parameter_tables_reset();
    tpxm::parameter_sets_reset();
    create_program_parameter_sets();
  }
  ~McsImageSaveThreads() override {
    forget_descriptions();
    tpxm::parameter_tables_reset();
    tpxm::parameter_sets_reset();
    plat::ui::reset();
  }
};

TEST_F(McsImageSaveThreads, SavesOfTheMcsImageWhileTheCalculatorRenewsIt) {
  constexpr int kX = 4, kY = 3;
  const McstaGeometry g{.sweep = 90, .width = 10, .bins = 8};
  set_geometry(g);
  set_image(kX, kY);
  feed_all(random_stream(9, 4000, 12, 100, true, kX, kY));
  ASSERT_EQ(periodic(), 0);
  const std::vector<uint16_t> full = image();
  ASSERT_EQ(full.size(), size_t(kX * kY * g.bins));
  describe_image(8, kPhot, kX * kY, uint16_t(g.bins));
  const std::string path = dir.file("mcs_image.wfx");
  ASSERT_EQ(tpxm::save(0, 1, tpxm::kSaveDataFile, path.c_str(), nullptr, 0), 0);
  ASSERT_EQ(saved_block(path, kBlock, kWords), full);

  // every round frees the image, allocates it again and counts it anew
  std::atomic<bool> done{false};
  std::thread analysis([&] {
    for (int round = 0; round < 100; ++round) {
      rec(0, kPhot).mimg_pos = 0;
      EXPECT_EQ(periodic(), 0);
    }
    done.store(true);
  });
  int saves = 0;
  while (!done.load() || saves == 0) {
    ASSERT_EQ(tpxm::save(0, 1, tpxm::kSaveDataFile, path.c_str(), nullptr, 0), 0);
    const std::vector<uint16_t> seen = saved_block(path, kBlock, kWords);
    if (!seen.empty()) {  // a round between freeing and filling its image has none to save
      ASSERT_EQ(seen.size(), full.size());
      for (size_t i = 0; i < full.size(); ++i)
        EXPECT_LE(seen[i], full[i]) << "save " << saves << " cell " << i;
    }
    ++saves;
  }
  analysis.join();
  ASSERT_EQ(tpxm::save(0, 1, tpxm::kSaveDataFile, path.c_str(), nullptr, 0), 0);
  EXPECT_EQ(saved_block(path, kBlock, kWords), full);
}

}  // namespace
}  // namespace tpxm_test

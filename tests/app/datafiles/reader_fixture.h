// Test fixture of the data and setup file reader: the writer's program state (one simulated
// TPX-112 module, 16 blocks of 8 points), files written by `save` or built by hand, inspected as
// the load panel does and loaded into a fresh state, with the state of interest snapshotted.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/datafiles/block_storers.h"
#include "app/datafiles/data_file_reader.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/load_selection.h"
#include "platform/ui/ui.h"
#include "tests/app/datafiles/container_builder.h"
#include "tests/app/datafiles/writer_fixture.h"

namespace tpxm_test {

// What a load must bring back of one module: the memory image, the block bookkeeping and the
// descriptions each block carries (by their content).
struct ModuleState {
  std::vector<uint16_t> memory;
  std::vector<int32_t> used;
  std::vector<uint8_t> not_saved;
  std::vector<std::string> block_description;  // per block the bytes of its description, "" none
  int32_t total_used = 0, total_not_saved = 0;
  bool operator==(const ModuleState&) const = default;
};

class ReaderTest : public WriterTest {
 protected:
  int panel = 0, box = 0;

  void start_case() override {
    WriterTest::start_case();
    tpxm::no_of_adc_bits = 3;  // the INFO lines then name the memory's 8 points
    tpxm::bank_length = kWBlocks * kWPoints;
    tpxm::max_frame = 1;
    tpxm::frame_length = kWBlocks * kWPoints;
  }
  void TearDown() override {
    panel = box = 0;
    WriterTest::TearDown();
  }

  // The fixture's memory of 16 blocks of 8 points on `slots`, as the start-up creates it once
  // the setup is applied.
  static void memory_layout(const std::vector<int>& slots, int blocks = kWBlocks,
                            int points = kWPoints) {
    using namespace tpxm;
    total_block = blocks;
    max_bank = 1;
    max_page = blocks;
    blocks_per_page = 1;
    blocks_per_bank = blocks;
    max_block_no = blocks;
    page_length = points;
    bank_length = blocks * points;
    can_use_binfo = 1;
    block_length = points;
    mod_active.fill(0);
    for (int m : slots) mod_active[static_cast<size_t>(m)] = 1;
    no_of_active_tpx = static_cast<int16_t>(slots.size());
    ASSERT_EQ(allocate_page_memory(2 * blocks * points), 0);
  }

  // A data file of `blocks` (module << 24 | number, the points of each block 100 x number +
  // point index) of `points` points, `bits` ADC bits named in REVISION, `descs` descriptions of
  // TPX-112, block k tied to description k % descs.
  static void data_file(const std::string& path, const std::vector<uint32_t>& blocks, int points,
                        int bits, int descs = 1, uint16_t type = 1, int16_t desc_length = 512,
                        const char* ident = tpxm::data_identifier, const char* model = "TPX-112",
                        int mode = 0) {
    qd::file_class f{};
    ASSERT_EQ(qd::create_qdfile(&f, path.c_str(), nullptr), 1);
    const std::string items = joined({"TITLE : t", "VERSION : 1 921", "REVISION : " + std::to_string(bits)});
    ASSERT_EQ(qd::put_info(&f, ident, 0, items.c_str()), 0);
    std::vector<uint8_t> table(static_cast<size_t>(descs) * static_cast<size_t>(desc_length), 0);
    for (int d = 0; d < descs; ++d) {
      tpxm::meas_info_block b = desc_of(model, mode, points);
      tpxm::put_meas_info_u16(&b, tpxm::mi::kSteps, static_cast<uint16_t>(500 + d));
      std::memcpy(table.data() + static_cast<size_t>(d) * static_cast<size_t>(desc_length), b.bytes,
                  std::min<size_t>(static_cast<size_t>(desc_length), tpxm::kMeasInfoLength));
    }
    ASSERT_GE(qd::put_measure_info(&f, table.data(), static_cast<int16_t>(descs), desc_length,
                                   static_cast<uint32_t>(points) * 2), 0);
    std::vector<uint16_t> curve(static_cast<size_t>(points));
    for (size_t k = 0; k < blocks.size(); ++k) {
      for (int i = 0; i < points; ++i)
        curve[static_cast<size_t>(i)] = static_cast<uint16_t>(100 * (blocks[k] & 0xFFFFFF) + i);
      ASSERT_GT(qd::put_data_block(&f, static_cast<int32_t>(blocks[k]), type,
                                   static_cast<int16_t>(static_cast<int>(k) % descs), curve.data()), 0);
    }
    ASSERT_EQ(qd::unlink_qdfile(&f), 0);
  }

  // Point i of block b (from 0) of module m.
  static uint16_t point(int m, int b, int i) {
    return tpxm::tpx_buf[static_cast<size_t>(m)][static_cast<size_t>(b * tpxm::block_length + i)];
  }

  // Inspects the file as the load panel does (its INFO lines into a text box); true when it is
  // a correct file.
  bool inspect(const std::string& path, bool setup = false) {
    if (panel == 0) {
      panel = plat::ui::new_panel(0, "load", 0, 0, 300, 300);
      box = plat::ui::new_ctrl(panel, plat::ui::ControlType::kTextBox, "info", 10, 10);
    }
    int status = 0;
    (void)tpxm::get_file_info(0, setup ? 1 : 0, path.c_str(), panel, box, &status);
    return status == 1;
  }

  // Every block of the inspected file is to be loaded.
  static void select_all() {
    tpxm::mem_block.assign(tpxm::file_block.begin(), tpxm::file_block.end());
    tpxm::load_total = tpxm::file_total;
  }

  // Inspects `path` and loads all its blocks with setup part `setup_part`.
  int load_all(const std::string& path, int setup_part = 0) {
    if (!inspect(path)) return -2;
    select_all();
    return tpxm::load(32, path.c_str(), 4, setup_part);
  }

  static ModuleState snapshot(int m) {
    using namespace tpxm;
    ModuleState s;
    const size_t slot = static_cast<size_t>(m);
    s.memory = tpx_buf[slot];
    s.used = m_block_used[slot];
    s.not_saved = m_not_saved[slot];
    for (size_t b = 0; b < m_block_info[slot].size() && b < static_cast<size_t>(kWBlocks); ++b) {
      const BlockInfo* info = m_block_info[slot][b];
      std::string d;
      if (info != nullptr && m_block_used[slot][b] >= 5 && m_meas_info[slot] != nullptr &&
          m_meas_info[slot][info->meas_info_no] != nullptr)
        d.assign(reinterpret_cast<const char*>(m_meas_info[slot][info->meas_info_no]->bytes),
                 kMeasInfoLength);
      s.block_description.push_back(d);
    }
    s.total_used = m_total_block_used[slot];
    s.total_not_saved = m_total_not_saved[slot];
    return s;
  }

  // The reports given since the test began, by id.
  std::vector<std::string> report_ids() const {
    std::vector<std::string> ids;
    for (const auto& p : responder.shown()) ids.push_back(p.text);
    return ids;
  }
};

}  // namespace tpxm_test

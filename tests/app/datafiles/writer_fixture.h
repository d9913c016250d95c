// Test fixture of the data and setup file writer: one simulated TPX-112 module in slot 0 (more
// on request) with a small memory of one block per page (16 blocks of 8 points), the page
// memory and description tables allocated, a scripted operator, and the written file read back
// through the independent container checker.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/photon_state.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/info_lines.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_buffers.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "common/file_class.h"
#include "tests/app/support/sim3d_trace.h"
#include "tests/app/shell/panel_fixture.h"
#include "tests/common/wfx_checker.h"

namespace tpxm_test {

inline constexpr int kWBlocks = 16;
inline constexpr int kWPoints = 8;

class WriterTest : public shell_test::PanelTest {
 protected:
  void start_case() override {
    PanelTest::start_case();
    tpxm::Clear_GenWrFileErr();
    using namespace tpxm;
    errmsg_to_file = 0;
    module_type = 112;
    module_type_text = "TPX-112";
    no_of_adc_bits = 12;
    use_slots({0});
    act_mod = 0;
    total_block = kWBlocks;
    max_bank = 1;
    max_page = kWBlocks;
    blocks_per_page = 1;
    blocks_per_bank = kWBlocks;
    max_block_no = kWBlocks;
    page_length = kWPoints;
    bank_offset = 0;
    can_use_binfo = 1;
    block_length = kWPoints;
    show_sim3d_trace(kWBlocks, kWPoints);
    clock.set_local_time({{2026, 5, 6}, 10, 11, 12});
  }
  void TearDown() override {
    withdraw();
    tpxm::Clear_GenWrFileErr();
  }
  // The display buffers and moment frames are the tests' own.
  void withdraw() override {
    using namespace tpxm;
    fifo_disp_buffer.fill(nullptr);
    fcs_disp_buffer.fill(nullptr);
    fida_disp_buffer.fill(nullptr);
    filda_disp_buffer.fill(nullptr);
    mt_disp_buffer.fill(nullptr);
    mcs_disp_buffer.fill(nullptr);
    for (auto*& f : mom_frame) f = nullptr;
    for (auto& w : mom_frame_words) w = 0;
  }

  // Makes `slots` the active modules and allocates their page memory (EVT: 32-bit points).
  static void use_slots(std::initializer_list<int> slots) {
    using namespace tpxm;
    mod_active.fill(0);
    for (int s : slots) mod_active[static_cast<size_t>(s)] = 1;
    no_of_active_tpx = static_cast<int16_t>(slots.size());
    const int bytes_per_point = evt_module != 0 ? 4 : 2;
    ASSERT_EQ(allocate_page_memory(bytes_per_point * kWBlocks * kWPoints), 0);
  }

  // Block b of slot m holds measured data: every point (m + 1) * 100 + b, tied to description d.
  static void measured_block(int m, int b, int16_t d) {
    using namespace tpxm;
    auto& buf = tpx_buf[static_cast<size_t>(m)];
    const int w = evt_module != 0 ? 2 : 1;
    for (int i = 0; i < kWPoints * w; ++i)
      buf[static_cast<size_t>(b * kWPoints * w + i)] = static_cast<uint16_t>((m + 1) * 100 + b);
    m_block_used[static_cast<size_t>(m)][static_cast<size_t>(b)] = 7;
    m_block_info[static_cast<size_t>(m)][static_cast<size_t>(b)]->block_type = 1;
    m_block_info[static_cast<size_t>(m)][static_cast<size_t>(b)]->meas_info_no = d;
    m_not_saved[static_cast<size_t>(m)][static_cast<size_t>(b)] = 1;
    ++m_total_not_saved[static_cast<size_t>(m)];
    m_curve3D_generated[static_cast<size_t>(m)][static_cast<size_t>(b)] = 1;
  }

  // Description d of slot m over blocks first .. first + count - 1, not saved yet.
  static void description(int m, int d, int32_t first, int32_t count, int16_t kind = 1,
                          int16_t state = 7) {
    using namespace tpxm;
    if (no_of_meas_info_blocks <= d) no_of_meas_info_blocks = d + 1;
    meas_info_block* block = new_meas_info_block(m, d);
    ASSERT_NE(block, nullptr);
    put_meas_info_u16(block, mi::kSteps, static_cast<uint16_t>(100 * m + d));  // a mark to find it by
    m_minfo[static_cast<size_t>(m)][static_cast<size_t>(d)] = {kind, state, 1, first, count};
    ++m_total_minfo_not_saved[static_cast<size_t>(m)];
  }

  static void list(std::initializer_list<uint32_t> entries) {
    tpxm::file_info_blocks.assign(entries);
    tpxm::no_of_file_info_blocks = static_cast<uint32_t>(entries.size());
  }

  // The file checked; a fault fails the test.
  wfx_check::Report check(const std::string& path) {
    const wfx_check::Report r = wfx_check::check(qd_test::read_bytes(path));
    for (const std::string& f : r.faults) ADD_FAILURE() << path << ": " << f;
    return r;
  }

  // The value of an INFO line ("  Title     : value").
  static std::string info_value(const wfx_check::Report& r, const std::string& label) {
    const std::string key = "  " + label;
    size_t at = r.info.find(key);
    if (at == std::string::npos) return "<none>";
    at = r.info.find(": ", at) + 2;
    return r.info.substr(at, r.info.find("\r\n", at) - at);
  }

  // The popups shown with this title since the test began.
  int popups(const std::string& title) const {
    int n = 0;
    for (const auto& p : responder.shown()) n += p.title == title ? 1 : 0;
    return n;
  }
};

}  // namespace tpxm_test

// Test support for the flow files: a small memory layout, simulated modules in chosen slots,
// file names in a temporary folder, popups and reports recorded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/measure/flow_files.h"
#include "app/measure/flow_results.h"
#include "app/measure/page_memory.h"
#include "app/program_state.h"
#include "platform/clock/clock.h"
#include "platform/threads/threads.h"
#include "platform/threads/threads_fault.h"
#include "platform/ui/ui.h"
#include "tests/app/support/sim3d_trace.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/report_recorder.h"
#include "tests/common/wfx_checker.h"

namespace tpxm_test {

class FlowTest : public MeasureTest {
 protected:
  void start_case() override {
    MeasureTest::start_case();
    plat::ui::set_ui_thread();
    plat::ui::set_responder(&responder_);
    simulate(164);
  }
  void TearDown() override {
    tpxm::program_state_reset();  // the flow workers end before the responder goes
    plat::ui::set_responder(nullptr);
    MeasureTest::TearDown();
  }
  // Slots in use (ascending), the layout of a small memory and the run's settings.
  void modules(const std::vector<int>& slots) {
    using namespace tpxm;
    mod_active.fill(0);
    for (int m : slots) mod_active[m] = 1;
    no_of_active_tpx = static_cast<int16_t>(slots.size());
    act_mod = static_cast<int16_t>(slots.front());
    block_length = 64;
    blocks_per_page = 16;
    max_page = 4;
    blocks_per_bank = 64;
    bank_length = block_length * blocks_per_bank;
    page_length = block_length * blocks_per_page;
    bank_offset = 0;
    can_use_binfo = 1;  // block bookkeeping
    show_sim3d_trace(4, 64);
    for (int m : slots) {
      m_block_used[m].assign(static_cast<size_t>(total_block) + 1, 0);
      tpx_buf_header[m].assign(static_cast<size_t>(total_block) + 1, {});
      m_block_info[m].clear();
      for (auto& rec : tpx_buf_header[m]) m_block_info[m].push_back(&rec);
      put_meas_info_i16(m_meas_info[m][cur_meas_info_no], mi::kModuleType,
                        static_cast<int16_t>(164 + m));
    }
  }
  void run(int flow_mode, int autosave, uint32_t cycles_total) {
    using namespace tpxm;
    tpxm::flow_mode = flow_mode;
    tpxm::autosave = autosave;
    no_of_cycles = cycles_total;
    cycles = static_cast<int>(cycles_total) - 1;
    base_spec_fname = dir_.file("flow.wfx");
    prepare_spec_filename(-1, 0);
    prepare_spec_var();
  }
  // One cycle ends: results taken, the next cycle on the other bank.
  int end_cycle() {
    const int rc = tpxm::take_spec_results(-1);
    if (tpxm::cycles > 0) --tpxm::cycles;
    tpxm::mem_bank = tpxm::mem_bank == 0 ? 1 : 0;
    return rc;
  }
  static wfx_check::Report check_file(const std::string& path) {
    return wfx_check::check(qd_test::read_bytes(path));
  }
  // The INFO section's text from the CONTENTS item's value to the section's end.
  static std::string contents(const wfx_check::Report& r) {
    const std::string label = "  Contents  : ";
    const size_t at = r.info.find(label);
    if (at == std::string::npos) return "";
    const size_t from = at + label.size();
    const size_t end = r.info.find("*END", from);
    return r.info.substr(from, end == std::string::npos ? std::string::npos : end - from);
  }
  // The value of an INFO item by its label ("Title", "Date", ...).
  static std::string info_value(const wfx_check::Report& r, const std::string& key) {
    std::string label = "  " + key;
    label.resize(12, ' ');
    label += ": ";
    const size_t at = r.info.find(label);
    if (at == std::string::npos) return "<none>";
    const size_t from = at + label.size();
    return r.info.substr(from, r.info.find_first_of("\r\n", from) - from);
  }
  std::vector<std::string> popups() const {
    std::vector<std::string> out;
    for (const auto& p : responder_.shown()) out.push_back(p.title + "|" + p.text);
    return out;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      if (e.path().extension() == ".wfx") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  plat::ui::ScriptedResponder responder_;
  ReportRecorder reports_;
};

}  // namespace tpxm_test

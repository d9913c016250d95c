// Test support for the photon and display buffers and the clearing of histories: every test
// starts from the state after load with the program's parameter sets built, the popups scripted
// and the reports recorded; `channels` gives the analysis slots channel records as start-up does.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/analysis/moments.h"
#include "app/analysis/photon_state.h"
#include "app/datafiles/meas_info_index.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/measure/fit_settings.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_buffers.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "platform/threads/threads.h"
#include "platform/ui/ui.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/parameter_sets_fixture.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {

class PhotonBuffersTest : public ::testing::Test {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override { start_case(); }
  // What a case starts from beside the state after load. A derived fixture adds its own part
  // after its base's; a row of a table that needs the state after load takes a FreshProgram of
  // its own and calls it.
  virtual void start_case() {
    plat::threads::pool_reset();
    create_program_parameter_sets();
    tpxm::errmsg_to_screen = 0;
    tpxm::no_of_steps = 0;
    plat::ui::set_responder(&responder);
  }
  void TearDown() override {
    plat::ui::set_responder(nullptr);
    release_channels();
    plat::threads::pool_reset();
  }

  // SP_PH_BUF in kB.
  static void set_ph_buf_kb(int32_t kb) {
    tpxm::parameter_value v{};
    v.i = kb;
    ASSERT_EQ(tpxm::set_parameter(tpxm::syst_params, tpxm::SP_PH_BUF, v), 0);
  }
  static int32_t ph_buf_kb() { return tpxm::read_parameter(tpxm::syst_params, tpxm::SP_PH_BUF).i; }

  // The "Warning" popups shown so far.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& r : responder.shown())
      if (r.title == "Warning") out.push_back(r.text);
    return out;
  }

  // Channel records and used-channel lists for the analysis slots, as start-up allocates them:
  // R + 4 records for slots 0..3, R for 4..7; the lists marked present.
  void channels(int r) {
    tpxm::max_fifo_rchan = r;
    for (size_t s = 0; s < tpxm::kAnalysisSlots; ++s) {
      records_[s].assign(static_cast<size_t>(s < 4 ? r + 4 : r), tpxm::chan_list_rec{});
      used_[s].assign(static_cast<size_t>(r), 0);
      tpxm::FCSmod[s].chan = records_[s].data();
      tpxm::FCSmod[s].used_chan = used_[s].data();
      tpxm::FCSmod[s].calc_flags = 2;
      tpxm::FCSmod[s].curve_alloc = 1024;
    }
  }
  // Slot s uses the given channels.
  void use_channels(size_t s, std::vector<int32_t> list) {
    for (size_t i = 0; i < list.size(); ++i) used_[s][i] = list[i];
    tpxm::FCSmod[s].no_of_used_chan = static_cast<int32_t>(list.size());
  }
  void release_channels() {
    for (size_t s = 0; s < tpxm::kAnalysisSlots; ++s) {
      tpxm::FCSmod[s].chan = nullptr;
      tpxm::FCSmod[s].used_chan = nullptr;
      records_[s].clear();
      used_[s].clear();
    }
  }

  plat::ui::ScriptedResponder responder;
  ReportRecorder reports;
  std::vector<tpxm::chan_list_rec> records_[tpxm::kAnalysisSlots];
  std::vector<int32_t> used_[tpxm::kAnalysisSlots];
};

}  // namespace tpxm_test

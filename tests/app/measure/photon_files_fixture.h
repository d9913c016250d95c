// Test support for the photon files and the hand-off to the analysis: the measurement fixture
// with the FIFO-run state cleared, a photon buffer per index owned by the test, the module calls
// of the photon files recorded, the popups scripted and the reports recorded; and a decoder of
// photon files written from the record tables, sharing nothing with the writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_files.h"
#include "app/measure/photon_handoff.h"
#include "app/shell/command_line.h"
#include "app/shell/error_report.h"
#include "app/shell/large_file.h"
#include "app/shell/progress_dialog.h"
#include "app/shell/tpx_status.h"
#include "platform/threads/threads.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/status_display_doubles.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {

// What the photon files asked of the module library.
struct ModuleCallLog {
  std::vector<int16_t> stops;  // module numbers stopped, in order
  int16_t offset_rc = -30;     // what the start-offset query answers
  uint32_t offset = 0;         // the offset it gives on success
  int offset_queries = 0;
};
inline ModuleCallLog module_calls;

inline int16_t fake_start_offset(int16_t, int16_t, uint32_t* ticks) {
  ++module_calls.offset_queries;
  if (module_calls.offset_rc == 0) *ticks = module_calls.offset;
  return module_calls.offset_rc;
}
inline int16_t fake_stop(int16_t mod_no) {
  module_calls.stops.push_back(mod_no);
  return 0;
}

class PhotonFilesTest : public MeasureTest {
 protected:
  void start_case() override {
    MeasureTest::start_case();
    module_calls = ModuleCallLog{};
    static constexpr tpxm::PhotFileModuleCalls kFake{fake_start_offset, fake_stop};
    tpxm::set_phot_file_module_calls(&kFake);
    status_display_calls = StatusDisplayCalls{};
    tpxm::errmsg_to_screen = 0;
    plat::ui::set_responder(&responder);
    tpxm::pdata_dir = dir_.path() + "/";
    tpxm::base_spec_fname = dir_.file("run.wfx");
    tpxm::fifo_mode = 1;
    tpxm::fifo_autosave = 1;
    tpxm::mod_active[0] = 1;
    tpxm::no_of_active_tpx = 1;
  }
  void TearDown() override {
    withdraw();
    plat::ui::set_responder(nullptr);
    MeasureTest::TearDown();
  }
  // The photon and display buffers are the test's: the analysis tasks end and the program lets
  // go of them before a reset would free them. A fixture that lends more adds it.
  virtual void withdraw() {
    tpxm::photon_handoff_reset();
    plat::threads::pool_reset();
    tpxm::phot_buf.fill(nullptr);
    tpxm::fifo_disp_buffer.fill(nullptr);
  }

  // The photon modules back where a run starts and the rest of the program as it is, for a case
  // that records a run and replays it.
  void begin_new_run() {
    withdraw();
    tpxm::photon_buffers_reset();
    tpxm::photon_files_reset();
    module_calls = ModuleCallLog{};
    static constexpr tpxm::PhotFileModuleCalls kFake{fake_start_offset, fake_stop};
    tpxm::set_phot_file_module_calls(&kFake);
    tpxm::fifo_run_state_reset();
    tpxm::free_photon_state();
    tpxm::photon_state_reset();
    tpxm::command_line_reset();
    tpxm::histogram_par_reset();
    tpxm::large_file_reset();
    tpxm::user_abort = 0;
    tpxm::prog_hndl = 0;
    tpxm::r_count = tpxm::c_count = 0;
    status_display_calls = StatusDisplayCalls{};
  }

  // The channel records of every active module (and of its second TDC on EVT modules), as the
  // program start makes them for the analysis tasks (32 routing channels unless set).
  static void analysis_records() {
    tpxm::free_photon_state();
    if (tpxm::max_fifo_rchan == 0) tpxm::max_fifo_rchan = 32;
    ASSERT_EQ(tpxm::allocate_photon_state(), 0);
  }

  // Record geometry of a FIFO type: 48-bit records for type 2, else 32-bit.
  static void set_format(int16_t type) {
    tpxm::fifo_type = type;
    tpxm::words_per_frame = type == 2 ? 3 : 2;
    tpxm::bytes_per_frame = type == 2 ? 6 : 4;
  }

  // Gives index idx a photon buffer of `words` words, filled with `data` from its start.
  void give_buffer(int idx, size_t words, const std::vector<uint16_t>& data = {}) {
    bufs_[idx].assign(words + 8, 0);
    std::copy(data.begin(), data.end(), bufs_[idx].begin());
    tpxm::phot_buf[static_cast<size_t>(idx)] = bufs_[idx].data();
    tpxm::phot_buf_cnt[static_cast<size_t>(idx)] = static_cast<uint32_t>(data.size());
  }

  plat::ui::ScriptedResponder responder;
  ReportRecorder reports;
  std::vector<uint16_t> bufs_[8];
};

// The hand-off during a run: 32-bit records, an analysis beyond decay curves, the module armed.
class HandoffTest : public PhotonFilesTest {
 protected:
  void start_case() override {
    PhotonFilesTest::start_case();
    set_format(5);
    tpxm::calculate_hst = 2;
    tpxm::tpx_state = 0x80;
  }
};

// A photon file as the record tables describe it: the header record (one 32-bit word, or the
// three words of 48-bit records), on EVT files the start-offset record, then the records.
struct PhotonFile {
  std::vector<uint16_t> header;
  uint32_t start_offset = 0;
  bool has_start = false;
  std::vector<uint16_t> data;
};

inline std::vector<uint16_t> file_words(const std::string& path) {
  const std::string bytes = qd_test::read_bytes(path);
  std::vector<uint16_t> w(bytes.size() / 2);
  for (size_t i = 0; i < w.size(); ++i)
    w[i] = static_cast<uint16_t>(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
  EXPECT_EQ(bytes.size() % 2, 0u) << path;
  return w;
}

inline PhotonFile parse_photon_file(const std::string& path, int16_t fifo_type) {
  const std::vector<uint16_t> w = file_words(path);
  PhotonFile f;
  const size_t head = fifo_type == 2 ? 3 : 2;
  if (w.size() < head) {
    ADD_FAILURE() << path << " is shorter than its header";
    return f;
  }
  f.header.assign(w.begin(), w.begin() + static_cast<long>(head));
  size_t pos = head;
  // EVT: bits 30-31 and 26 of the header announce the start-offset record
  const uint32_t h32 = uint32_t{w[0]} | uint32_t{w[1]} << 16;
  if (fifo_type == 8 && (h32 & 0xC4000000u) == 0xC4000000u && w.size() >= 4) {
    f.has_start = true;
    EXPECT_EQ(w[3] & 0xFFFE, 0) << "start record: only bit 16 above the low word";
    f.start_offset = uint32_t{w[2]} | uint32_t{w[3] & 1u} << 16;
    pos = 4;
  }
  f.data.assign(w.begin() + static_cast<long>(pos), w.end());
  return f;
}

}  // namespace tpxm_test

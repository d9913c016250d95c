// Test support for the off-line analysis: runs written into a temporary folder as numbered
// photon files (each with a header record that would change the results if it were decoded),
// reads through the file-system seam that cut records or see a shrunk file, a simulated EVT
// module whose MEM_BANK chooses an EVT run's slots, and channel records of further slots.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/analysis/analysis_run_flags.h"
#include "app/analysis/offline_analysis.h"
#include "app/conversion/photon_file_streams.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/photon_files.h"
#include "app/params/tpx_par_ids.h"
#include "platform/fs/fs.h"
#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "platform/ui/ui.h"
#include "tests/app/analysis/record_decode_fixture.h"
#include "tests/app/support/evt_library.h"
#include "tests/support/fail_nth_alloc.h"
#include "tests/support/temp_dir.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace decode_test {

using namespace tpxm;

inline const Format kFormats[] = {
    {"48bit", 2},          {"32bit_type3", 3}, {"32bit_type4", 4},
    {"evt_normal", 8},     {"evt_raw", 8, true},
};

// A header record that changes the results when it is decoded: an overflow in the TPX
// formats, a photon of channel 0 in EVT words, an overflow word pair in raw TDC streams.
inline std::string header_of(const Format& f) {
  std::string h;
  if (f.fifo_type == 2) return std::string(6, '\xFF');
  if (f.fifo_type != 8) return std::string(4, '\xFF');
  if (!f.raw_words) {
    photon_test::put32(h, (1u << 24) | 7u);
    return h;
  }
  photon_test::put32(h, 0x0101FFFFu);
  photon_test::put32(h, 0x0101FFFFu);
  return h;
}

// Reads through the file-system seam in pieces of at most kPiece bytes (never whole records),
// and sees at most `file_limit` bytes of each opened file (a file that shrank).
struct ShortReads {
  static inline size_t piece = 0;
  static inline uint64_t file_limit = UINT64_MAX;
  static inline uint64_t seen = 0;
  static int open(const char* p, int flags, mode_t mode) {
    seen = 0;
    return plat::fs::kPosixOps.open(p, flags, mode);
  }
  static ssize_t read(int fd, void* buf, size_t n) {
    if (piece != 0) n = std::min(n, piece);
    if (seen >= file_limit) return 0;
    n = size_t(std::min<uint64_t>(n, file_limit - seen));
    const ssize_t r = plat::fs::kPosixOps.read(fd, buf, n);
    if (r > 0) seen += uint64_t(r);
    return r;
  }
};

inline bool refuse_growth(std::string_view site, size_t) { return site == "analysis"; }

class OfflineTest : public DecodeTest {
 public:
  // The module library over a simulated EVT module (its MEM_BANK chooses an EVT run's slots).
  OfflineTest() {
    plat::ui::set_responder(&responder);
    start();
    tpxm_test::start_simulated_evt_library(dir);
  }
  ~OfflineTest() override {
    for (int slot = 1; slot < kAnalysisSlots; ++slot) release_extra(slot);
    tpx::close();
    tpx::library_detach();
    plat::ui::set_responder(nullptr);
    clear();
  }

  static void clear() {
    free_used();
    photon_file_streams_reset();
    photon_files_reset();
    measurement_file_names_reset();
    fifo_run_state_reset();
    analysis_run_flags_reset();
    stop_info_reset();
    meas_info_index_reset();
    for (auto& v : m_fcs_meas_info) v.clear();
    for (auto& v : m_fcs_minfo) v.clear();
  }
  static void free_used() {
    std::free(FCSmod[0].used_chan);
    FCSmod[0].used_chan = nullptr;
  }
  void start() {
    clear();
    mod_active.fill(0);
    mod_active[0] = 1;
    no_of_active_tpx = 1;
    FCSmod[0].used_chan = static_cast<int32_t*>(std::calloc(kRchan + 4, sizeof(int32_t)));
  }

  // The settings of `f` and a run of `events` written into `files` numbered files (one
  // unnumbered file for 1); the name the run keeps is the last file's.
  void write_run(const Format& f, const std::vector<photon_test::Event>& events, int files) {
    free_used();
    fresh_slot();
    start();
    use(f);
    fcs_module_state& s = FCSmod[0];
    s.fifo_type = f.fifo_type;
    s.mt_clock = 1;
    s.time_unit = f.evt() ? 1e-15 : 1e-10;
    s.ovfl_period = double(f.ov_base()) * s.mt_clock * s.time_unit;
    bytes_per_frame = static_cast<uint16_t>(f.fifo_type == 2 ? 6 : 4);
    HSTpar[kHstFcs].time_par = 2.0f;
    if (f.evt()) {
      ASSERT_EQ(TPX_set_parameter(0, MEM_BANK, 2.0f), 0);  // the first TDC's slot
    }
    const std::string bytes = f.encode(events);
    const size_t rb = bytes_per_frame;
    const size_t records = bytes.size() / rb;
    uint64_t total = 0;
    for (int n = 0; n < files; ++n) {
      const size_t from = records * size_t(n) / size_t(files) * rb;
      const size_t to = records * size_t(n + 1) / size_t(files) * rb;
      char num[16];
      std::snprintf(num, sizeof num, "%03d", n);
      const std::string name = dir.path() + "/run" + (files > 1 ? num : "") + ".tpx";
      std::ofstream out(name, std::ios::binary);
      const std::string body = header_of(f) + bytes.substr(from, to - from);
      out << body;
      total += body.size();
      fifo_tpx_name[0] = name;
    }
    first_name = dir.path() + (files > 1 ? "/run000.tpx" : "/run.tpx");
    stored_bytes[0] = total;
    phot_file_no[0] = files;
  }

  // Channel records of another slot (module 1..3, or a second TDC 4..7) for a run in
  // `fifo_type`, and their release.
  static void release_extra(int slot) {
    fcs_module_state& s = FCSmod[size_t(slot)];
    free_channel_records(s);
    std::free(s.used_chan);
    s.used_chan = nullptr;
  }
  static void prepare_extra(int slot, int16_t type) {
    release_extra(slot);
    fcs_module_state& s = FCSmod[size_t(slot)];
    s.chan = static_cast<chan_list_rec*>(std::calloc(kRchan + 4, sizeof(chan_list_rec)));
    for (int k = 0; k < kRchan + 4; ++k) s.chan[k].low_water = kLowWaterUnset;
    EXPECT_EQ(init_portions(&s), 0);
    s.used_chan = static_cast<int32_t*>(std::calloc(kRchan + 4, sizeof(int32_t)));
    s.fifo_type = type;
    s.mt_clock = 1;
    s.time_unit = type == 8 ? 1e-15 : 1e-10;
    s.evt_fine_div = kFineDiv;
  }

  qd_test::TempDir dir;
  plat::ui::ScriptedResponder responder;
  std::string first_name;
};

// Slot 4 (the second TDC of module 0) with channel records of its own, for runs of EVT words.
class SecondSlotTest : public OfflineTest {
 public:
  void release() { release_extra(4); }
  void prepare() { prepare_extra(4, 8); }
};

}  // namespace decode_test

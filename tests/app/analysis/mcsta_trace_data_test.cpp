/*
 * Checks the two drivers that decide whether an MCS-TA histogram must be calculated, one for a 2D
 * trace and one for the image. The fixture puts counting fakes in place of the calculators, feeds
 * one random photon stream and lets a test add the histogram descriptions a run would leave. A
 * test then sets the calculated mark, the final-pass flag or the run status, calls a driver and
 * reads back the call count, the mark, the description and the trace. All of this is global state,
 * so the fixture sets it up and puts it back around each test.
 */
#include "app/analysis/mcsta_trace_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/analysis/hst_trace_data.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/display/trace_display.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/settings_defaults.h"
#include "app/measure/state_machine.h"
#include "platform/ui/ui.h"
#include "tests/app/analysis/mcsta_fixture.h"

namespace tpxm_test {
namespace {

// The calculators as the drivers see them: calls counted, the result chosen; a result of 0
// runs the real calculation.
struct FakeCalc {
  int calls = 0;
  // The tests use -3 for a memory shortage, 1 for a cancelled calculation and -1 for too few data.
  int result = 0;
  bool dialog_open = false;  // a progress dialog was open during the last call
};
FakeCalc g_fake;
// Notes whether a dialog is open before anything else, since the driver may close it as soon as
// this returns. A non-zero result skips the real calculation, so the channel's histogram stays as
// it was.
int fake_sweep(tpxm::fcs_module_state* st, int m, int idx, int from_file, int show) {
  ++g_fake.calls;
  g_fake.dialog_open = tpxm::prog_hndl > 0;
  if (g_fake.result != 0) return g_fake.result;
  return tpxm::calculate_mcsta(st, m, idx, from_file, show);
}
// Unlike the sweep fake, this one calculates nothing even for a result of 0, which the image
// driver simply takes as success.
int fake_image(tpxm::fcs_module_state*, int, int, int, int) {
  ++g_fake.calls;
  return g_fake.result;
}

class McstaDisplay : public McstaFixture {
 protected:
  // The settings and the descriptions differ in length on purpose: a trace of 64 points took its
  // length from the settings, one of 32 from the description.
  static constexpr int kBins = 64;
  static constexpr int kRecordBins = 32;

  McstaDisplay() {
    clear_records();
    for (size_t m = 0; m < tpxm::kModuleSlots; ++m) {
      // Zeroed arrays matter here: each channel starts without a display buffer and with a mark of
      // 0, and the destructor can free every entry whether or not a driver filled it.
      tpxm::mcs_disp_buffer[m] =
          static_cast<uint32_t**>(std::calloc(size_t(tpxm::max_fifo_rchan), sizeof(uint32_t*)));
      tpxm::used_msc[m] = static_cast<int16_t*>(std::calloc(size_t(tpxm::max_fifo_rchan), 2));
      tpxm::used_msc_img[m] = static_cast<int16_t*>(std::calloc(size_t(tpxm::max_fifo_rchan), 2));
    }
    g_fake = {};
    tpxm::set_mcsta_calculators(fake_sweep, fake_image);
    plat::ui::set_responder(&ui);
    set_geometry({.sweep = 640, .width = 10, .bins = kBins});
    st_->calc_flags = 0x40;
    // 77 and 123 are arbitrary values that must turn up again in a description the driver creates.
    st_->mt_clock = 77;
    st_->no_of_corr_times = 123;
    // The low three bits of 0x1D are 5 and those of 0x0E are 6, so the flags stored in a
    // description tell whether the sweep or the image settings were used.
    tpxm::HSTpar[tpxm::kHstMcsta].mode = 0x1D;  // flags 5
    tpxm::MIMGpar.display_options = 0x0E;       // flags 6
    feed_all(random_stream(11, 400, 10, 150, false, 1, 1));
  }
  ~McstaDisplay() override {
    tpxm::set_mcsta_calculators(nullptr, nullptr);
    plat::ui::set_responder(nullptr);
    for (size_t m = 0; m < tpxm::kModuleSlots; ++m) {
      // The channel buffers have to go before the array that holds their pointers.
      for (int c = 0; c < tpxm::max_fifo_rchan; ++c) std::free(tpxm::mcs_disp_buffer[m][c]);
      std::free(tpxm::mcs_disp_buffer[m]);
      std::free(tpxm::used_msc[m]);
      std::free(tpxm::used_msc_img[m]);
      tpxm::mcs_disp_buffer[m] = nullptr;
      tpxm::used_msc[m] = tpxm::used_msc_img[m] = nullptr;
    }
    clear_records();
    tpxm::final_hst_calc = 0;
    tpxm::calculate_ymax = 0;
    tpxm::max_yval.fill(0.0);
    tpxm::mod_active.fill(0);
    tpxm::system_status = 0;
  }

  // No histogram descriptions, no trace shown.
  static void clear_records() {
    tpxm::stop_info_reset();
    tpxm::meas_info_index_reset();
    tpxm::traces_reset();
  }
  // The first trace of kind 6, the same index that the peak value uses in max_yval.
  tpxm::trace_2d& t() { return tpxm::traces[size_t(6 * tpxm::kTracesPerKind)]; }
  void show_trace(int ch = kPhot) {
    t().active = 1;
    t().module = 0;
    // Curves count from 1, so channel ch is stored as ch + 1.
    t().curve = ch + 1;
  }
  // The calculated mark of the photon channel: 0 is not calculated, -1 calculated by the task
  // during the run, 1 calculated and final.
  int16_t& used() { return tpxm::used_msc[0][kPhot]; }
  // A description of channel `ch` (cross module `cross`) with calc flags `calc` and its entry
  // in `state`; its index.
  int add_record(int ch, int cross, uint16_t calc, int16_t state) {
    const int j = tpxm::find_fcs_info_no(0, ch, cross, ch + 100 * (cross + 1));
    EXPECT_GE(j, 0);
    tpxm::meas_info_block* d = tpxm::m_fcs_meas_info[0][size_t(j)].get();
    // Tags the description with its index. A new description that carries 0x50 was therefore
    // copied from description 0.
    d->bytes[100] = uint8_t(0x50 + j);
    tpxm::put_meas_info_u16(d, tpxm::mi::kHistChannel, uint16_t(ch));
    tpxm::put_meas_info_u16(d, tpxm::mi::kCrossChannel, uint16_t(ch));
    tpxm::put_meas_info_u16(d, tpxm::mi::kCrossModule, uint16_t(cross));
    tpxm::put_meas_info_u16(d, tpxm::mi::kCalcFlags, calc);
    tpxm::put_meas_info_u16(d, tpxm::mi::kMcstaPoints, kRecordBins);
    tpxm::MinfoRecord& e = tpxm::m_fcs_minfo[0][size_t(j)];
    e.state = state;
    e.kind = 8 | 0x0200;
    e.no_of_blocks = 1;
    e.first_block = tpxm::fcs_channel_key(cross, ch, ch);
    return j;
  }
  const tpxm::meas_info_block* block(int j) const { return tpxm::m_fcs_meas_info[0][size_t(j)].get(); }
  static uint32_t u16(const tpxm::meas_info_block* d, int at) { return tpxm::get_meas_info_u16(d, at); }
  static int32_t i32(const tpxm::meas_info_block* d, int at) { return tpxm::get_meas_info_i32(d, at); }

  plat::ui::ScriptedResponder ui;
};

// What the table finds for the channel: its own description in state 5 (in use), its own in state
// 3 (not in use), only one of another cross module, or none at all.
enum class Match { kInUse, kNotInUse, kOther, kNone };

// One row of the driver table: the mark, the description and the pass before the call, then what
// the call must leave behind. For valid, 1 means data shown, 2 no data and 0 data shown while the
// run goes on.
struct DriverCase {
  const char* name;
  int16_t used;
  Match match;
  bool final_pass;
  // expected
  int calls;
  int16_t valid;
  int32_t npoints;
  int16_t used_after;
  int16_t state_after;  // of the matched record (or of the created one), -1 none
  int records;          // records afterwards
};

TEST_F(McstaDisplay, TraceDriverStateTable) {
  // The first row, traced: mark 0, final pass and state 5 give one calculation, 64 points, mark 1
  // and state 7, which is 5 with bit 2 added. Two descriptions remain, the matching one and that
  // of the other module.
  const DriverCase cases[] = {
      {"not calculated, record in use: calculated and recorded", 0, Match::kInUse, true, 1, 1,
       kBins, 1, 7, 2},
      {"not calculated, record not in use: shown as it is", 0, Match::kNotInUse, true, 0, 2,
       kBins, 0, 3, 2},
      {"not calculated, no matching record: calculated, a record made", 0, Match::kOther, true,
       1, 1, kBins, 1, 7, 2},
      {"not calculated, no record with results: no data", 0, Match::kNone, true, 0, 2, kBins, 0,
       -1, 0},
      {"calculated and final: the record's points, nothing calculated", 1, Match::kInUse, true,
       0, 1, kRecordBins, 1, 5, 2},
      {"calculated during the run, record in use: confirmed", -1, Match::kInUse, true, 0, 1,
       kBins, 1, 7, 2},
      {"calculated during the run, no matching record: confirmed, no record made", -1,
       Match::kOther, true, 0, 1, kBins, 1, -1, 1},
      {"running, not calculated: no data", 0, Match::kInUse, false, 0, 2, kBins, 0, 5, 2},
      {"running, calculated by the task: shown, data state back to 0", -1, Match::kInUse, false,
       0, 0, kBins, -1, 5, 2},
      {"running, calculated: shown, data state back to 0", 1, Match::kOther, false, 0, 0, kBins,
       1, -1, 1},
  };
  for (const DriverCase& c : cases) {
    SCOPED_TRACE(c.name);
    clear_records();
    g_fake = {};
    show_trace();
    used() = c.used;
    int matched = -1;
    // Added first so that it gets index 0. A description created later then has index 1 and shows
    // tag 0x50 when it was copied from this one.
    if (c.match != Match::kNone) (void)add_record(kPhot, 1, 0x102, 5);  // another module's FCS
    if (c.match == Match::kInUse) matched = add_record(kPhot, 0, 0x101, 5);
    if (c.match == Match::kNotInUse) matched = add_record(kPhot, 0, 0x101, 3);
    tpxm::final_hst_calc = c.final_pass ? 1 : 0;
    tpxm::prepare_mcsta_trace_data(&t());
    EXPECT_EQ(g_fake.calls, c.calls);
    EXPECT_EQ(t().valid, c.valid);
    EXPECT_EQ(t().npoints, c.npoints);
    EXPECT_EQ(used(), c.used_after);
    EXPECT_EQ(tpxm::no_of_fcs_info_blocks[0], c.records);
    // A created description has no index from add_record; it is the second one, but only where the
    // row expects two after starting with the other module's alone.
    const int j = matched >= 0 ? matched : (c.records == 2 && c.match == Match::kOther ? 1 : -1);
    if (c.state_after >= 0) {
      ASSERT_GE(j, 0);
      EXPECT_EQ(tpxm::m_fcs_minfo[0][size_t(j)].state, c.state_after);
    }
    if (c.calls == 1) {
      // the calculated result in the record
      ASSERT_GE(j, 0);
      const tpxm::meas_info_block* d = block(j);
      // The expected counts come from the channel record itself, so the table does not depend on
      // how many photons the random stream held.
      const tpxm::chan_list_rec& r = rec(0, kPhot);
      EXPECT_EQ(i32(d, tpxm::mi::kCalcPhotons), int32_t(r.mcsta_read));
      EXPECT_EQ(i32(d, tpxm::mi::kCalcMarkers), int32_t(r.mcsta_trig_done));
      EXPECT_EQ(u16(d, tpxm::mi::kMcstaPoints), uint32_t(kBins));
      EXPECT_EQ(u16(d, tpxm::mi::kMcstaFlags), 5u);
      EXPECT_EQ(i32(d, tpxm::mi::kMcstaTimePerPoint), 10);
      const tpxm::MinfoRecord& e = tpxm::m_fcs_minfo[0][size_t(j)];
      EXPECT_NE(uint16_t(e.kind) & 0x4000, 0);
      if (c.match == Match::kInUse) {
        // 0x101 loses the pending bit 0x100, keeps 0x01 and gains 0x40.
        EXPECT_EQ(u16(d, tpxm::mi::kCalcFlags), 0x41u) << "the pending bit cleared";
        EXPECT_EQ(e.no_of_blocks, 2);
      } else {
        // copied from the in-use record of the channel, then filled in
        EXPECT_EQ(d->bytes[100], 0x50);
        // The source held 0x102 and cross module 1; neither may survive the copy.
        EXPECT_EQ(u16(d, tpxm::mi::kCalcFlags), 0x40u);
        EXPECT_EQ(u16(d, tpxm::mi::kCrossModule), 0u);
        EXPECT_EQ(u16(d, tpxm::mi::kModuleNo), 0u);
        EXPECT_EQ(i32(d, tpxm::mi::kFcsPoints), 123);
        EXPECT_EQ(tpxm::get_meas_info_u32(d, tpxm::mi::kCrossMacroTimeClk), 77u);
        EXPECT_EQ(uint16_t(e.kind), 0x4008);
        EXPECT_EQ(e.first_block, 0 << 16 | kPhot << 8 | kPhot);
        EXPECT_EQ(e.no_of_blocks, 1);
        EXPECT_EQ(e.not_saved, 1);
        EXPECT_EQ(tpxm::m_total_fcs_minfo_not_saved[0], 1);
      }
      // the display holds the histogram
      ASSERT_NE(t().data32, nullptr);
      const std::vector<uint32_t> h = hist();
      // Compares the bins one by one, so a display buffer of the right length with old contents
      // would fail.
      EXPECT_EQ(std::vector<uint32_t>(t().data32, t().data32 + kBins),
                std::vector<uint32_t>(h.begin(), h.begin() + kBins));
    }
  }
}

// A non-zero result must leave the mark, the state and the flags as they were, so that the next
// refresh tries again. Only the memory shortage is reported to the user.
TEST_F(McstaDisplay, FailedOrCancelledCalculationsRecordNothing) {
  const struct {
    const char* name;
    int result;
    bool popup;
  } cases[] = {{"memory shortage", -3, true}, {"cancelled", 1, false}, {"too few", -1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_records();
    // The responder keeps its messages across the cases, so each case counts from here.
    const size_t shown_before = ui.shown().size();
    g_fake = {};
    g_fake.result = c.result;
    show_trace();
    used() = 0;
    const int j = add_record(kPhot, 0, 0x101, 5);
    tpxm::final_hst_calc = 1;
    tpxm::prepare_mcsta_trace_data(&t());
    EXPECT_EQ(g_fake.calls, 1);
    EXPECT_EQ(used(), 0) << "calculated again on the next refresh";
    EXPECT_EQ(tpxm::m_fcs_minfo[0][size_t(j)].state, 5);
    EXPECT_EQ(u16(block(j), tpxm::mi::kCalcFlags), 0x101u);
    ASSERT_EQ(ui.shown().size() - shown_before, c.popup ? 1u : 0u);
    if (c.popup) {
      EXPECT_EQ(ui.shown().back().text, "Cannot calculate histogram - Memory allocation error");
    }
  }
}

TEST_F(McstaDisplay, ARefreshAfterTheCalculationOnlyShows) {
  show_trace();
  (void)add_record(kPhot, 0, 0x101, 5);
  tpxm::final_hst_calc = 1;
  tpxm::calculate_ymax = 6;
  tpxm::prepare_mcsta_trace_data(&t());
  ASSERT_EQ(g_fake.calls, 1);
  const std::vector<uint32_t> h = hist();
  // The peak is taken over the 64 displayed bins only.
  EXPECT_EQ(tpxm::max_yval[6], double(*std::max_element(h.begin(), h.begin() + kBins)));
  // Cleared to prove that the second refresh finds the peak again although it calculates nothing.
  tpxm::max_yval[6] = 0.0;
  tpxm::prepare_mcsta_trace_data(&t());
  EXPECT_EQ(g_fake.calls, 1);
  EXPECT_EQ(t().valid, 1);
  // The description began with 32 points; the calculation wrote 64 into it, and the refresh reads
  // that back.
  EXPECT_EQ(t().npoints, kBins) << "the record's points";
  EXPECT_GT(tpxm::max_yval[6], 0.0);
}

// An open dialog makes the driver step back without touching the mark, so the calculation is only
// postponed. With the run over, the driver opens a dialog itself, which the fake sees during the
// call, and closes it before returning.
TEST_F(McstaDisplay, NoCalculationWhileAProgressDialogIsOpenAndOneOfItsOwnAfterTheRun) {
  show_trace();
  (void)add_record(kPhot, 0, 0x101, 5);
  tpxm::final_hst_calc = 1;
  tpxm::prog_hndl = 9;
  tpxm::prepare_mcsta_trace_data(&t());
  EXPECT_EQ(g_fake.calls, 0);
  EXPECT_EQ(used(), 0);
  tpxm::prog_hndl = 0;
  tpxm::measure_in_progress = 0;
  tpxm::prepare_mcsta_trace_data(&t());
  EXPECT_EQ(g_fake.calls, 1);
  EXPECT_TRUE(g_fake.dialog_open);
  EXPECT_EQ(tpxm::prog_hndl, 0) << "the dialog is gone";
  EXPECT_EQ(used(), 1);
}

// Everything else asks for a calculation here: final pass, mark 0 and a description in use. The
// empty channel alone prevents it, and the trace still gets its 64 points.
TEST_F(McstaDisplay, AChannelWithoutPhotonsHasNoData) {
  show_trace(3);
  tpxm::final_hst_calc = 1;
  (void)add_record(3, 0, 0x101, 5);
  tpxm::prepare_mcsta_trace_data(&t());
  EXPECT_EQ(g_fake.calls, 0);
  EXPECT_EQ(t().valid, 2);
  EXPECT_EQ(t().npoints, kBins);
}

// All cases share one description, so its state, kind and flags are set back before each call. A
// mark of -1 needs one more calculator call here, whereas the trace driver confirms such a channel
// without calculating.
TEST_F(McstaDisplay, ImageDriverCalculatesRecordedChannelsOnceResultsAreFinal) {
  tpxm::mod_active[0] = 1;
  const int j = add_record(kPhot, 0, 0x101, 5);
  int16_t& img = tpxm::used_msc_img[0][kPhot];
  const struct {
    const char* name;
    int16_t status;
    int measuring;
    int16_t image_mode;
    int16_t used;
    int result;
    int calls;
    int16_t used_after;
    int16_t state_after;
  } cases[] = {
      {"an image run still collecting: nothing", tpxm::STAT_RUN, 1, 1, 0, 0, 0, 0, 5},
      {"collection ended: calculated and recorded", tpxm::STAT_END_COLL, 1, 1, 0, 0, 1, 1, 7},
      {"stopped, calculated by the task: finished and confirmed", tpxm::STAT_STOP, 1, 1, -1, 0, 1,
       1, 7},
      {"after the run, already final: nothing", tpxm::STAT_IDLE, 0, 1, 1, 0, 0, 1, 5},
      {"memory shortage: nothing recorded", tpxm::STAT_IDLE, 0, 1, 0, -3, 1, 0, 5},
      {"cancelled: nothing recorded", tpxm::STAT_IDLE, 0, 1, 0, 1, 1, 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_fake = {};
    g_fake.result = c.result;
    const size_t shown_before = ui.shown().size();
    tpxm::system_status = c.status;
    tpxm::measure_in_progress = c.measuring;
    tpxm::fifo_image_mode = c.image_mode;
    tpxm::m_fcs_minfo[0][size_t(j)].state = 5;
    tpxm::m_fcs_minfo[0][size_t(j)].kind = 8;
    tpxm::put_meas_info_u16(tpxm::m_fcs_meas_info[0][size_t(j)].get(), tpxm::mi::kCalcFlags, 0x101);
    img = c.used;
    tpxm::prepare_mcsta_3d_data();
    EXPECT_EQ(g_fake.calls, c.calls);
    EXPECT_EQ(img, c.used_after);
    EXPECT_EQ(tpxm::m_fcs_minfo[0][size_t(j)].state, c.state_after);
    EXPECT_EQ(ui.shown().size() - shown_before, c.result == -3 ? 1u : 0u);
    if (c.calls == 1 && c.result == 0) {
      // The image sets 0x80 in the flags and 0x8000 in the kind, where the sweep sets 0x40 and
      // 0x4000; 0x101 thus becomes 0x81.
      EXPECT_EQ(u16(block(j), tpxm::mi::kCalcFlags), 0x81u);
      EXPECT_EQ(u16(block(j), tpxm::mi::kMcstaFlags), 6u);
      EXPECT_EQ(uint16_t(tpxm::m_fcs_minfo[0][size_t(j)].kind), 0x8008);
    }
  }
}

}  // namespace
}  // namespace tpxm_test

// The events an inline run of an EVT module processes while it calculates: a callback they
// reach may wait for a pool run of the module's other TDC, which needs evt_thread_lock. The
// inline run lets the lock go while the events run, so that wait ends.
#include <atomic>

#include "app/analysis/calc_shared.h"
#include "app/analysis/fcs_tables.h"
#include "app/measure/state_machine.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/shell/progress_dialog.h"
#include "platform/ui/ui.h"
#include "tests/app/analysis/analyze_thread_fixture.h"
#include "tests/app/support/parameter_sets_fixture.h"

namespace analyze_test {
namespace {

using namespace tpxm;
using photon_test::Event;
using decode_test::kRchan;
namespace ui = plat::ui;

// Slot 0 of an EVT module with the user interface on this thread, and the records of its
// second TDC's slot (4) waiting in a buffer of their own.
class AnalyzeEventsThreads : public AnalyzeTask {
 protected:
  AnalyzeEventsThreads() {
    ui::reset();
    ui::set_ui_thread();
    parameter_tables_reset();
    parameter_sets_reset();
    tpxm_test::create_program_parameter_sets();
  }
  ~AnalyzeEventsThreads() override {
    set_calc_progress_update(nullptr);
    if (prog_hndl.load() > 0) DiscardProgressDlg(prog_hndl.load());
    prog_hndl.store(0);
    free_fcs_tables(&FCSmod[0]);
    used_fcs[0] = nullptr;
    FCSmod[4] = fcs_module_state{};
    phot_buf[4] = nullptr;
    if (evt_thread_lock != 0) (void)plat::threads::lock_discard(evt_thread_lock);
    evt_thread_lock = 0;
    parameter_tables_reset();
    parameter_sets_reset();
    ui::reset();
  }

  // n photons 10 ticks apart on channel ch.
  static std::vector<Event> photons(int n, uint16_t ch, uint64_t start) {
    std::vector<Event> ev;
    for (int k = 0; k < n; ++k)
      ev.push_back({.macro = start + 10 * uint64_t(k), .micro = 5, .routing = ch});
    return ev;
  }
  static void time_base(fcs_module_state& s) {
    s.mt_clock = 500;
    s.time_unit = 1e-10;
    s.ovfl_period = 4096 * 500 * 1e-10;
    s.msc_ref_chan = -1;
    s.tcspc_ref_chan = -1;
  }

  std::vector<uint16_t> second;  // the second TDC's photon buffer
  std::vector<int16_t> fcs;
};

TEST_F(AnalyzeEventsThreads, APoolRunWaitedForFromTheEventsOfACalculationEnds) {
  const Format f{"evt", 8};
  use(f);
  ASSERT_EQ(plat::threads::lock_new(&evt_thread_lock), 0);
  // slot 0: 600 photons of channel 1 and its autocorrelation
  make_buffer(f, 1024);
  next_rec = 0;
  const std::string first = f.encode(photons(600, 1, 100));
  ASSERT_EQ(read_out(f, first, 1024), first.size() / 4);
  fcs_module_state& s = FCSmod[0];
  time_base(s);
  s.fcs_mode = 0x8000;
  s.fcs_block = 5;  // a dialog update every seventh start photon
  s.max_corr_time = -1.0;
  ASSERT_EQ(build_corr_tab(&s, corr_ticks(0.01f, 500 * 1e-10)), 0);
  fcs.assign(size_t{4} * kRchan * kRchan, kUnmarked);
  used_fcs[0] = fcs.data();
  fcs_mod_offs = 2 * kRchan * kRchan;
  measure_in_progress = 1;
  HSTpar[kHstFcs].enable = 2;
  HSTpar[kHstFcs].time_par = 0.01f;
  HSTpar[kHstMcsta].enable = 0;
  show(2, 0, 1, 1);
  // slot 4: 50 photons of channel 3 in its own buffer
  const std::string bytes = f.encode(photons(50, 3, 200));
  second.assign(phot_buf_size / 2 + 3, 0xEEEE);
  std::memcpy(second.data(), bytes.data(), bytes.size());
  phot_buf[4] = second.data();
  fcs_module_state& s4 = FCSmod[4];
  time_base(s4);
  s4.rec_read.store(bytes.size() / 4);
  const int d = CreateProgressDlg(0, "Calculating histograms for remaining photons", "", 0, 3,
                                  "__Cancel");
  ASSERT_GT(d, 0);
  prog_hndl.store(d);

  // The first dialog update starts the second TDC's pool run and waits for it, as a callback
  // of those events would; a run that cannot get the lock shows as a wait that times out.
  static int id = 0;
  static int waited = 1;
  static int updates = 0;
  id = 0;
  waited = 1;
  updates = 0;
  set_calc_progress_update([](int, int, int) {
    if (++updates != 1) return 0;
    static int slot = 4;
    Cmt_mod_no[4] = 4;
    AnalyzeThreadBusy[4] = 1;
    if (plat::threads::pool_schedule(AnalyzeThreadFunc, &slot, 0, &id) != 0) return 0;
    waited = plat::threads::pool_wait(id, 10.0, plat::threads::kWaitPlain);
    return 0;
  });
  EXPECT_EQ(run_inline(), 0);
  ASSERT_GE(updates, 1);
  ASSERT_NE(id, 0);
  EXPECT_EQ(waited, 0) << "the pool run ended while the events ran";
  ASSERT_EQ(plat::threads::pool_wait(id, 30.0, plat::threads::kWaitPlain), 0);
  plat::threads::pool_release(id);
  EXPECT_EQ(s4.rec_analysed.load(), bytes.size() / 4);
  EXPECT_EQ(fcs[size_t(1 * kRchan + 1)], -1) << "the inline run finished its correlation";
}

}  // namespace
}  // namespace analyze_test

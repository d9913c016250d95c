// A table initialisation from a panel while a pool run of the module's analysis is under way:
// the initialisation holds the module's slots off and waits for the run before it touches the
// slot's state, and the run's lists survive a preparation that keeps them.
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "app/analysis/histogram_init.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "platform/threads/threads_fault.h"
#include "tests/app/analysis/analyze_thread_fixture.h"
#include "tests/app/support/parameter_sets_fixture.h"

namespace analyze_test {
namespace {

using namespace tpxm;

class AnalyzeInitThreads : public AnalyzeTask {
 protected:
  AnalyzeInitThreads() {
    tpxm_test::create_program_parameter_sets();
  }
  ~AnalyzeInitThreads() override {
  }
};

TEST_F(AnalyzeInitThreads, APanelsTableInitialisationWaitsForThePoolRun) {
  const Format f{"32-bit", 4};
  use(f);
  FCSmod[0].msc_ref_chan = -1;
  FCSmod[0].tcspc_ref_chan = -1;
  HSTpar[kHstMcsta].enable = 0;
  HSTpar[kHstFida].enable = 1;
  HSTpar[kHstFida].time_par = 0.01f;
  std::mt19937 rng(5411);
  const auto events = decode_test::events_for(f, rng, 20000);
  const std::string bytes = f.encode(events);
  const decode_test::Truth truth = decode_test::expected(f, events, true);
  make_buffer(f, bytes.size() / 4);
  next_rec = 0;
  (void)fill(f, bytes, uint32_t(bytes.size() / 4));

  static int slot = 0;
  int id = 0;
  std::atomic<bool> initialising{false};
  {
    plat::threads_test::PoolGate gate(true);  // the run waits at its start
    Cmt_mod_no[0] = 0;
    AnalyzeThreadBusy[0] = 1;
    ASSERT_EQ(plat::threads::pool_schedule(AnalyzeThreadFunc, &slot, 0, &id), 0);
    FCSmod[0].analysis_pending = id;  // as the hand-off keeps it
    while (gate.waiting() == 0) plat::threads::yield();
    // the run goes on only once the initialisation has begun to wait for it
    std::thread opener([&] {
      while (!initialising.load()) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      gate.open();
    });
    initialising.store(true);
    init_fcs_tables(0, 500, kKindFida);
    int status = 0;
    EXPECT_EQ(plat::threads::pool_status(id, &status), 0);
    EXPECT_GE(status, plat::threads::kStatusFinished) << "the initialisation waited for the run";
    EXPECT_EQ(analysis_hold[0].load(), 0) << "the slots are released again";
    opener.join();
  }
  int value = -9;
  EXPECT_EQ(plat::threads::pool_result(id, &value), 0);
  EXPECT_EQ(value, 0);
  plat::threads::pool_release(id);
  FCSmod[0].analysis_pending = 0;
  const fcs_module_state& s = FCSmod[0];
  EXPECT_EQ(s.rec_analysed.load(), bytes.size() / 4);
  EXPECT_EQ(s.mt_clock, 500u);
  EXPECT_NE(s.calc_flags & kKindFida, 0u);
  for (int ch = 0; ch < decode_test::kRchan; ++ch) {
    const auto it = truth.chan.find(ch);
    EXPECT_EQ(decode_test::list_distances(s.chan[ch]),
              it == truth.chan.end() ? std::vector<uint64_t>{} : it->second.dist)
        << "channel " << ch << ": a FIDA preparation keeps the run's lists";
  }
}

}  // namespace
}  // namespace analyze_test

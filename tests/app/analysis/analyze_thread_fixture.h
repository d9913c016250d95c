// Test support for the analysis task: slot 0 of module 0 ready for decoding (the record
// decoding's fixture) with its used-channel list and display-state tables, a test read-out
// that fills the photon buffer as the FIFO read-out does, and runs of the task inline or on the
// thread pool.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "app/analysis/analyze_thread.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/display/traces.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/photon_handoff.h"
#include "platform/threads/threads.h"
#include "tests/app/analysis/record_decode_fixture.h"

namespace analyze_test {

using decode_test::Format;

inline constexpr int16_t kUnmarked = 7;  // what the display-state tables hold before a run

class AnalyzeTask : public decode_test::DecodeTest {
 public:
  AnalyzeTask() { prepare_task(); }
  // After fresh_slot: the used-channel list and the tables unmarked, no trace, idle slots.
  void prepare_task() {
    using namespace tpxm;
    used_chan.assign(decode_test::kRchan, -1);
    FCSmod[0].used_chan = used_chan.data();
    for (auto* t : tables()) {
      t->assign(decode_test::kRchan, kUnmarked);
    }
    used_fida[0] = fida.data();
    used_filda[0] = filda.data();
    used_mt[0] = mt.data();
    used_msc[0] = msc.data();
    used_tcspc[0] = tcspc.data();
    used_msc_img[0] = msc_img.data();
    tpxm::mcsta_reset();
    for (auto& t : traces) t = trace_2d{};
    mod_state.fill(0);
    for (auto& b : AnalyzeThreadBusy) b = 0;
    for (auto& c : Cmt_mod_no) c = 0;
    for (auto& r : replay_log_rec) r = replay_log_record{};
  }
  ~AnalyzeTask() override {
    using namespace tpxm;
    measure_in_progress = 0;
    FCSmod[0].used_chan = nullptr;
    for (auto* a : {&used_fida, &used_filda, &used_mt, &used_msc, &used_tcspc, &used_msc_img})
      (*a)[0] = nullptr;
    for (auto& t : traces) t = trace_2d{};
    plat::threads::pool_reset();
  }

  // One inline run of kind `kind` (-1 or -2) of slot 0.
  static int run_inline(int kind = -1) {
    tpxm::Cmt_mod_no[0] = kind;
    int slot = 0;
    return tpxm::AnalyzeThreadFunc(&slot);
  }
  // One pool run of slot 0, waited for.
  static int run_pool() {
    tpxm::Cmt_mod_no[0] = 0;
    static int slot = 0;
    int id = 0;
    EXPECT_EQ(plat::threads::pool_schedule(tpxm::AnalyzeThreadFunc, &slot, 0, &id), 0);
    EXPECT_EQ(plat::threads::pool_wait(id, 30.0, plat::threads::kWaitPlain), 0);
    int value = 0;
    EXPECT_EQ(plat::threads::pool_result(id, &value), 0);
    plat::threads::pool_release(id);
    return value;
  }

  // The read-out as the FIFO read-out fills the photon buffer: up to `n` records of `bytes`
  // behind those in the buffer; a full buffer is released (rec_buf_start = rec_read) once the
  // analysis has caught up and filled again from its start. The records put in.
  uint32_t fill(const Format& f, const std::string& bytes, uint32_t n) {
    tpxm::fcs_module_state& s = tpxm::FCSmod[0];
    const size_t rb = size_t(f.words()) * 2;
    const size_t total = bytes.size() / rb;
    const size_t cap = tpxm::phot_buf_size / rb;
    uint64_t held = s.rec_read.load() - s.rec_buf_start.load();
    if (held + n > cap) {
      if (s.rec_analysed.load() < s.rec_read.load()) return 0;
      s.rec_buf_start.store(s.rec_read.load());
      held = 0;
    }
    const auto take = static_cast<uint32_t>(std::min<uint64_t>({n, cap - held, total - next_rec}));
    std::memcpy(buf.data() + held * size_t(f.words()), bytes.data() + next_rec * rb, take * rb);
    next_rec += take;
    s.rec_read.store(s.rec_read.load() + take);
    return take;
  }

  // The used channels as the task left them.
  std::vector<int> used_list() const {
    const auto& s = tpxm::FCSmod[0];
    return {s.used_chan, s.used_chan + s.no_of_used_chan};
  }
  // An active trace of display kind `kind`, row `row`, showing channel ch (0-based) of
  // module 0; the second channel (FCS) ch2.
  static tpxm::trace_2d& show(int kind, int row, int ch, int ch2 = -1) {
    tpxm::trace_2d& t = tpxm::traces[size_t(kind * tpxm::kTracesPerKind + row)];
    t.active = 1;
    t.module = 0;
    t.cross_module = 0;
    t.curve = ch + 1;
    t.cross_chan = ch2 + 1;
    return t;
  }

  std::vector<int32_t> used_chan;
  std::vector<int16_t> fida, filda, mt, msc, tcspc, msc_img;

 private:
  std::vector<std::vector<int16_t>*> tables() {
    return {&fida, &filda, &mt, &msc, &tcspc, &msc_img};
  }
};

}  // namespace analyze_test

// The analysis task of an EVT module with both TDCs and autosave on the real thread pool: the
// slots of the two TDCs (0 and 4) decode their own photon buffers into the module's lists at
// the same time, under evt_thread_lock and the channel locks; with one memory bank for both
// only the second TDC's slot calculates, for the whole module, while the first one appends to
// the lists it reads. The user-interface thread reads out meanwhile, polls the analysis state
// and reads the used-channel list and the use flags.
#include <atomic>
#include <random>

#include "app/analysis/portion_sizing.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/state_machine.h"
#include "tests/app/analysis/analyze_thread_fixture.h"

namespace analyze_test {
namespace {

using namespace tpxm;

constexpr int kChans = 20;     // the module's channels: 0..9 first TDC, 10..19 second
constexpr size_t kRing = 512;  // records per photon buffer

class AnalyzeBothTdcThreads : public AnalyzeTask {
 protected:
  struct Stream {
    std::string bytes;
    size_t next = 0;
    std::vector<uint16_t> buf;
  };

  ~AnalyzeBothTdcThreads() override {
    fcs_module_state& s = FCSmod[0];
    if (s.chan != nullptr) {
      for (int k = 0; k < kChans + 4; ++k) {
        free_chan_buffers(&s, &s.chan[k]);
        std::free(s.chan[k].portions);
        std::free(s.chan[k].long_dist);
      }
      std::free(s.chan);
      s.chan = nullptr;
    }
    FCSmod[4] = fcs_module_state{};
    phot_buf[4] = nullptr;
    if (evt_thread_lock != 0) (void)plat::threads::lock_discard(evt_thread_lock);
    evt_thread_lock = 0;
  }

  // The module's lists for both TDCs, its tables, and the second TDC's slot record.
  void prepare_module(const Format& f) {
    release_slot();
    use(f);
    max_fifo_rchan = kChans;
    fcs_module_state& s = FCSmod[0];
    s.chan = static_cast<chan_list_rec*>(std::calloc(kChans + 4, sizeof(chan_list_rec)));
    for (int k = 0; k < kChans + 4; ++k) s.chan[k].low_water = kLowWaterUnset;
    ASSERT_EQ(init_portions(&s), 0);
    used_chan.assign(kChans, -1);
    s.used_chan = used_chan.data();
    for (auto* t : {&fida, &filda, &mt, &msc, &tcspc, &msc_img}) t->assign(kChans, kUnmarked);
    used_fida[0] = fida.data();
    used_filda[0] = filda.data();
    used_mt[0] = mt.data();
    used_msc[0] = msc.data();
    used_tcspc[0] = tcspc.data();
    used_msc_img[0] = msc_img.data();
    s.mt_clock = 1;
    s.time_unit = 1e-15;
    s.msc_ref_chan = -1;
    s.tcspc_ref_chan = -1;
    fcs_module_state& s4 = FCSmod[4];
    s4.evt_tdc_pair = 1;
    s4.evt_fine_div = decode_test::kFineDiv;
    phot_buf_size = static_cast<uint32_t>(kRing * 4);
    ASSERT_EQ(plat::threads::lock_new(&evt_thread_lock), 0);
  }

  // The read-out of slot m: up to n records behind those in its buffer; a full buffer is
  // released once the analysis has caught up and filled again from its start.
  static void fill(int m, Stream& st, uint32_t n) {
    fcs_module_state& s = FCSmod[size_t(m)];
    const size_t total = st.bytes.size() / 4;
    uint64_t held = s.rec_read.load() - s.rec_buf_start.load();
    if (held + n > kRing) {
      if (s.rec_analysed.load() < s.rec_read.load()) return;
      s.rec_buf_start.store(s.rec_read.load());
      held = 0;
    }
    const auto take = static_cast<uint32_t>(std::min<uint64_t>({n, kRing - held, total - st.next}));
    std::memcpy(st.buf.data() + held * 2, st.bytes.data() + st.next * 4, size_t{take} * 4);
    st.next += take;
    s.rec_read.store(s.rec_read.load() + take);
  }
};

TEST_F(AnalyzeBothTdcThreads, BothTdcSlotsOnThePoolWithAutosave) {
  const Format f{"EVT raw", 8, true};
  prepare_module(f);
  std::mt19937 rng(5410);
  const auto first = decode_test::events_for(f, rng, 6000);
  const auto second = decode_test::events_for(f, rng, 6000);
  std::array<Stream, 2> streams;
  streams[0].bytes = f.encode(first);
  streams[1].bytes = f.encode(second);
  for (Stream& st : streams) st.buf.assign(kRing * 2 + 3, 0xEEEE);
  phot_buf[0] = streams[0].buf.data();
  phot_buf[4] = streams[1].buf.data();
  fifo_autosave = 1;
  measure_in_progress = 1;
  mem_bank = 6;   // one memory bank for both TDCs: only the second TDC's slot calculates
  evt_mode = 0x10;
  HSTpar[kHstMcsta].enable = 0;
  HSTpar[kHstFida].enable = 1;
  HSTpar[kHstFida].time_par = 0.001f;
  show(3, 0, 2);   // FIDA of channel 2 (first TDC) and 12 (second TDC)
  show(3, 1, 12);
  tpx_state = 0x80;
  mod_state[0] = 0x80;
  max_ph_read = 5 * 2 * 2 * 64;  // 64 records a pool run
  static std::array<int, 2> slots{0, 4};
  std::array<int, 2> id{};
  size_t seen_used = 0;
  const auto left = [&](int i) {
    const fcs_module_state& s = FCSmod[size_t(slots[size_t(i)])];
    return streams[size_t(i)].next < streams[size_t(i)].bytes.size() / 4 ||
           s.rec_analysed.load() < s.rec_read.load();
  };
  while (left(0) || left(1) || id[0] != 0 || id[1] != 0) {
    for (int i = 0; i < 2; ++i) {
      const int m = slots[size_t(i)];
      if (id[size_t(i)] != 0) {
        int status = 0;
        ASSERT_EQ(plat::threads::pool_status(id[size_t(i)], &status), 0);
        if (status < plat::threads::kStatusFinished) continue;
        int value = 0;
        ASSERT_EQ(plat::threads::pool_result(id[size_t(i)], &value), 0);
        EXPECT_GE(value, -1) << "slot " << m;
        plat::threads::pool_release(id[size_t(i)]);
        id[size_t(i)] = 0;
      }
      fill(m, streams[size_t(i)], 300);
      fcs_module_state& s = FCSmod[size_t(m)];
      if (s.rec_analysed.load() < s.rec_read.load()) {
        Cmt_mod_no[size_t(m)] = m;
        AnalyzeThreadBusy[size_t(m)] = 1;
        ASSERT_EQ(plat::threads::pool_schedule(AnalyzeThreadFunc, &slots[size_t(i)],
                                               0, &id[size_t(i)]),
                  0);
      }
    }
    // what the display reads meanwhile
    (void)TestAnalyzeState();
    ASSERT_EQ(plat::threads::lock_get(evt_thread_lock), 0);
    const auto cnt = size_t(FCSmod[0].no_of_used_chan);
    const std::vector<int32_t> snap(FCSmod[0].used_chan, FCSmod[0].used_chan + cnt);
    ASSERT_EQ(plat::threads::lock_release(evt_thread_lock), 0);
    EXPECT_GE(cnt, seen_used) << "the used-channel list never shrinks during a run";
    EXPECT_TRUE(std::is_sorted(snap.begin(), snap.end()));
    seen_used = cnt;
    for (int ch = 0; ch < kChans; ++ch)
      (void)std::atomic_ref<int16_t>(fida[size_t(ch)]).load(std::memory_order_acquire);
    plat::threads::yield();
  }
  const fcs_module_state& s = FCSmod[0];
  for (int tdc = 0; tdc < 2; ++tdc) {
    const decode_test::Truth truth = decode_test::expected(f, tdc == 0 ? first : second, true);
    for (int ch = 0; ch < decode_test::kRchan; ++ch) {
      SCOPED_TRACE("TDC " + std::to_string(tdc) + ", channel " + std::to_string(ch));
      const auto it = truth.chan.find(ch);
      const std::vector<uint64_t> want =
          it == truth.chan.end() ? std::vector<uint64_t>{} : it->second.dist;
      // memory-only lists keep the entries from the calculators' positions on
      const chan_list_rec& r = s.chan[ch + 10 * tdc];
      EXPECT_EQ(r.photon_cnt, want.size());
      ASSERT_LE(r.list_base, want.size());
      EXPECT_EQ(decode_test::list_distances(r),
                std::vector<uint64_t>(want.begin() + r.list_base, want.end()));
    }
  }
  EXPECT_EQ(FCSmod[4].rec_analysed.load(), streams[1].bytes.size() / 4);
  EXPECT_EQ(fida[2], -1) << "the second TDC's slot calculates the first TDC's channels too";
  EXPECT_EQ(fida[12], -1);
  EXPECT_EQ(s.chan[2].calc_marks, uint32_t{0 << 8 | 4});
  EXPECT_EQ(s.chan[12].calc_marks, uint32_t{1 << 8 | 4});
  EXPECT_NE(s.chan[2].lock, 0) << "channel locks exist with evt_thread_lock";
  EXPECT_EQ(AnalyzeThreadBusy[0], 0);
  EXPECT_EQ(AnalyzeThreadBusy[4], 0);
}

}  // namespace
}  // namespace analyze_test

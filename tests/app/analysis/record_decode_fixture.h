// Test support for the record decoding: slot 0 of module 0 with its channel records, display
// buffer and image memory; a photon buffer that a test read-out fills as a ring; the portion
// run of the analysis task over it; and what the lists must hold for a list of events.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/analysis/channel_lists.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/analysis/portion_sizing.h"
#include "app/analysis/portions.h"
#include "app/analysis/record_decode.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_buffers.h"
#include "app/panels/evt_inputs.h"
#include "app/params/system_setter.h"
#include "app/shell/command_line.h"
#include "app/shell/progress_dialog.h"
#include "platform/threads/threads.h"
#include "tests/app/support/fresh_program.h"
#include "tests/tpxlib/photon_encoder.h"
#include "tests/support/fail_nth_alloc.h"

namespace decode_test {

using photon_test::Event;
using tpxm::RecordStep;

inline constexpr int kRchan = 8;        // routing channels of the slot
inline constexpr int kBlock = 4096;     // display points per channel
inline constexpr uint32_t kFineDiv = 77760;

// A FIFO format as the tests drive it.
struct Format {
  const char* name;
  int16_t fifo_type;       // 2, 3, 4, 8
  bool raw_words = false;  // EVT raw TDC words
  bool raw_switch = false; // 32-bit: one overflow per overflow-count record
  uint32_t ov_base() const {
    if (fifo_type == 8) return raw_words ? 128 * kFineDiv : 1u << 24;
    return fifo_type == 2 ? 1u << 24 : fifo_type == 3 ? 1u << 17 : 1u << 12;
  }
  int words() const { return fifo_type == 2 ? 3 : 2; }
  bool evt() const { return fifo_type == 8; }
  // The file bytes of `events` (EVT normal words number their channels from 1).
  std::string encode(const std::vector<Event>& events) const {
    if (fifo_type == 2) return photon_test::encode48(events);
    if (fifo_type == 8 && raw_words) return photon_test::encode_evt_raw(events, kFineDiv);
    if (fifo_type == 8) {
      std::vector<Event> one_based = events;
      for (Event& e : one_based) e.routing = static_cast<uint16_t>(e.routing + 1);
      return photon_test::encode_evt(one_based);
    }
    return photon_test::encode32(events, fifo_type == 3, raw_switch);
  }
};

// What the lists of a channel must hold.
struct ChannelTruth {
  std::vector<uint64_t> dist;
  std::vector<uint16_t> adc;
};
struct Truth {
  std::map<int, ChannelTruth> chan;
  std::map<int, std::vector<uint64_t>> markers;  // marker bit -> distances
  std::vector<uint32_t> disp;                    // display counts
};

// The photons, markers and display counts that decoding `events` outside image mode gives:
// distances from the start for each channel's first photon, equal times dropped.
inline Truth expected(const Format& f, const std::vector<Event>& events, bool live) {
  Truth t;
  t.disp.assign(size_t{kRchan} * (kBlock + 2), 0);
  std::map<int, uint64_t> last, last_marker;
  for (const Event& e : events) {
    if (e.marker_bits != 0 && !f.evt() && f.fifo_type != 2) {
      for (int i = 0; i < 4; ++i) {
        if ((e.marker_bits & (1 << i)) == 0) continue;
        const uint64_t before = last_marker[i];
        if (e.macro <= before) continue;  // a repeated or earlier marker is skipped
        t.markers[i].push_back(e.macro - before);
        last_marker[i] = e.macro;
      }
      continue;
    }
    if (e.invalid || e.routing >= kRchan) continue;
    const int ch = e.routing;
    if (live && !f.evt()) ++t.disp[e.micro + size_t(ch) * (kBlock + 2) + 1];
    auto it = last.find(ch);
    const uint64_t before = it == last.end() ? 0 : it->second;
    if (it != last.end() && e.macro <= before) continue;
    t.chan[ch].dist.push_back(e.macro - before);
    if (!f.evt()) t.chan[ch].adc.push_back(e.micro);
    last[ch] = e.macro;
  }
  return t;
}

// Random events of a format: channels 0..11 (some beyond the slot's 8), invalid records, gaps
// and, in the 32-bit formats, markers.
inline std::vector<Event> events_for(const Format& f, std::mt19937& rng, size_t n) {
  const bool marks = !f.evt() && f.fifo_type != 2;
  const int bits = f.fifo_type == 2 ? 24 : f.fifo_type == 3 ? 17 : f.evt() ? 23 : 12;
  // One overflow per record at most in 48-bit records and with one record per overflow.
  const bool long_jumps = f.fifo_type != 2 && !f.raw_switch && !f.raw_words;
  auto ev = photon_test::random_events(rng, n, bits, f.fifo_type == 3 ? 255 : 4095,
                                       f.raw_words ? 7 : 11, long_jumps, marks);
  for (Event& e : ev) {
    if (f.fifo_type == 3 && e.marker_bits != 0) e.marker_bits = uint8_t(1 + e.marker_bits % 7);
    if (f.fifo_type == 8 && !f.raw_words) e.invalid = false;  // normal words have no invalid form
    if (f.fifo_type == 2) e.routing &= 0x7F;
    if (f.fifo_type == 3) e.routing &= 7;
  }
  return ev;
}

// The distances of a channel's list (one-word or the first word of two-word entries).
inline std::vector<uint64_t> list_distances(const tpxm::chan_list_rec& r, int words = 1) {
  std::vector<uint64_t> out;
  for (uint32_t k = 0; k < r.list_cnt; ++k)
    out.push_back(tpxm::entry_distance(&r, r.list_base + k, r.diff_list[size_t{k} * words]));
  return out;
}
inline std::vector<uint16_t> list_adcs(const tpxm::chan_list_rec& r) {
  if (r.adc_list == nullptr) return {};
  return {r.adc_list, r.adc_list + r.list_cnt};
}

// Slot 0 (module 0) ready for decoding, every setting at its program start.
class DecodeTest : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 public:
  DecodeTest() { fresh_slot(); }
  ~DecodeTest() override {
    release_slot();
    reset_settings();
    plat::threads::lock_reset();
  }

  static void reset_settings() {
    using namespace tpxm;
    photon_state_reset();
    histogram_par_reset();
    fifo_run_state_reset();
    system_setter_reset();
    measure_state_reset();
    memory_config_reset();
    module_version_reset();
    command_line_reset();
    fifo_stop_action.store(0);
    user_abort.store(0);
    prog_hndl.store(0);
    for (auto& row : img_clk_ch) row.fill(-1);
  }

  // Frees the channel records of a slot (kRchan + 4 of them) and its portions.
  static void free_channel_records(tpxm::fcs_module_state& s) {
    if (s.chan != nullptr) {
      for (int k = 0; k < kRchan + 4; ++k) {
        tpxm::free_chan_buffers(&s, &s.chan[k]);
        std::free(s.chan[k].portions);
        std::free(s.chan[k].long_dist);
      }
    }
    std::free(s.chan);
    std::free(s.portions);
    s.chan = nullptr;
    s.portions = nullptr;
  }

  void release_slot() {
    using namespace tpxm;
    qd_test::allow_allocations();
    free_channel_records(FCSmod[0]);
    fifo_disp_buffer[0] = nullptr;
    disp_buf_size = 0;
    tpx_buf[0].clear();
    phot_buf[0] = nullptr;
    phot_buf_size = 0;
  }

  // Slot 0 as at the start of a run, every setting at its program start.
  void fresh_slot() {
    using namespace tpxm;
    release_slot();
    reset_settings();
    max_fifo_rchan = kRchan;
    no_diff_lists_files = 1;  // the lists stay in memory: no spill files in these tests
    block_length = kBlock;
    disp.assign(size_t{kRchan} * (kBlock + 2), 0);
    fifo_disp_buffer[0] = disp.data();
    disp_buf_size = static_cast<uint32_t>(disp.size() * 4);
    fcs_module_state& s = FCSmod[0];
    s.chan = static_cast<chan_list_rec*>(std::calloc(kRchan + 4, sizeof(chan_list_rec)));
    for (int k = 0; k < kRchan + 4; ++k) s.chan[k].low_water = kLowWaterUnset;
    EXPECT_EQ(init_portions(&s), 0);
    s.evt_fine_div = kFineDiv;
    max_ph_read = 1u << 30;  // no progress action inside a portion unless a test asks
    ctx = record_decode_ctx{};
    ctx.slot = 0;
    ctx.module = 0;
    ctx.slot_rec = &s;
    ctx.mod_rec = &s;
    ctx.stamp = &phot[0];
  }

  // The settings of format `f` outside image mode: decay display and MCS-TA markers on.
  void use(const Format& f) {
    using namespace tpxm;
    fifo_type = f.fifo_type;
    words_per_frame = static_cast<uint16_t>(f.words());
    ov_base = f.ov_base();
    tpxm::raw_switch = f.raw_switch ? 1 : 0;
    fifo_mode = 1;
    HSTpar[kHstFcs].enable = 1;
    HSTpar[kHstMcsta].enable = 1;
    if (f.evt()) {
      evt_module = 121;
      evt_dither_active = 1;
      FCSmod[0].evt_tdc_pair = f.raw_words ? 1 : 0;
      ctx.chan_offset = f.raw_words ? 0 : -1;
    }
  }

  // The test read-out: a photon buffer of `records` records (and a tail pad) that it fills
  // as a ring from the encoded bytes.
  void make_buffer(const Format& f, size_t records) {
    buf.assign(records * size_t(f.words()) + 3, 0xEEEE);
    tpxm::phot_buf[0] = buf.data();
    tpxm::phot_buf_size = static_cast<uint32_t>(records * size_t(f.words()) * 2);
    write_pos = 0;
  }
  // Appends up to `n` records of `bytes` (from record `next_rec`) where the ring has room.
  uint32_t read_out(const Format& f, const std::string& bytes, uint32_t n) {
    tpxm::fcs_module_state& s = tpxm::FCSmod[0];
    const size_t rb = size_t(f.words()) * 2;
    const size_t total = bytes.size() / rb;
    const size_t ring = tpxm::phot_buf_size / rb;
    const uint64_t free_recs = ring - (s.rec_read.load() - s.rec_analysed.load());
    const auto take = static_cast<uint32_t>(
        std::min<uint64_t>({n, free_recs, total - next_rec}));
    for (uint32_t k = 0; k < take; ++k) {
      std::memcpy(buf.data() + write_pos * size_t(f.words()), bytes.data() + next_rec * rb, rb);
      ++next_rec;
      write_pos = (write_pos + 1) % ring;
    }
    s.rec_read.store(s.rec_read.load() + take);
    return take;
  }

  // One portion of the slot as the analysis task runs it over its photon buffer: from
  // buf_offset, the records read and not analysed (at most `max_records`), cut at the record
  // limit; then the buffer position and rec_analysed move on by the records analysed.
  RecordStep run_portion(uint32_t max_records = UINT32_MAX) {
    tpxm::fcs_module_state& s = *ctx.slot_rec;
    const size_t buf_words = tpxm::phot_buf_size / 2;
    if (static_cast<size_t>(s.buf_offset.load()) >= buf_words) s.buf_offset.store(0);
    const uint64_t analysed = s.rec_analysed.load();
    auto n = static_cast<uint32_t>(std::min<uint64_t>(s.rec_read.load() - analysed, max_records));
    const uint64_t limit = s.rec_limit.load();
    if (limit != 0) {
      if (analysed < limit && analysed + n > limit) n = static_cast<uint32_t>(limit - analysed);
      if (analysed >= limit) {
        if (s.limit_state.load() == 0) s.limit_state.store(1);
        if (s.limit_state.load() == 2) n = 0;
      }
    }
    RecordStep step = RecordStep::next;
    const uint32_t i = tpxm::analysis_decode_portion(&ctx, buf.data(), buf_words,
                                                     static_cast<size_t>(s.buf_offset.load()),
                                                     n, &step);
    const size_t words = tpxm::fifo_type == 2 ? 3 : 2;
    s.buf_offset.store(static_cast<int32_t>((s.buf_offset.load() + i * words) % buf_words));
    s.rec_analysed.store(std::min(analysed + i, s.rec_read.load()));
    return step;
  }

  // Everything of `bytes` through the live step: the read-out delivers `chunk` records at a
  // time into a ring of `ring` records, and every portion takes what was read. After each
  // portion `after` (when given) sees how it ended, and may mend what made it fail; the run
  // stops at a failure that recurs without progress.
  RecordStep live_all(const Format& f, const std::string& bytes, size_t ring, uint32_t chunk,
                      const std::function<void(RecordStep)>& after = nullptr) {
    make_buffer(f, ring);
    next_rec = 0;
    const size_t total = bytes.size() / (size_t(f.words()) * 2);
    tpxm::fcs_module_state& s = tpxm::FCSmod[0];
    RecordStep step = RecordStep::next;
    int stuck = 0;
    while (next_rec < total || s.rec_analysed.load() < s.rec_read.load()) {
      read_out(f, bytes, chunk);
      const uint64_t before = s.rec_analysed.load();
      step = run_portion();
      if (after) after(step);
      if (step == RecordStep::next || step == RecordStep::end_after) continue;
      if (!after || (s.rec_analysed.load() == before && ++stuck > 2)) return step;
    }
    return step;
  }

  // Everything of `bytes` through the off-line step in portions of `portion` bytes (whole
  // records), as the off-line analysis reads a file; `after` as for live_all, a failing
  // record is read again.
  RecordStep offline_all(const Format& f, const std::string& bytes, size_t portion,
                         const std::function<void(RecordStep)>& after = nullptr) {
    const size_t rb = f.fifo_type == 2 ? 6 : 4;
    portion = std::max(rb, portion / rb * rb);
    int stuck = 0;
    for (size_t at = 0; at < bytes.size();) {
      const size_t len = std::min(portion, bytes.size() - at);
      std::vector<uint8_t> part(bytes.begin() + long(at), bytes.begin() + long(at + len));
      size_t pos = 0;
      tpxm::record_decode_begin(&ctx);
      const RecordStep r = tpxm::offline_decode_portion(&ctx, part.data(), part.size(), &pos);
      if (after) after(r);
      if (r == RecordStep::fail_slot || r == RecordStep::fail_all) {
        if (!after || (pos == 0 && ++stuck > 2)) return r;
        at += pos;
        continue;
      }
      at += len;
    }
    return RecordStep::next;
  }

  // A failed growth of a marker list loses that marker's event (the first of its list, where
  // the list is allocated): the next entry counts from the lost one. Takes that loss into
  // `want` for at most one marker list that shows it.
  void allow_lost_first_marker(Truth* want) const {
    for (int i = 0; i < 4; ++i) {
      auto it = want->markers.find(i);
      if (it == want->markers.end() || it->second.size() < 2) continue;
      const std::vector<uint64_t> merged(it->second.begin() + 1, it->second.end());
      if (list_distances(tpxm::FCSmod[0].chan[kRchan + i]) == merged) {
        it->second = merged;
        return;
      }
    }
  }

  // Checks the lists, marker lists and display counts against `want`.
  void expect_lists(const Truth& want, bool with_adc, bool check_disp) {
    const tpxm::fcs_module_state& s = tpxm::FCSmod[0];
    for (int ch = 0; ch < kRchan; ++ch) {
      SCOPED_TRACE("channel " + std::to_string(ch));
      const auto it = want.chan.find(ch);
      const ChannelTruth none;
      const ChannelTruth& w = it == want.chan.end() ? none : it->second;
      EXPECT_EQ(s.chan[ch].photon_cnt, w.dist.size());
      EXPECT_EQ(list_distances(s.chan[ch]), w.dist);
      if (with_adc) {
        EXPECT_EQ(list_adcs(s.chan[ch]), w.adc);
      }
    }
    for (int i = 0; i < 4; ++i) {
      const auto it = want.markers.find(i);
      const std::vector<uint64_t> none;
      EXPECT_EQ(list_distances(s.chan[kRchan + i]), it == want.markers.end() ? none : it->second)
          << "marker " << i;
    }
    if (check_disp) {
      EXPECT_EQ(disp, want.disp);
    }
  }

  tpxm::record_decode_ctx ctx;
  std::vector<uint32_t> disp;
  std::vector<uint16_t> buf;
  size_t write_pos = 0;
  size_t next_rec = 0;
  size_t last_pos = 0;  // the off-line read position after a portion
};

}  // namespace decode_test

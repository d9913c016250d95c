// The diagnostic log of the FIFO read-out and the replay of a recorded run.
#include "app/measure/fifo_replay.h"

#include <algorithm>
#include <cstdio>

#include "app/analysis/analysis_run_flags.h"
#include "app/analysis/photon_state.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_files.h"
#include "app/measure/photon_handoff.h"
#include "app/shell/command_line.h"
#include "app/shell/large_file.h"
#include "common/byte_codec.h"

namespace tpxm {

std::array<int, kReplayIndices> replay_phot_file{};
std::array<uint32_t, kReplayIndices> replay_carry{};

namespace {

constexpr uint32_t kStartRecBits = 0xC0000000u;  // EVT header of the current form
constexpr uint32_t kHeaderBit31 = 0x80000000u;
constexpr uint32_t kCompleteHeader = 0xC4000000u;
constexpr uint32_t kDitherClockLimit = 82000;   // EVT clocks below it: a dither module
constexpr size_t kLogRecordBytes = 16;
constexpr int kGatherLimit = 1 << 20;           // records one request may take from a log

uint32_t wpf() { return words_per_frame != 0 ? words_per_frame : 2; }
bool evt() { return evt_module != 0; }

void close_handle(int* h) {
  if (*h > 0) (void)CloseLargeFile(*h);
  *h = 0;
}

// The next record of index i's function log into *rec; at the end of the log (or a short
// record) the log is closed and false returned.
bool next_record(size_t i, replay_log_record* rec) {
  int& h = replay_log_file[i];
  if (h <= 0) return false;
  unsigned char b[kLogRecordBytes];
  if (ReadLargeFile(h, b, kLogRecordBytes) != int64_t{kLogRecordBytes}) {
    close_handle(&h);
    return false;
  }
  rec->kind = qd::load_le32(b);
  for (int k = 0; k < 3; ++k) rec->data[k] = qd::load_le32(b + 4 + 4 * k);
  return true;
}

// The words of the recorded reads that make up this call's request, from the function log.
// false: a pending analysis marker holds the read back.
bool gather_words(const ReplayTurn& t, uint32_t* words) {
  const auto i = static_cast<size_t>(t.idx);
  const auto ms = static_cast<size_t>(t.m);
  replay_log_record& ri = replay_log_rec[i];
  const replay_log_record& rm = replay_log_rec[ms];
  bool header_added = false;
  *words = 0;
  const auto consume = [&] {
    ri.kind = 0;
    *words += ri.data[0];
    if (t.first && !header_added) {
      *words += wpf() * (evt() ? 2 : 1);  // the recorded header (and start) records
      header_added = true;
    }
  };
  for (int n = 0; n < kGatherLimit; ++n) {
    if (ri.kind == 0 && rm.kind == 0 && !next_record(i, &ri)) return true;
    if (ri.kind == 1) {
      consume();
      if (!evt() && replay_log_file[i] > 0 && t.first_module_turn) continue;
      return true;
    }
    // an analysis marker the analysis has not consumed yet
    if (!evt() || t.idx < 4) return *words > 0;
    if ((rm.kind == 2 || rm.kind == 3) && rm.data[2] > FCSmod[i].rec_read.load()) {
      // the first TDC waits for records of this one that lie before its marker
      for (int g = 0; g < kGatherLimit; ++g) {
        if (ri.kind == 0 && !next_record(i, &ri)) break;
        if (ri.kind != 1) break;
        consume();
        if (!(rm.data[2] > FCSmod[i].rec_read.load() + *words / wpf())) break;
      }
      return *words > 0;
    }
    return *words > 0;
  }
  return true;
}

// The replayed file of the index has ended.
void end_file(ReplayTurn* t) {
  const auto i = static_cast<size_t>(t->idx);
  close_handle(&replay_phot_file[i]);
  replay_carry[i] = 0;
  if (fifo_stop_action == 1) fifo_empty[i] = 1;
  t->final_portion = 1;
  if (calculate_hst == 0 || AnalyzeNotFinished == 0) fifo_empty[i] = 1;
  t->to_read = 0;
}

// Counts k records at the buffer position as read, analysed and done, and steps over them.
void step_over(ReplayTurn* t, uint32_t k) {
  const auto i = static_cast<size_t>(t->idx);
  fcs_module_state& mod = FCSmod[i];
  const uint32_t w = wpf() * k;
  phot_buf_cnt[i] += w;
  mod.buf_offset.add(static_cast<int32_t>(w));
  mod.rec_read.add(k);
  mod.rec_analysed.add(k);
  mod.rec_calculated.add(k);
  t->to_read -= w;
}

}  // namespace

bool replay_open(ReplayTurn* t) {
  const auto i = static_cast<size_t>(t->idx);
  close_handle(&replay_phot_file[i]);
  close_handle(&replay_log_file[i]);
  replay_carry[i] = 0;
  if (!phot_fname[i].empty()) {
    const int h = OpenLargeFile(phot_fname[i].c_str(), 1, 0);
    replay_phot_file[i] = h > 0 ? h : 0;
  } else if (t->idx >= 4 && FCSmod[static_cast<size_t>(t->m)].start_rec_present == 0) {
    t->first = false;
  }
  if (!log_fname[i].empty()) {
    const int h = OpenLargeFile(log_fname[i].c_str(), 1, 0);
    replay_log_file[i] = h > 0 ? h : 0;
  }
  return replay_phot_file[i] > 0;
}

int replay_read(ReplayTurn* t) {
  const auto i = static_cast<size_t>(t->idx);
  const uint32_t f = wpf();
  const int h = replay_phot_file[i];
  t->allowed = true;
  if (h <= 0 || phot_buf[i] == nullptr) {
    end_file(t);
    return 0;
  }
  const uint32_t room = t->to_read;  // never above the free room of the buffer
  if (t->first) (void)SetFilePtr64(h, 0, 1, 0);
  uint32_t want = room;
  if (calculate_hst != 0 && want > kReplayMaxWords) {
    want = kReplayMaxWords;
    t->final_portion = 0;
  }

  uint32_t words = want;
  if (replay_carry[i] > 0) {
    words = replay_carry[i];  // recorded reads of earlier calls still to be read
  } else if (replay_log_file[i] > 0) {
    if (t->first) {
      (void)SetFilePtr64(replay_log_file[i], 0, 1, 0);
      replay_log_rec[i] = replay_log_record{};
    }
    if (!gather_words(*t, &words)) {
      t->allowed = false;
      t->to_read = 0;
      return 0;
    }
    if (words == 0) words = want;  // the log has ended: buffer-sized portions from here on
  }
  replay_carry[i] = words > room ? words - room : 0;
  words = std::min(words, room);

  const int64_t n = ReadLargeFile(h, phot_buf[i] + phot_buf_cnt[i], words * 2);
  uint32_t got = n > 0 ? static_cast<uint32_t>(n / 2) : 0;
  got -= got % f;  // a damaged tail of less than a record is not data
  if (got == 0) {
    end_file(t);
    return 0;
  }
  t->to_read = got;
  return 0;
}

uint32_t replay_first_read(ReplayTurn* t) {
  const auto i = static_cast<size_t>(t->idx);
  const auto sib = static_cast<size_t>(t->idx < 4 ? t->idx + 4 : t->idx - 4);
  const uint32_t f = wpf();
  const uint16_t* buf = phot_buf[i] != nullptr ? phot_buf[i] + phot_buf_cnt[i] : nullptr;
  if (buf == nullptr || t->to_read < f) return prepare_phot_file_header(t->idx, 0);
  uint32_t h32 = uint32_t{buf[0]} | uint32_t{buf[1]} << 16;

  if (replay_phot_file[i] > 0) {
    const int32_t srp = (h32 & kStartRecBits) == kStartRecBits ? (h32 >> 26 & 1) : 1;
    FCSmod[i].start_rec_present = srp;
    FCSmod[sib].start_rec_present = srp;
    if (evt()) {
      const uint32_t clk = h32 & 0xFFFFFF;
      if (clk < kDitherClockLimit && evt_dither_active == 0)
        set_module_version(t->m, 1);
      else if (clk >= kDitherClockLimit && evt_dither_active != 0)
        set_module_version(t->m, 0);
    }
  }

  auto& hdr = phot_file_header[i];
  hdr = {buf[0], buf[1], static_cast<uint16_t>(f > 2 ? buf[2] : 0)};
  fcs_module_state& mod = FCSmod[i];
  if (fifo_type == 8) {
    int32_t srp = 0;
    if ((h32 & kStartRecBits) == kHeaderBit31) {
      h32 |= kCompleteHeader;  // an older header without bit 30: a start record follows
      hdr[0] = static_cast<uint16_t>(h32);
      hdr[1] = static_cast<uint16_t>(h32 >> 16);
      srp = 1;
    } else {
      srp = static_cast<int32_t>(h32 >> 26 & 1);
    }
    mod.start_rec_present = srp;
    step_over(t, 1);
    const uint16_t* rec = buf + f;
    if (srp != 0 && t->to_read >= f && (rec[1] & 0x1FE) == 0) {
      const uint32_t off = rec[0] + 65536u * (rec[1] & 1u);
      mod.start_offset = off;
      evt_start_rec[i] = {rec[0], static_cast<uint16_t>(rec[1] & 1u)};
      if (t->idx >= 4) {
        mod.tdc2_offset = off;
        FCSmod[i - 4].tdc2_offset = off;
      }
      step_over(t, 1);
    } else {
      // no start record, or photon data where it would be
      mod.start_offset = 0;
      mod.tdc2_offset = 0;
      evt_start_rec[i] = {0, 0};
      if (srp != 0) mod.start_rec_present = 0;
    }
    return h32 & 0xFFFFFF;
  }
  raw_switch = static_cast<int16_t>(h32 >> 26 & 1);
  step_over(t, 1);
  // 48-bit records carry the clock in the header's second word
  if (fifo_type == 2) return hdr[1];
  return h32 & 0xFFFFFF;
}

void replay_mark_finished(int m) {
  const auto ms = static_cast<size_t>(m);
  const bool closed = replay_phot_file[ms] <= 0 && (!evt() || replay_phot_file[ms + 4] <= 0);
  replay_finished[ms] = closed ? 1 : 0;
}

void log_fifo_read(int idx, int m, bool first, uint32_t words) {
  const auto i = static_cast<size_t>(idx);
  const auto ms = static_cast<size_t>(m);
  const uint32_t f = wpf();
  int& pl = phot_log_file[i];
  int& fl = func_log_file[i];
  if (first) {
    if (pl > 0 && fl > 0) {
      (void)SetFilePtr64(pl, 0, 1, 0);
      (void)SetFilePtr64(fl, 0, 1, 0);
      const uint32_t bytes = 2 * f;
      bool ok = WriteLargeFile(pl, phot_file_header[i].data(), bytes) == int64_t{bytes};
      if (ok && evt()) {
        const uint16_t rec[3] = {evt_start_rec[i][0], evt_start_rec[i][1], 0};
        ok = WriteLargeFile(pl, rec, bytes) == int64_t{bytes};
      }
      if (!ok) {
        close_handle(&pl);
        close_handle(&fl);
        std::printf("\n Log file error - write\n");
      }
    }
  }
  if (pl <= 0 || phot_buf[i] == nullptr) return;
  (void)WriteLargeFile(pl, phot_buf[i] + phot_buf_cnt[i], words * 2);
  const uint64_t mine = words / f;
  uint64_t r1 = FCSmod[ms].rec_read.load() + (idx == m ? mine : 0);
  uint64_t r2 = FCSmod[ms + 4].rec_read.load() + (idx == m + 4 ? mine : 0);
  if (phot_from_file != 0) {
    r1 = r1 > 2 ? r1 - 2 : 0;
    r2 = r2 > 2 ? r2 - 2 : 0;
  }
  unsigned char b[kLogRecordBytes];
  qd::store_le32(b, 1);
  qd::store_le32(b + 4, words);
  qd::store_le32(b + 8, static_cast<uint32_t>(r1));
  qd::store_le32(b + 12, static_cast<uint32_t>(r2));
  if (fl > 0) (void)WriteLargeFile(fl, b, kLogRecordBytes);
}

void fifo_replay_reset() {
  for (size_t i = 0; i < kReplayIndices; ++i) {
    close_handle(&replay_phot_file[i]);
    close_handle(&replay_log_file[i]);
  }
  replay_carry.fill(0);
}

}  // namespace tpxm

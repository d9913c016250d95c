// The streaming photon decoders of the TPX record types: start search, curves, photon feed,
// progress and the macro-time order warnings.
#include "app/conversion/tpx_decoders.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/analysis/evt_conversion.h"
#include "app/conversion/conv_markers.h"
#include "app/conversion/conversion_feed.h"
#include "app/conversion/conversion_panel.h"
#include "app/conversion/conversion_pass_driver.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion_job.h"
#include "app/conversion/fifo_conversion_state.h"
#include "app/conversion/fifo_file_conversion.h"
#include "app/conversion/photon_decoders.h"
#include "app/conversion/photon_file_streams.h"
#include "app/measure/memory_config.h"
#include "app/measure/state_machine.h"
#include "app/shell/command_line.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "app/shell/progress_dialog.h"
#include "common/alloc.h"
#include "common/byte_codec.h"
#include "common/file_class.h"
#include "common/limits.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"
#include "tpxlib/photon_header.h"

namespace tpxm {

namespace {

int mt_order_armed = 0;      // the previous record's macro time may be compared with the next
uint64_t beyond_curve = 0;   // photons of the last conversion beyond the curve length

constexpr int kDecayMode = kConvFlowFile, kImageMode = kConvImageFile;
constexpr uint32_t kMaxU32 = 0xFFFFFFFFu;

// One record, its fields extracted.
struct Rec {
  uint32_t word;   // the 32-bit word (48-bit records: w0 | w1 << 16), for the equal warning
  uint32_t macro;
  uint32_t micro;  // 4095 - ADC (type 3: 255 - ADC)
  uint32_t chan;   // routing channel; 12-bit markers: the marker bits
  bool invalid, mtov, gap, mark;
  bool plain;      // none of INVALID, MTOV and GAP
};

// FIFO type 3: INVALID bit 31, MTOV 30, GAP 29, bit 28 keeps a record with INVALID and MTOV
// from being an overflow-count record.
struct Records17 {
  static constexpr size_t kBytes = 4, kPortion = 400000;
  static constexpr bool kTwelve = false, kWide = false;
  static constexpr int kFifoType = 3;
  static Rec decode(const uint8_t* p) {
    const uint32_t w = qd::load_le32(p);
    return {w, (w >> 8) & 0x1FFFF, 255 - (w & 0xFF), (w >> 25) & 7,
            (w & 0x80000000u) != 0, (w & 0x40000000u) != 0, (w & 0x20000000u) != 0,
            (w & 0x10000000u) != 0, (w & 0xE0000000u) == 0};
  }
};

// FIFO types 4, 5, 6, 9: the flags of type 3 and MARK bit 28.
struct Records12 {
  static constexpr size_t kBytes = 4, kPortion = 400000;
  static constexpr bool kTwelve = true, kWide = false;
  static constexpr int kFifoType = 5;
  static Rec decode(const uint8_t* p) {
    const uint32_t w = qd::load_le32(p);
    return {w, w & 0xFFF, 4095 - ((w >> 16) & 0xFFF), (w >> 12) & 0xF,
            (w & 0x80000000u) != 0, (w & 0x40000000u) != 0, (w & 0x20000000u) != 0,
            (w & 0x10000000u) != 0, (w & 0xE0000000u) == 0};
  }
};

// FIFO type 2: three 16-bit words; INVALID w0 bit 12, MTOV 13, GAP 14; no overflow-count
// records and no markers.
struct Records48 {
  static constexpr size_t kBytes = 6, kPortion = 600000;
  static constexpr bool kTwelve = false, kWide = true;
  static constexpr int kFifoType = 2;
  static Rec decode(const uint8_t* p) {
    const uint32_t w0 = qd::load_le16(p), w1 = qd::load_le16(p + 2), w2 = qd::load_le16(p + 4);
    return {w0 | w1 << 16, (w1 & 0xFF) << 16 | w2, 4095 - (w0 & 0xFFF), w1 >> 8,
            (w0 & 0x1000) != 0, (w0 & 0x2000) != 0, (w0 & 0x4000) != 0, false, (w0 & 0x7000) == 0};
  }
};

// A time in seconds as overflow number and macro time: the overflow number truncated, the
// rest rounded to clocks. Out-of-range values (a NaN, times beyond the counters) are pinned so
// that no conversion is undefined.
void split_time(double t, double period, int64_t* ovfl, uint32_t* mt) {
  double o = std::trunc(t / period);
  if (!(o >= 0.0)) o = 0.0;
  if (o > 4.0e18) o = 4.0e18;
  *ovfl = static_cast<int64_t>(o);
  double r = t - o * period;
  if (!(r >= 0.0)) r = 0.0;
  const double m = qd::round_fraction(r / mt_resolution);
  // values of 2^31 and more go through the unsigned range, not pinned at 2^31 - 1
  *mt = m >= 4294967295.0 ? kMaxU32 : m > 0.0 ? static_cast<uint32_t>(m) : 0u;
}

uint16_t saturated_add(uint16_t v) { return v == 0xFFFF ? v : static_cast<uint16_t>(v + 1); }
uint32_t saturated_add(uint32_t v) { return v == kMaxU32 ? v : v + 1; }

// Shows one order warning; 0 go on, -1 Cancel.
int order_warning(const char* what, int64_t pos, int64_t file_bytes, uint32_t portion_len) {
  namespace ui = plat::ui;
  const int64_t start = std::max<int64_t>(0, file_bytes - static_cast<int64_t>(portion_len));
  const auto offset = static_cast<unsigned long long>(pos + start);
  char text[kStreamNameLength + 160];
  if (use_stream != 0 && stream.files_to_use > 1)
    std::snprintf(text, sizeof text, "%s\n  File offset = %llx (hex)\n in file %s", what, offset, stream.name);
  else
    std::snprintf(text, sizeof text, "%s\n  File offset = %llx (hex)", what, offset);
  const int cursor = ui::get_mouse_cursor();
  ui::set_mouse_cursor(ui::kMouseNormal);
  const int button = ui::generic_message_popup("Warning", text, "Continue", "Cancel", "", 1, 1, 2);
  ui::set_mouse_cursor(cursor);
  mt_order_armed = 0;
  return button == 2 ? -1 : 0;
}

// The loop over the records of one type.
template <class F>
class Decoder {
 public:
  int run();

 private:
  // Results of the steps: go on, the operator stopped at a warning, the decoder ends at once.
  enum Step { kGoOn, kStopped, kEnd };

  int64_t read_portion();
  bool read_next();
  void start_search();
  void start_reached();
  Step decode_curve_record();
  Step photon(const Rec& r);
  Step count_photon(int ch, uint32_t mu);
  template <bool kDecay>
  Step plain_records();
  void make_tables();
  bool order_check(const Rec& r);
  bool order_recheck(bool set_prev);
  bool write_curve();
  void open_curve();
  void consume(const Rec& r) {
    pos_ += F::kBytes;
    before_last_ = last_;
    last_ = r.word;
  }
  // The marker step with the time after the record's time rules.
  void markers(const Rec& r) {
    phot_stamp t{};
    t.ovfl_cnt = static_cast<uint64_t>(ovfl_);
    t.mtime = cur_mt_;
    rout_ = static_cast<int>(r.chan);
    conv_fifo_markers(static_cast<int>(r.chan), t);
  }
  bool overflow_count(const Rec& r) const { return !F::kWide && r.invalid && r.mtov && !r.mark; }
  // Records with a time of their own: all but overflow-count records and markers with overflow.
  bool carries_time(const Rec& r) const { return !overflow_count(r) && !marker_with_overflow(r); }
  // The time state lies after (ovfl, mt).
  bool past(int64_t ovfl, uint32_t mt) const { return ovfl_ > ovfl || (ovfl_ == ovfl && cur_mt_ > mt); }
  Step end_curve(uint32_t cur, uint32_t prev);
  bool marker_with_overflow(const Rec& r) const { return F::kTwelve && r.invalid && r.mtov && r.mark; }
  void other_time_rules(const Rec& r, bool wide_mtov_unread);
  void time_rules(const Rec& r, bool wide_mtov_unread);
  void gap_cleared() {
    prev_mt_ = 0;
    mt_order_armed = 0;
    if (F::kTwelve && create_fcs_file == kImageMode) conv_markers_gap();
  }
  int finish(int rc);

  std::vector<uint8_t> buf_;
  size_t portion_ = 0;
  int64_t pos_ = 0, n_ = 0, end_ = 0;  // record position, bytes read, end of whole records
  int64_t ovfl_ = 0;
  uint32_t cur_mt_ = 0, prev_mt_ = 0;
  bool started_ = false, new_curve_ = true, stopped_ = false, read_failed_ = false;
  int32_t curve_idx_ = 0;
  double t0_ = 0.0, period_ = 0.0;
  int64_t start_ovfl_ = 0, end_ovfl_ = 0;
  uint32_t start_mt_ = 0, end_mt_ = 0;
  uint32_t portion_len_ = 0;
  int rout_ = F::kTwelve ? -1 : 0;
  uint32_t last_ = 0, before_last_ = 0;  // the last two records consumed
  size_t bl_ = 0;
  uint32_t div_ = 1;
  int mode_ = kDecayMode;
  // Per micro time its curve point (kNoPoint at or beyond block_length); per routing channel
  // whether it is converted and where its curve begins in the buffers (-1: no curve there).
  static constexpr uint16_t kNoPoint = 0xFFFF;
  std::vector<uint16_t> point_of_;
  std::array<bool, 256> in_range_{};
  std::array<int32_t, 256> row_{};
  std::array<int32_t, 256> decay_row_{};  // row_ of the converted channels, else -1
  uint32_t chan_mask_ = 0xFF;
  bool counts_curves_ = true;  // the mode has curves (the 12-bit image conversion has none)
  uint16_t* curve_ = nullptr;
  uint32_t* lcurve_ = nullptr;
};

template <class F>
void Decoder<F>::make_tables() {
  point_of_.assign(F::kTwelve || F::kWide ? 4096 : 256, kNoPoint);
  for (size_t mu = 0; mu < point_of_.size(); ++mu) {
    const size_t p = F::kTwelve ? mu / div_ : mu;
    if (p < bl_) point_of_[mu] = static_cast<uint16_t>(p);
  }
  chan_mask_ = ignore_routing != 0 ? 0 : 0xFF;
  // a channel's curve point is counted only where its row lies inside every buffer counted
  size_t rows = SIZE_MAX;
  auto use = [&rows, this](size_t n) { rows = std::min(rows, bl_ == 0 ? 0 : n / bl_); };
  if (mode_ == kDecayMode) {
    use(curve_buf.size());
  } else if (F::kWide) {
    use(curve_buf.size());
    use(lcurve_buf.size());
  } else if (F::kTwelve && mode_ == kImageMode) {
    rows = 0;
  } else {
    use(lcurve_buf.size());
  }
  counts_curves_ = !(F::kTwelve && mode_ == kImageMode);
  for (int c = 0; c < 256; ++c) {
    in_range_[static_cast<size_t>(c)] = c >= first_rout_chan && c < r_chan;
    row_[static_cast<size_t>(c)] = static_cast<size_t>(c) < rows && bl_ > 0 ? static_cast<int32_t>(static_cast<size_t>(c) * bl_) : -1;
    decay_row_[static_cast<size_t>(c)] = in_range_[static_cast<size_t>(c)] ? row_[static_cast<size_t>(c)] : -1;
  }
  curve_ = curve_buf.data();
  lcurve_ = lcurve_buf.data();
}

template <class F>
int64_t Decoder<F>::read_portion() {
  // A portion is filled whole, so that only the end of a file leaves a partial record.
  size_t got = 0;
  while (got < portion_) {
    const ssize_t k = plat::fs::ops().read(fhndl, buf_.data() + got, portion_ - got);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return got > 0 ? static_cast<int64_t>(got) : -1;
    if (k == 0) break;
    got += static_cast<size_t>(k);
  }
  return static_cast<int64_t>(got);
}

// The next portion, with the step to the sequence's next file. False when the loop ends.
template <class F>
bool Decoder<F>::read_next() {
  n_ = read_portion();
  if (n_ < 0) {
    read_failed_ = true;
    return false;
  }
  if (n_ == 0) {
    pos_ = end_ = 0;
    ++stream.files_read;
    if (stream.files_read == stream.files_to_use) return false;
    // a missing or unreadable next file ends the data; open_next_file64 said why
    return open_next_file64(&stream) >= 0;
  }
  pos_ = 0;
  end_ = n_ - n_ % static_cast<int64_t>(F::kBytes);
  if (total_file_rbytes == 0) {
    // the first record of every file is its header
    const auto header = static_cast<int64_t>(tpx::photon_header_bytes(F::kFifoType));
    if (end_ >= header) last_ = F::decode(buf_.data()).word;
    pos_ = header;
  }
  if (prog_hndl != 0) {
    const double size = static_cast<double>(std::max<uint64_t>(progress_size, 1));
    const int pct = static_cast<int>(100.0 * static_cast<double>(total_rbytes - start_rbytes) / size);
    if (UpdateProgressDlg(prog_hndl, pct, 1) == 1) return false;
  }
  total_file_rbytes += static_cast<uint64_t>(n_);
  total_rbytes += static_cast<uint64_t>(n_);
  const int32_t idx = stream.next_index;
  const bool at_end = stream.file_size != nullptr && idx >= 0 && idx < stream.file_size_alloc &&
                      total_file_rbytes == static_cast<uint64_t>(stream.file_size[idx]);
  portion_len_ = static_cast<uint32_t>(at_end ? n_ : static_cast<int64_t>(portion_));
  return true;
}

template <class F>
void Decoder<F>::other_time_rules(const Rec& r, bool wide_mtov_unread) {
  prev_mt_ = cur_mt_;
  cur_mt_ = r.macro;
  if (r.mtov) {
    if (wide_mtov_unread) cur_mt_ = 0;
    ++ovfl_;
    prev_mt_ = 0;
    mt_order_armed = 0;
  } else if (r.gap) {
    if (cur_mt_ < prev_mt_) ++ovfl_;  // the overflow was lost in the gap
    gap_cleared();
  }
}

template <class F>
void Decoder<F>::time_rules(const Rec& r, bool wide_mtov_unread) {
  if (overflow_count(r)) {
    ovfl_ += file_raw_data != 0 ? 1 : (r.word & 0x0FFFFFFF);
    cur_mt_ = prev_mt_ = 0;
    mt_order_armed = 0;
  } else if (marker_with_overflow(r)) {
    ++ovfl_;
    cur_mt_ = r.macro;
    prev_mt_ = 0;
    mt_order_armed = 0;
  } else {
    other_time_rules(r, wide_mtov_unread);
  }
}

// The check of a falling or equal macro time at the record at pos_. False when the operator
// stopped.
template <class F>
bool Decoder<F>::order_check(const Rec& r) {
  if (cur_mt_ > prev_mt_) return true;
  int res;
  if (F::kTwelve && cur_mt_ == prev_mt_) {
    res = equal_mt_warning(r.word, last_, pos_, static_cast<int64_t>(total_file_rbytes), portion_len_);
  } else {
    prev_mt_ = cur_mt_;
    res = F::kTwelve ? wrong_mt_warning1(pos_, static_cast<int64_t>(total_file_rbytes), portion_len_)
                     : wrong_mt_warning(pos_, static_cast<int64_t>(total_file_rbytes), portion_len_);
  }
  if (res == -1) stopped_ = true;
  return !stopped_;
}

// The same test on the current pair after a pass over the buffer; two zeros raise nothing.
template <class F>
bool Decoder<F>::order_recheck(bool set_prev) {
  if (cur_mt_ == 0 && prev_mt_ == 0) mt_order_armed = 0;
  if (cur_mt_ > prev_mt_) return true;
  const auto bytes = static_cast<int64_t>(total_file_rbytes);
  int res;
  if (F::kTwelve && cur_mt_ == prev_mt_) {
    res = equal_mt_warning(last_, before_last_, pos_, bytes, portion_len_);
  } else {
    if (set_prev) prev_mt_ = cur_mt_;
    res = F::kTwelve ? wrong_mt_warning1(pos_, bytes, portion_len_) : wrong_mt_warning(pos_, bytes, portion_len_);
  }
  if (res == -1) stopped_ = true;
  return !stopped_;
}

template <class F>
void Decoder<F>::start_reached() {
  started_ = true;
  mt_order_armed = 0;
  if (prog_hndl > 0) DiscardProgressDlg(prog_hndl);
  const int h = CreateProgressDlg(fconv_panel, "Converting file(s)", "", 1, 3, "__Cancel");
  prog_hndl = std::max(h, 0);
  start_rbytes = total_rbytes;
  const auto used = static_cast<uint64_t>(std::max<int64_t>(stream.used_size, 0));
  progress_size = used > total_rbytes ? used - total_rbytes : 0;
}

template <class F>
void Decoder<F>::start_search() {
  while (!started_ && pos_ < end_ && !stopped_) {
    const Rec r = F::decode(buf_.data() + pos_);
    if (ovfl_ < start_ovfl_) {
      const int64_t ov = ovfl_;
      const uint32_t cur = cur_mt_, prev = prev_mt_;
      time_rules(r, F::kWide);
      // a record whose own overflow takes it to the start or later opens the window
      if (carries_time(r) && ovfl_ >= start_ovfl_ && (ovfl_ > start_ovfl_ || r.macro >= start_mt_)) {
        ovfl_ = ov;
        cur_mt_ = cur;
        prev_mt_ = prev;
        start_reached();
        return;
      }
      if (!order_check(r)) return;
      consume(r);
      mt_order_armed = 1;
      continue;
    }
    if (r.mtov || r.gap || (ovfl_ == start_ovfl_ && r.macro >= start_mt_) || ovfl_ > start_ovfl_) {
      start_reached();
      return;
    }
    prev_mt_ = cur_mt_;
    cur_mt_ = r.macro;
    if (!order_check(r)) return;
    consume(r);
    mt_order_armed = F::kWide ? 0 : 1;
  }
}

template <class F>
void Decoder<F>::open_curve() {
  const double t_end = t0_ + static_cast<double>(curve_idx_ + 1) * curve_time;
  split_time(t_end, period_, &end_ovfl_, &end_mt_);
  new_curve_ = false;
  const size_t points = bl_ * static_cast<size_t>(std::max(r_chan, 0));
  const bool hist = mode_ != kDecayMode;
  auto clear = [points](auto& v) { std::fill_n(v.begin(), std::min(points, v.size()), 0); };
  if (F::kTwelve) {
    if (!hist) clear(curve_buf);
    if (mode_ == kConvFcsFile) clear(lcurve_buf);
  } else {
    clear(curve_buf);
    if (hist) clear(lcurve_buf);
  }
}

// Appends curve_buf as the next curve set; false when the write failed or the buffer is
// shorter than a set.
template <class F>
bool Decoder<F>::write_curve() {
  if (curve_size < 0 || static_cast<size_t>(curve_size) > curve_buf.size() * sizeof(uint16_t)) return false;
  return qd::write_file(&spec_file, curve_buf.data(), static_cast<uint32_t>(curve_size)) == curve_size;
}

template <class F>
typename Decoder<F>::Step Decoder<F>::photon(const Rec& r) {
  const auto ch = static_cast<int>(r.chan & chan_mask_);
  rout_ = ch;
  return count_photon(ch, r.micro);
}

// A photon of channel `ch` with micro time `mu` into the open curve or the feed.
template <class F>
typename Decoder<F>::Step Decoder<F>::count_photon(int ch, uint32_t mu) {
  if (!in_range_[static_cast<size_t>(ch)]) return kGoOn;
  const uint16_t point = point_of_[mu];
  const int32_t row = row_[static_cast<size_t>(ch)];
  const bool in_curve = point != kNoPoint;
  if (!in_curve && counts_curves_) ++beyond_curve;
  const size_t i = static_cast<size_t>(row) + point;
  if (mode_ == kDecayMode) {
    if (in_curve && row >= 0) curve_[i] = saturated_add(curve_[i]);
    return kGoOn;
  }
  const auto ov = static_cast<uint32_t>(ovfl_);
  if (F::kWide) {
    // every photon in the channel range is counted before the feed sees it
    if (in_curve && row >= 0) {
      curve_[i] = saturated_add(curve_[i]);
      lcurve_[i] = saturated_add(lcurve_[i]);
    }
    return add_conv_photon(ch, ov, cur_mt_, static_cast<uint16_t>(mu)) == -3 ? kEnd : kGoOn;
  }
  if (F::kTwelve && mode_ == kImageMode) {
    // photons before the first frame marker and line start lie outside every image
    if ((FCSconv.img_state & 4) == 0 || (FCSconv.img_state & 2) == 0) return kGoOn;
    return add_conv_photon(ch, ov, cur_mt_, static_cast<uint16_t>(mu)) == -3 ? kEnd : kGoOn;
  }
  const int res = add_conv_photon(ch, ov, cur_mt_, static_cast<uint16_t>(mu));
  if (res == -3) return kEnd;
  if (res == 0 && in_curve && row >= 0) lcurve_[i] = saturated_add(lcurve_[i]);
  return kGoOn;
}

// The records that need none of the time rules, one after the other: photons of rising macro
// time inside the open curve, without flags. Stops before the first other record, which the
// full step takes. The decay curves are counted here directly, the feed through count_photon.
template <class F>
template <bool kDecay>
typename Decoder<F>::Step Decoder<F>::plain_records() {
  if (ovfl_ > end_ovfl_) return kGoOn;
  const uint32_t limit = ovfl_ < end_ovfl_ ? kMaxU32 : end_mt_;
  if (limit <= cur_mt_) return kGoOn;  // no later macro time lies inside the curve
  const uint8_t* const first = buf_.data() + pos_;
  const uint8_t* const stop = buf_.data() + end_;
  const uint8_t* p = first;
  const uint16_t* const points = point_of_.data();
  const int32_t* const rows = decay_row_.data();
  uint16_t* const curve = curve_;
  const uint32_t mask = chan_mask_;
  uint32_t cur = cur_mt_, prev = prev_mt_;
  uint64_t beyond = 0;
  Step step = kGoOn;
  for (; p < stop; p += F::kBytes) {
    const Rec r = F::decode(p);
    // cur < macro <= limit in one compare: the difference wraps below cur
    if (!r.plain || r.macro - cur - 1 >= limit - cur) break;
    prev = cur;
    cur = r.macro;
    if constexpr (kDecay) {
      // both lookups depend on the record alone, so the next records go on meanwhile
      const int32_t row = rows[r.chan & mask];
      const uint16_t point = points[r.micro];
      if (row < 0) continue;
      if (point == kNoPoint) {
        ++beyond;
        continue;
      }
      uint16_t& v = curve[static_cast<size_t>(row) + point];
      v = static_cast<uint16_t>(v + (v != 0xFFFF));
    } else {
      cur_mt_ = cur;  // the feed takes the photon's time
      step = count_photon(static_cast<int>(r.chan & mask), r.micro);
      if (step != kGoOn) {
        p += F::kBytes;
        break;
      }
    }
  }
  pos_ += p - first;
  beyond_curve += beyond;
  const auto consumed = static_cast<size_t>(p - first) / F::kBytes;
  if (consumed > 0) {
    // the last two records consumed, for the order warnings and the pass driver
    const Rec r = F::decode(p - F::kBytes);
    before_last_ = consumed > 1 ? F::decode(p - 2 * F::kBytes).word : last_;
    last_ = r.word;
    rout_ = static_cast<int>(r.chan & mask);
    cur_mt_ = cur;
    prev_mt_ = prev;
    mt_order_armed = 1;
  }
  return step;
}

// The end of the open curve at a record that stays for the next one: the time state as it was
// before the record, the curve written in decay mode.
template <class F>
typename Decoder<F>::Step Decoder<F>::end_curve(uint32_t cur, uint32_t prev) {
  cur_mt_ = cur;
  prev_mt_ = prev;
  if (cur_mt_ == prev_mt_) mt_order_armed = 0;
  new_curve_ = true;
  if (mode_ == kDecayMode && !write_curve()) return kEnd;
  ++curve_idx_;
  return kGoOn;
}

// One record of the open curve: counted, or the end of the curve (the record stays for the
// next one).
template <class F>
typename Decoder<F>::Step Decoder<F>::decode_curve_record() {
  const Rec r = F::decode(buf_.data() + pos_);
  if (ovfl_ < end_ovfl_) {
    const int64_t ov = ovfl_;
    const uint32_t cur = cur_mt_, prev = prev_mt_;
    time_rules(r, false);
    // an overflow carried by the record itself (MTOV, a gap below the previous time) can take
    // it past the curve's end: it belongs to the first curve that holds its time
    if (carries_time(r) && past(end_ovfl_, end_mt_)) {
      ovfl_ = ov;
      return end_curve(cur, prev);
    }
    if (!order_check(r)) return kStopped;
    if (overflow_count(r)) {
      consume(r);
      return kGoOn;
    }
    if (marker_with_overflow(r)) {
      consume(r);
      markers(r);
      return kGoOn;
    }
  } else {
    const uint32_t cur = cur_mt_, prev = prev_mt_;
    prev_mt_ = cur_mt_;
    cur_mt_ = r.macro;
    bool ends = false;
    if (r.gap) {
      ends = cur_mt_ < prev_mt_;
      gap_cleared();
    } else if (r.mtov) {
      ends = true;
      prev_mt_ = 0;
      mt_order_armed = 0;
    }
    if (ends || past(end_ovfl_, end_mt_)) return end_curve(cur, prev);
  }
  if (!order_check(r)) return kStopped;
  consume(r);
  mt_order_armed = 1;
  if (!r.invalid) return photon(r);
  if (F::kTwelve && r.mark) markers(r);
  return kGoOn;
}

// Closes the photon file and returns `rc`; the buffer goes with the decoder.
template <class F>
int Decoder<F>::finish(int rc) {
  close_stream_file();
  return rc;
}

template <class F>
int Decoder<F>::run() {
  mode_ = create_fcs_file;
  beyond_curve = 0;
  if (!plat::fs::exists(s_fname)) return -1;
  period_ = F::kFifoType == 3 ? 0.0065536 : ov_time;
  if (!(mt_resolution > 0.0) || !(period_ > 0.0)) {
    std::snprintf(conv_message, sizeof conv_message, "Invalid time base of file %s", s_fname);
    return -1;
  }
  fhndl = plat::fs::open_existing(s_fname, O_RDONLY);
  if (fhndl < 0) {
    fhndl = 0;
    (void)error("BFILE_OPEN", s_fname);
    return -1;
  }
  const auto used = static_cast<uint64_t>(std::max<int64_t>(stream.used_size, 0));
  // whole records, so that a file longer than the stream's size still splits at records
  portion_ = static_cast<size_t>(std::min<uint64_t>(F::kPortion, (used + F::kBytes - 1) / F::kBytes * F::kBytes));
  if (!qd::try_resize(buf_, portion_ + 6, "photon decoder portion")) return finish(-1);
  bl_ = static_cast<size_t>(std::max(block_length, 0));
  div_ = static_cast<uint32_t>(std::max(conv_adc_div, 1));
  make_tables();

  t0_ = static_cast<double>(start_cnt) * mt_resolution + ftime;
  split_time(t0_, period_, &start_ovfl_, &start_mt_);
  if (mode_ != kDecayMode && FCSconv.chan != nullptr) {
    for (int c = 0; c < kConvChanRecords; ++c) {
      FCSconv.chan[c].last_phot.ovfl_cnt = static_cast<uint64_t>(start_ovfl_);
      FCSconv.chan[c].last_phot.mtime = start_mt_;
    }
  }
  mt_order_armed = 0;

  bool cancelled = false;
  while (!(total_rbytes == used && pos_ >= end_) && curve_idx_ < no_of_cu) {
    if (pos_ >= end_) {
      if (!read_next()) {
        // a Cancel in the progress dialog ends at once, the file left open for the caller
        cancelled = !read_failed_ && n_ > 0;
        break;
      }
      if (n_ == 0) continue;
    }
    start_search();
    if (stopped_ || !order_recheck(true)) break;
    if (!started_) continue;
    if (new_curve_) open_curve();
    while (pos_ < end_ && !new_curve_) {
      Step s = mode_ == kDecayMode ? plain_records<true>() : plain_records<false>();
      if (s == kGoOn && pos_ < end_) s = decode_curve_record();
      if (s == kEnd) return finish(mode_ == kDecayMode ? -1 : -3);
      if (s == kStopped) break;
    }
    if (stopped_ || !order_recheck(true)) break;
  }
  if (cancelled) return -1;

  int rc = 0;
  (void)order_recheck(false);
  if (mode_ != kDecayMode) {
    rc = calc_conv_histograms(rout_, static_cast<uint32_t>(ovfl_), cur_mt_);
  } else if (curve_idx_ == curves - 1 || (!new_curve_ && curve_idx_ < curves - 1)) {
    bool ok = write_curve();
    if (ok) ++curve_idx_;
    std::fill(curve_buf.begin(), curve_buf.end(), 0);
    for (; ok && curve_idx_ < curves; ++curve_idx_) ok = write_curve();
    if (!ok) rc = -1;
  }
  if (read_failed_) {
    std::snprintf(conv_message, sizeof conv_message, "Cannot read file %s", stream.name);
    if (rc == 0) rc = -1;
  }
  if (beyond_curve > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%llu photons beyond the curve length",
                  static_cast<unsigned long long>(beyond_curve));
    show_message("", text);
  }
  return finish(rc < 0 ? rc : 0);
}

}  // namespace

int wrong_mt_warning(int64_t pos, int64_t file_bytes, uint32_t portion_len) {
  if (mt_warning == 0 || mt_order_armed == 0) return 0;
  return order_warning("New macro time not greater than the old one", pos, file_bytes, portion_len);
}

int wrong_mt_warning1(int64_t pos, int64_t file_bytes, uint32_t portion_len) {
  if (mt_warning == 0) return 0;
  return order_warning("New macro time less than the old one", pos, file_bytes, portion_len);
}

int equal_mt_warning(uint32_t record, uint32_t previous, int64_t pos, int64_t file_bytes,
                     uint32_t portion_len) {
  if (mt_warning == 0 || mt_order_armed == 0) return 0;
  // equal times of markers and photons are normal in the image conversion
  if (create_fcs_file == kImageMode) return 0;
  if (((record ^ previous) & 0x10008000u) != 0) {
    mt_order_armed = 0;
    return 0;
  }
  return order_warning("New macro time equal the old one", pos, file_bytes, portion_len);
}

int convert_tpx_photons(TpxRecords kind) {
  switch (kind) {
    case TpxRecords::k17Bit: return Decoder<Records17>().run();
    case TpxRecords::k12Bit: return Decoder<Records12>().run();
    case TpxRecords::k48Bit: return Decoder<Records48>().run();
  }
  return -1;
}

uint64_t tpx_photons_beyond_curve() { return beyond_curve; }

void tpx_decoders_reset() {
  mt_order_armed = 0;
  beyond_curve = 0;
}

}  // namespace tpxm

// The photon-file time scan of the FIFO conversion.
#include "app/conversion/time_scan.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/conversion/conversion_panel.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/photon_file_streams.h"
#include "app/shell/progress_dialog.h"
#include "common/alloc.h"
#include "common/limits.h"
#include "platform/fs/fs.h"
#include "tpxlib/photon_header.h"

namespace tpxm {
namespace {

// The record layout follows from the FIFO mode: mode 2 has 6-byte records, the others 4-byte ones.
constexpr int32_t kFifo48 = 2, kFifoEvt = 8;
// Flag bits of a 32-bit record, in its top four bits; the two below belong to the first 16-bit
// word of a 48-bit record.
constexpr uint32_t kInvalid = 1u << 31, kMtov = 1u << 30, kGap = 1u << 29, kMark = 1u << 28;
constexpr uint16_t kMtov48 = 1u << 13, kGap48 = 1u << 14;

bool twelve_bit(int32_t mode) { return mode == 4 || mode == 5 || mode == 6 || mode == 9; }

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// 0 leaves the piece size to the limit that the caller of scan_stream passes; any other value
// replaces that limit.
size_t g_piece_size{};

}  // namespace

// period_ is the number of macro-time counts in one overflow and must match the width that
// macro_of cuts out: 24 bits give 16777216, 12 bits 4096 and 17 bits 131072.
TimeScan::TimeScan(int32_t fifo_mode, int32_t syn_fd, int32_t raw_data)
    : mode_(fifo_mode),
      syn_fd_(syn_fd),
      raw_(raw_data),
      rec_bytes_(fifo_mode == kFifo48 ? 6 : 4),
      period_(fifo_mode == kFifo48 ? 16777216u : twelve_bit(fifo_mode) ? 4096u : 131072u),
      twelve_bit_(twelve_bit(fifo_mode)) {}

// Overflow and overrun counts are kept, as the files of a stream form one time line. An incomplete
// record left at the end of the file before is dropped.
void TimeScan::begin_file(bool first_of_stream) {
  header_next_ = true;
  examine_header_ = first_of_stream;
  part_len_ = 0;
  prev_macro_ = 0;  // a gap right behind the header compares with 0
}

void TimeScan::header_record(const uint8_t* r) {
  header_next_ = false;
  if (!examine_header_) return;
  header_seen_ = true;
  // Modes that are neither 48-bit nor 12-bit are examined by the rules of type 3.
  const int rule_type = mode_ == kFifo48 ? kFifo48 : twelve_bit_ ? mode_ : 3;
  const tpx::PhotonHeader h = tpx::examine_photon_header(rule_type, r, rec_bytes_);
  header_.recognised = h.recognised;
  if (mode_ == kFifo48) {
    if (!h.recognised) {
      ended_ = true;
      return;
    }
    header_.rout_chan = std::clamp(1 << h.routing_exp, 1, 16);
    return;
  }
  const uint32_t w = le32(r);
  if (h.recognised) {
    // The header gives an exponent: 3 means 8 channels, while 5 would give 32 and is held at 16.
    header_.rout_chan = std::clamp(1 << h.routing_exp, 1, 16);
    header_.raw_data = (h.flags >> 26) & 1;
    // flagged() and end_count() read raw_, so the header's word replaces the constructor's value
    // before the first data record is counted.
    raw_ = header_.raw_data;
    if (twelve_bit_) {
      // The clock counts in units of 1e-10 s: 500 with a divider of 1 gives 5e-8 s.
      header_.mt_resolution = h.clock * static_cast<double>(syn_fd_) * 1e-10;
      header_.with_markers = (h.flags >> 25) & 1;
      header_.flags = h.flags;
    }
  }
  // This test does not depend on h.recognised. Both bits set end the scan at the header, and
  // scan_stream then reports a time of 0.
  if (twelve_bit_ && (w & kInvalid) != 0 && (w & (1u << 24)) != 0) {
    header_.evt_written = true;
    ended_ = true;
  }
}

uint32_t TimeScan::macro_of(const uint8_t* r) const {
  // Byte 2 holds the upper 8 of the 24 bits and bytes 4 and 5 the lower 16, so 1 in byte 2 and 2
  // in byte 4 give 65538.
  if (mode_ == kFifo48) return uint32_t{r[2]} << 16 | le16(r + 4);
  const uint32_t w = le32(r);
  return twelve_bit_ ? w & 0xFFFu : (w >> 8) & 0x1FFFFu;
}

// A record with a flag: an overflow, or a gap compared with the record before it (`prev`).
void TimeScan::flagged(const uint8_t* r, uint32_t prev) {
  const uint32_t macro = macro_of(r);
  bool gap = false;
  if (mode_ == kFifo48) {
    const uint16_t w0 = le16(r);
    if ((w0 & kMtov48) != 0) ++ovfl_;
    else gap = (w0 & kGap48) != 0;
  } else {
    const uint32_t w = le32(r);
    // With both bits set, the low 28 bits hold a number of overflows: 0xC0000005 adds 5. With the
    // mark bit, as in 0xD0000005, or in raw data the record stands for a single one.
    if ((w & (kInvalid | kMtov)) == (kInvalid | kMtov))
      ovfl_ += (w & kMark) != 0 || raw_ != 0 ? 1 : (w & 0x0FFFFFFFu);
    else if ((w & kMtov) != 0) ++ovfl_;
    else gap = (w & kGap) != 0;
  }
  if (!gap) return;
  if (macro < prev) ++ovfl_;  // the gap hid an overflow
  // overruns_ goes on counting once the list has stopped growing, so the list may be shorter than
  // the count.
  if (++overruns_ < kOverrunListed) list_.push_back({static_cast<int32_t>(ovfl_), macro});
}

// `count` whole records at `p`, none of them a header. Records without a flag count nothing;
// only the flagged ones are looked at more closely.
void TimeScan::records(const uint8_t* p, size_t count) {
  // Without this, count - 1 below would wrap and `last` would point far outside the buffer.
  if (count == 0) return;
  // Blocks without a flagged record are passed by one OR over their flag bytes (the record
  // size is a constant in each loop, so the OR runs over whole vectors).
  constexpr size_t kBlock = 64;
  const size_t rec = rec_bytes_;
  const size_t flag_at = mode_ == kFifo48 ? 1 : 3;  // the byte with the flag bits
  // 0xE0 covers the invalid, overflow and gap bits of a 32-bit record. A record with the invalid
  // bit alone reaches flagged() but adds nothing there.
  const uint8_t mask = mode_ == kFifo48 ? uint8_t((kMtov48 | kGap48) >> 8) : uint8_t(0xE0);
  for (size_t b = 0; b < count; b += kBlock) {
    const size_t e = std::min(count, b + kBlock);
    if (mode_ == kFifo48) {
      uint8_t any = 0;
      for (size_t i = b; i < e; ++i) any |= p[6 * i + 1];
      if ((any & mask) == 0) continue;
    } else {
      uint32_t any = 0;
      for (size_t i = b; i < e; ++i) {
        uint32_t w;
        std::memcpy(&w, p + 4 * i, 4);  // host order: only OR-ed, the flag bits read below
        any |= w;
      }
      // The words were OR-ed in host order, so reading the result back byte by byte restores the
      // file's little-endian order on any host.
      if ((le32(reinterpret_cast<const uint8_t*>(&any)) & (kInvalid | kMtov | kGap)) == 0)
        continue;
    }
    for (size_t i = b; i < e; ++i) {
      const uint8_t* r = p + rec * i;
      // The first record has its predecessor in an earlier call, hence prev_macro_; it may be
      // updated only after this loop.
      if ((r[flag_at] & mask) != 0) flagged(r, i > 0 ? macro_of(r - rec) : prev_macro_);
    }
  }
  const uint8_t* last = p + rec_bytes_ * (count - 1);
  prev_macro_ = last_macro_ = macro_of(last);
  last_word_ = mode_ == kFifo48 ? 0 : le32(last);
  have_last_ = true;
}

void TimeScan::record(const uint8_t* r) {
  if (header_next_) header_record(r);
  else records(r, 1);
}

// Pieces may cut a record anywhere. The cut record is completed first, then come a waiting header,
// the whole records and the rest, which is kept in part_. With 6-byte records, 16 bytes give two
// records and leave 4 bytes; the next call takes 2 bytes to complete the third. False means that
// the scan has ended and wants no more data.
bool TimeScan::feed(const uint8_t* p, size_t n) {
  if (ended_) return false;
  if (n == 0) return true;
  if (part_len_ > 0) {
    const size_t take = std::min(n, rec_bytes_ - part_len_);
    std::memcpy(part_ + part_len_, p, take);
    part_len_ += take;
    p += take;
    n -= take;
    if (part_len_ < rec_bytes_) return true;
    part_len_ = 0;
    record(part_);
    if (ended_) return false;
  }
  // A header that is itself cut goes into part_ below; header_next_ stays set, so record() still
  // treats it as a header once complete.
  if (header_next_ && n >= rec_bytes_) {
    header_record(p);
    if (ended_) return false;
    p += rec_bytes_;
    n -= rec_bytes_;
  }
  const size_t count = n / rec_bytes_;
  records(p, count);
  p += count * rec_bytes_;
  n -= count * rec_bytes_;
  std::memcpy(part_, p, n);
  part_len_ = n;
  return true;
}

uint32_t TimeScan::end_count() const {
  if (!have_last_) return 0;
  if (mode_ == kFifo48) return last_macro_;
  // A last 32-bit record with the invalid or overflow bit gives an end count only in raw data or
  // with the mark bit; otherwise the time ends at the last overflow.
  const bool counts = (last_word_ & (kInvalid | kMtov)) == 0 || raw_ != 0 ||
                      (last_word_ & kMark) != 0;
  return counts ? last_macro_ : 0;
}

double TimeScan::clocks() const {
  const double end = end_count();
  if (ovfl_ == 0) return end;  // start_cnt is 0
  // Amounts to end + period * overflows: with 4096, 3 overflows and an end count of 100, the sum
  // is 12388 before rounding.
  return qd::round_fraction(double(period_) + end + double(period_) * double(ovfl_ - 1));
}

void set_scan_piece_size(size_t bytes) { g_piece_size = bytes; }

void time_scan_reset() { g_piece_size = 0; }

namespace {

// Applies what the first header said to the conversion's facts.
void take_header(const ScanHeader& h) {
  // An unrecognised header leaves fifo_header_missing at the 1 set by scan_stream, and the
  // conversion's earlier facts as they were.
  if (!h.recognised) return;
  fifo_header_missing = 0;
  file_rout_chan = h.rout_chan;
  if (h.raw_data >= 0) file_raw_data = h.raw_data;
  if (h.mt_resolution > 0.0) {
    mt_resolution = h.mt_resolution;
    // Only 12-bit modes set the header's resolution, so 4096 is their overflow period: 5e-8 s
    // gives 0.0002048 s.
    ov_time = 4096 * mt_resolution;
  }
  if (h.with_markers >= 0) file_with_markers = static_cast<int16_t>(h.with_markers);
}

// The piece loop over the files in use, shared by the 32-bit and the 48-bit scan. 0 or the
// size of the last piece on success; -1 memory or cancel; the negative result of opening the
// next file. *max_time is set only on success.
int scan_stream(size_t piece_limit, double* max_time) {
  TimeScan scan(file_fifo_mode, fsyn_fd, file_raw_data);
  const auto total = uint64_t(stream.used_size);
  // A stream smaller than the limit gets a buffer of its own size.
  const size_t piece = static_cast<size_t>(
      std::min<uint64_t>(g_piece_size != 0 ? g_piece_size : piece_limit, total));
  std::vector<uint8_t> buf;
  if (!qd::try_resize(buf, piece + 6, "time scan piece")) {
    std::snprintf(conv_message, sizeof conv_message, "Can't allocate memory");
    return -1;
  }
  start_cnt = 0;
  fifo_header_missing = 1;
  scan.begin_file(true);
  uint64_t count = 0;
  int last_pct = -1;
  auto last_update = std::chrono::steady_clock::now();
  int result = 0;
  while (count != total) {
    const ssize_t n = plat::fs::ops().read(fhndl, buf.data(), piece);
    if (n < 0) break;
    if (n == 0) {
      // A read of 0 bytes is the end of one file. The scan goes on in the next, whose header is
      // skipped without being examined.
      ++stream.files_read;
      if (stream.files_read >= stream.files_to_use) break;
      if (const int rc = open_next_file64(&stream); rc < 0) return rc;
      scan.begin_file(false);
      continue;
    }
    result = static_cast<int>(n);
    count += static_cast<uint64_t>(n);
    rbytes = static_cast<uint64_t>(n);
    total_rbytes = count;
    total_file_rbytes += static_cast<uint64_t>(n);
    // The dialog shows every per cent or 50 ms; a press of its Cancel is looked at every piece.
    const int pct = static_cast<int>(100 * count / total);
    const auto now = std::chrono::steady_clock::now();
    bool cancel = prog_hndl > 0 && user_abort != 0;
    if (pct != last_pct || now - last_update >= std::chrono::milliseconds(50)) {
      last_pct = pct;
      last_update = now;
      // The update stands first in the || so that the dialog is refreshed even when a cancel is
      // already known.
      cancel = UpdateProgressDlg(prog_hndl, pct, 1) == 1 || cancel;
    }
    if (cancel) {
      // While this flag stays set, find_max_time returns -1 at once.
      max_time_scan_cancelled = 1;
      return -1;
    }
    if (!scan.feed(buf.data(), static_cast<size_t>(n))) break;
  }
  // The loop stops on the byte count, before the last file's end is read, so that file has not
  // been counted yet.
  if (count == total) stream.files_read = stream.files_to_use;
  // Must come before the time is computed below, as it may replace mt_resolution.
  take_header(scan.header());
  if (file_fifo_mode != kFifo48)
    stream.flags = (stream.flags & ~kStreamHeaderBits) | scan.header().flags;
  if (scan.ended()) {
    *max_time = 0.0;
    return file_fifo_mode == kFifo48 ? 0 : result;
  }
  ovfl_cnt = scan.overflows();
  fifo_overruns = scan.overruns();
  ovr_list = scan.overrun_list();
  end_cnt = scan.end_count();
  *max_time = scan.clocks() * mt_resolution;
  return result;
}

void rewind_stream(const char* photon_file) {
  stream.next_index = 0;
  stream.cur_no = stream.first_no;
  const size_t n = std::min(std::strlen(photon_file), size_t{kStreamNameLength - 1});
  // memmove, because the name passed in may be stream.name itself. A name that is too long is cut
  // to leave room for the NUL.
  std::memmove(stream.name, photon_file, n);
  stream.name[n] = '\0';
}

}  // namespace

// The name is not used: the scan reads from fhndl, which must already be open at the start of the
// first file.
int find_max_time_48(const char*, double* max_time) { return scan_stream(kScanPiece48, max_time); }

// Opens the first file, clears the counters, runs the scan for the FIFO mode and closes the file
// again. *max_time is read at the end even when the scan failed, so the caller must initialise it.
int find_max_time(const char* photon_file, double* max_time) {
  conv_message[0] = '\0';
  if (max_time_scan_cancelled != 0) return -1;
  const char* name = photon_file != nullptr ? photon_file : "";
  int result = -1;
  if (stream.used_size == 0) {
    std::snprintf(conv_message, sizeof conv_message, "File %s is empty", name);
  } else {
    rewind_stream(name);
    stream.files_read = 0;
    const int fd = plat::fs::open_existing(name, O_RDONLY);
    if (fd < 0) {
      std::snprintf(conv_message, sizeof conv_message, "Can't open file %s", name);
    } else {
      close_stream_file();
      fhndl = fd;
      rbytes = total_file_rbytes = total_rbytes = 0;
      fifo_overruns = 0;
      ovr_list.clear();
      ovfl_cnt = 0;
      if (file_fifo_mode == kFifo48) result = find_max_time_48(name, max_time);
      else if (file_fifo_mode == kFifoEvt) result = find_max_time_evt(name, max_time);
      else result = scan_stream(kScanPiece32, max_time);
    }
  }
  if (stream.files_to_use > 1) {
    // The scan may have moved on to later files, so the stream is set back to the first one.
    rewind_stream(name);
    stream.stream_max_time = *max_time;
  } else {
    stream.file_max_time = *max_time;
  }
  close_stream_file();
  return result;
}

}  // namespace tpxm

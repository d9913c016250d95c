// The photon-file time scan of the FIFO conversion: reads a photon file, or the files in use of
// a numbered stream, once from end to end and finds the facts of its header record, the
// macro-time overflows, every FIFO overrun (a gap in the recording) and from them the
// duration of the recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/conversion/fifo_conversion_state.h"

namespace tpxm {

// What a header record of the first file says (only when recognised).
struct ScanHeader {
  bool recognised = false;
  bool evt_written = false;   // formats 4, 5, 6, 9: bits 31 and 24, a file of an EVT module
  double mt_resolution = 0;   // formats 4, 5, 6, 9: clock × divider × 0.1 ns
  int32_t rout_chan = 0;
  int32_t raw_data = -1;      // -1: not given by this format
  int32_t with_markers = -1;  // -1: not given by this format
  uint32_t flags = 0;         // bits 24-26 of the header (formats 4, 5, 6, 9), else 0
};

// The scan of the records of one format, fed piece by piece over explicit bytes; the
// pieces may cut records anywhere. The record before a gap record is carried across pieces,
// so the result does not depend on where the pieces end.
class TimeScan {
 public:
  // `fifo_mode` the record format (2 48-bit; 4, 5, 6, 9 12-bit macro times; any other value
  // 17-bit macro times); `syn_fd` the divider of the header clock; `raw_data` whether the
  // overflow records count one each when no header says so.
  TimeScan(int32_t fifo_mode, int32_t syn_fd, int32_t raw_data);

  // A new file begins: its first record is its header. Only the stream's first file's header
  // is examined.
  void begin_file(bool first_of_stream);
  // The next bytes of the current file. False once the scan has ended early: the first header
  // is of an EVT-module file (formats 4, 5, 6, 9), or a 48-bit stream lacks its header.
  bool feed(const uint8_t* p, size_t n);

  const ScanHeader& header() const { return header_; }
  bool ended() const { return ended_; }
  int64_t overflows() const { return ovfl_; }
  int32_t overruns() const { return overruns_; }
  const std::vector<OverrunItem>& overrun_list() const { return list_; }
  // Macro time of the last record when it counts (its flags allow it), else 0.
  uint32_t end_count() const;
  // Duration in clocks from macro time 0, rounded to a whole number.
  double clocks() const;
  // Overflow period in clocks.
  uint32_t period() const { return period_; }

 private:
  void record(const uint8_t* r);
  void records(const uint8_t* p, size_t count);
  void flagged(const uint8_t* r, uint32_t prev);
  uint32_t macro_of(const uint8_t* r) const;
  void header_record(const uint8_t* r);

  int32_t mode_;
  int32_t syn_fd_;
  int32_t raw_;
  size_t rec_bytes_;
  uint32_t period_;
  bool twelve_bit_;
  bool header_next_ = false, examine_header_ = false, header_seen_ = false, ended_ = false;
  uint8_t part_[6] = {};
  size_t part_len_ = 0;
  uint32_t prev_macro_ = 0;
  bool have_last_ = false;
  uint32_t last_word_ = 0, last_macro_ = 0;
  int64_t ovfl_ = 0;
  int32_t overruns_ = 0;
  std::vector<OverrunItem> list_;
  ScanHeader header_;
};

// Piece sizes of the reads: 32-bit records, 48-bit records.
inline constexpr size_t kScanPiece32 = 1600000, kScanPiece48 = 2400000;

// The scan of the conversion's photon file or stream (`stream`, built from `photon_file`):
// *max_time gets the duration in seconds. A value >= 0 on success, -1 on an empty stream, a
// file that cannot be opened, missing memory or a cancel, or the negative result of opening
// the next stream file; the reason in conv_message. A cancel sets max_time_scan_cancelled,
// after which every call returns -1 at once. The photon file is closed at the end and the
// stream rewound; the time is stored in the stream record.
int find_max_time(const char* photon_file, double* max_time);
// The 48-bit scan, with the first file open (called by find_max_time): 0, or -1 (memory,
// cancel) or the negative result of opening the next file.
int find_max_time_48(const char* photon_file, double* max_time);
// The EVT scan (same results as find_max_time_48).
int find_max_time_evt(const char* photon_file, double* max_time);

// The piece size of the reads, for tests of where pieces end (0: the sizes above).
void set_scan_piece_size(size_t bytes);

}  // namespace tpxm

// Photon files: header records, writing, splitting and the disk limit.
#include "app/measure/photon_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/analysis/photon_state.h"
#include "app/datadisplay/rate_display.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_buffers.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/command_line.h"
#include "app/shell/error_report.h"
#include "app/shell/large_file.h"
#include "app/shell/tpx_status.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

std::array<std::array<uint16_t, 3>, kPhotFileIndices> phot_file_header{};
std::array<std::array<uint16_t, 2>, kPhotFileIndices> evt_start_rec{};
std::array<uint32_t, kPhotFileIndices> phot_file_cnt{};
std::array<uint64_t, kPhotFileIndices> stored_bytes{};
std::array<int16_t, kPhotFileIndices> limit_reached{};
int fifo_limit_reached = 0;

namespace {

constexpr PhotFileModuleCalls kLibraryCalls = {TPX_get_start_offset, TPX_stop_measurement};
PhotFileModuleCalls g_calls = kLibraryCalls;

constexpr uint32_t kHeaderSet = 0x80000000u;    // TPX: a header with clock and routing bits
constexpr uint32_t kEvtHeaderSet = 0xC0000000u; // EVT: a header of the current form
constexpr uint32_t kEvtHeaderBit24 = 0x1000000u;
constexpr uint32_t kImageBit = 0x2000000u;      // FIFO image mode (TPX also: routed markers)
constexpr uint32_t kRawBit = 0x4000000u;        // TPX: raw data; EVT: a start record follows
constexpr uint32_t kTpxClock = 500;             // 50 ns in 0.1 ns units
constexpr uint32_t kClockMask = 0xFFFFFF;

void set_header32(int idx, uint32_t v) {
  auto& h = phot_file_header[static_cast<size_t>(idx)];
  h = {static_cast<uint16_t>(v & 0xFFFF), static_cast<uint16_t>(v >> 16), 0};
}

int sibling(int idx) { return idx < 4 ? idx + 4 : idx - 4; }

// Stops the module of index idx; the FIFO image mode needs a second stop.
void stop_module(int idx) {
  const auto m = static_cast<int16_t>(idx % 4);
  (void)g_calls.stop_measurement(m);
  if (fifo_image_mode != 0) (void)g_calls.stop_measurement(m);
}

// Bytes the disk limit still leaves for index idx; negative once it is passed.
int64_t limit_room(int idx) {
  return int64_t{disk_limit} - static_cast<int64_t>(stored_bytes[static_cast<size_t>(idx)]);
}

// Records a file has of its own (the header, and on EVT modules the start-offset record).
uint32_t own_records() { return evt_module != 0 ? 2 : 1; }

// The records a photon file holds, its own included, for `files_k` records per file: more than
// its own records, and under the size limit with one unnumbered file, every record up to the
// limit (a next file of the same name would be created over it).
uint32_t file_capacity(uint32_t files_k) {
  uint32_t k = std::max(files_k, own_records() + 1);
  if (disk_space_limited != 0 && single_phot_file != 0 && bytes_per_frame != 0)
    k = static_cast<uint32_t>(std::max<uint64_t>(k, std::min<uint64_t>(disk_limit / bytes_per_frame, UINT32_MAX)));
  return k;
}

// Bytes of the files' own records that `words` words of data, written from the current place
// in the index's files on, still need: one set for every file they begin.
int64_t own_record_bytes(int idx, uint64_t words) {
  const uint64_t wpf = words_per_frame;
  const uint64_t own_words = wpf * own_records();
  const uint64_t file_words = wpf * file_capacity(static_cast<uint32_t>(std::max(phot_per_file, 0)));
  uint64_t fill = phot_file_cnt[static_cast<size_t>(idx)];
  int64_t bytes = 0;
  while (words > 0) {
    if (fill == 0) {
      bytes += static_cast<int64_t>(2 * own_words);
      fill = own_words;
    }
    const uint64_t take = std::min(words, file_words - fill);
    words -= take;
    fill += take;
    if (fill >= file_words) fill = 0;
  }
  return bytes;
}

// Writes `words` 16-bit words; false on a short or failed write.
bool write_words(int handle, const uint16_t* p, uint32_t words) {
  const uint32_t bytes = words * 2;
  return WriteLargeFile(handle, p, bytes) == int64_t{bytes};
}

// The header record and, on EVT modules, the start-offset record at the start of a new file.
// Each adds to the index's stored bytes and file words. False when a write failed.
bool write_file_records(int idx, int handle) {
  const auto i = static_cast<size_t>(idx);
  const uint32_t wpf = words_per_frame;
  if (!write_words(handle, phot_file_header[i].data(), wpf)) return false;
  stored_bytes[i] += 2u * wpf;
  phot_file_cnt[i] += wpf;
  if (evt_module == 0) return true;
  if (phot_from_file == 0 && hardware != 0 && FCSmod[i].start_valid == 0)
    (void)read_evt_start_offset(idx, 0);
  // the start record is two words; a frame of three words (never on EVT modules) gets a zero
  const uint16_t rec[3] = {evt_start_rec[i][0], evt_start_rec[i][1], 0};
  if (!write_words(handle, rec, wpf)) return false;
  stored_bytes[i] += 2u * wpf;
  phot_file_cnt[i] += wpf;
  return true;
}

// What is still in the buffer behind the words already written goes back to its start, so that
// the buffer's count and contents agree for the next read.
void keep_rest(int idx, uint32_t written) {
  const auto i = static_cast<size_t>(idx);
  if (written > 0 && phot_buf_cnt[i] > 0)
    std::memmove(phot_buf[i], phot_buf[i] + written, size_t{phot_buf_cnt[i]} * 2);
}

// Names the next file of the index: the FIFO image mode counts the file number up first.
void name_next_file(int idx) {
  const auto i = static_cast<size_t>(idx);
  if (fifo_image_mode == 0) {
    prepare_spec_filename(static_cast<int16_t>(idx), static_cast<uint32_t>(phot_file_no[i]));
    ++phot_file_no[i];
  } else {
    ++phot_file_no[i];
    prepare_spec_filename(static_cast<int16_t>(idx), static_cast<uint32_t>(phot_file_no[i]));
  }
}

}  // namespace

int16_t read_evt_start_offset(int idx, int mode_rule) {
  const auto i = static_cast<size_t>(idx);
  uint32_t offset = 0;
  const int16_t rc =
      g_calls.get_start_offset(static_cast<int16_t>(idx % 4), idx < 4 ? 0 : 1, &offset);
  if (rc < 0) return rc;
  offset &= 0x1FFFF;
  evt_start_rec[i] = {static_cast<uint16_t>(offset & 0xFFFF), static_cast<uint16_t>(offset >> 16)};
  FCSmod[i].start_offset = offset;
  FCSmod[i].start_valid = 1;
  if (idx >= 4) {
    FCSmod[i].tdc2_offset = offset;
    FCSmod[i - 4].tdc2_offset = offset;
    if (mode_rule != 0 && evt_mode > 32 && fifo_mode == 0) FCSmod[i - 4].start_offset = offset;
  }
  return rc;
}

uint32_t prepare_phot_file_header(int idx, int read_now) {
  const auto i = static_cast<size_t>(idx);
  const auto rb = static_cast<uint32_t>(no_of_fifo_routing_bits) & 0xF;
  uint32_t mult = 1;
  uint32_t clock = kTpxClock;
  if (fifo_type == 8) {
    const float v = read_parameter(syst_params, SP_TAC_EH).f;
    const auto tac = static_cast<uint32_t>(std::lround(double{v} * 1000.0)) & kClockMask;
    uint32_t h = tac | kEvtHeaderSet | kEvtHeaderBit24 | kRawBit;
    if (fifo_image_mode != 0) h |= kImageBit;
    set_header32(idx, h);
    FCSmod[i].start_rec_present = 1;
    FCSmod[static_cast<size_t>(sibling(idx))].start_rec_present = 1;
    evt_start_rec[i] = {0, 0};
    FCSmod[i].start_offset = 0;
    FCSmod[i].start_valid = 0;
    // a first TDC keeps the second's offset only when that one is valid for this run
    if (idx < 4) {
      const fcs_module_state& t2 = FCSmod[i + 4];
      if (t2.rec_read.load() == 0 || t2.start_valid == 0) FCSmod[i].tdc2_offset = 0;
    } else {
      FCSmod[i].tdc2_offset = 0;
    }
    clock = h & kClockMask;
    if (phot_from_file == 0 && hardware != 0 && read_now != 0) (void)read_evt_start_offset(idx, 1);
  } else if (fifo_type >= 4) {
    const int sel = read_parameter(syst_params, SP_MTCLK).i;
    uint32_t clk = 0;
    get_MT_clock(sel, idx, &clk, nullptr);
    if (sel > 0 && hardware != 0 && module_type == kTpx184)
      mult = static_cast<uint32_t>(read_parameter(syst_params, SP_SYN_FD).i);
    // a clock field of 0 makes the header unrecognisable: the files are then read with the
    // clock of their setup
    if ((clk & kClockMask) == 0) (void)error("PHOT_HDR_CLOCK", clk);
    uint32_t h = (clk & kClockMask) | kHeaderSet | rb << 27;
    if (raw_switch != 0) h |= kRawBit;
    const bool routed_markers = (read_parameter(syst_params, SP_ROUT).i & 0xF00) != 0;
    if (fifo_image_mode != 0 || routed_markers) h |= kImageBit;
    set_header32(idx, h);
    clock = h & kClockMask;
  } else if (fifo_type == 2) {
    phot_file_header[i] = {static_cast<uint16_t>(rb << 8 | 0x1000), kTpxClock, 0};
  } else {
    uint32_t h = kHeaderSet | rb << 27 | kTpxClock;
    if (raw_switch != 0) h |= kRawBit;
    set_header32(idx, h);
  }
  return clock * mult;
}

void cut_request_to_disk_limit(int idx, uint32_t* to_read, uint32_t* requested,
                               int* final_portion) {
  const auto i = static_cast<size_t>(idx);
  if (limit_reached[i] != 0) {
    *to_read = *requested = 0;
    return;
  }
  if (disk_space_limited == 0 || fifo_autosave == 0 || bytes_per_frame == 0) return;
  // 64-bit and signed: data already buffered may have used the room up, and a room of 0 or
  // less reads nothing rather than wrapping into a huge one. The records of the files the
  // data will open take room too: a record read that does not fit would be analysed but never
  // written.
  const uint64_t buffered = phot_buf_cnt[i];
  const int64_t avail = limit_room(idx) - 2 * static_cast<int64_t>(buffered);
  const auto need = [&](uint64_t words) {
    return 2 * static_cast<int64_t>(words) + own_record_bytes(idx, buffered + words);
  };
  if (avail > need(*to_read)) return;
  int64_t n = (avail - own_record_bytes(idx, buffered)) / bytes_per_frame;
  while (n > 0 && need(static_cast<uint64_t>(n) * words_per_frame) > avail) --n;
  if (n < 0) n = 0;
  *to_read = *requested = static_cast<uint32_t>(n) * words_per_frame;
  if (n > 0) *final_portion = 1;
}

namespace {

// A photon file that cannot be opened or written: the report names it and the system's reason
// ("OpenLargeFile failed with error 11: ..."); the photons stay in the buffer.
void report_not_written(const std::string& name) {
  (void)error("PHOT_NOT_SAVED", name, GetLargeFileErrorString(GetLastLargeFileErr()));
}

}  // namespace

int write_phot_files(int idx, uint32_t files_k, int final_portion, int* status_shown) {
  const auto i = static_cast<size_t>(idx);
  const uint32_t wpf = words_per_frame;
  const uint32_t bpf = bytes_per_frame;
  const bool limited = disk_space_limited != 0;
  // records of a file's own (header, EVT start offset): a file must hold more than these
  const uint32_t own = own_records();
  uint32_t k = file_capacity(files_k);
  uint32_t done = 0;  // words of the buffer written (or dropped) in this call
  bool final = final_portion != 0;

  if (phot_buf_cnt[i] > 0 && status_shown != nullptr && *status_shown == 0) {
    r_count = 0xFFFE;
    c_count = 0;
    display_rates_and_sync();
    display_tpx_status();
    *status_shown = 1;
  }

  while (phot_buf_cnt[i] > 0) {
    const std::string& name = fifo_tpx_name[i];
    const bool new_file = phot_file_cnt[i] == 0;
    const int h = OpenLargeFile(name.c_str(), 2, new_file ? 0 : 1);
    if (h < 0) {
      keep_rest(idx, done);
      report_not_written(name);
      return -1;
    }
    uint32_t s = 0;  // words of a replayed file's own records, dropped instead of written
    if (new_file) {
      if (!write_file_records(idx, h)) {
        (void)CloseLargeFile(h);
        keep_rest(idx, done);
        report_not_written(name);
        return -1;
      }
      // the first file of a replay: the recorded file's records open the buffer
      if (phot_from_file != 0 && phot_file_no[i] < 2)
        s = std::min(phot_buf_cnt[i], evt_module != 0 ? 2 * wpf : wpf);
    }
    if (s > 0) {
      done += s;
      phot_buf_cnt[i] -= s;
      FCSmod[i].rec_buf_start.add(s / wpf);
    }
    const uint32_t file_words = wpf * k;
    uint32_t w = std::min(file_words > phot_file_cnt[i] ? file_words - phot_file_cnt[i] : 0,
                          phot_buf_cnt[i]);

    if (limited) {
      // whole records only: a cut record would shift every record behind it for a reader
      const int64_t room = limit_room(idx);
      const uint32_t fit =
          room <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(room / bpf, w / wpf)) * wpf;
      if (w > fit) {
        // nothing behind the limit can ever be written: the rest of the buffer goes
        w = fit;
        phot_buf_cnt[i] = w;
        final = true;
      }
      const bool completes = phot_file_cnt[i] + w == file_words;
      const bool empties = final && phot_buf_cnt[i] == w;
      const int64_t after = room - 2 * int64_t{w};
      if ((completes || empties) && after < int64_t{bpf} * k) {
        stopped_already[i] = 0;
        const int64_t n = phot_buf_cnt[i] == w ? 0 : after / bpf;
        if (n <= 0) {
          stopped_already[i] = 1;
          mod_stopped = 1;
          stop_module(idx);
        }
      }
    }

    const bool ok = write_words(h, phot_buf[i] + done, w);
    (void)CloseLargeFile(h);
    c_count = 0xFFFF;
    if (!ok) {
      keep_rest(idx, done);
      report_not_written(name);
      return -1;
    }

    stored_bytes[i] += 2u * w;
    phot_file_cnt[i] += w;
    phot_buf_cnt[i] -= w;
    done += w;
    FCSmod[i].rec_buf_start.add(w / wpf);
    if (FCSmod[i].rec_buf_start.load() == FCSmod[i].rec_analysed.load()) FCSmod[i].buf_offset.store(0);

    const bool empty = phot_buf_cnt[i] == 0;
    if (phot_file_cnt[i] < wpf * k && !(final && empty)) continue;
    if (limited && limit_room(idx) < int64_t{bpf} * k) {
      const int64_t room = limit_room(idx);
      k = empty || room <= 0 ? 0 : static_cast<uint32_t>(room / bpf);
      if (k <= own) {  // no room for a file with data in it
        k = std::max(static_cast<uint32_t>(std::max(phot_per_file, 0)), own + 1);
        limit_reached[i] = 1;
        fifo_limit_reached = 1;
        phot_buf_cnt[i] = 0;
        if (stopped_already[i] == 0) stop_module(idx);
        stopped_already[i] = 1;
        mod_stopped = 1;
        fifo_overflow[i] = sav_fifo_overflow[i];
        fifo_overflow_occured[i] = FCSmod[i].gap_cnt.load();
        if (calculate_hst == 0 && fifo_image_mode != 0) FCSmod[i].limit_state.store(2);
      }
    }
    phot_file_cnt[i] = 0;
    if (phot_from_file != 0 && phot_file_no[i] == fifo_files) {
      limit_reached[i] = 1;
      fifo_limit_reached = 1;
    }
    if (fifo_stop_action >= 3 && phot_buf_cnt[i] == 0) break;
    name_next_file(idx);
  }
  return 0;
}

void set_phot_file_module_calls(const PhotFileModuleCalls* calls) {
  g_calls = calls != nullptr ? *calls : kLibraryCalls;
}

void photon_files_reset() {
  for (auto& h : phot_file_header) h.fill(0);
  for (auto& r : evt_start_rec) r.fill(0);
  phot_file_cnt.fill(0);
  stored_bytes.fill(0);
  limit_reached.fill(0);
  fifo_limit_reached = 0;
  g_calls = kLibraryCalls;
}

}  // namespace tpxm

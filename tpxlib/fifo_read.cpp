// FIFO read-out of TPX and EVT modules, and the photons of simulated runs.
#include "tpxlib/fifo_read.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "common/pci_bridge.h"
#include "common/utilities.h"
#include "platform/random/random.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/run_control.h"
#include "tpxlib/run_internal.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

namespace tpx {

namespace {

using run_detail::data;
using run_detail::priv;
using run_detail::tdc_bit;
using run_detail::tdc_enabled;
using run_detail::type_of;

inline constexpr uint32_t kInvalid = 1u << 31;
inline constexpr uint32_t kMtov = 1u << 30;
inline constexpr uint32_t kMark = 1u << 28;
inline constexpr uint32_t kOvflRecord = kInvalid | kMtov;

inline constexpr uint32_t kDmaBlockWords = 0x600000;     // TPX, 16-bit words
inline constexpr uint32_t kEvtDmaBlockWords = 0x300000;  // EVT, 32-bit words
inline constexpr uint32_t kStringBlockWords = 4096;
inline constexpr uint32_t kEvtTdcOffset = 0x4000000;
inline constexpr uint32_t kEvtWritePos = 0x2000090;
inline constexpr uint32_t kEvtTdcStatus = 0x2000088;

StringTransferFn g_transfer = nullptr;

int32_t builtin_transfer(const StringTransfer& r) {
  auto* out = static_cast<uint8_t*>(r.dest);
  if (r.from_port) {
    for (uint32_t i = 0; i < r.units; ++i) {
      const uint32_t v = r.unit_bytes == 2 ? qd::P9050_ReadQDWord(r.port) : qd::P9050_ReadQDDword(r.port);
      std::memcpy(out + size_t(i) * r.unit_bytes, &v, r.unit_bytes);
    }
    return 0;
  }
  if (r.mapped == nullptr) return -1;
  std::memcpy(out, r.mapped, size_t(r.units) * r.unit_bytes);
  return 0;
}

int32_t transfer(const StringTransfer& r) { return (g_transfer != nullptr ? g_transfer : builtin_transfer)(r); }

int16_t transfer_failed() { return tpx_error = kErrDma; }

// The module's staging buffer, at least `words` 16-bit words long.
uint16_t* staging(int16_t m, uint32_t words) {
  auto& b = string_transfer_buf[m];
  const size_t bytes = std::max<size_t>(size_t(words) * 2, kTransferBufBytes);
  if (b.size() < bytes) b.resize(bytes);
  return reinterpret_cast<uint16_t*>(b.data());
}

// The caller's buffer as it fills.
struct Out {
  uint16_t* data;
  uint32_t cap;  // words
  uint32_t written = 0;
  bool full() const { return written >= cap; }
  void put32(uint32_t w) {
    if (written + 2 > cap) return;
    data[written] = static_cast<uint16_t>(w);
    data[written + 1] = static_cast<uint16_t>(w >> 16);
    written += 2;
  }
};

// The merging of overflow-only records into one overflow-count record.
struct Merge {
  uint32_t pending = 0;
  // Writes the pending count; `consumed` grows by `weight` words per merged record.
  void flush(Out& o, uint32_t* consumed, uint32_t weight) {
    if (pending == 0) return;
    o.put32(kOvflRecord | pending);
    *consumed += weight * pending;
    pending = 0;
  }
};

inline uint32_t load32(const uint16_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 16; }

// The leading records of a run: while the discard counter runs, a record whose MTOV and macro
// time are all 0 is dropped (when `all`, every record is dropped).
bool discard(int16_t m, uint32_t w, bool all) {
  int16_t& d = run_clocks.discard_count[m];
  if (d == 0) return false;
  --d;
  return all || (w & (kMtov | 0xFFF)) == 0;
}

// Examines a block of 32-bit records into `o`; returns the words the block stands for.
uint32_t examine32(int16_t m, const uint16_t* blk, uint32_t words, Out& o, Merge& mg, bool type4,
                   bool raw) {
  const bool markers = priv(m).marker_flag != 0;
  uint32_t consumed = 0;
  for (uint32_t i = 0; i + 1 < words && !o.full(); i += 2) {
    const uint32_t w = load32(blk + i);
    if (type4 && (w & kMark) != 0) continue;  // empty-FIFO word
    if (discard(m, w, false)) continue;
    if (!raw && (w & kOvflRecord) == kOvflRecord && !(markers && (w & kMark) != 0)) {
      ++mg.pending;
      continue;
    }
    mg.flush(o, &consumed, 2);
    o.put32(w);
    consumed += 2;
  }
  return consumed;
}

// Words available between read and write positions of a FIFO area of `size` words.
uint32_t available(uint32_t read, uint32_t write, uint32_t size) {
  if (write == read) return 0;
  if (write > read) return write - read;
  return size - read + write;
}

void advance(uint32_t* pos, uint32_t n, uint32_t size) {
  *pos += n;
  if (*pos >= size) *pos -= size;
}

// Memory FIFO in on-board memory, by DMA (`dma`) or by driver string transfers.
int16_t read_memory_fifo(int16_t m, uint32_t* count, uint16_t* dst, bool dma, bool raw) {
  TPXPriv& p = priv(m);
  p.fifo_prev_read = p.fifo_read_pos;
  if (dst == nullptr) {
    *count = 0;
    return kErrArg3;
  }
  const bool stop_pending = !raw && p.marker_flag != 0 && p.fifo_stop_pos != p.fifo_read_at_stop;
  uint32_t write = 0;
  if (stop_pending) {
    write = p.fifo_stop_pos;
  } else if (type_of(m) == 184) {
    const uint32_t hi = read_reg(m, 0x38);
    (void)read_reg(m, 0x36);
    write = hi * 256;
  } else {
    write = uint32_t(read_reg(m, 0x30)) * (!dma ? 128u : type_of(m) == 194 ? 256u : 64u);
  }
  p.fifo_last_write = write;
  const uint32_t size = p.fifo_size;
  if (p.fifo_read_pos >= size) p.fifo_read_pos = 0;
  uint32_t avail = size == 0 ? 0 : available(p.fifo_read_pos, write % std::max(size, 1u), size);
  if (!stop_pending) {
    const uint32_t hold = dma ? 256 : 128;
    avail = avail > hold ? avail - hold : 0;
  }
  Out o{dst, *count};
  Merge mg;
  uint32_t wanted = *count;
  const qd::PlxHandle h = module_handle(m);
  while (wanted > 0 && avail > 0 && !o.full()) {
    // A block never runs past the end of the FIFO area: the rest follows from its start.
    uint32_t block = std::min({wanted, avail, dma ? kDmaBlockWords : kStringBlockWords,
                               size - p.fifo_read_pos});
    const uint32_t at_bytes = p.fifo_read_pos * 2;
    uint16_t* stage = staging(m, block);
    if (!dma) {
      block &= ~1u;
      if (block == 0) break;
      if (raw && p.fifo_type == 6) stage = dst + o.written;
      StringTransfer r;
      r.bus_addr = p.mem_bus_addr + at_bytes;
      r.mapped = p.mem_ptr == nullptr ? nullptr : static_cast<const uint8_t*>(p.mem_ptr) + at_bytes;
      r.unit_bytes = 4;
      r.units = block / 2;
      r.dest = stage;
      if (transfer(r) != 0) {
        *count = o.written;
        return transfer_failed();
      }
    } else if (block <= 8) {
      block &= ~1u;
      if (block == 0) break;
      if (p.mem_ptr == nullptr) {
        *count = o.written;
        return transfer_failed();
      }
      std::memcpy(stage, static_cast<const uint8_t*>(p.mem_ptr) + at_bytes, size_t(block) * 2);
    } else {
      block &= ~7u;
      const int32_t ok =
          p.fam_116 != 0
              ? qd::P9054_DMAReadWriteLargeBlock(h, 1, at_bytes, stage, block * 2, 1, 2, 0)
              : qd::P9054_DMAReadBlock(h, at_bytes, stage, block * 2);
      if (ok != 1) {
        set_dma_error_text(qd::plx_last_error());
        *count = o.written;
        return transfer_failed();
      }
    }
    avail -= block;
    advance(&p.fifo_read_pos, block, size);
    if (raw && !dma && p.fifo_type == 6) {
      o.written += block;
      wanted -= block;
      continue;
    }
    uint32_t consumed = examine32(m, stage, block, o, mg, false, raw);
    if (mg.pending != 0) {
      o.put32(kOvflRecord | mg.pending);
      mg.pending = 0;
      consumed += 2;
    }
    wanted -= std::min(wanted, consumed);
  }
  *count = o.written;
  if (stop_pending) {
    p.fifo_read_at_stop = p.fifo_read_pos;
    return p.fifo_read_at_stop == p.fifo_stop_pos ? 1 : 0;
  }
  return kOk;
}

void load_register_positions(int16_t m) {
  TPXPriv& p = priv(m);
  p.fifo_prev_read = uint32_t(read_reg(m, 0x02)) * 4;
  p.fifo_last_write = uint32_t(read_reg(m, 0x04)) * 4;
}

// `words` 16-bit words from the FIFO data register at `offset`, read in units of `unit_bytes`,
// into `stage`. False when the transfer failed.
bool read_port(int16_t m, uint32_t offset, unsigned unit_bytes, uint32_t words, uint16_t* stage) {
  StringTransfer r;
  r.from_port = true;
  r.port = priv(m).reg_base + offset;
  r.unit_bytes = unit_bytes;
  r.units = words * 2 / unit_bytes;
  r.dest = stage;
  return transfer(r) == 0;
}

// FIFO data register with 32-bit records (FIFO type 4).
int16_t read_register_fifo32(int16_t m, uint32_t* count, uint16_t* dst, bool raw) {
  load_register_positions(m);
  write_reg(m, 0x0C, 0x800);
  Out o{dst, *count};
  Merge mg;
  uint32_t wanted = *count;
  while (wanted > 0) {
    const uint32_t block = std::min(wanted, kStringBlockWords) & ~1u;
    uint16_t* stage = staging(m, block);
    if (!read_port(m, 48, 4, block, stage)) {
      *count = o.written;
      return transfer_failed();
    }
    uint32_t consumed = examine32(m, stage, block, o, mg, true, raw);
    if (o.full() || (stage[block - 1] & (kMark >> 16)) != 0) break;
    mg.flush(o, &consumed, 2);
    if (consumed < block) break;
    wanted -= consumed;
  }
  uint32_t tail = 0;
  if (!o.full()) mg.flush(o, &tail, 2);
  *count = o.written;
  return kOk;
}

// FIFO data register with 48-bit (type 2) or 32-bit records delivered high half first
// (type 3).
int16_t read_register_fifo16(int16_t m, uint32_t* count, uint16_t* dst, bool raw) {
  TPXPriv& p = priv(m);
  const bool type2 = p.fifo_type == 2;
  const uint32_t rec = type2 ? 3 : 2;
  load_register_positions(m);
  write_reg(m, 0x0C, 0);
  Out o{dst, *count};
  Merge mg;
  uint32_t wanted = *count;
  while (wanted > 0) {
    const uint32_t block = std::min(wanted, type2 ? 4098u : 4096u) / rec * rec;
    uint16_t* stage = staging(m, block);
    if (!read_port(m, 10, 2, block, stage)) {
      *count = o.written;
      return transfer_failed();
    }
    uint32_t consumed = 0, discarded = 0;
    bool last_empty = false;
    for (uint32_t i = 0; i + rec <= block && !o.full(); i += rec) {
      const uint16_t* q = stage + i;
      last_empty = false;
      if (discard(m, 0, true)) {
        discarded += rec;
        continue;
      }
      if (type2) {
        if ((q[0] & 0x8000) != 0) {
          last_empty = true;
          continue;
        }
        if (o.written + 3 > o.cap) break;
        o.data[o.written] = q[0];
        o.data[o.written + 1] = static_cast<uint16_t>(q[1] & 0x7FFF);
        o.data[o.written + 2] = q[2];
        o.written += 3;
        consumed += 3;
        continue;
      }
      const uint16_t hi = q[0], lo = q[1];
      if ((hi & 0x1000) != 0) {
        last_empty = true;
        continue;
      }
      if (!raw && (hi & 0xC000) == 0xC000) {
        ++mg.pending;
        continue;
      }
      mg.flush(o, &consumed, 2);
      o.put32(uint32_t(hi) << 16 | lo);
      consumed += 2;
    }
    if (o.full() || last_empty) break;
    mg.flush(o, &consumed, 2);
    if (consumed + discarded < block) break;
    wanted -= std::min(wanted, consumed);
  }
  uint32_t tail = 0;
  if (!o.full()) mg.flush(o, &tail, 2);
  *count = o.written;
  return kOk;
}

// One TDC FIFO of an EVT module; positions count 32-bit words.
int16_t read_evt_fifo(int16_t m, int tdc, uint32_t* count, uint16_t* dst) {
  TPXPriv& p = priv(m);
  if (!tdc_enabled(m, tdc)) {
    *count = 0;
    return kOk;
  }
  uint32_t& read = tdc == 0 ? p.fifo_read_pos : p.fifo_read_pos2;
  (tdc == 0 ? p.fifo_prev_read : p.fifo_prev_read2) = read;
  if (dst == nullptr) {
    *count = 0;
    return kErrArg3;
  }
  const uint32_t off = tdc == 0 ? 0 : kEvtTdcOffset;
  const uint32_t write = read_evt_window(m, off + kEvtWritePos) >> 2;
  (tdc == 0 ? p.fifo_last_write : p.fifo_last_write2) = write;
  const uint32_t size = p.fifo_size;
  if (read >= size) read = 0;
  uint32_t avail = size == 0 ? 0 : available(read, write % std::max(size, 1u), size);
  if (avail > 128) {
    avail -= 128;
  } else if ((p.running & tdc_bit(tdc)) != 0 && (read_evt_window(m, off + kEvtTdcStatus) & 1) != 0) {
    avail = 0;
  }
  uint32_t wanted = *count / 2, written = 0;
  const qd::PlxHandle h = module_handle(m);
  while (wanted > 0 && avail > 0) {
    uint32_t block = std::min({wanted, avail, kEvtDmaBlockWords, size - read});
    const uint32_t at = off + read * 4;
    uint16_t* out = dst + written;
    if (block <= 8) {
      for (uint32_t i = 0; i < block; ++i) {
        const uint32_t w = read_evt_window(m, at + i * 4);
        out[2 * i] = static_cast<uint16_t>(w);
        out[2 * i + 1] = static_cast<uint16_t>(w >> 16);
      }
    } else {
      block &= ~3u;
      if (qd::P9054_DMAReadWriteLargeBlock(h, 0, at, out, block * 4, 1, 2, 0) != 1) {
        set_dma_error_text(qd::plx_last_error());
        *count = written;
        return transfer_failed();
      }
    }
    avail -= block;
    advance(&read, block, size);
    wanted -= block;
    written += 2 * block;
  }
  *count = written;
  return kOk;
}

// ---- simulation ----

inline uint32_t rnd() { return static_cast<uint32_t>(plat::random::next()); }

struct SimType {
  double period;
  double ticks_per_s;
  uint32_t macro_mask;
};
constexpr double kTpxTicksPerS = 1e10 / kSimClockWordTpx;
constexpr double kEvtTicksPerS = 1e10 / kSimClockWordEvt;
constexpr SimType kSim32{4096 / kTpxTicksPerS, kTpxTicksPerS, 0xFFF};
constexpr SimType kSim3{131072 / kTpxTicksPerS, kTpxTicksPerS, 0x1FFFF};
constexpr SimType kSim2{16777216 / kTpxTicksPerS, kTpxTicksPerS, 0xFFFFFF};
constexpr SimType kSimEvt{32768 / kEvtTicksPerS, kEvtTicksPerS, 0x1FFFFFF};
static_assert(kSim32.period == 0.0002048 && kSim3.period == 0.0065536 &&
              kSim2.period == 0.8388608 && kSimEvt.period == 0.0008192);

// The moment generation runs up to: the timer while running, else the end of the collection.
// False when the call has nothing to give.
bool sim_reference(int16_t m, int slot, double* ref) {
  const TPXPriv& p = priv(m);
  double& last = run_clocks.last_generation[slot];
  const double r = p.running != 0 ? qd::QDTimer() : run_clocks.run_end[m];
  if (p.running == 0 && (r - last <= 0 || p.sim_photons == 0)) return false;
  // At most ten seconds are made up; what lies further back is skipped.
  if (r - last > 10.0) last = r - 10.0;
  *ref = r;
  return true;
}

// Takes the whole overflow periods up to `ref`; *elapsed is what is left of the period that
// runs. Both follow from the reference and the last generation time alone, so calls at the
// same moment agree to the tick.
uint32_t take_periods(int slot, double period, double ref, double* elapsed) {
  double& last = run_clocks.last_generation[slot];
  uint32_t n = 0;
  while (ref - last >= period) {
    last += period;
    ++n;
  }
  *elapsed = ref - last;
  return n;
}

uint32_t routing_pick(const TPXPriv& p) {
  return p.blocks_per_frame >= 2 ? rnd() % static_cast<uint32_t>(p.blocks_per_frame) : 0;
}

int16_t sim_read32(int16_t m, uint32_t* count, uint16_t* dst) {
  TPXPriv& p = priv(m);
  const bool type3 = p.fifo_type == 3;
  const SimType& t = type3 ? kSim3 : kSim32;
  double ref = 0, e = 0;
  Out o{dst, *count};
  if (sim_reference(m, m, &ref)) {
    const uint32_t ovfl = take_periods(m, t.period, ref, &e);
    if (ovfl != 0) o.put32(kOvflRecord | ovfl);
    const uint32_t macro = static_cast<uint32_t>(e * t.ticks_per_s) & t.macro_mask;
    while (p.sim_photons > 0 && o.written + 2 <= o.cap) {
      uint32_t w0 = 0, w1 = 0;
      if (type3) {
        w0 = ((macro * 256) & 0xFFFF) | rnd() % 256;
        w1 = macro / 256 + (p.blocks_per_frame >= 2 ? routing_pick(p) * 512 : 0);
      } else {
        w0 = macro + (p.blocks_per_frame >= 2 ? routing_pick(p) * 4096 : 0);
        w1 = rnd() % 4096;
      }
      o.put32(w1 << 16 | (w0 & 0xFFFF));
      --p.sim_photons;
    }
  }
  *count = o.written;
  return kOk;
}

// The last 48-bit time stamp made up per module and the overflow period it lies in, so that
// a call at the same moment goes on after the photons of the call before.
struct Stamp48 {
  double period_start = -1;
  uint32_t macro = 0;
};
std::array<Stamp48, kMaxModules> g_stamp48{};

int16_t sim_read48(int16_t m, uint32_t* count, uint16_t* dst) {
  TPXPriv& p = priv(m);
  double ref = 0, e = 0;
  uint32_t written = 0;
  if (sim_reference(m, m, &ref)) {
    uint32_t ovfl = take_periods(m, kSim2.period, ref, &e);
    uint32_t macro = static_cast<uint32_t>(e * kSim2.ticks_per_s) & kSim2.macro_mask;
    Stamp48& st = g_stamp48[m];
    if (ovfl == 0 && st.period_start == run_clocks.last_generation[m] && macro <= st.macro)
      macro = std::min(st.macro + 1, kSim2.macro_mask);
    auto room = [&] { return p.sim_photons > 0 && written + 3 <= *count; };
    auto put = [&](bool mtov, uint32_t mt) {
      dst[written] = static_cast<uint16_t>(rnd() % 4096 | (mtov ? 0x2000 : 0));
      dst[written + 1] = static_cast<uint16_t>(routing_pick(p) * 256 | ((mt >> 16) & 0xFF));
      dst[written + 2] = static_cast<uint16_t>(mt);
      written += 3;
      --p.sim_photons;
    };
    // Every overflow period but the last is a record of its own; the first photon carries the
    // last one. Periods that find no room stay for the next call.
    while (ovfl > 1 && room()) {
      put(true, 0);
      --ovfl;
    }
    if (ovfl > 1 || (ovfl == 1 && !room())) {
      run_clocks.last_generation[m] -= ovfl * kSim2.period;
    } else {
      bool mtov = ovfl == 1;
      while (room()) {
        put(mtov, macro);
        mtov = false;
        // The time stamps of one call stay within its overflow period.
        st.macro = macro;
        if (macro < kSim2.macro_mask) ++macro;
      }
      st.period_start = run_clocks.last_generation[m];
    }
  }
  *count = written;
  return kOk;
}

// EVT words as the TDCs write them (raw TDC words): a time word holds the input within the
// TDC's input group in bits 25-27, the coarse time in bits 17-24 (bit 24 the phase of the
// coarse counter, which changes at every overflow period) and the fine time plus 10000 in bits
// 0-16; an overflow word starts each new period and names the phase it starts
// (0x0101FFFF phase 1, 0x0001FFFF phase 0). A period is 128 coarse steps of 77760 fine counts.
constexpr uint32_t kEvtFineSteps = 77760;
constexpr uint32_t kEvtCoarseSteps = 128;
constexpr uint32_t kEvtFineOffset = 10000;
constexpr uint32_t kEvtPeriodPhase1 = 0x0101FFFF;
constexpr uint32_t kEvtPeriodPhase0 = 0x0001FFFF;
// The TCSPC reference of a TDC-2 photon follows it as the next laser pulse would: the pulses
// come every 12.5 ns, the photons after them with a lifetime of 2.5 ns.
constexpr double kSimPulsePeriod = 12.5e-9;
constexpr double kSimLifetime = 2.5e-9;

// The made-up stream of one TDC (index module + 8 x TDC) in the run that made it.
struct StampEvt {
  double run_start = -1;  // the run the stream belongs to
  double cursor = 0;      // library time up to which photons have been made up
  uint64_t period_no = 0; // overflow words written in the run
};
std::array<StampEvt, 2 * kMaxModules> g_stamp_evt{};

// The inputs of TDC `tdc` as the module's DETECTOR_TYPE and CHAN_ENABLE settings give them: the
// raw input numbers (0..7) of its group that are enabled, and for TDC 2 the last input of its
// group, where the TCSPC reference comes in (-1 when it is disabled).
struct EvtInputs {
  std::array<uint32_t, 8> photon{};
  uint32_t photons = 0;
  int reference = -1;
};
EvtInputs evt_inputs(int16_t m, int tdc) {
  const TPXdata& d = data(m);
  const bool eight = (d.detector_type & (tdc == 0 ? 2 : 4)) != 0;  // inputs 0-7, else 8 and 9
  const uint32_t group = eight ? 8 : 2;
  const auto enabled = [&](uint32_t field) {
    const uint32_t input = eight ? field : 8 + field;
    return ((d.chan_enable >> (12 * tdc + input)) & 1) != 0;
  };
  EvtInputs in;
  const uint32_t last = group - 1;
  if (tdc == 1 && enabled(last)) in.reference = static_cast<int>(last);
  for (uint32_t f = 0; f < group; ++f)
    if (enabled(f) && static_cast<int>(f) != in.reference) in.photon[in.photons++] = f;
  return in;
}

int16_t sim_read_evt(int16_t m, int tdc, uint32_t* count, uint16_t* dst) {
  TPXPriv& p = priv(m);
  const int slot = m + kMaxModules * tdc;
  Out o{dst, *count};
  if ((p.running & tdc_bit(tdc)) == 0) {
    *count = 0;
    return kOk;
  }
  StampEvt& st = g_stamp_evt[static_cast<size_t>(slot)];
  double& period_start = run_clocks.last_generation[slot];
  if (st.run_start != run_clocks.run_start[m]) {
    st = StampEvt{run_clocks.run_start[m], run_clocks.run_start[m], 0};
    period_start = run_clocks.run_start[m];
  }
  double ref = 0;
  if (!sim_reference(m, slot, &ref)) {
    *count = 0;
    return kOk;
  }
  const double period = kSimEvt.period;
  // The overflow words of the periods that began up to `t`; false when the buffer is full.
  const auto periods_to = [&](double t) {
    while (t - period_start >= period) {
      if (o.written + 2 > o.cap) return false;
      ++st.period_no;
      o.put32((st.period_no & 1) != 0 ? kEvtPeriodPhase1 : kEvtPeriodPhase0);
      period_start += period;
    }
    return true;
  };
  const auto time_word = [&](uint32_t input, double t) {
    const double x = std::clamp((t - period_start) / period, 0.0, 1.0 - 1e-12);
    const auto fine = static_cast<uint32_t>(x * kEvtCoarseSteps * kEvtFineSteps);
    const uint32_t coarse = fine / kEvtFineSteps | static_cast<uint32_t>(st.period_no & 1) << 7;
    o.put32(input << 25 | coarse << 17 | (kEvtFineOffset + fine % kEvtFineSteps));
  };

  // The photons the module holds, shared by the TDCs that run, spread over the time since the
  // last ones: each in its own equal share of the time, at a random place in it.
  const EvtInputs in = evt_inputs(m, tdc);
  const bool both = (p.running & 6) == 6;
  uint32_t n = in.photons == 0 ? 0 : static_cast<uint32_t>(p.sim_photons);
  if (both && tdc == 0) n = (n + 1) / 2;
  const double from = std::max(st.cursor, period_start), span = ref - from;
  const uint32_t per_photon = in.reference >= 0 ? 4 : 2;  // words, a reference word with it
  for (uint32_t k = 0; k < n && span > 0; ++k) {
    const double t = from + span * (k + (rnd() % 65536) / 65536.0) / n;
    if (!periods_to(t) || o.written + per_photon > o.cap) break;
    time_word(in.photon[rnd() % in.photons], t);
    st.cursor = t;
    --p.sim_photons;
    if (in.reference < 0) continue;
    const double u = (rnd() % 65535 + 1) / 65536.0;
    const double delay = kSimPulsePeriod - std::fmod(-kSimLifetime * std::log(u), kSimPulsePeriod);
    // a reference in the next period would need its overflow word first: it stays in this one
    time_word(static_cast<uint32_t>(in.reference),
              std::min(t + delay, period_start + period * (1.0 - 1e-9)));
  }
  // the periods up to now, with or without photons in them
  if (periods_to(ref) && st.cursor < ref && p.sim_photons == 0) st.cursor = ref;
  *count = o.written;
  return kOk;
}

}  // namespace

void set_string_transfer(StringTransferFn fn) { g_transfer = fn; }

void reset_sim_evt_streams() { g_stamp_evt.fill(StampEvt{}); }

int16_t read_fifo(int16_t mod_no, uint32_t* count, uint16_t* dst) {
  int tdc = 0;
  int16_t m = mod_no;
  if (mod_no >= kMaxModules) {
    m = static_cast<int16_t>(mod_no - kMaxModules);
    tdc = 1;
    if (m >= kMaxModules || tpx_priv[m] == nullptr || !evt_module(m)) return tpx_error = kErrModNo;
  }
  if (const int16_t rc = check_module(m); rc != 0) return rc;
  if (count == nullptr) return kErrArg2;
  TPXPriv& p = priv(m);
  const bool evt = evt_module(m);
  if (!fifo_mode(m)) {
    *count = 0;
    return kErrNotAvailable;
  }
  if (*count == 0) return kOk;
  const bool type2 = p.fifo_type == 2 && !evt;
  *count = type2 ? *count / 3 * 3 : *count & ~1u;
  if (*count == 0) return kOk;
  if (tpx_hardware != 0) {
    if (dst == nullptr) {
      *count = 0;
      return kErrArg3;
    }
    if (evt) return sim_read_evt(m, tdc, count, dst);
    return type2 ? sim_read48(m, count, dst) : sim_read32(m, count, dst);
  }
  const bool raw = force.raw_read != 0;
  const int16_t type = type_of(m);
  const int16_t ft = p.fifo_type;
  if (!evt) {
    if (ft == 5 || ft == 7 || (ft == 9 && (type == 184 || p.fam_116 != 0)))
      return read_memory_fifo(m, count, dst, true, raw);
    if (ft == 6 || (ft == 9 && type == 114)) return read_memory_fifo(m, count, dst, false, raw);
  }
  if (dst == nullptr) {
    *count = 0;
    return kErrArg3;
  }
  if (ft == 4 && !evt) return read_register_fifo32(m, count, dst, raw);
  if (evt) return read_evt_fifo(m, tdc, count, dst);
  return read_register_fifo16(m, count, dst, raw);
}

}  // namespace tpx

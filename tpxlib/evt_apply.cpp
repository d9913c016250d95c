// Parameter rules and TDC register writes of EVT modules.
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/limits.h"
#include "tpxlib/build_variant.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/param_convert_internal.h"
#include "tpxlib/param_apply.h"
#include "tpxlib/run_status.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"
#include "tpxlib/tpx_par_ids.h"

namespace tpx {
namespace {

// Byte offsets within a TDC block.
constexpr uint32_t kSlopes = 0x00;
constexpr uint32_t kEnables = 0x08;
constexpr uint32_t kBinWidth = 0x10;
constexpr uint32_t kDetMode = 0x18;
constexpr uint32_t kCtrl = 0x88;
constexpr uint32_t kColTime = 0x9C;
constexpr uint32_t kHist = 0xA4;

// The fine bin is exactly half the standard one; the code tells them apart by comparing the width
// with 80.
constexpr float kBinStd = 82.305f;
constexpr float kBinFine = 41.1525f;

// What each step needs of one module. d and p refer to the module's own records, so a function
// that takes a const Evt still changes the module's stored parameters. hw is false in simulation,
// where values are stored but no register is written.
struct Evt {
  int16_t mod;
  int16_t type;
  TPXdata& d;
  TPXPriv& p;
  bool hw;
};

uint32_t rd(const Evt& c, int tdc, uint32_t off) { return read_evt_window(c.mod, evt_block(tdc) + off); }
void wr(const Evt& c, int tdc, uint32_t off, uint32_t v) { write_evt_window(c.mod, evt_block(tdc) + off, v); }
// Bits of `set` are written even when `clear` does not name them, and a `clear` of all ones
// replaces the whole word.
void rmw(const Evt& c, int tdc, uint32_t off, uint32_t clear, uint32_t set) {
  wr(c, tdc, off, (rd(c, tdc, off) & ~clear) | set);
}
void rmw_both(const Evt& c, uint32_t off, uint32_t clear, uint32_t set) {
  for (int tdc = 0; tdc < 2; ++tdc) rmw(c, tdc, off, clear, set);
}

// The input registers are rewritten with rate counting paused, or the counters see glitches.
template <typename F>
void with_rates_paused(const Evt& c, int tdc, F write) {
  // Bit 0x20 of the control word runs the counters. It is set again by a fresh read-modify-write
  // after write() is done, and if rate counting was off the control word is not touched at all.
  const bool rates = c.d.rate_count_time != 0.0f;
  if (rates) rmw(c, tdc, kCtrl, 0x20, 0);
  write();
  if (rates) rmw(c, tdc, kCtrl, 0, 0x20);
}

bool running(const Evt& c) { return c.p.running != 0 || c.p.seq_enabled != 0; }

uint32_t offset_word(const Evt& c) {
  // Maps -100..100 percent to a 16-bit word centred on 0x8000: 50 gives 0xC000 and -100 gives 0.
  // At 100 the sum is 0x10000, one too many for the field, so the clamp makes it 0xFFFF.
  const int32_t o = rounded(32768.0 * c.d.tac_offset / 100.0) + 0x8000;
  return static_cast<uint32_t>(std::clamp(o, 0, 0xFFFF));
}

// Channel words hold ten bits for each TDC, bits 0 to 9 for the first and 12 to 21 for the second;
// bits 10 and 11 belong to neither.
uint32_t tdc_field(uint32_t v, int tdc) { return (v >> (tdc == 0 ? 0 : 12)) & 0x3FF; }
bool fast_detector(const Evt& c, int tdc) { return (c.d.detector_type & (tdc == 0 ? 2 : 4)) != 0; }

// Input enables of one TDC from its channel field: in the second detector mode the low eight
// channels, in the first the two high ones with the rest held on.
uint32_t enable_bits(const Evt& c, int tdc, uint32_t field) {
  // The register takes the channel bits inverted: a set channel writes 0. Field 0x001 gives 0xFE0
  // in the second mode, and field 0x100 gives 0xFE0 in the first.
  const uint32_t e = ~field & 0x3FF;
  return fast_detector(c, tdc) ? (e & 0xFF) << 4 : 0xFC0 | ((e >> 8) & 3) << 4;
}

void write_enables(const Evt& c, int tdc) {
  with_rates_paused(c, tdc, [&] { rmw(c, tdc, kEnables, 0xFF0, enable_bits(c, tdc, tdc_field(c.d.chan_enable, tdc))); });
}

// Needs the new detector_type already stored. Must run once per change of mode, because it flips
// bits of the register as read and a second call would flip them back.
void reprogram_detector(const Evt& c, int tdc) {
  with_rates_paused(c, tdc, [&] {
    // The low eight bits are toggled, not set, while the two bits of 0x0C000000 are cleared here
    // and set again below for the first mode only.
    uint32_t mode = (rd(c, tdc, kDetMode) ^ 0xFF) & ~0x0C000000u;
    const uint32_t e = tdc_field(c.d.chan_enable, tdc);
    // The enable field is laid out differently in the two modes, so it is rebuilt together with
    // the mode, within the same pause.
    uint32_t en = rd(c, tdc, kEnables) & ~0xFF0u;
    if (!fast_detector(c, tdc)) {
      mode |= 0x0C000000u;
      en |= 0xFC0 | ((~e >> 8) & 3) << 4;
    } else {
      en |= (~e & 0xFF) << 4;
    }
    wr(c, tdc, kDetMode, mode);
    wr(c, tdc, kEnables, en);
  });
}

void write_slopes(const Evt& c, int tdc) {
  const uint32_t f = tdc_field(c.d.chan_slope, tdc);
  // In the first mode the two lowest channels are forced to 1 whatever the caller asked.
  const uint32_t b = fast_detector(c, tdc) ? f & 0xFF : (f & 0xFC) | 3;
  uint32_t bits = 0;
  // Each channel owns two bits and gets exactly one of them: 11 + i for slope 1, 20 + i for slope
  // 0. With b = 0x05, bits 11 and 13 are set, and 21 and 23 to 27. The mask below covers both
  // groups, so the opposite bit of a changed channel is cleared.
  for (int i = 0; i < 8; ++i) bits |= ((b >> i) & 1) != 0 ? 1u << (11 + i) : 1u << (20 + i);
  with_rates_paused(c, tdc, [&] { rmw(c, tdc, kSlopes, 0x0FF7F800u, bits); });
}

// The enable bits base, base + 2 and base + 4 of CHAN_ENABLE as bits 0 to 2.
uint32_t enabled_triple(uint32_t chan_enable, int base) {
  // For example 0x11 with base 0 has bits 0 and 4 set and gives 5.
  uint32_t r = 0;
  for (int i = 0; i < 3; ++i) r |= ((chan_enable >> (base + 2 * i)) & 1u) << i;
  return r;
}

void write_special_channel(const Evt& c) {
  const uint32_t v = c.d.chan_spec_no;
  if (c.p.evt_hist == 136) {
    // In this mode each TDC has its own three-bit selection, bits 20 to 22 of the parameter for
    // the first and 24 to 26 for the second.
    uint32_t first = (v >> 20) & 7, second = (v >> 24) & 7;
    if (kProgramBuild) {
      // an input stays selected only while it is enabled
      first &= enabled_triple(c.d.chan_enable, 0);
      second &= enabled_triple(c.d.chan_enable, 12);
    }
    rmw(c, 0, kHist, 0xE000, first << 13);
    rmw(c, 1, kHist, 0xE000, second << 13);
    return;
  }
  const uint32_t k = v & 0x1F;
  // Numbers from 10 up address the second TDC. Within a TDC 0 and 1 stay, and 2 to 9 become 0 to
  // 7, so that the result fits three bits: 14 writes 2 to the second TDC.
  uint32_t q = k % 10;
  if (q >= 2) q -= 2;
  rmw(c, k > 9 ? 1 : 0, kCtrl, 0xE000, (q & 7) << 13);
  const int t = (v & 0x20000) != 0 ? 1 : 0;
  // Moves parameter bits 8 to 10 to 25 to 27, 11 to 13 to 19 to 21, and 14 to 16 to 16 to 18. Bit
  // 17 of the parameter chooses the TDC that gets them.
  const uint32_t routing = ((v >> 8) & 7) << 25 | ((v >> 11) & 7) << 19 | ((v >> 14) & 7) << 16 | (t == 1 ? 0x400000u : 0);
  rmw(c, t, kCtrl, 0x0E7F0000u, routing);
  // Bit 22 has to agree in both TDCs, so the one without the routing fields gets that bit alone.
  rmw(c, 1 - t, kCtrl, 0x400000u, t == 1 ? 0x400000u : 0);
}

// Stores the range the hardware can give, block_length x bin x bins per channel, not the one asked
// for. With 4096 channels and the standard bin, a channel step is 337.12: a request of 1000 rounds
// to 3 bins, is raised to 4 and is stored as 1348.49. Uses tac_enable_hold and block_length, so it
// must run again after either changes.
int16_t apply_tac_range(const Evt& c, float v) {
  const float hold = c.d.tac_enable_hold;
  const double b = hold / 1000.0;
  // the time bin divides: before it is set there is no range to give
  if (!(b > 0) || !std::isfinite(b)) return kErrParValue;
  // Before ADC_RESOLUTION has been applied the block length is derived from the stored resolution,
  // which also keeps the division below from dividing by zero.
  if (c.p.block_length <= 0) c.p.block_length = 1 << std::clamp<int>(c.d.adc_resolution, 0, 14);
  const bool wide_bin = hold > 80.0f;
  double l = v;
  if (wide_bin)
    l = std::clamp(l, 2 * b, 1e7);
  else
    l = std::clamp(l, b, c.p.evt_hist != 0 ? 65536 * b : 1e7);
  int32_t bins = rounded(l / c.p.block_length / b);
  if (bins == 0) bins = wide_bin ? 2 : 1;
  // With the wide bin only even counts are used, hence also the minimum of 2.
  if (wide_bin && (bins & 1) != 0) ++bins;
  // With evt_hist set a channel is always one bin, so the range follows from block length and bin
  // width alone and the request has no effect.
  if (c.p.evt_hist != 0) bins = 1;
  c.p.evt_bins_per_chan = bins;
  c.d.tac_range = static_cast<float>(c.p.block_length * b * bins);
  return kOk;
}

// TAC_ENABLE_HOLD in the program build: the bin width follows the module's variant and, on an
// EVT-136 with the add-on board, the dither bits; the value passed is not used. An EVT-136 in
// hardware gets the new width in both TDCs' bin-width words, with rate counting paused.
int16_t apply_bin_width(const Evt& c) {
  // On an EVT-136 the board counts only when at least one TDC has its detector bit set; on other
  // types its presence is enough.
  const bool dithered = c.p.evt_addon != 0 && (c.type != 136 || (c.d.detector_type & 6) != 0);
  const float bin = c.p.evt_hist != 0 || dithered ? kBinFine : kBinStd;
  if (bin == c.d.tac_enable_hold) return kOk;
  // Stored before the range is worked out, since apply_tac_range reads the width from here.
  c.d.tac_enable_hold = bin;
  if (c.hw && c.type == 136) {
    for (int tdc = 0; tdc < 2; ++tdc)
      with_rates_paused(c, tdc, [&] { wr(c, tdc, kBinWidth, bin > 80.0f ? 0x640007Fu : 0x64000FFu); });
    if (c.d.rate_count_time != 0.0f) (void)clear_rates(c.mod);
  }
  // The old range is passed as the request, so it survives where it can: 674.24 over 4096 channels
  // is 2 standard bins or 4 fine ones.
  return apply_tac_range(c, c.d.tac_range);
}

// Bit 10 of the configuration word: dither in use. The program build sets it only while both
// TDCs dither.
bool dither_bit(const Evt& c) {
  if (!kProgramBuild) return c.p.evt_addon != 0;
  return c.p.evt_addon != 0 && (c.d.detector_type & 6) == 6;
}

int16_t apply_mode(const Evt& c, float value) {
  int32_t m = to_int(value);
  const int32_t max = c.type == 121 ? 9 : 12;
  // A mode outside the allowed ones becomes 8 without an error; modes above 9 need the add-on
  // board.
  if (m < 6 || m > max || (m > 9 && c.p.evt_addon == 0)) m = 8;
  if (c.type == 136) c.p.evt_hist = m > 9 ? 136 : 0;
  c.d.mode = static_cast<uint16_t>(m);
  c.p.fifo_type = c.p.evt_hist != 0 ? 0 : 8;
  // Bits 0 and 1 of the routing word belong to the mode; the remaining bits, among them the sync
  // divider in bits 2 and 3, are kept.
  c.d.routing_mode = static_cast<uint16_t>((c.d.routing_mode & ~3) | ((m == 8 || m == 9) ? 1 : 0));
  c.p.scan_flag = (m & 1) != 0 ? 8 : 0;
  // Comes after mode and evt_hist are stored, because apply_detector_type decides by both which
  // detector bits are allowed.
  if (c.type == 136) (void)apply_evt_parameter(c.mod, 51, static_cast<float>(c.d.detector_type));
  const bool hist_mode = m == 6 || (c.type == 136 && m == 10);
  if (add_on_hver[c.mod] != 0)
    c.p.addon_ctrl = static_cast<uint8_t>((c.p.addon_ctrl & ~8) | (hist_mode ? 8 : 0));
  if (!c.hw) return kOk;
  set_evt_ctrl_bits(c.mod, static_cast<uint8_t>(c.d.routing_mode));
  // The histogram word holds the offset in its upper half. The loop below keeps only the lower
  // half of what it reads, so the offset has to be supplied again with each write.
  const uint32_t o16 = (c.p.evt_hist != 0 || c.type == 136) ? offset_word(c) << 16 : 0;
  for (int tdc = 0; tdc < 2; ++tdc) {
    // Bit 0x800 is cleared on an EVT-136 only; other types keep it as it was.
    const uint32_t clear = c.type == 136 ? 0xE00u : 0x600u;
    uint32_t r = rd(c, tdc, kCtrl) & ~clear;
    if (c.p.scan_flag != 0) r |= 0x200;
    if (c.p.evt_hist == 136) r |= 0x400;
    wr(c, tdc, kCtrl, r);
    const uint32_t h = rd(c, tdc, kHist) & 0xFFFF;
    if (c.p.evt_hist == 121) {
      wr(c, tdc, kHist, (h & ~(kProgramBuild ? 0xE00u : 0x200u)) | (m == 6 ? 0x200u : 0) | o16);
    } else if (c.type == 136) {
      wr(c, tdc, kHist, (h & ~0xE00u) | (hist_mode ? 0x200u : 0) | (dither_bit(c) ? 0x400u : 0) |
                            (c.p.evt_hist != 0 ? 0x800u : 0) | o16);
    }
  }
  return kOk;
}

int16_t apply_detector_type(const Evt& c, float value) {
  if (running(c)) return tpx_error = kErrBusy;
  int32_t v = qd::lim(to_int(value), 0, 9999);
  const bool addon_136 = c.type == 136 && c.p.evt_addon != 0;
  // With evt_hist set both TDCs must be in the second detector mode; an EVT-136 in mode 6 must
  // have neither.
  if (c.p.evt_hist != 0) {
    v |= 6;
  } else if (c.type == 136 && c.d.mode == 6) {
    v &= ~6;
  } else if (kProgramBuild && addon_136 && c.d.mode == 8 && (v & 6) != 6 && (v & 6) != 0) {
    // the add-on board dithers both TDCs or neither: bit 1 alone switches both on, bit 2
    // alone both off
    v = (v & 2) != 0 ? v | 6 : v & ~6;
  }
  // The old value is kept to find which TDCs change, since reprogram_detector must not run for one
  // whose mode stays.
  const int16_t old = c.d.detector_type;
  // Bit 0 is dropped, so 1 is never stored here; an old value of 1 therefore comes from elsewhere
  // and makes both TDCs be programmed below.
  c.d.detector_type = static_cast<int16_t>(v & ~1);
  if (kProgramBuild && addon_136 && ((old ^ c.d.detector_type) & 6) != 0) {
    (void)apply_bin_width(c);
    if (c.hw) rmw_both(c, kHist, 0x400, dither_bit(c) ? 0x400u : 0);
  }
  if (!c.hw) return kOk;
  for (int tdc = 0; tdc < 2; ++tdc) {
    const int16_t bit = tdc == 0 ? 2 : 4;
    if (((old ^ c.d.detector_type) & bit) != 0 || old == 1) reprogram_detector(c, tdc);
  }
  return kOk;
}

int16_t apply_chan_enable(const Evt& c, float value) {
  if (running(c)) return tpx_error = kErrBusy;
  // Only a TDC whose own ten bits changed is rewritten, unless chan_enable_force asks for both;
  // the flag is used up by the first call that reaches the hardware.
  const uint32_t old = c.d.chan_enable;
  c.d.chan_enable = static_cast<uint32_t>(qd::lim(to_int(value), 0, 0x3FF3FF));
  if (!c.hw) return kOk;
  for (int tdc = 0; tdc < 2; ++tdc)
    if (chan_enable_force != 0 || tdc_field(old, tdc) != tdc_field(c.d.chan_enable, tdc)) write_enables(c, tdc);
  chan_enable_force = 0;
  return kOk;
}

int16_t apply_chan_slope(const Evt& c, float value) {
  if (running(c)) return tpx_error = kErrBusy;
  // Slopes exist for eight channels per TDC, so bits 8 and 9 of each field are removed.
  c.d.chan_slope = static_cast<uint32_t>(qd::lim(to_int(value), 0, 0x3FF3FF)) & 0xFF0FF;
  if (!c.hw) return kOk;
  for (int tdc = 0; tdc < 2; ++tdc) write_slopes(c, tdc);
  chan_slope_force = 0;
  return kOk;
}

// A level of the negative inputs, -510..0 mV in 2 mV steps.
int32_t neg_level(float* v) {
  const float l = qd::limf(*v, -510, 0);
  const int32_t n = qd::lim(rounded(std::fabs(l) * 255.0 / 510.0), 0, 255);
  *v = static_cast<float>(-n * 510.0 / 255.0);
  return n;
}

// A level of the bipolar inputs, -96..96 mV.
int32_t bipolar_level(float* v) {
  const float l = qd::limf(*v, -96, 96);
  const int32_t n = qd::lim(rounded(127.0 * l / 96.0), -128, 127);
  *v = static_cast<float>(n * 96.0 / 127.0);
  return n;
}

}  // namespace

// mod_no must belong to a module whose data and private records exist, as it is not checked here.
// Each case limits the value, stores what was really set and then, with hardware, writes the
// registers; a stored parameter can so differ from the value passed.
int16_t apply_evt_parameter(int16_t mod_no, int16_t par_id, float value) {
  const Evt c{mod_no, tpx_mod[mod_no].module_type, *tpxdata[mod_no], *tpx_priv[mod_no], tpx_hardware == 0};
  TPXdata& d = c.d;
  TPXPriv& p = c.p;
  float v = value;
  switch (par_id) {
    case CFD_LIMIT_LOW:
    case CFD_LIMIT_HIGH:
    case CFD_ZC_LEVEL:
    case CFD_HOLDOFF: {
      // The parameter id indexes both tables below, so these four ids have to be 0 to 3 in the
      // order of the entries.
      const int32_t n = neg_level(&v);
      float* field[] = {&d.cfd_limit_low, &d.cfd_limit_high, &d.cfd_zc_level, &d.cfd_holdoff};
      *field[par_id] = v;
      constexpr uint16_t kDac[] = {10, 6, 14, 1};
      if (c.hw) set_evt_dac(c.mod, kDac[par_id], static_cast<uint8_t>(n));
      return kOk;
    }
    case SYNC_ZC_LEVEL:
    case SYNC_HOLDOFF:
    case SYNC_THRESHOLD:
    case TAC_LIMIT_HIGH: {
      const int32_t n = bipolar_level(&v);
      float& f = par_id == SYNC_ZC_LEVEL ? d.sync_zc_level : par_id == SYNC_HOLDOFF ? d.sync_holdoff : par_id == SYNC_THRESHOLD ? d.sync_threshold : d.tac_limit_high;
      f = v;
      const uint16_t dac = par_id == SYNC_ZC_LEVEL ? 8 : par_id == SYNC_HOLDOFF ? 4 : par_id == SYNC_THRESHOLD ? 12 : 2;
      // These DACs run the other way round, with 128 as zero: 96 mV writes 1 and -96 mV writes
      // 255.
      if (c.hw) set_evt_dac(c.mod, dac, static_cast<uint8_t>(qd::lim(-n, -128, 127) + 128));
      return kOk;
    }
    case SYNC_FREQ_DIV: {
      const int32_t div = qd::lim(to_int(v), 1, 4);
      // Only 1, 2 and 4 can be coded; halving them gives 0, 1 and 2 for bits 2 and 3 of the
      // routing word.
      if (div == 3) return kErrParValue;
      d.sync_freq_div = static_cast<int16_t>(div);
      d.routing_mode = static_cast<uint16_t>((d.routing_mode & ~0xC) | ((div / 2) << 2));
      if (!c.hw) return kOk;
      // With evt_hist 121 the divider goes to the low byte of both histogram words instead of the
      // control bits.
      if (p.evt_hist != 121)
        set_evt_ctrl_bits(c.mod, static_cast<uint8_t>(d.routing_mode));
      else
        rmw_both(c, kHist, 0xFF, static_cast<uint32_t>(div / 2));
      return kOk;
    }
    case TAC_RANGE: return apply_tac_range(c, v);
    case TAC_OFFSET:
      d.tac_offset = qd::limf(v, -100, 100);
      if (c.hw && (p.evt_hist != 0 || c.type == 136)) rmw_both(c, kHist, 0xFFFF0000u, offset_word(c) << 16);
      return kOk;
    case ADC_RESOLUTION: {
      int32_t n = qd::lim(to_int(v), 0, kProgramBuild ? 16 : 14);
      // An odd resolution is raised to the next even one, so 11 gives 12 and a block of 4096. The
      // range is then worked out again for the new block length.
      if ((n & 1) != 0) ++n;
      d.adc_resolution = static_cast<int16_t>(n);
      p.block_length = 1 << n;
      return apply_tac_range(c, d.tac_range);
    }
    case COLLECT_TIME: {
      const float l = qd::limf(v, 1e-4f, 100000.0f);
      // The timer counts steps of 0.1 ms: 0.25 s loads 2500. The time stored is computed back from
      // the count.
      p.timer_load_a = std::max(rounded(l / 1e-4), 1);
      d.collect_time = static_cast<float>(p.timer_load_a * 1e-4);
      // A repeat time must not be shorter than the collection time, so it is raised along with it;
      // REPEAT_TIME keeps the same rule from its side.
      if (d.repeat_time < d.collect_time) d.repeat_time = p.time_ref_a = d.collect_time;
      if (c.hw) rmw_both(c, kColTime, 0xFFFFFFFFu, static_cast<uint32_t>(p.timer_load_a));
      return kOk;
    }
    case DISPLAY_TIME: d.display_time = qd::limf(v, 0.1f, 100000.0f); return kOk;
    case REPEAT_TIME:
      d.repeat_time = p.time_ref_a = std::max(qd::limf(v, 0.1f, 100000.0f), d.collect_time);
      return kOk;
    case STOP_ON_TIME:
      d.stop_on_time = static_cast<int16_t>(qd::lim(to_int(v), 0, 1));
      if (!c.hw) return kOk;
      rmw_both(c, kCtrl, 0x80, d.stop_on_time != 0 ? 0x80u : 0);
      // When the stop is switched on during a measurement, the collection time is loaded again
      // into both TDCs.
      if (running(c) && d.stop_on_time == 1) rmw_both(c, kColTime, 0xFFFFFFFFu, static_cast<uint32_t>(p.timer_load_a));
      return kOk;
    case MEM_BANK: d.mem_bank = static_cast<int16_t>(qd::lim(to_int(v), 0, 7) & ~1); return kOk;
    case ROUTING_MODE:
      // The caller sets only the bits of 0xF0F0. The others are kept, as the low four carry what
      // MODE and SYNC_FREQ_DIV put there.
      d.routing_mode = static_cast<uint16_t>((to_u32(v) & 0xF0F0) | (d.routing_mode & 0x0F0F));
      if (c.hw) set_evt_ctrl_bits(c.mod, static_cast<uint8_t>(d.routing_mode));
      return kOk;
    case TAC_ENABLE_HOLD: {
      if (kProgramBuild) return apply_bin_width(c);
      // In the library build 0 asks for the standard bin, but the add-on board or evt_hist forces
      // the fine one whatever was asked.
      float bin = v == 0.0f ? kBinStd : v;
      if (p.evt_addon != 0 || p.evt_hist != 0) bin = kBinFine;
      if (!(bin > 0) || !std::isfinite(bin)) return kErrParValue;
      if (bin == d.tac_enable_hold) return kOk;
      d.tac_enable_hold = bin;
      return apply_tac_range(c, d.tac_range);
    }
    case MODE: return apply_mode(c, v);
    case PIXEL_CLOCK: d.pixel_clock = static_cast<uint16_t>(qd::lim(to_int(v), 0, 1)); return kOk;
    case TRIGGER: {
      uint32_t t = static_cast<uint32_t>(qd::lim(to_int(v), 0, 0x3312));
      // On an EVT-121 any trigger condition in the low two bits becomes 2.
      if (c.type == 121 && (t & 3) != 0) t = (t & ~3u) | 2;
      d.trigger = static_cast<uint16_t>(t);
      if (!c.hw) return kOk;
      // the program build marks a configured trigger in bit 12 of an EVT-136's control words
      const bool trigger_bit = kProgramBuild && c.type == 136;
      // Bit 0x100 tells condition 2 from the others; with no condition it is left as it is.
      if ((t & 3) != 0)
        rmw_both(c, kCtrl, 0x100, ((t & 3) == 2 ? 0x100u : 0) | (trigger_bit ? 0x1000u : 0));
      else if (trigger_bit)
        rmw_both(c, kCtrl, 0x1000, 0);
      return kOk;
    }
    case RATE_COUNT_TIME:
      // Serves as a switch here: any value but 0 is stored as 1.
      d.rate_count_time = v != 0.0f ? 1.0f : 0.0f;
      if (c.hw) rmw_both(c, kCtrl, 0x20, d.rate_count_time > 0 ? 0x20u : 0);
      return kOk;
    case DETECTOR_TYPE: return apply_detector_type(c, v);
    case CHAN_ENABLE: return apply_chan_enable(c, v);
    case CHAN_SLOPE: return apply_chan_slope(c, v);
    case CHAN_SPEC_NO:
      d.chan_spec_no = static_cast<uint32_t>(qd::liml64(word_request(v), 0, 0xFF3FF1F));
      if (c.hw) write_special_channel(c);
      return kOk;
    // A parameter without a meaning for these modules is accepted and changes nothing.
    default: return kOk;
  }
}

}  // namespace tpx

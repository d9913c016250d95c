// Parameter rules and hardware writes of TPX modules, and the dispatch of apply_parameter.
#include "tpxlib/param_apply.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <new>

#include "common/fpga_config.h"
#include "common/limits.h"
#include "platform/pci/pci.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/param_convert_internal.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"
#include "tpxlib/tpx_params.h"

namespace tpx {

// The two slots are shared by the whole table, with -1 meaning that no type has been chosen yet.
// apply_detector_type and choose_default_detector_types fill them together with the matching file
// name, and setup_detector_fpga compares them with what the detector FPGA reports.
int16_t det_type_std = -1, det_type_img = -1;
std::string det_fname_std, det_fname_img;
int16_t chan_enable_force = 1, chan_slope_force = 1;

namespace {

// A failed resize leaves the vector with its old size and contents, because std::vector gives the
// strong guarantee for plain bytes. resize_buffer_for_mode relies on that to go on with the old
// buffer. shrink_to_fit asks for memory back when the FIFO size is left for the smaller one.
bool resize_with_new(std::vector<uint8_t>* buf, size_t bytes) {
  try {
    buf->resize(bytes);
    buf->shrink_to_fit();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// This is 12 * 1024 * 1024 bytes, the size resize_buffer_for_mode asks for in modes 1 and 5.
constexpr size_t kFifoTransferBytes = 12582912;

// Registers of TPX modules named by the rules.
constexpr uint32_t kRegScanSize = 0x02;
constexpr uint32_t kRegBorders = 0x04;
constexpr uint32_t kRegSerial = 0x06;
constexpr uint32_t kRegCtrl0A = 0x0A;
constexpr uint32_t kRegIncrement = 0x0E;
constexpr uint32_t kRegFill = 0x10;
constexpr uint32_t kRegZoom184 = 0x12;
constexpr uint32_t kRegZoom194 = 0x16;
constexpr uint32_t kRegTimerCtl = 0x1C;
constexpr uint32_t kRegScanHigh = 0x32;
constexpr uint32_t kRegBordersHigh = 0x34;
constexpr uint32_t kRegDetector = 0x36;
constexpr uint32_t kDetFpgaOffset = 0x38;

// ADC resolution codes of register 0x10 (bits 4, 5 and 13) by resolution / 2.
constexpr std::array<uint16_t, 7> kAdcCode = {0x2030, 0x2000, 0x2010, 0x0020, 0x0030, 0x0000, 0x0010};

// MACRO_TIME_CLK stored value and register code by request 0..4 and clock option 0, 1, other.
constexpr int16_t kMacroStored[5][3] = {{0, 0, 0}, {2, 1, 1}, {2, 2, 2}, {3, 3, 2}, {4, 3, 2}};
// Must stay in step with kMacroStored, since parameter 41 reads both with the same pair of
// indexes. Request 3 with option column 2, for example, stores 2 and writes code 3.
constexpr uint16_t kMacroCode[5][3] = {{0, 0, 0}, {1, 1, 2}, {1, 2, 3}, {2, 3, 3}, {3, 3, 3}};

bool is_one_of(int16_t type, std::initializer_list<int16_t> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// 1..high, with a high bound below 1 meaning 1.
int64_t lim_size(int64_t v, int64_t high) { return std::clamp<int64_t>(v, 1, std::max<int64_t>(high, 1)); }

// Shifting a 32-bit value by 32 or more is undefined, so large bit counts give 0 here. Callers
// pass the result to lim_size or get_bits_no, where 0 ends up as a size of 1.
int32_t shifted(int32_t v, int bits) { return bits >= 31 ? 0 : v >> bits; }

// A short-lived view of one module. `d` and `p` refer to the records in the global tables, so
// helpers that take a const Tpx& still change the module's data. `hw` is false in simulation,
// where registers must not be touched.
struct Tpx {
  int16_t mod;
  int16_t type;
  TPXdata& d;
  TPXPriv& p;
  bool hw;
};

// Dereferences both record pointers, so they must be non-null; apply_parameter checks this for the
// module it is given.
Tpx ctx(int16_t mod_no) {
  return {mod_no, tpx_mod[mod_no].module_type, *tpxdata[mod_no], *tpx_priv[mod_no], tpx_hardware == 0};
}

// Clearing comes before setting, so bits in `set` need not be listed in `clear`, and bits named in
// neither keep the value read back.
void rmw(const Tpx& c, uint32_t off, uint16_t clear, uint16_t set) {
  write_reg(c.mod, off, static_cast<uint16_t>((read_reg(c.mod, off) & ~clear) | set));
}

void put_bit(const Tpx& c, uint32_t off, int bit, bool on) {
  rmw(c, off, static_cast<uint16_t>(1u << bit), on ? static_cast<uint16_t>(1u << bit) : uint16_t{0});
}

uint32_t memcfg(const Tpx& c) { return static_cast<uint16_t>(c.p.memcfg_reg); }
uint32_t ctrl(const Tpx& c) { return static_cast<uint16_t>(c.p.ctrl_reg); }

// Register 0x10 with the ADC code: bit 1 must see a clear write before it is set again.
void write_fill_reg(const Tpx& c, uint16_t w) {
  // Bit 1 has to be read before the first write, which clears it. The register decides whether it
  // is set again; bit 1 of `w` itself is ignored.
  const bool bit1 = (read_reg(c.mod, kRegFill) & 2) != 0;
  write_reg(c.mod, kRegFill, static_cast<uint16_t>(w & ~2));
  if (bit1) write_reg(c.mod, kRegFill, static_cast<uint16_t>(w | 2));
}

// `rout_mask` holds the bits to keep, not the bits of the field. `x` is not masked, so it must fit
// the field or it spills into the bits above.
void set_routing_field(const Tpx& c, int32_t x) {
  const uint16_t r = read_reg(c.mod, memcfg(c));
  write_reg(c.mod, memcfg(c), static_cast<uint16_t>((r & c.p.rout_mask) | (x << c.p.rout_shift)));
}

// A block is one curve of 2^adc_resolution entries, so resolution 8 instead of 12 gives 256 rather
// than 4096 entries and sixteen times as many blocks. Must run before a limit based on
// max_block_no is worked out, or the limit belongs to the old resolution.
void recompute_blocks(const Tpx& c) {
  c.p.block_length = 1 << std::clamp<int>(c.d.adc_resolution, 0, 16);
  c.p.max_block_no = c.p.mem_size / c.p.block_length;
}

// X sits in the low word and Y in the high word. The first register takes the low byte of both,
// and type 184 has a second one for the high bytes: 0x01230045 gives 0x2345 and then 0x0100. Scan
// borders (mode 2) and flyback (see flyback_mode) share these registers, so the mode decides which
// value belongs there.
void set_scan_borders(const Tpx& c, uint32_t v) {
  const uint32_t x = v & 0xFFFF, y = v >> 16;
  write_reg(c.mod, kRegBorders, static_cast<uint16_t>(((y & 0xFF) << 8) | (x & 0xFF)));
  if (c.type == 184) write_reg(c.mod, kRegBordersHigh, static_cast<uint16_t>((y & 0xFF00) | (x >> 8)));
}

// In mode 1 the answer depends on fifo_type, so apply_mode may ask it only after it has set the
// new type.
bool flyback_mode(const Tpx& c) { return c.d.mode == 3 || (c.d.mode == 1 && c.p.fifo_type == 0); }

// Scan-size registers: the bit counts in the control register, the sizes in 0x02 and 0x32.
void write_scan_regs(const Tpx& c, bool x_variant) {
  if (c.p.has_segments == 0) return;
  // The control register takes the total number of address bits in bits 0 to 4 and, in the X
  // variant, the X bit count in bits 8 to 12.
  const uint16_t sum = static_cast<uint16_t>((c.p.scan_bits_x + c.p.scan_bits_y) & 31);
  if (x_variant)
    rmw(c, ctrl(c), 0x1F1F, static_cast<uint16_t>(sum | ((c.p.scan_bits_x & 31) << 8)));
  else
    rmw(c, ctrl(c), 0x001F, sum);
  // This is the address of the last pixel, with Y above the X bits. 512 x 256 has 9 X bits and
  // gives (255 << 9) | 511 = 0x1FFFF: register 0x02 gets 0xFFFF and the low bits of 0x32 get 1.
  const uint64_t v = (static_cast<uint64_t>(c.d.scan_size_y - 1) << c.p.scan_bits_x) | (c.d.scan_size_x - 1);
  write_reg(c.mod, kRegScanSize, static_cast<uint16_t>(v & 0xFFFF));
  if (c.p.low_adc_ok != 0) rmw(c, kRegScanHigh, 0x0FFF, static_cast<uint16_t>((v >> 16) & 0xFFF));
}

// The largest scan size along one axis that the memory holds beside the other axis and the
// routing bits.
int64_t scan_limit(const Tpx& c, bool x) {
  // With 4096 blocks, 9 bits on the other axis and 2 routing bits, 4096 >> 11 leaves 2 pixels for
  // this axis. The result can be 0 when the rest already fills the memory; lim_size turns that
  // into 1.
  const int other = x ? c.p.scan_bits_y : c.p.scan_bits_x;
  return shifted(c.p.max_block_no, other + c.p.scan_rout_bits_x + c.p.scan_rout_bits_y);
}

// Stores a scan size with its bit count; a single column or line has no flyback.
void store_scan_size(const Tpx& c, bool x, uint32_t v) {
  (x ? c.d.scan_size_x : c.d.scan_size_y) = v;
  (x ? c.p.scan_bits_x : c.p.scan_bits_y) = get_bits_no(v);
  // The flyback word has X in its low half and Y in its high half, so the mask clears the half of
  // the axis that shrank to 1. Parameter 33 applies the same rule when the flyback is set after
  // the size.
  if (v == 1) c.d.scan_flyback &= x ? 0xFFFF0000u : 0xFFFFu;
}

// Re-limits a scan size to the memory; a changed size is written to the module.
void check_scan_size(const Tpx& c, bool x) {
  const uint32_t old = x ? c.d.scan_size_x : c.d.scan_size_y;
  const auto v = static_cast<uint32_t>(lim_size(old, scan_limit(c, x)));
  // An unchanged size ends here, so the scan registers are left alone when the limit had no
  // effect.
  if (v == old) return;
  store_scan_size(c, x, v);
  if (!c.hw) return;
  write_scan_regs(c, x);
  if (x && flyback_mode(c)) set_scan_borders(c, c.d.scan_flyback);
}

// Callers run the Y check before the X check, so a shortage of memory is taken from the lines
// first. With 65536 blocks and 512 x 512, Y drops to 65536 >> 9 = 128, after which X may stay at
// 512.
void check_scan_size_y(const Tpx& c) { check_scan_size(c, false); }
void check_scan_size_x(const Tpx& c) { check_scan_size(c, true); }

int32_t det_port(const Tpx& c) { return static_cast<int32_t>(c.d.base_adr) + static_cast<int32_t>(kDetFpgaOffset); }

// `keep_mask` names the bits that survive: 0xF0 replaces the image bit count, 0x8F replaces the
// sample delay in bits 4 to 6, and 0x80 replaces both. `set` must stay inside the bits that were
// dropped.
void write_det_reg2(const Tpx& c, int16_t keep_mask, int16_t set) {
  const int16_t r = qd::Xread_reg(det_port(c), 2);
  (void)qd::Xwrite_reg(det_port(c), 2, (r & keep_mask) | set);
}

void check_image_size(const Tpx& c) {
  const int64_t q = shifted(c.p.max_block_no, c.p.img_rout_bits_x + c.p.img_rout_bits_y);
  const int64_t x = c.d.img_size_x;
  // An image that does not fit shrinks to the largest square with a power-of-two side, with an odd
  // bit count rounding down. With 32768 blocks a 256 x 256 image becomes j = 15 and a side of 2^7
  // = 128. The cap of 20 bits limits the side to 1024.
  if (q < x * x) {
    const int j = std::min<int>(get_bits_no(q), 20);
    c.d.img_size_x = 1u << (j / 2);
  }
  // Y follows X even when nothing was cut, so images are kept square and both bit counts agree.
  c.d.img_size_y = c.d.img_size_x;
  c.p.img_bits_x = c.p.img_bits_y = get_bits_no(c.d.img_size_x);
  if (c.hw && c.type == 194 && c.d.mode == 4) write_det_reg2(c, 0xF0, c.p.img_bits_x);
}

void write_x_axis(const Tpx& c) {
  const int16_t r = qd::Xread_reg(det_port(c), 3);
  // Bit 2 switches the axis on and bits 0 and 1 hold the type less one, so type 3 gives 6. Type 0
  // clears bit 2 and leaves the two type bits as they are.
  int32_t w = r & ~4;
  if (c.d.x_axis_type != 0) w = (w & ~3) | ((c.d.x_axis_type - 1) & 3) | 4;
  (void)qd::Xwrite_reg(det_port(c), 3, w);
}

int16_t setup_detector_fpga(const Tpx& c) {
  const bool img = c.d.mode == 4;
  // The version expected from the detector FPGA is built from decimal digits. An image type has
  // its hundreds in the upper nibble, so 203 gives 0x23; a standard type counts with its last two
  // digits, so 9903 gives 3.
  const int16_t want = img ? static_cast<int16_t>(((det_type_img / 100) << 4) | ((det_type_img % 100) & 15))
                           : static_cast<int16_t>((det_type_std % 100) & 15);
  const int16_t ver = qd::Xread_reg(det_port(c), 0);
  // The file is loaded when the version differs or cannot be read. A module that already runs the
  // right configuration skips the load, so applying the same mode again does not reconfigure it.
  if (ver < 0 || ver != want) {
    const std::string& file = img ? det_fname_img : det_fname_std;
    const int16_t rc = qd::Xconfigure_from_file(det_port(c), file.c_str(), 0);
    if (rc < 0) return rc;
  }
  const int16_t r1 = qd::Xread_reg(det_port(c), 1);
  if (r1 < 0) return kOk;
  // Bits 6 to 12 are kept and the low part becomes detector register 1 plus one. The mask drops
  // bits 13 to 15, so the mode bits below start from zero and nothing of the previous mode
  // remains.
  uint16_t w = static_cast<uint16_t>((read_reg(c.mod, kRegDetector) & 0x1FC0) | ((r1 & 0x3F) + 1));
  if (!img) {
    w |= 0x8000;
    if (c.d.x_axis_type != 0) w |= 0x4000;
  }
  if (c.d.mode == 3) w |= 0x2000;
  if (img) w &= 0x1FFF;
  write_reg(c.mod, kRegDetector, w);
  // Must come before the write to detector register 2, which carries the image bit count that this
  // check may reduce.
  if (img) check_image_size(c);
  write_det_reg2(c, 0x80, static_cast<int16_t>(c.p.img_bits_x | (c.d.adc_sample_delay << 4)));
  if (!img) write_x_axis(c);
  return kOk;
}

void set_fifo_marker_bits(const Tpx& c) {
  c.p.marker_flag = 0;
  if (c.p.large_mem == 0 && c.p.fam_116 == 0) return;
  // The low 12 bits are kept because the same register holds the upper scan-size bits. In
  // simulation the word starts at 0 and is not written; marker_flag is then the useful result.
  uint16_t w = c.hw ? static_cast<uint16_t>(read_reg(c.mod, kRegScanHigh) & 0x0FFF) : 0;
  if (c.p.fifo_type != 0) {
    if (c.d.mode == 5) {
      if ((c.d.routing_mode & 0x800) != 0) w |= 0x8000;
      w |= 0x4000;
      if ((c.d.scan_polarity & 0x100) == 0) w |= 0x2000;
      if (c.d.pixel_clock != 0) w |= 0x1000;
      c.p.marker_flag = 1;
    } else {
      // The four marker bits 8 to 11 of routing_mode move to bits 12 to 15, so 0x0500 becomes
      // 0x5000.
      w |= static_cast<uint16_t>(((c.d.routing_mode >> 8) & 0xF) << 12);
      c.p.marker_flag = (c.d.routing_mode & 0xF00) != 0 ? 1 : 0;
    }
  }
  // Written even when no FIFO mode is active: bits 12 to 15 are then zero, which switches off the
  // markers left by an earlier FIFO mode.
  if (c.hw) write_reg(c.mod, kRegScanHigh, w);
}

void set_routing_ctrl(const Tpx& c) {
  if (c.p.has_segments == 0 && c.p.large_mem == 0 && c.p.fam_116 == 0) return;
  if (c.p.low_adc_ok != 0) put_bit(c, c.type == 114 ? 0x08 : kRegScanHigh, 11, (c.d.routing_mode & 0x8000) != 0);
  uint16_t s = 0;
  if (c.p.fifo_type != 0 && c.d.mode != 5) {
    const uint16_t r = c.d.routing_mode;
    // Reorders the bits to the layout of scan_polarity, which fills the same field in the other
    // modes: 0x1000 gives 4, 0x2000 gives 1 and 0x4000 gives 2.
    s = static_cast<uint16_t>(((r >> 12) & 1) << 2 | ((r >> 13) & 1) | ((r >> 14) & 1) << 1);
  } else {
    s = c.d.scan_polarity & 7;
  }
  if (c.p.fam_116 != 0)
    rmw(c, kRegCtrl0A, 0xE000, static_cast<uint16_t>(s << 13));
  else
    rmw(c, 0x08, 0x0700, static_cast<uint16_t>(s << 8));
}

// Bit 0 selects the bank on fam_116 modules and bit 15 on the others. On segmented modules
// apply_mode uses bit 15 of this register for the pixel clock instead.
int16_t set_mem_bank(const Tpx& c, int16_t bank) {
  put_bit(c, kRegFill, c.p.fam_116 != 0 ? 0 : 15, bank != 0);
  return kOk;
}

// The repeat timer carries the pixel clock in scan mode 2 of a segmented module.
void load_pixel_timer(const Tpx& c) {
  set_counter(c.mod, 30, c.d.pixel_clock != 0 ? static_cast<uint16_t>(c.d.ext_pixclk_div + 1)
                                              : static_cast<uint16_t>(c.p.pix_word));
}

// A running or paused measurement without stop on time keeps its repeat timer.
void load_repeat_timer(const Tpx& c) {
  if (c.d.mode == 2 && c.p.has_segments != 0) {
    load_pixel_timer(c);
  } else if (c.p.seq_enabled == 0 && (c.d.stop_on_time != 0 || (c.p.running == 0 && c.p.paused == 0))) {
    set_counter(c.mod, 30, static_cast<uint16_t>(c.p.rep_word));
  }
}

// calc_time returns the time that the timer word and cycle count really give. Callers store that
// result instead of the request, so the record shows what the module does.
float convert(float seconds, int16_t* cycles, int16_t* word) {
  uint16_t w = 0;
  const float t = calc_time(seconds, cycles, &w);
  *word = static_cast<int16_t>(w);
  return t;
}

// Overwrites the one repeat word and cycle count of the module, so after several calls the last
// one decides what is loaded into the timer. Callers depend on this to keep one value in
// repeat_time while the timer runs with another.
float convert_repeat(const Tpx& c, float seconds) {
  const float t = convert(seconds, &c.p.timer_count_b, &c.p.rep_word);
  c.p.timer_load_b = c.p.timer_count_b;
  return t;
}

// Long collections and FIFO type 9 leave the stop on collection time to the timer handling:
// the hardware stop is switched off and repeat_count remembers the wish. The hardware flag.
int16_t decide_stop(const Tpx& c) {
  // Reads timer_count_a, so the collection time must have been converted first. A 40 s collection
  // that needs two timer cycles, with stop_on_time 1, returns 0 and leaves 1 in repeat_count.
  c.p.repeat_count = 0;
  if ((c.d.collect_time > 30.0f && c.p.timer_count_a > 1) || c.p.fifo_type == 9) {
    c.p.repeat_count = c.d.stop_on_time;
    return 0;
  }
  return c.d.stop_on_time;
}

// Falls back to 4 while set_param_ranges has not yet filled in the factor, which is also used as a
// divisor.
float repeat_factor(const Tpx& c) { return c.p.repeat_factor > 0 ? c.p.repeat_factor : 4.0f; }

struct TacBand {
  int base;
  int16_t code;
  int cal;  // index of the band's calibration value among the adjust floats
};

// Picks the range band by its upper bound; a value on a boundary belongs to the next band, so 100
// is in the band with base 100. `code` goes to the hardware and `cal` finds the calibration value
// in adjust_floats.
TacBand tac_band(float v) {
  if (v < 100) return {50, 0, 4};
  if (v < 200) return {100, 8, 8};
  if (v < 500) return {200, 4, 7};
  if (v < 1000) return {500, 6, 6};
  return {1000, 5, 5};
}

int16_t apply_tac_range(const Tpx& c, float v, bool limit) {
  if (limit) v = qd::limf(v, 50, 5000);
  if (!(v > 0) || !std::isfinite(v)) return kErrParValue;  // a range of 0 has no divider
  const TacBand b = tac_band(v);
  const double q = c.p.serial_dac != 0 ? 417.28 : 3350.0;
  // The range is set by a whole-number divider, and the record gets the range that this divider
  // yields. With the 3350 factor a request of 120 has base 100, so 335000 / 120 = 2791.67 becomes
  // 2792 and tac_range about 119.99.
  const int32_t k = std::max(rounded(q * b.base / v), 1);
  c.d.tac_range = static_cast<float>(q * b.base / k);
  if (!c.hw) return kOk;
  const float cal = c.p.adjust_floats[b.cal];
  // A calibration value of 0 gives a fine setting of 0 instead of a division by zero. The clamp
  // before the cast matters because converting a double outside the int32_t range is undefined.
  const double fine = cal != 0 ? c.p.tac_gain_factor / cal * k : 0.0;
  const int32_t h = qd::lim(static_cast<int32_t>(std::clamp(fine, -1e9, 1e9)), 0, c.p.serial_dac != 0 ? 510 : 4095);
  set_tac_range(c.mod, b.code, static_cast<int16_t>(h));
  return kOk;
}

// Called after range, gain and offset writes so that the latch delay is written once more behind
// them.
void relatch(const Tpx& c) {
  if (c.p.serial_dac == 0) set_extern_latch_delay(c.mod, c.d.ext_latch_delay);
}

void sim_sync_rates(const Tpx& c) {
  if (c.hw) return;
  // The simulated ceiling follows the width of the threshold window: limits of 10 and 80 give
  // 100000 * 70 = 7,000,000. Both limit setters call this so that the figure follows either of
  // them.
  c.p.sim_sync_max = 100000.0f * (c.d.cfd_limit_high - c.d.cfd_limit_low);
  c.p.sync_rate = 500000.0f;
  c.p.cfd_rate = 0.9f * c.p.sync_rate;
}

void sim_tac_rates(const Tpx& c) {
  if (c.hw) return;
  c.p.sim_tac_max = 80000.0f * (c.d.tac_limit_high - c.d.tac_limit_low);
  c.p.sim_adc_max = 0.9f * c.p.sim_tac_max;
  c.p.tac_rate = 350000.0f;
  c.p.adc_rate = 245000.0f;
}

// A wide-range threshold: -500..0 mV in 255 steps.
int32_t wide_threshold(float* v) {
  const float l = qd::limf(*v, -500, 0);
  // 500/255 mV make one step, so a request of -100 gives n = 51. `v` is then overwritten with the
  // value of that step, and the caller stores it.
  const int32_t n = qd::lim(rounded(std::fabs(l) * 255.0 / 500.0), 0, 255);
  *v = static_cast<float>(-n * 500.0 / 255.0);
  return n;
}

int32_t zc_level(const Tpx& c, float* v) {
  const float z = c.p.zc_range > 0 ? c.p.zc_range : 10.0f;
  const float l = qd::limf(*v, -z, z);
  // The full range maps to 127 steps on either side of zero: with a range of 96, a request of 96
  // gives n = 127. The fallback of 10 above keeps the division defined before set_param_ranges has
  // run.
  const int32_t n = qd::lim(rounded(127.0 * l / z), -128, 127);
  *v = static_cast<float>(n * static_cast<double>(z) / 127.0);
  return n;
}

// Serial-DAC modules take the level with its sign reversed: 0 gives 128, 127 gives 1 and -127
// gives 255. Other modules get n + 128 directly.
uint8_t dac_neg(int32_t n) { return static_cast<uint8_t>(qd::lim(-n, -128, 127) + 128); }

int32_t tac_limit_n(float* v) {
  const int32_t n = qd::lim(rounded(2.55 * *v), 0, 255);
  *v = static_cast<float>(n / 2.55);
  return n;
}

void write_tac_limits(const Tpx& c, bool high, int32_t n) {
  if (c.p.serial_dac != 0) {
    // Both limits share one register, high limit in the upper byte. The clear mask covers just the
    // half being set, so the other limit survives.
    const uint32_t reg = c.type == 112 ? 0x24 : 0x12;
    rmw(c, reg, high ? 0xFF00 : 0x00FF, static_cast<uint16_t>(high ? n << 8 : n));
  } else {
    set_dac(c.mod, high ? 0xA000 : 0x6000, static_cast<uint8_t>(n));
  }
}

int16_t apply_mode(const Tpx& c, float value);

int16_t apply_collect_time(const Tpx& c, float v) {
  // Modules with seq_enabled are limited to 80 s, except for segmented ones in mode 2. The limit
  // thus depends on the mode, which is why apply_mode applies the collection time again in its
  // flyback modes.
  const bool short_limit = c.p.seq_enabled != 0 && !(c.p.has_segments != 0 && c.d.mode == 2);
  v = qd::limf(v, c.p.min_col_time, short_limit ? 80.0f : 100000.0f);
  c.d.collect_time = convert(v, &c.p.timer_count_a, &c.p.col_word);
  c.p.timer_load_a = c.p.timer_count_a;
  const float t = c.d.collect_time;
  const float rf = repeat_factor(c);
  bool renewed = false;
  // The repeat time must leave room for the collection time. With a factor of 4, a collection of
  // 10 s and a repeat of 20 s, 20 / 4 is below 10, so the timer is renewed. repeat_time stays 20
  // because it is not below 10, but with stop_on_time the timer is set to 40 s.
  if (c.d.repeat_time / rf < t) {
    renewed = true;
    if (c.d.repeat_time < t) c.d.repeat_time = c.p.time_ref_a = convert_repeat(c, t);
    if (c.d.stop_on_time != 0) c.p.time_ref_a = convert_repeat(c, rf * t);
    c.p.timer_load_b = c.p.timer_count_b;
  }
  // Must follow the conversion above, because the decision uses the new collect_time and its cycle
  // count.
  const int16_t stop = decide_stop(c);
  if (!c.hw) return kOk;
  if (renewed) load_repeat_timer(c);
  set_counter(c.mod, 29, static_cast<uint16_t>(c.p.col_word));
  enable_stopt(c.mod, stop);
  return kOk;
}

int16_t apply_repeat_time(const Tpx& c, float v) {
  // The repeat time cannot be shorter than the collection time already stored, so when both are
  // raised the collection time has to be applied first to take effect in full here.
  v = std::max(qd::limf(v, c.p.min_col_time, 100000.0f), c.d.collect_time);
  c.d.repeat_time = convert_repeat(c, v);
  // The stored repeat_time and the timer may differ from here on. With stop on time the timer
  // covers at least factor times the collection time, for example 40 s for a 10 s collection and a
  // 15 s repeat; without it the timer gets the longest time, so it does not end the measurement
  // early.
  if (c.d.stop_on_time != 0) {
    const float prod = repeat_factor(c) * c.d.collect_time;
    c.p.time_ref_a = prod > v ? convert_repeat(c, prod) : c.d.repeat_time;
  } else {
    c.p.time_ref_a = convert_repeat(c, 100000.0f);
  }
  if (c.hw) load_repeat_timer(c);
  return kOk;
}

int16_t apply_stop_on_time(const Tpx& c, float value) {
  const auto v = static_cast<int16_t>(qd::lim(to_int(value), 0, 1));
  // An unchanged flag returns before any timer is loaded, so repeating the setting does not
  // disturb the counters.
  if (v == c.d.stop_on_time) return kOk;
  c.d.stop_on_time = v;
  c.d.collect_time = convert(c.d.collect_time, &c.p.timer_count_a, &c.p.col_word);
  c.p.timer_load_a = c.p.timer_count_a;
  const int16_t stop = decide_stop(c);
  c.p.time_ref_a = convert_repeat(c, v == 1 ? std::max(c.d.repeat_time, repeat_factor(c) * c.d.collect_time)
                                            : 100000.0f);
  if (!c.hw) return kOk;
  enable_stopt(c.mod, stop);
  set_counter(c.mod, 29, static_cast<uint16_t>(c.p.col_word));
  // Unlike load_repeat_timer, this loads the repeat counter even while a measurement is running or
  // paused.
  if (c.d.mode == 2 && c.p.has_segments != 0)
    load_pixel_timer(c);
  else
    set_counter(c.mod, 30, static_cast<uint16_t>(c.p.rep_word));
  return kOk;
}

// `request`: asked for by a caller rather than switched by MODE. In a FIFO mode the
// compensation stays off and a request is kept for the return to histogram modes, so that a
// record applied twice leaves the module as it was after the first time.
int16_t apply_dead_time_comp(const Tpx& c, float value, bool request) {
  const auto v = static_cast<int16_t>(qd::lim(to_int(value), 0, 1));
  if (request && c.p.fifo_type != 0) {
    c.p.saved_dtc = v;
    c.d.dead_time_comp = 0;
  } else {
    c.d.dead_time_comp = v;
  }
  c.p.seq_state = 0;
  if (c.hw) {
    // Bits 12 to 15 of the register are written as zero. Bit 6 is inverted: set means that the
    // compensation is off.
    const uint16_t r = read_reg(c.mod, kRegTimerCtl) & 0x0FFF;
    write_reg(c.mod, kRegTimerCtl, static_cast<uint16_t>((r & ~0x40) | (c.d.dead_time_comp == 0 ? 0x40 : 0)));
  }
  return kOk;
}

int16_t apply_adc_resolution(const Tpx& c, float value) {
  int32_t n = to_int(value);
  // FIFO modes fix the resolution, 8 bits for type 3 and 12 bits for the others, whatever was
  // asked for.
  if (c.p.fifo_type != 0) n = c.p.fifo_type == 3 ? 8 : 12;
  // Modules without the low resolutions move small requests up by 6, so 0, 2 and 4 mean 6, 8 and
  // 10. Odd values from 7 to 11 then round up, so 7 becomes 8; other odd values and values above
  // 12 are refused before anything is stored.
  if (c.p.low_adc_ok == 0 && n < 6) n += 6;
  if (n == 7 || n == 9 || n == 11) ++n;
  if (n < 0 || n > 12 || (n & 1) != 0) return kErrParValue;
  c.d.adc_resolution = static_cast<int16_t>(n);
  if (c.hw) {
    const uint16_t clear = c.p.low_adc_ok != 0 ? 0x2030 : 0x0030;
    write_fill_reg(c, static_cast<uint16_t>((read_reg(c.mod, kRegFill) & ~clear) | kAdcCode[n / 2]));
  }
  // A new resolution changes the length of a block and so the number of blocks. Image or scan
  // sizes that no longer fit are cut here, before update_mem_geometry derives the pages from them.
  if (c.p.has_segments != 0 && c.p.fifo_type == 0) {
    recompute_blocks(c);
    if (c.d.mode == 4) {
      check_image_size(c);
    } else {
      check_scan_size_y(c);
      check_scan_size_x(c);
    }
  }
  update_mem_geometry(c.mod);
  return kOk;
}

int16_t apply_trigger(const Tpx& c, float value) {
  uint16_t t = static_cast<uint16_t>(qd::lim(to_int(value), 0, 0x3312));
  const bool ext = c.type == 112 && c.p.ext_routing != 0;
  const bool fam_a = (c.type == 112 && !ext) || c.type == 164 || c.type == 166;
  const bool fam_b = is_one_of(c.type, {113, 116, 118}) || ext;
  const bool fam_c = c.type == 114;
  if (c.hw) {
    // The mask keeps the trigger bits that this family has: a request of 0x3301 becomes 0x3001 on
    // type 114. It is applied in hardware mode; simulation stores the limited request as it is.
    t &= fam_a ? 0x0303 : fam_b ? 0x3303 : fam_c ? 0x3003 : 0x0003;
    c.d.trigger = t;
    const uint16_t clear = fam_a ? 0x03C0 : fam_b ? 0x03E0 : fam_c ? 0x00E0 : 0x00C0;
    uint16_t r = static_cast<uint16_t>(read_reg(c.mod, memcfg(c)) & ~clear);
    if (fam_b || fam_c) {
      // Bits 0 and 1 choose the trigger and bits 12 and 13 the line it uses. For example 0x1002
      // selects line code 1, which sets 0x80, and the value 2 adds 0x40, so the register gets
      // 0xC0.
      if ((t & 3) != 0) {
        const uint16_t sel = (t >> 12) & 3;
        r |= sel == 1 ? 0x80 : sel == 3 ? 0xA0 : 0x20;
        if ((t & 3) == 2) r |= 0x40;
      } else if (c.p.fam_116 != 0 && FPGA_ver[c.mod] > 0x200 && (t & 0x1000) != 0) {
        r |= 0x40;
      }
    } else {
      if ((t & 3) != 0) r |= 0x80;
      if ((t & 3) == 2) r |= 0x40;
    }
    if (c.p.has_segments == 0 || c.p.fam_116 != 0) {
      r = static_cast<uint16_t>((r & ~0x300) | (t & 0x300));
      write_reg(c.mod, memcfg(c), r);
      // Bit 15 of register 0x14 carries add_select and is set just while the trigger is off, so a
      // change of trigger has to write it again.
      if (fam_a || c.type == 112)
        rmw(c, 0x14, 0x8000, c.d.add_select != 0 && (t & 3) == 0 ? 0x8000 : 0);
    } else {
      write_reg(c.mod, memcfg(c), r);
    }
  } else {
    c.d.trigger = t;
  }
  // Only one module may drive the shared trigger line with both bits 12 and 13.
  if ((fam_b || fam_c) && (c.d.trigger & 0x3000) == 0x3000) {
    for (int16_t n = 0; n < kMaxModules; ++n) {
      if (n == c.mod || used_tpx[n] != 1 || tpxdata[n] == nullptr) continue;
      TPXdata& o = *tpxdata[n];
      if ((o.trigger & 0x3000) != 0x3000) continue;
      // The latest module to ask for both bits wins. The others drop from 0x3000 to 0x1000, and
      // clearing bit 5 turns their register code from 0xA0 into 0x80, which is the code for
      // 0x1000, so record and register agree.
      o.trigger = static_cast<uint16_t>(o.trigger & ~0x2000);
      if (c.hw) {
        const Tpx other = ctx(n);
        put_bit(other, memcfg(other), 5, false);
      }
    }
  }
  return kOk;
}

int16_t apply_master_clock(const Tpx& c, float value) {
  const auto drives = [](const Tpx& m) { return m.type == 114 || m.p.fam_116 != 0; };
  const auto clock_bit = [](const Tpx& m) { return m.type == 114 ? 5 : 13; };
  // With the master clock disabled the request is ignored and the used modules are marked with 2.
  if (master_clk_disabled != 0) {
    for (int16_t n = 0; n < kMaxModules; ++n)
      if (used_tpx[n] == 1 && tpxdata[n] != nullptr) tpxdata[n]->master_clock = 2;
    return kOk;
  }
  int16_t v = static_cast<int16_t>(to_int(value) & 1);
  // A single active module has no one to share a clock with, so its request is turned into 0.
  if (active_modules <= 1) v = 0;
  c.d.master_clock = v;
  master_clk_m_no = v == 1 ? c.mod : -1;
  if (active_modules > 1) {
    for (int16_t n = 0; n < kMaxModules; ++n) {
      // The other modules lose the clock even when the request was 0, so after this call no other
      // used module is marked as the source. Their bits are cleared before this module's own bit
      // is set below, which keeps two sources from overlapping.
      if (n == c.mod || used_tpx[n] != 1 || tpxdata[n] == nullptr || tpx_priv[n] == nullptr) continue;
      const Tpx o = ctx(n);
      o.d.master_clock = 0;
      if (c.hw && drives(o)) put_bit(o, kRegSerial, clock_bit(o), false);
    }
  }
  if (c.hw && drives(c)) put_bit(c, kRegSerial, clock_bit(c), v != 0);
  return kOk;
}

int16_t apply_detector_type(const Tpx& c, float value) {
  const auto v = static_cast<int16_t>(qd::lim(to_int(value), 1, 9999));
  if (c.type != 194) {
    c.d.detector_type = v;
    return kOk;
  }
  // Type 99 and types from 9900 upwards belong to the standard slot, the rest to the image slot.
  // Both slots are shared by the modules.
  const bool std_slot = v == 99 || v >= 9900;
  int16_t& slot = std_slot ? det_type_std : det_type_img;
  std::string& fname = std_slot ? det_fname_std : det_fname_img;
  if (v != slot) {
    // find_bit_file may replace a family number by a full type, so the slot gets `found` and not
    // the request. When no file is found the type in use stays and the call still returns kOk.
    int16_t found = v;
    if (find_bit_file(&found, &fname) < 0) return kOk;
    slot = found;
  }
  if (std_slot || c.d.detector_type == slot) return kOk;
  c.d.detector_type = slot;
  // The FPGA is reloaded here just in image mode; in other modes apply_mode picks up the new type
  // through setup_detector_fpga when it is next applied.
  if (c.hw && c.d.mode == 4) return setup_detector_fpga(c);
  return kOk;
}

int16_t apply_img_size(const Tpx& c, float value) {
  const float l = qd::limf(value, 1, 1048576);
  recompute_blocks(c);
  // The side is rounded up to a power of two and then the area is fitted to the memory. A request
  // of 300 gives k = 9 and 262144 pixels; with 65536 blocks that is cut to 16 bits and a side of
  // 256. The largest side is 1024.
  const int k = get_bits_no(static_cast<int64_t>(l));
  const int64_t pixels = lim_size(int64_t{1} << (2 * k), shifted(c.p.max_block_no, c.p.img_rout_bits_x + c.p.img_rout_bits_y));
  const int j = std::min<int>(get_bits_no(pixels), 20);
  c.d.img_size_x = c.d.img_size_y = 1u << (j / 2);
  c.p.img_bits_x = c.p.img_bits_y = get_bits_no(c.d.img_size_x);
  update_mem_geometry(c.mod);
  if (c.hw && c.type == 194 && c.d.mode == 4) write_det_reg2(c, 0xF0, c.p.img_bits_x);
  return kOk;
}

int16_t apply_img_rout(const Tpx& c, bool x, float value) {
  recompute_blocks(c);
  const int16_t other = x ? c.p.img_rout_bits_y : c.p.img_rout_bits_x;
  // X and Y routing share a total of 16 channels: with 2 bits already used by the other axis, 16
  // >> 2 leaves 4. The memory limit comes second and may reduce this further.
  int64_t v = lim_size(to_int(value), 16 >> other);
  v = lim_size(v, shifted(c.p.max_block_no, c.p.img_bits_x + c.p.img_bits_y + other));
  (x ? c.d.img_rout_x : c.d.img_rout_y) = static_cast<uint32_t>(v);
  (x ? c.p.img_rout_bits_x : c.p.img_rout_bits_y) = get_bits_no(v);
  update_mem_geometry(c.mod);
  return kOk;
}

int16_t apply_scan_size(const Tpx& c, bool x, float value) {
  recompute_blocks(c);
  // The limit uses the bit count of the other axis, so the order of setting X and Y matters when
  // memory is short: the axis set first takes what it needs.
  store_scan_size(c, x, static_cast<uint32_t>(lim_size(to_int(value), scan_limit(c, x))));
  if (c.hw && c.p.has_segments != 0) {
    write_scan_regs(c, x);
    if (flyback_mode(c)) set_scan_borders(c, c.d.scan_flyback);
  }
  update_mem_geometry(c.mod);
  return kOk;
}

int16_t apply_scan_rout(const Tpx& c, bool x, float value) {
  recompute_blocks(c);
  const int16_t other = x ? c.p.scan_rout_bits_y : c.p.scan_rout_bits_x;
  const int32_t l = is_one_of(c.type, {113, 114, 116, 118, 194}) ? 16 : 128;
  int64_t v = lim_size(to_int(value), l >> other);
  // The routing value itself is kept in mode 1 while its bit count becomes 0. This lets apply_mode
  // restore the bit counts from the stored values when mode 2 or 3 is entered.
  v = lim_size(v, shifted(c.p.max_block_no, c.p.scan_bits_x + c.p.scan_bits_y + other));
  (x ? c.d.scan_rout_x : c.d.scan_rout_y) = static_cast<uint32_t>(v);
  (x ? c.p.scan_rout_bits_x : c.p.scan_rout_bits_y) = c.d.mode == 1 ? int16_t{0} : get_bits_no(v);
  if (c.hw && c.p.has_segments != 0 && (c.d.mode == 2 || c.d.mode == 3))
    set_routing_field(c, c.p.scan_rout_bits_x + c.p.scan_rout_bits_y);
  update_mem_geometry(c.mod);
  return kOk;
}

void resize_buffer_for_mode(const Tpx& c) {
  std::vector<uint8_t>& buf = string_transfer_buf[c.mod];
  const size_t want = (c.d.mode == 1 || c.d.mode == 5) ? kFifoTransferBytes : kTransferBufBytes;
  // A buffer that was not allocated stays unallocated, and one of the right size is not touched. A
  // failed resize is reported through tpx_error and does not stop the mode change.
  if (buf.empty() || buf.size() == want) return;
  if (!resize_transfer_buffer(&buf, want)) tpx_error = kErrAlloc;  // the old buffer stays usable
}

int16_t apply_mode(const Tpx& c, float value) {
  int32_t m = to_int(value);
  // What happens to an unsupported mode depends on the module: a request of 5 stays 5 with
  // large_mem, becomes 4 on type 194 and becomes 0 elsewhere. Mode 4 becomes 0 on large_mem
  // modules.
  if (c.p.large_mem != 0) {
    m = qd::lim(m, 0, 5);
    if (m == 4) m = 0;
  } else if (c.type == 194) {
    m = qd::lim(m, 0, 4);
  } else if (m > 3 || m < 0) {
    m = 0;
  }
  c.d.mode = static_cast<uint16_t>(m);
  // Kept because fifo_type is rewritten below, and the dead-time handling at the end needs to see
  // whether a FIFO mode was entered or left.
  const int16_t old_fifo = c.p.fifo_type;
  int16_t rc = kOk;
  if (c.p.has_segments != 0 || c.p.fam_116 != 0) {
    if (c.hw && c.p.dma_capable != 0) resize_buffer_for_mode(c);
    c.p.fifo_type = 0;
    c.p.timer_mode = 0;
    if (c.hw && c.p.fam_116 != 0) put_bit(c, kRegIncrement, 2, false);
    switch (m) {
      case 2:
      case 3:
        c.p.timer_mode = c.type == 118 ? 116 : c.type;
        // The routing bit counts are rebuilt from the stored values, as mode 1 may have set them
        // to 0. This must precede the size checks, which subtract these bits from the memory.
        c.p.scan_rout_bits_x = get_bits_no(c.d.scan_rout_x);
        c.p.scan_rout_bits_y = get_bits_no(c.d.scan_rout_y);
        check_scan_size_y(c);
        check_scan_size_x(c);
        if (c.hw) {
          set_routing_field(c, c.p.scan_rout_bits_x + c.p.scan_rout_bits_y);
          put_bit(c, kRegFill, 15, c.d.pixel_clock != 0 && m == 2);
          if (m == 2 && c.p.scan_clk_ok != 0) rmw(c, kRegSerial, 0, 0x0700);
        }
        break;
      case 0:
        if (c.hw) set_routing_field(c, c.p.routing_bits);
        break;
      case 1:
      case 5:
        // With the low resolutions available, modes 1 and 5 are FIFO modes and fifo_type follows
        // from the module: 5 on types 184 and 194, or 9 in mode 5 with large_mem. Other types get
        // 9 in mode 5, and in mode 1 get 7 with fam_116 or 6 without.
        if (c.p.low_adc_ok != 0) {
          if (c.type == 184 || c.type == 194)
            c.p.fifo_type = (c.p.large_mem != 0 && m == 5) ? 9 : 5;
          else
            c.p.fifo_type = m == 5 ? 9 : c.p.fam_116 != 0 ? 7 : 6;
          c.d.adc_resolution = 12;
          if (c.hw) write_fill_reg(c, static_cast<uint16_t>((read_reg(c.mod, kRegFill) & ~0x2030) | 0x10));
        } else {
          // Without FIFO, mode 1 is a scan into memory: fifo_type stays 0, so flyback_mode is
          // true, and dropping the routing bits leaves that memory to the scan axes.
          c.p.scan_rout_bits_x = c.p.scan_rout_bits_y = 0;
          check_scan_size_y(c);
          check_scan_size_x(c);
          if (c.hw) {
            set_routing_field(c, 0);
            put_bit(c, kRegFill, 15, false);
          }
        }
        break;
      case 4:
        c.p.img_rout_bits_x = get_bits_no(c.d.img_rout_x);
        c.p.img_rout_bits_y = get_bits_no(c.d.img_rout_y);
        break;
      default: break;
    }
    // Applied again because the upper limit depends on the mode: a time above 80 s that was
    // allowed in mode 2 is cut here on a module with seq_enabled.
    if (flyback_mode(c)) (void)apply_collect_time(c, c.d.collect_time);
    set_fifo_marker_bits(c);
    if (c.hw) {
      set_routing_ctrl(c);
      // The field has two bits, so mode 5 is written as 1 and mode 4 as 0. The registers set
      // elsewhere tell these modes from 1 and 0.
      rmw(c, kRegFill, 0x00C0, static_cast<uint16_t>((m & 3) << 6));
      if (m == 2) {
        set_scan_borders(c, c.d.scan_borders);
        load_pixel_timer(c);
      } else {
        set_counter(c.mod, 30, static_cast<uint16_t>(c.p.rep_word));
      }
      if (flyback_mode(c)) set_scan_borders(c, c.d.scan_flyback);
      if (c.p.fam_116 != 0) {
        const qd::PlxHandle h = module_handle(c.mod);
        uint32_t r = 0;
        // Bit 1 of this PCI register is on for FIFO types 7 and 9 and off otherwise. Without a
        // handle, or when the read fails, nothing is written, so the other bits are not
        // overwritten with a guess.
        if (h != 0 && plat::pci::space_read(h, 0, 0xF8, 4, &r) == plat::pci::kOk) {
          const bool on = c.p.fifo_type == 7 || c.p.fifo_type == 9;
          (void)plat::pci::space_write(h, 0, 0xF8, 4, on ? r | 2u : r & ~2u);
        }
      }
    }
  } else {
    if (m == 2 || (m == 3 && c.type == 112)) {
      c.d.adc_resolution = 12;
      c.p.fifo_type = c.type == 112 ? 4 : 2;
    } else if (m == 3) {
      c.d.adc_resolution = 8;
      c.p.fifo_type = 3;
    } else {
      c.p.fifo_type = 0;
    }
    if (c.hw) {
      if (m == 2 || (m == 3 && c.type == 112)) {
        rmw(c, kRegFill, 0x8000, c.type == 112 ? 0x0400 : 0);
      } else if (m == 3) {
        put_bit(c, kRegFill, 15, false);
      } else {
        // Undoes what a FIFO mode changed: bit 10 goes off on type 112, and the memory bank bit,
        // which shares bit 15 with the FIFO setting, is restored from the record.
        if (c.type == 112) put_bit(c, kRegFill, 10, false);
        (void)set_mem_bank(c, c.d.mem_bank);
      }
      uint16_t w = static_cast<uint16_t>((read_reg(c.mod, kRegFill) & ~0x00C0) | ((m & 3) << 6));
      if (c.p.fifo_type != 0) {
        w = static_cast<uint16_t>((w & ~0x30) | (c.d.adc_resolution == 8 ? 0x30 : 0x10));
        write_fill_reg(c, w);
      } else {
        write_reg(c.mod, kRegFill, w);
      }
    }
  }
  // Dead-time compensation is off in FIFO modes and comes back as it was.
  if (old_fifo == 0 && c.p.fifo_type != 0) {
    // Saved on the way from a histogram mode into a FIFO mode. A change between two FIFO modes
    // skips this, since saving again would store the 0 that is in force there and lose the wish.
    c.p.saved_dtc = c.d.dead_time_comp;
    // Passed as not requested, because fifo_type is already set and a request would overwrite
    // saved_dtc with 0.
    if (c.p.saved_dtc != 0) (void)apply_dead_time_comp(c, 0, false);
  } else if (old_fifo != 0 && c.p.fifo_type == 0) {
    (void)apply_dead_time_comp(c, c.p.saved_dtc != 0 ? 1.0f : static_cast<float>(c.d.dead_time_comp), false);
  }
  c.p.scan_flag = c.p.fifo_type == 9 ? 9 : 0;
  update_mem_geometry(c.mod);
  // Comes last because it needs the new mode and sizes, and in image mode may still reduce the
  // image. Its result is the error that apply_mode returns.
  if (c.type == 194 && c.hw) rc = setup_detector_fpga(c);
  return rc;
}

}  // namespace

// A replaceable function pointer used by resize_buffer_for_mode. A replacement must return false
// on failure and leave the old buffer usable; reset_param_state puts the default back.
ResizeBuffer resize_transfer_buffer = resize_with_new;

void reset_param_state() {
  det_type_std = det_type_img = -1;
  det_fname_std.clear();
  det_fname_img.clear();
  bit_list.clear();
  fname_list.clear();
  chan_enable_force = chan_slope_force = 1;
  resize_transfer_buffer = resize_with_new;
}

void set_param_ranges(int16_t mod_no) {
  TPXPriv& p = *tpx_priv[mod_no];
  const int16_t type = tpx_mod[mod_no].module_type;
  const bool evt = type == 121 || type == 136;
  // Types 164 and 172 have the narrow range of 5 to 80, other types the wide negative one.
  // Parameters 0, 1, 3 and 7 pick their conversion by this flag.
  p.wide_cfd = type == 164 || type == 172 ? 0 : 1;
  p.thr_low = p.wide_cfd != 0 ? (evt ? -510.0f : -500.0f) : 5.0f;
  p.thr_high = p.wide_cfd != 0 ? 0.0f : 80.0f;
  p.zc_range = p.wide_cfd != 0 ? 96.0f : 10.0f;
  p.min_col_time = 1e-7f;
  // Depends on seq_enabled, so that field must be settled before this call.
  p.repeat_factor = p.seq_enabled != 0 ? 1.0f : 4.0f;
}

// The smallest k with 2^k >= n: 1 gives 0, 5 gives 3 and 512 gives 9. Values of 1 or less,
// including 0 and negative ones, give 0. The cap of 62 keeps the shift inside a signed 64-bit
// value.
int16_t get_bits_no(int64_t n) {
  int16_t k = 0;
  while (k < 62 && (int64_t{1} << k) < n) ++k;
  return k;
}

int16_t find_bit_file(int16_t* det_type, std::string* fname) {
  const int16_t want = *det_type;
  // The two lists run in parallel by index; taking the shorter length avoids reading past the end
  // if they differ.
  const size_t count = std::min(bit_list.size(), fname_list.size());
  int found = -1;
  for (size_t i = 0; i < count; ++i) {
    const int16_t t = bit_list[i];
    // A value below 100 names a family and picks its highest version: with 201 and 203 in the
    // list, 2 finds 203. A larger value has to match exactly. The result is the list index plus
    // one, or -1.
    if (want < 100) {
      if (t / 100 * 100 == want * 100 && (found < 0 || t % 100 > bit_list[static_cast<size_t>(found)] % 100))
        found = static_cast<int>(i);
    } else if (t == want) {
      found = static_cast<int>(i);
      break;
    }
  }
  if (found < 0) return -1;
  fname->clear();
  *det_type = bit_list[static_cast<size_t>(found)];
  // the list holds names in the parameter file's folder, whatever the current directory is
  std::error_code ec;
  const std::string path = detector_file_at(static_cast<size_t>(found));
  // The error_code form of exists does not throw, so a path that cannot be examined counts as a
  // missing file.
  if (fname_list[static_cast<size_t>(found)].empty() || !std::filesystem::exists(path, ec)) return -1;
  *fname = path;
  return static_cast<int16_t>(found + 1);
}

bool choose_default_detector_types() {
  // Fills a slot just when it is still -1, so a type chosen earlier is kept. Type and file name
  // are assigned together after both look-ups succeed, which leaves no slot with a type but no
  // file.
  const auto choose = [](int16_t previous, int16_t* type, std::string* fname) {
    if (*type != -1) return;
    int16_t found = -1;
    if (get_detector_info(previous, &found, nullptr) != kOk || found < 0) return;
    std::string path;
    if (!detector_file_path(found, &path)) return;
    *type = found;
    *fname = path;
  };
  choose(99, &det_type_std, &det_fname_std);
  choose(1, &det_type_img, &det_fname_img);
  return det_type_std != -1 && det_type_img != -1;
}

void update_mem_geometry(int16_t mod_no) {
  const Tpx c = ctx(mod_no);
  if (c.p.has_segments == 0) return;
  recompute_blocks(c);
  const int m = c.d.mode;
  int r = 0;
  // Modes 1, 2, 3 and 5 pass this test, modes 0 and 4 do not. `r` is the number of address bits of
  // one frame.
  if ((m & 3) != 0) {
    r = c.p.scan_bits_x + c.p.scan_bits_y;
    c.p.page_shift = r;
    if (m == 1) {
      c.p.frames_per_page = 1;
      if (c.p.fifo_type != 0) r = c.p.page_shift = c.p.routing_bits = 4;
    } else if (c.p.fifo_type != 0) {
      c.p.frames_per_page = 1;
      r = c.p.page_shift = c.p.routing_bits = 4;
    } else {
      // For 256 x 256 pixels and one routing bit, r is 16, so a frame has 65536 blocks, a page has
      // 2 frames and page_shift is 17. With 2^20 blocks this gives max_page = 8.
      c.p.frames_per_page = 1 << (c.p.scan_rout_bits_x + c.p.scan_rout_bits_y);
      c.p.page_shift = r + c.p.scan_rout_bits_x + c.p.scan_rout_bits_y;
    }
  } else if (m == 4) {
    r = c.p.img_bits_x + c.p.img_bits_y;
    c.p.frames_per_page = 1 << (c.p.img_rout_bits_x + c.p.img_rout_bits_y);
    c.p.page_shift = r + c.p.img_rout_bits_x + c.p.img_rout_bits_y;
  } else {
    r = c.p.routing_bits;
    c.p.frames_per_page = 1;
    c.p.page_shift = r;
  }
  c.p.blocks_per_frame = 1 << std::clamp(r, 0, 30);
  // FIFO modes do not divide the memory into pages and report one. The lower bound of 1 on
  // frames_per_page keeps the division defined.
  c.p.max_page = c.p.fifo_type != 0 ? 1 : c.p.max_block_no / c.p.blocks_per_frame / std::max(c.p.frames_per_page, 1);
  if (!c.hw) return;
  // Stays 0 for mode 1 without FIFO, which has no routing. Since callers run this function after
  // changing sizes or routing, the value written here is the one that remains in the register.
  int32_t x = 0;
  if (m == 0 || m == 4)
    x = c.p.page_shift;
  else if (m == 2 || m == 3 || m == 5)
    x = c.p.scan_rout_bits_x + c.p.scan_rout_bits_y;
  else if (c.p.fifo_type != 0)
    x = c.p.routing_bits;
  set_routing_field(c, x);
}

// Works on records that must exist, which apply_parameter checks. The usual pattern of a case is
// to limit the request, store the value the module can really hold and then, with hardware
// present, write it. Simulation follows the same path without register access, so the record ends
// up comparable.
int16_t apply_tpx_parameter(int16_t mod_no, int16_t par_id, float value) {
  const Tpx c = ctx(mod_no);
  TPXdata& d = c.d;
  TPXPriv& p = c.p;
  const int16_t t = c.type;
  const bool sdac = p.serial_dac != 0;
  const int32_t iv = to_int(value);
  float v = value;
  switch (par_id) {
    case 0: {
      int32_t n = 0;
      if (p.wide_cfd != 0) {
        n = wide_threshold(&v);
      } else {
        // The low limit is held at or below the stored high limit, and parameter 1 does the
        // reverse. To raise both past the old high limit, the high one must be applied first, or
        // the low one is cut.
        v = std::min(qd::limf(v, 5, 80), d.cfd_limit_high);
        n = qd::lim(rounded(v * 255.0 / 80.0), 0, 255);
        v = static_cast<float>(n * 80.0 / 255.0);
      }
      d.cfd_limit_low = v;
      if (c.hw) set_dac(c.mod, sdac ? 14 : 2, static_cast<uint8_t>(n));
      sim_sync_rates(c);
      return kOk;
    }
    case 1: {
      v = std::max(qd::limf(v, 5, 80), d.cfd_limit_low);
      const int32_t n = qd::lim(rounded(255.0 * v / 80.0), 0, 255);
      d.cfd_limit_high = static_cast<float>(n * 80.0 / 255.0);
      if (c.hw && !sdac) set_dac(c.mod, 12, static_cast<uint8_t>(p.wide_cfd != 0 ? 0 : n));
      sim_sync_rates(c);
      return kOk;
    }
    case 2:
    case 4: {
      const int32_t n = zc_level(c, &v);
      (par_id == 2 ? d.cfd_zc_level : d.sync_zc_level) = v;
      if (c.hw) {
        if (sdac)
          set_dac(c.mod, par_id == 2 ? 10 : 6, dac_neg(n));
        else
          set_dac(c.mod, par_id == 2 ? 0xE000 : 0x1000, static_cast<uint8_t>(n + 128));
      }
      return kOk;
    }
    case 3: {
      // The DAC value is inversely proportional to the hold-off: 5 gives 255, while 20 gives
      // 63.75, which becomes 64 and is stored as about 19.92. Parameter 6 works the same way with
      // 1020 and a range of 4 to 16.
      const int32_t n = qd::lim(rounded(1275.0 / qd::limf(v, 5, 20)), 64, 255);
      d.cfd_holdoff = static_cast<float>(1275.0 / n);
      if (c.hw && !sdac) set_dac(c.mod, 14, static_cast<uint8_t>(p.wide_cfd != 0 ? 0 : n));
      return kOk;
    }
    case 5: {
      int32_t div = iv;
      if (sdac) {
        // Serial-DAC modules divide by 4 at most, so 8 and 16 are reduced to 4. Other unsupported
        // values are refused before the record changes.
        if (div == 8 || div == 16) div = 4;
        if (div != 1 && div != 2 && div != 4) return kErrParValue;
      } else if (div != 1 && div != 2 && div != 4 && div != 8 && div != 16) {
        return kErrParValue;
      }
      d.sync_freq_div = static_cast<int16_t>(div);
      if (c.hw) set_freq_divider(c.mod, d.sync_freq_div);
      return kOk;
    }
    case 6: {
      const int32_t n = qd::lim(rounded(1020.0 / qd::limf(v, 4, 16)), 64, 255);
      d.sync_holdoff = static_cast<float>(1020.0 / n);
      if (c.hw && !sdac) set_dac(c.mod, 1, static_cast<uint8_t>(n));
      return kOk;
    }
    case 7: {
      int32_t n = 0;
      if (p.wide_cfd != 0)
        n = wide_threshold(&v);
      else
        v = 5.0f;
      d.sync_threshold = v;
      if (c.hw) set_dac(c.mod, sdac ? 1 : 6, static_cast<uint8_t>(n));
      return kOk;
    }
    case 8: {
      const int16_t rc = apply_tac_range(c, v, true);
      if (rc == kOk && c.hw) relatch(c);
      return rc;
    }
    case 9: {
      // the gain rescales the stored range, which must be a range to divide by
      if (!(d.tac_range > 0) || !std::isfinite(d.tac_range)) return kErrParValue;
      const int32_t g = qd::lim(iv, 1, 15);
      d.tac_gain = static_cast<int16_t>(g);
      const auto& w = p.adjust_floats;
      // Each of the four gain bits has its own calibration weight, and the sum is divided by the
      // nominal gain. Gain 5 gives (w[0] + 4 * w[2]) / 5, so perfect weights of 1 make the factor
      // 1.
      p.tac_gain_factor = ((g & 1) * w[0] + (g & 2) * w[1] + (g & 4) * w[2] + (g & 8) * w[3]) / static_cast<float>(g);
      if (c.hw) set_tac_gain(c.mod, d.tac_gain);
      // The fine setting of the range depends on tac_gain_factor, so the stored range is applied
      // again. It is passed without limiting, because it is already a divider result and may lie
      // slightly outside 50 to 5000.
      const int16_t rc = apply_tac_range(c, d.tac_range, false);
      if (c.hw) relatch(c);
      return rc;
    }
    case 10: {
      v = qd::limf(v, 0, 100);
      int32_t n = 0;
      if (is_one_of(t, {112, 113, 114, 116, 118, 194})) {
        // The listed types have 255 steps, the others 4095, so an offset of 40 becomes 102 or
        // 1638.
        n = qd::lim(rounded(2.55 * v), 0, 255);
        d.tac_offset = static_cast<float>(n / 2.55);
      } else {
        n = qd::lim(rounded(40.95 * v), 0, 4095);
        d.tac_offset = static_cast<float>(n / 40.95);
      }
      if (c.hw) {
        set_tac_offset(c.mod, static_cast<int16_t>(n));
        relatch(c);
      }
      return kOk;
    }
    case 11:
    case 12: {
      const bool high = par_id == 12;
      v = qd::limf(v, 0, 100);
      v = high ? std::max(v, d.tac_limit_low) : std::min(v, d.tac_limit_high);
      const int32_t n = tac_limit_n(&v);
      (high ? d.tac_limit_high : d.tac_limit_low) = v;
      if (c.hw) write_tac_limits(c, high, n);
      sim_tac_rates(c);
      return kOk;
    }
    case 13: return apply_adc_resolution(c, v);
    case 14: {
      if (is_one_of(t, {113, 114, 116, 118, 194})) {
        // These types take the delay in steps of 10 up to 50 and hold it in bits 2 to 4: 30 is
        // written as 3 << 2 = 0x0C.
        d.ext_latch_delay = static_cast<int16_t>(rounded(qd::limf(v, 0, 50) / 10.0) * 10);
        if (c.hw) rmw(c, memcfg(c), 0x001C, static_cast<uint16_t>((d.ext_latch_delay / 10) << 2));
      } else {
        d.ext_latch_delay = static_cast<int16_t>(qd::lim(iv, 0, 255));
        if (c.hw && !sdac) set_extern_latch_delay(c.mod, d.ext_latch_delay);
      }
      return kOk;
    }
    case 15: return apply_collect_time(c, v);
    case 16:
      d.display_time = convert(qd::limf(v, 0.1f, 100000.0f), &p.disp_cycles, &p.disp_word);
      p.disp_count = p.disp_cycles;
      return kOk;
    case 17: return apply_repeat_time(c, v);
    case 18: return apply_stop_on_time(c, v);
    case 19:
      d.stop_on_ovfl = p.seq_enabled != 0 ? int16_t{0} : static_cast<int16_t>(qd::lim(iv, 0, 1));
      if (c.hw) enable_overflow(c.mod, d.stop_on_ovfl);
      return kOk;
    case 20:
      if (iv != 0 && iv != 32 && iv != 64 && iv != 128 && iv != 256) return kErrParValue;
      d.dither_range = static_cast<int16_t>(iv);
      if (c.hw) set_dither(c.mod, d.dither_range);
      return kOk;
    case 21:
      d.count_incr = static_cast<int16_t>(qd::lim(iv, 1, 255));
      if (c.hw) set_count_incr(c.mod, d.count_incr);
      return kOk;
    case 22:
      if (is_one_of(t, {112, 164, 166, 113, 116, 118})) {
        d.mem_bank = static_cast<int16_t>(qd::lim(iv, 0, 1));
        if (p.fam_116 != 0 && p.seq_enabled == 0) d.mem_bank = 0;
        if (c.hw) (void)set_mem_bank(c, d.mem_bank);
      } else {
        d.mem_bank = 0;
      }
      return kOk;
    case 23: return apply_dead_time_comp(c, v, true);
    case 24: d.scan_control = 0; return kOk;
    case 25:
      // Just the high byte is taken from the request and the low byte stays as stored: 0x1234 on a
      // stored 0x0011 gives 0x1211.
      d.routing_mode = static_cast<uint16_t>((static_cast<uint32_t>(iv) & 0xFF00) | (d.routing_mode & 0xFF));
      set_fifo_marker_bits(c);
      if (c.hw) set_routing_ctrl(c);
      return kOk;
    case 26: d.tac_enable_hold = 0; return kOk;
    case 27: return apply_mode(c, v);
    case 28:
    case 29: return apply_scan_size(c, par_id == 28, v);
    case 30:
    case 31: return apply_scan_rout(c, par_id == 30, v);
    case 32:
      d.scan_polarity = static_cast<uint16_t>(iv & 0x107);
      // In FIFO modes other than 5 this register field is filled from routing_mode by
      // set_routing_ctrl, so the polarity is stored but not written, or it would overwrite those
      // bits.
      if (c.hw && (p.has_segments != 0 || p.large_mem != 0) && (p.fifo_type == 0 || d.mode == 5)) {
        if (t == 116 || t == 118)
          rmw(c, kRegCtrl0A, 0xE000, static_cast<uint16_t>((d.scan_polarity & 7) << 13));
        else
          rmw(c, memcfg(c), 0x0700, static_cast<uint16_t>((d.scan_polarity & 7) << 8));
        if (p.large_mem != 0 && d.mode == 5) put_bit(c, kRegScanHigh, 13, (d.scan_polarity & 0x100) == 0);
      }
      return kOk;
    case 33: {
      uint32_t f = to_u32(v);
      if (d.scan_size_x == 1) f &= 0xFFFF0000u;
      if (d.scan_size_y == 1) f &= 0xFFFF;
      d.scan_flyback = f;
      if (c.hw && p.has_segments != 0 && flyback_mode(c)) set_scan_borders(c, f);
      return kOk;
    }
    case 34:
      d.scan_borders = to_u32(v);
      if (c.hw && p.has_segments != 0 && d.mode == 2) set_scan_borders(c, d.scan_borders);
      return kOk;
    case 35:
      d.pixel_time = convert(qd::limf(v, p.min_col_time, 80.0f), &p.pix_cycles, &p.pix_word);
      if (c.hw && p.has_segments != 0 && d.mode == 2 && d.pixel_clock == 0)
        set_counter(c.mod, 30, static_cast<uint16_t>(p.pix_word));
      return kOk;
    case 36:
      d.pixel_clock = static_cast<uint16_t>(qd::lim(iv, 0, 1));
      if (c.hw && p.has_segments != 0) {
        if (d.mode == 2) load_pixel_timer(c);
        put_bit(c, kRegFill, 15, d.mode == 2 && d.pixel_clock == 1);
        if (p.large_mem != 0 && d.mode == 5) put_bit(c, kRegScanHigh, 12, d.pixel_clock != 0);
      }
      return kOk;
    case 37: {
      const int32_t lc = qd::lim(iv, 1, 128);
      // Rounded up to a power of two: a request of 5 gives 3 bits and stores 8, and the register
      // takes the bit count in bits 5 to 7.
      const int16_t bits = get_bits_no(lc);
      d.line_compression = static_cast<uint16_t>(1 << bits);
      if (c.hw && p.has_segments != 0) rmw(c, ctrl(c), 0x00E0, static_cast<uint16_t>((bits & 7) << 5));
      return kOk;
    }
    case 38: return apply_trigger(c, v);
    case 39:
      d.ext_pixclk_div = static_cast<uint32_t>(qd::lim(iv, 1, 1022));
      if (c.hw && p.has_segments != 0) {
        if (d.mode == 2 && d.pixel_clock != 0) set_counter(c.mod, 30, static_cast<uint16_t>(d.ext_pixclk_div + 1));
        put_bit(c, kRegFill, 14, d.ext_pixclk_div == 1);
      }
      return kOk;
    case 40: {
      const bool timed = is_one_of(t, {112, 113, 116, 118, 184, 194});
      if (timed) {
        // The bounds lie slightly above the nominal times, so that float rounding does not push
        // 0.05 or 0.1 into the next step. A request of 0.2 gives 0.25, and 0 gives 1.
        d.rate_count_time = v == 0.0f ? 1.0f : v <= 0.051f ? 0.05f : v <= 0.101f ? 0.1f : v <= 0.251f ? 0.25f : 1.0f;
      } else {
        d.rate_count_time = t == 114 ? 0.05f : 1.0f;
      }
      if (c.hw && timed) {
        const float r = d.rate_count_time;
        const uint16_t code = r == 0.05f ? 3 : r == 0.1f ? 2 : r == 0.25f ? 1 : 0;
        rmw(c, kRegSerial, 0x0730, static_cast<uint16_t>(code << 4));
      }
      return kOk;
    }
    case 41: {
      if (!is_one_of(t, {112, 113, 114, 116, 118, 184, 194})) {
        d.macro_time_clk = 0;
        return kOk;
      }
      const int32_t high = t == 184 ? 1 : (t == 112 || t == 114) ? 4 : 2;
      const int32_t req = qd::lim(iv, 0, high);
      const int32_t opt = p.adjust_last_word == 0 ? 0 : p.adjust_last_word == 1 ? 1 : 2;
      // The stored value may differ from the request, because the clock option decides what the
      // module can do: on type 112, request 4 stays 4 with option 0 but becomes 2 with an option
      // above 1.
      d.macro_time_clk = kMacroStored[req][opt];
      if (c.hw) rmw(c, kRegSerial, 0x07C0, static_cast<uint16_t>(kMacroCode[req][opt] << 6));
      return kOk;
    }
    case 42:
      d.add_select = static_cast<int16_t>(qd::lim(iv, 0, 1));
      if (c.hw) {
        if (p.fam_116 == 0) {
          // Without segments the trigger has priority over add_select, the same rule that
          // apply_trigger keeps for register 0x14.
          const bool on = d.add_select != 0 && !(p.has_segments == 0 && (d.trigger & 3) != 0);
          rmw(c, ctrl(c), 0xC000, on ? 0x8000 : 0);
        } else {
          rmw(c, memcfg(c), 0x0C00, d.add_select != 0 ? 0x0800 : 0);
        }
      }
      return kOk;
    case 43:
      d.adc_zoom = static_cast<int16_t>(qd::lim(iv, 0, 31));
      if (c.hw && p.low_adc_ok != 0) {
        const uint16_t z = static_cast<uint16_t>(d.adc_zoom);
        // The zoom is split: bit 4 goes to bit 10 of register 0x10, the rest to a register that
        // depends on the type. On type 184, zoom 21 sets bit 10 here and puts 0x5000 into register
        // 0x12.
        write_fill_reg(c, static_cast<uint16_t>((read_reg(c.mod, kRegFill) & ~0x0400) | ((z & 0x10) != 0 ? 0x0400 : 0)));
        if (t == 184) rmw(c, kRegZoom184, 0xF000, static_cast<uint16_t>((z & 15) << 12));
        if (is_one_of(t, {113, 114, 116, 118})) rmw(c, kRegIncrement, 0x00F0, static_cast<uint16_t>(z << 4));
        if (t == 194) rmw(c, kRegZoom194, 0xF000, static_cast<uint16_t>((z & 15) << 12));
      }
      return kOk;
    case 44: {
      int32_t g = qd::lim(iv, 1, 4);
      if (g == 3) g = 2;
      d.xy_gain = static_cast<int16_t>(g);
      if (c.hw && t == 194) set_xy_gain(c.mod, d.xy_gain);
      return kOk;
    }
    case 45: return apply_img_size(c, v);
    case 46: return kOk;
    case 47:
    case 48: return apply_img_rout(c, par_id == 47, v);
    case 49: return apply_master_clock(c, v);
    case 50:
      d.adc_sample_delay = static_cast<int16_t>(qd::lim(iv, 0, 6));
      if (c.hw && t == 194) write_det_reg2(c, 0x8F, static_cast<int16_t>(d.adc_sample_delay << 4));
      return kOk;
    case 51: return apply_detector_type(c, v);
    case 52:
      d.x_axis_type = static_cast<int16_t>(qd::lim(iv, 0, 4));
      if (c.hw && t == 194 && d.mode != 4) {
        put_bit(c, kRegDetector, 14, d.x_axis_type != 0);
        write_x_axis(c);
      }
      return kOk;
    case 53: d.chan_enable = static_cast<uint32_t>(qd::lim(iv, 0, 0xFFFFFF)); return kOk;
    case 54: d.chan_slope = static_cast<uint32_t>(qd::lim(iv, 0, 0xFFFFFF)); return kOk;
    case 55:
      d.chan_spec_no = static_cast<uint32_t>(qd::liml64(word_request(value), 0, 0x3FF1F));
      return kOk;
    default: return kErrParId;
  }
}

int16_t apply_parameter(int16_t mod_no, int16_t par_id, float value) {
  // The null check has to come first, since the EVT test below reads the private record. `mod_no`
  // is used as an index unchecked, so the caller must pass a valid table entry.
  if (tpxdata[mod_no] == nullptr || tpx_priv[mod_no] == nullptr) return kErrNotActive;
  if (par_id < 0 || par_id >= kParCount) return kErrParId;
  if (tpx_priv[mod_no]->evt_type != 0) return apply_evt_parameter(mod_no, par_id, value);
  return apply_tpx_parameter(mod_no, par_id, value);
}

}  // namespace tpx

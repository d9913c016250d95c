// The count-scale record of a window (96 bytes as stored in the setup): the ends of the count
// scale, grid, plot style, colours, axis reversal, the displayed range and the highest maximum.
// The graph windows keep three of them in their parameters (16-bit counts, 3D display, 32-bit
// counts), the histogram and moment windows one each in their parameter records.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tpxm {

// The window records travel in the setup byte for byte; their packed layouts below are the file
// format, so the host must store them little-endian.
static_assert(std::endian::native == std::endian::little, "setup records are little-endian");

#pragma pack(push, 1)
// An 8-byte slot that holds an unsigned count in its low four bytes in count windows (curve
// windows, MCS, MCS_TA and M0) and a double in value windows (FCS, FIDA, FILDA, M1 and M2).
// Setting a count leaves the upper four bytes as they are.
struct scale_slot {
  uint8_t bytes[8];

  uint32_t count() const {
    uint32_t v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }
  void set_count(uint32_t v) { std::memcpy(bytes, &v, sizeof v); }
  double value() const {
    double v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }
  void set_value(double v) { std::memcpy(bytes, &v, sizeof v); }
};

struct scale_par {
  scale_slot maxcnt;      // 0: upper end of the count scale (DI_MAXCNT)
  scale_slot lbline;      // 8: lower end on a logarithmic scale, at least 1 (DI_LBLINE)
  scale_slot bline;       // 16: lower end on a linear scale (DI_BLINE)
  int32_t log_y;          // 24: 1 logarithmic count scale (DI_SCALE)
  int32_t grid;           // 28: grid bits (DI_GRID)
  int32_t trace_style;    // 32: trace style 0..3 (DI_TRACE)
  int32_t point_style;    // 36: point style 0..11 (DI_PSTYLE)
  int32_t reserved;       // 40: held at 0
  int32_t point_freq;     // 44: point frequency 1..20 (DI_PFREQ)
  int32_t size_style;     // 48: window size style, the program default when 0
  int32_t grid_color;     // 52: DI_GCOL_F
  int32_t back_color;     // 56: DI_GCOL_B
  int32_t disp2d;         // 60: 2D display setting (DI_2DDIS)
  int16_t axis_rev;       // 64: bit 0 X reversed (DI_XREV), bit 1 Y reversed (DI_YREV)
  int16_t auto_max;       // 66: automatic maximum
  scale_slot x_first;     // 68: first displayed point, or first X value of a histogram window
  scale_slot x_last;      // 76: last displayed point, or last X value
  int32_t x_log;          // 84: logarithmic X axis of histogram and moment windows
  scale_slot count_ceiling;  // 88: highest maxcnt of a count window, 65535 at start
};
#pragma pack(pop)
static_assert(sizeof(scale_slot) == 8 && sizeof(scale_par) == 96);
static_assert(offsetof(scale_par, lbline) == 8 && offsetof(scale_par, bline) == 16 &&
              offsetof(scale_par, log_y) == 24 && offsetof(scale_par, grid) == 28 &&
              offsetof(scale_par, trace_style) == 32 && offsetof(scale_par, point_style) == 36 &&
              offsetof(scale_par, reserved) == 40 && offsetof(scale_par, point_freq) == 44 &&
              offsetof(scale_par, size_style) == 48 && offsetof(scale_par, grid_color) == 52 &&
              offsetof(scale_par, back_color) == 56 && offsetof(scale_par, disp2d) == 60 &&
              offsetof(scale_par, axis_rev) == 64 && offsetof(scale_par, auto_max) == 66 &&
              offsetof(scale_par, x_first) == 68 && offsetof(scale_par, x_last) == 76 &&
              offsetof(scale_par, x_log) == 84 && offsetof(scale_par, count_ceiling) == 88);

}  // namespace tpxm

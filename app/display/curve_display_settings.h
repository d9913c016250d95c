// The display block of one window (96 bytes as stored in the setup): scale, base lines, grid,
// plot style, colours, display style and the displayed point range.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace tpxm {

// The window records travel in the setup byte for byte; their packed layouts below are the file
// format, so the host must store them little-endian.
static_assert(std::endian::native == std::endian::little, "setup records are little-endian");

#pragma pack(push, 1)
struct curve_display_settings {
  int32_t max_count;      // 0: maximum count (DI_MAXCNT)
  uint8_t unused4[4];
  int32_t lbline;         // 8: DI_LBLINE
  uint8_t unused12[4];
  int32_t bline;          // 16: DI_BLINE
  uint8_t unused20[4];
  int32_t scale;          // 24: DI_SCALE
  int32_t grid;           // 28: DI_GRID
  int32_t trace_style;    // 32: DI_TRACE
  int32_t plot_style;     // 36: DI_PSTYLE
  int32_t zero40;         // 40: 0 when derived from the display parameters
  int32_t point_freq;     // 44: DI_PFREQ
  int32_t disp_style;     // 48: 0 curves, 1 intensity image, 2 OpenGL 3D (above 2 read as 0)
  int32_t fg_color;       // 52: DI_GCOL_F
  int32_t bg_color;       // 56: DI_GCOL_B
  int32_t disp2d;         // 60: DI_2DDIS
  int16_t axis_reverse;   // 64: bit 0 X (DI_XREV), bit 1 Y (DI_YREV)
  uint8_t unused66[2];
  int32_t first_point;    // 68: first displayed point
  uint8_t unused72[4];
  int32_t last_point;     // 76: last displayed point
  uint8_t unused80[8];
  int32_t max_limit;      // 88: upper limit of the maximum count, never below 65535
  uint8_t unused92[4];
};
#pragma pack(pop)
static_assert(sizeof(curve_display_settings) == 96 &&
              offsetof(curve_display_settings, disp_style) == 48 &&
              offsetof(curve_display_settings, axis_reverse) == 64 &&
              offsetof(curve_display_settings, first_point) == 68 &&
              offsetof(curve_display_settings, last_point) == 76 &&
              offsetof(curve_display_settings, max_limit) == 88);

}  // namespace tpxm

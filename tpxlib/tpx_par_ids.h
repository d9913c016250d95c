// The parameter ids of a module: the position of each key in the [TPX_MODULE] section of the
// library's parameter file, named after the key.
#pragma once

#include <cstdint>

namespace tpx {

inline constexpr int kParCount = 56;  // parameter ids 0..55

enum TpxParId : int16_t {
  CFD_LIMIT_LOW = 0,
  CFD_LIMIT_HIGH = 1,
  CFD_ZC_LEVEL = 2,
  CFD_HOLDOFF = 3,
  SYNC_ZC_LEVEL = 4,
  SYNC_FREQ_DIV = 5,
  SYNC_HOLDOFF = 6,
  SYNC_THRESHOLD = 7,
  TAC_RANGE = 8,  // nanoseconds
  TAC_GAIN = 9,
  TAC_OFFSET = 10,
  TAC_LIMIT_LOW = 11,
  TAC_LIMIT_HIGH = 12,
  ADC_RESOLUTION = 13,  // bits
  EXT_LATCH_DELAY = 14,
  COLLECT_TIME = 15,  // seconds
  DISPLAY_TIME = 16,
  REPEAT_TIME = 17,
  STOP_ON_TIME = 18,
  STOP_ON_OVFL = 19,
  DITHER_RANGE = 20,
  COUNT_INCR = 21,
  MEM_BANK = 22,
  DEAD_TIME_COMP = 23,
  SCAN_CONTROL = 24,
  ROUTING_MODE = 25,
  TAC_ENABLE_HOLD = 26,
  MODE = 27,
  SCAN_SIZE_X = 28,
  SCAN_SIZE_Y = 29,
  SCAN_ROUT_X = 30,
  SCAN_ROUT_Y = 31,
  SCAN_POLARITY = 32,  // bit 0 line, bit 1 frame, bit 2 pixel clock
  SCAN_FLYBACK = 33,   // Y in bits 16..31, X in bits 0..15
  SCAN_BORDERS = 34,   // upper in bits 16..31, lower in bits 0..15
  PIXEL_TIME = 35,
  PIXEL_CLOCK = 36,
  LINE_COMPRESSION = 37,
  TRIGGER = 38,
  EXT_PIXCLK_DIV = 39,
  RATE_COUNT_TIME = 40,
  MACRO_TIME_CLK = 41,
  ADD_SELECT = 42,
  ADC_ZOOM = 43,
  XY_GAIN = 44,
  IMG_SIZE_X = 45,
  IMG_SIZE_Y = 46,
  IMG_ROUT_X = 47,
  IMG_ROUT_Y = 48,
  MASTER_CLOCK = 49,  // reads back 2 while the master clock is disabled
  ADC_SAMPLE_DELAY = 50,
  DETECTOR_TYPE = 51,
  X_AXIS_TYPE = 52,
  CHAN_ENABLE = 53,
  CHAN_SLOPE = 54,
  CHAN_SPEC_NO = 55,
};

}  // namespace tpx

// Histogram parameter checks and defaults of the histogram windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/analysis/histogram_par.h"
#include "app/shell/extended_slider.h"

namespace tpxm {

// The display block of a histogram window read with its own field types. The four Y fields are
// doubles, except in the MCS and MCS-TA windows, which keep unsigned counts in the first four
// bytes of their places (hst_count / set_hst_count).
#pragma pack(push, 1)
struct hst_scale_record {
  double y_max;
  double log_y_min;
  double lin_y_min;
  int32_t log_y;
  int32_t grid;
  int32_t plot_style;
  int32_t point_style;
  int32_t line_style;
  int32_t point_freq;
  int32_t sizing;
  int32_t grid_color;
  int32_t bg_color;
  int32_t disp2d;
  int16_t reverse;
  int16_t auto_y;
  double x_min;
  double x_max;
  int32_t log_x;
  double full_y;
};
#pragma pack(pop)
static_assert(sizeof(hst_scale_record) == sizeof(curve_display_settings) &&
              offsetof(hst_scale_record, reverse) == 64 && offsetof(hst_scale_record, x_min) == 68 &&
              offsetof(hst_scale_record, full_y) == 88);

inline hst_scale_record hst_scale(const hst_par_block& b) {
  hst_scale_record r;
  std::memcpy(&r, &b.disp, sizeof r);
  return r;
}
inline void set_hst_scale(hst_par_block* b, const hst_scale_record& r) {
  std::memcpy(&b->disp, &r, sizeof r);
}
inline uint32_t hst_count(const double& place) {
  uint32_t v;
  std::memcpy(&v, &place, sizeof v);
  return v;
}
inline void set_hst_count(double* place, uint32_t v) { std::memcpy(place, &v, sizeof v); }

// The number of routing channels of the FIFO data of a module type (0 when the type has no
// routing); program start keeps it in max_fifo_rchan.
int32_t find_max_rchan(int module_type);

// Checks and limits the histogram windows' parameters after a setup load.
void verifyHSTpar();
// The histogram windows' default parameters, set at program start.
void init_hst_par_defaults();

// The horizontal slides of the histogram windows, by HSTpar index; the histogram panel sets
// their range (the MCS window's: its bin time).
extern std::array<ext_slide, kNoOfHistWindows> hst_hslide;

// Back to the state after load: the slides of every histogram window cleared.
void histogram_slides_reset();

}  // namespace tpxm

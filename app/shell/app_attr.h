// The application attributes: settings of the program that are not part of the parameter
// model, kept between runs as one 287-byte binary registry value "Current". The stored bytes
// are a format of their own: the record is decoded and encoded field by field at fixed offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/measure/fit_settings.h"
#include "common/panel_utils.h"

namespace tpxm {

struct ExtDevParams;

inline constexpr size_t kAppAttrSize = 287;
inline constexpr int kAppAttrApp = 1;                 // the program's application index
inline constexpr const char kAppAttrValue[] = "Current";

// The data-point cursor of the 2D and 3D data displays.
struct dp_cursor {
  int32_t mode;    // 1, or 2: style and colour apply too
  int32_t style;   // point style 0..4
  int32_t color;   // 0xRRGGBB
};

struct app_attributes {
  int32_t main_disp_style;   // first graph window's style at exit: 0 not set, 1, 2, 3 curves
  qd::print_attr print_attr;
  std::array<uint8_t, 4> spare;
  int16_t cursor_on_mask;
  int16_t cursor_panel_mask;
  dp_cursor dp_cur;
  int32_t misc_flags;
  int32_t default_size;
  int32_t scale_on_resize;
  int16_t conv_file_format;
  int16_t extract_mt_form;
  int16_t conv_flags;
  double conv_fcs_time;
  int16_t conv_hist_flags;
  float conv_fida_time;
  float conv_filda_time;
  float conv_mcs_time;
  uint16_t conv_fcs_points;   // bit 15: set by the operator; bits 0-14 the point count
  int32_t sleep_policy;       // idle policy x 4 + measuring policy
  int32_t fview_full_path;
  int32_t fview_info_box;
  int32_t fview_timed_step;
  int32_t fview_step_on_click;
  float fview_delay;
  int32_t fview_repeat;
  int32_t fview_direction;
  int32_t fview_short_load;
  int32_t fview_no_warnings;
  int32_t fview_show_selected;
  uint16_t ascii_sep_kind;    // 0 spaces, 1 tabs, 2 the text
  uint16_t ascii_sep_count;
  char ascii_sep_text[11];
  FitSettings conv_fit;
  int32_t start_options;
  int32_t main_panel_groups;
  int32_t scanner_options;
  int32_t setup_keep_options;
  int32_t save_options;
  uint16_t conv_mcsta_flags;
  int32_t conv_mcsta_count;
  float conv_mcsta_offset;
};

// Byte offsets of the stored fields, in record order; kAppAttrSize ends the last one.
namespace app_attr_offset {
inline constexpr size_t main_disp_style = 0, print_attr = 4, spare = 44, cursor_on_mask = 48,
                        cursor_panel_mask = 50, dp_cur = 52, misc_flags = 64, default_size = 68,
                        scale_on_resize = 72, conv_file_format = 76, extract_mt_form = 78,
                        conv_flags = 80, conv_fcs_time = 82, conv_hist_flags = 90,
                        conv_fida_time = 92, conv_filda_time = 96, conv_mcs_time = 100,
                        conv_fcs_points = 104, sleep_policy = 106, fview_full_path = 110,
                        fview_info_box = 114, fview_timed_step = 118, fview_step_on_click = 122,
                        fview_delay = 126, fview_repeat = 130, fview_direction = 134,
                        fview_short_load = 138, fview_no_warnings = 142,
                        fview_show_selected = 146, ascii_sep_kind = 150, ascii_sep_count = 152,
                        ascii_sep_text = 154, conv_fit = 165, start_options = 257,
                        main_panel_groups = 261, scanner_options = 265, setup_keep_options = 269,
                        save_options = 273, conv_mcsta_flags = 277, conv_mcsta_count = 279,
                        conv_mcsta_offset = 283;
}  // namespace app_attr_offset

using app_attr_bytes = std::array<uint8_t, kAppAttrSize>;

extern app_attributes AppAttr;
extern dp_cursor* dp_cur;       // the data-point cursor fields of AppAttr, set by check_app_attr
extern int scale_on_resize;     // the panels' scale-contents-on-resize attribute
extern std::string ascii_separator;   // column separator of the text exports

// Decodes `size` stored bytes (at most kAppAttrSize; the rest reads as zero) into `out`.
void decode_app_attr(const uint8_t* bytes, size_t size, app_attributes* out);
// Encodes the record into its stored form.
void encode_app_attr(const app_attributes& in, app_attr_bytes* out);

// Reads "Current" into the zeroed AppAttr: a missing, empty or oversized value leaves it zero.
// The separator text is cut to its 10 characters. 0 read, else LoadAppSettings' result.
int load_app_attr();
// Writes AppAttr whole as "Current". 0 or the registry error.
int save_app_attr();

// Applies the defaults and checks of a loaded record, copies default_size and scale_on_resize
// to the program flags, sets dp_cur, builds the separator and carries sleep_policy to
// "PR_SLEEP".
void check_app_attr();
// Fills the fields that mirror window state before the record is saved: the cursor masks of the
// graph windows (all set when start option bit 5 asks for it), the first graph window's display
// style; writes the file view's list.
void update_app_attr();
// Mode 2, style 4, cyan.
void default_dp_cursor();

// Menu commands: scale contents on resize, default panel size, and the main panel's size.
void ScaleCallback(int menubar, int item, void* data, int panel);
void DefaultCallback(int menubar, int item, void* data, int panel);
void DispSizeCallback(int menubar, int item, void* data, int panel);

// The external-device record's defaults after main zeroed it: the lengths of its two parts
// (80 and 62), the focus position limits, and an empty delay-device table.
void default_ext_dev_data(ExtDevParams* record);

// Back to the state after load.
void app_attr_reset();

}  // namespace tpxm

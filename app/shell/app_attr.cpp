// The application attributes: stored form, defaults and checks, and the window-behaviour menu
// commands.
#include "app/shell/app_attr.h"

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "app/display/graph_windows.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/panels/axio_panel.h"
#include "app/panels/sdel_panel.h"
#include "app/params/parameter_tables.h"
#include "app/scanner/scanner_records.h"
#include "app/shell/main_window_calls.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/program_start.h"
#include "common/app_settings.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

// Converts the settings record between memory and its fixed little-endian bytes, repairs what was
// loaded, and carries out the window menu commands. At start load_app_attr fills AppAttr and
// check_app_attr must follow, since it replaces the zeros of a missing value with defaults and
// hands the results to the program flags. Before saving, update_app_attr gathers the window state
// and save_app_attr then writes the record. The menu commands change a program flag and its copy
// in AppAttr together, so the next save keeps the choice.
app_attributes AppAttr{};
dp_cursor* dp_cur = nullptr;
int scale_on_resize = 0;
std::string ascii_separator = " ";

namespace {

// Walks every stored field with its offset: f(offset, field). Decoding and encoding share it,
// so both follow the one offset table.
template <class Rec, class F>
void visit_fields(Rec& r, F&& f) {
  namespace o = app_attr_offset;
  f(o::main_disp_style, r.main_disp_style);
  auto& p = r.print_attr;
  // The ten print fields are stored 4 bytes apart from offset 4, so they fill bytes 4 to 43 and
  // end where spare begins at 44. Their order in the list is the stored order.
  size_t at = o::print_attr;
  for (auto* field : {&p.color_mode, &p.bitmap_printing, &p.duplex, &p.eject_after,
                      &p.orientation, &p.area_height, &p.area_width, &p.x_offset, &p.y_offset,
                      &p.spare}) {
    f(at, *field);
    at += 4;
  }
  for (size_t i = 0; i < r.spare.size(); ++i) f(o::spare + i, r.spare[i]);
  f(o::cursor_on_mask, r.cursor_on_mask);
  f(o::cursor_panel_mask, r.cursor_panel_mask);
  f(o::dp_cur, r.dp_cur.mode);
  f(o::dp_cur + 4, r.dp_cur.style);
  f(o::dp_cur + 8, r.dp_cur.color);
  f(o::misc_flags, r.misc_flags);
  f(o::default_size, r.default_size);
  f(o::scale_on_resize, r.scale_on_resize);
  f(o::conv_file_format, r.conv_file_format);
  f(o::extract_mt_form, r.extract_mt_form);
  f(o::conv_flags, r.conv_flags);
  f(o::conv_fcs_time, r.conv_fcs_time);
  f(o::conv_hist_flags, r.conv_hist_flags);
  f(o::conv_fida_time, r.conv_fida_time);
  f(o::conv_filda_time, r.conv_filda_time);
  f(o::conv_mcs_time, r.conv_mcs_time);
  f(o::conv_fcs_points, r.conv_fcs_points);
  f(o::sleep_policy, r.sleep_policy);
  f(o::fview_full_path, r.fview_full_path);
  f(o::fview_info_box, r.fview_info_box);
  f(o::fview_timed_step, r.fview_timed_step);
  f(o::fview_step_on_click, r.fview_step_on_click);
  f(o::fview_delay, r.fview_delay);
  f(o::fview_repeat, r.fview_repeat);
  f(o::fview_direction, r.fview_direction);
  f(o::fview_short_load, r.fview_short_load);
  f(o::fview_no_warnings, r.fview_no_warnings);
  f(o::fview_show_selected, r.fview_show_selected);
  f(o::ascii_sep_kind, r.ascii_sep_kind);
  f(o::ascii_sep_count, r.ascii_sep_count);
  for (size_t i = 0; i < sizeof r.ascii_sep_text; ++i) f(o::ascii_sep_text + i, r.ascii_sep_text[i]);
  auto& fit = r.conv_fit;
  // The offsets inside the fit block are written out here: 4 + 2 + 2 + 8 bytes of head, eight
  // 8-byte parameters from 16 to 79, then the further bytes from 80. The block must end at 92,
  // where start_options follows.
  f(o::conv_fit, fit.fit_on);
  f(o::conv_fit + 4, fit.trace_mask);
  f(o::conv_fit + 6, fit.fix_mask);
  f(o::conv_fit + 8, fit.fit_range);
  for (size_t i = 0; i < 8; ++i) f(o::conv_fit + 16 + 8 * i, fit.par[i]);
  for (size_t i = 0; i < sizeof fit.further; ++i) f(o::conv_fit + 80 + i, fit.further[i]);
  f(o::start_options, r.start_options);
  f(o::main_panel_groups, r.main_panel_groups);
  f(o::scanner_options, r.scanner_options);
  f(o::setup_keep_options, r.setup_keep_options);
  f(o::save_options, r.save_options);
  f(o::conv_mcsta_flags, r.conv_mcsta_flags);
  f(o::conv_mcsta_count, r.conv_mcsta_count);
  f(o::conv_mcsta_offset, r.conv_mcsta_offset);
}

static_assert(app_attr_offset::conv_fit + 92 == app_attr_offset::start_options);
static_assert(app_attr_offset::conv_mcsta_offset + 4 == kAppAttrSize);

// Little-endian bytes of an integer or floating field.
template <class T>
T get_le(const uint8_t* at) {
  using U = std::conditional_t<sizeof(T) == 1, uint8_t,
                               std::conditional_t<sizeof(T) == 2, uint16_t,
                                                  std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
  // Building the value byte by byte keeps the result independent of the machine's byte order and
  // allows odd offsets such as 257. The bytes 2C 01 give 0x2C + 0x01 * 256 = 300. The final memcpy
  // carries the bit pattern over, so floating fields come back unchanged.
  U u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) u = static_cast<U>(u | static_cast<U>(U(at[i]) << (8 * i)));
  T v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}
template <class T>
void put_le(uint8_t* at, T v) {
  using U = std::conditional_t<sizeof(T) == 1, uint8_t,
                               std::conditional_t<sizeof(T) == 2, uint16_t,
                                                  std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
  U u;
  std::memcpy(&u, &v, sizeof u);
  for (size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<uint8_t>(u >> (8 * i));
}

void set_check(int item, int on) {
  // Without a menu bar there is nothing to mark, and the flag itself has already been changed by
  // the caller.
  if (meas_bar > 0) (void)ui::set_menu_bar_attr(meas_bar, item, ui::kMenuChecked, on);
}

// One NaN or infinity in the range or in par[0] to par[6] is enough to reject the stored fit.
bool finite_fit(const FitSettings& f) {
  if (!std::isfinite(f.fit_range)) return false;
  for (int i = 0; i < 7; ++i)
    if (!std::isfinite(f.par[i])) return false;
  return true;
}

}  // namespace

void decode_app_attr(const uint8_t* bytes, size_t size, app_attributes* out) {
  if (out == nullptr) return;
  // Starting from zeros lets a value shorter than the record decode with its missing tail as zero,
  // which check_app_attr reads as not set. Bytes beyond kAppAttrSize are ignored.
  app_attr_bytes all{};
  if (bytes != nullptr) std::memcpy(all.data(), bytes, std::min(size, kAppAttrSize));
  visit_fields(*out, [&](size_t at, auto& field) {
    // The type of the field selects how many bytes are read, so changing a member's type in the
    // record also changes the stored layout.
    field = get_le<std::remove_reference_t<decltype(field)>>(all.data() + at);
  });
}

void encode_app_attr(const app_attributes& in, app_attr_bytes* out) {
  if (out == nullptr) return;
  out->fill(0);
  // The record is const here, so visit_fields passes const fields and the same walk serves for
  // reading them.
  visit_fields(in, [&](size_t at, const auto& field) { put_le(out->data() + at, field); });
}

int load_app_attr() {
  app_attr_bytes bytes{};
  const int rc = qd::LoadAppSettings(kAppAttrApp, kAppAttrSize, kAppAttrValue, bytes.data());
  // A failed read may not leave partial bytes behind: with all of them zero the record decodes as
  // a first start.
  if (rc != 0) bytes.fill(0);
  decode_app_attr(bytes.data(), bytes.size(), &AppAttr);
  AppAttr.ascii_sep_text[sizeof AppAttr.ascii_sep_text - 1] = '\0';
  return rc;
}

// Stores AppAttr as it stands. The cursor masks and the display style are current only if
// update_app_attr ran before.
int save_app_attr() {
  app_attr_bytes bytes{};
  encode_app_attr(AppAttr, &bytes);
  return qd::SaveAppSettings(kAppAttrApp, kAppAttrSize, kAppAttrValue, bytes.data());
}

void default_dp_cursor() { AppAttr.dp_cur = {2, 4, 0x00FFFF}; }

// A zero in the key field of a group means that the group was never stored, and the whole group
// then takes its defaults. Once the key is set, zeros in the other fields count as the operator's
// choice and stay.
void check_app_attr() {
  app_attributes& a = AppAttr;
  if (a.main_disp_style == 0) {
    qd::DefaultPrintAttr(&a.print_attr);
    default_dp_cursor();
  }
  // These two tests still matter when main_disp_style is set, because the print or cursor part
  // alone can be zero.
  if (a.print_attr.color_mode == 0) qd::DefaultPrintAttr(&a.print_attr);
  if (a.dp_cur.mode == 0) default_dp_cursor();

  if (a.extract_mt_form == 0) {
    a.conv_file_format = 2;
    a.extract_mt_form = 1;
    a.conv_flags = 255;
  }
  // At least one of bits 4 to 8 has to be set; bit 4 is the fallback. The default 255 passes,
  // since it has bits 4 to 7.
  if ((a.conv_flags & 0x1F0) == 0) a.conv_flags = static_cast<int16_t>(a.conv_flags | 0x10);

  // Times that are zero or not numbers at all take 1.0.
  if (a.conv_fcs_time == 0.0 || !std::isfinite(a.conv_fcs_time)) a.conv_fcs_time = 1.0;
  if (a.conv_fida_time == 0.0f || !std::isfinite(a.conv_fida_time)) a.conv_fida_time = 1.0f;
  if (a.conv_filda_time == 0.0f || !std::isfinite(a.conv_filda_time)) a.conv_filda_time = 1.0f;
  // The limit also replaces negative times. A NaN makes the comparison false, so it takes the
  // separate finite test to catch it.
  if (a.conv_mcs_time < 1e-10f || !std::isfinite(a.conv_mcs_time)) a.conv_mcs_time = 1.0f;

  if ((a.conv_hist_flags & 0xFF00) == 0) a.conv_hist_flags = static_cast<int16_t>(a.conv_hist_flags | 0x300);
  if (evt_module != 0) a.conv_hist_flags = static_cast<int16_t>(a.conv_hist_flags & ~0x800);

  // A count without bit 15 did not come from the operator, so it is dropped and worked out again
  // from the current tau_bin.
  if (a.conv_fcs_points != 0 && (a.conv_fcs_points & 0x8000) == 0) a.conv_fcs_points = 0;
  {
    // A tau_bin of zero or less falls back to 3, which also keeps the divisions below from
    // dividing by zero.
    const int bin = tau_bin > 0 ? tau_bin : 3;
    int n = a.conv_fcs_points & 0x7FFF;
    if (n == 0) n = bin == 3 ? 15 : 16;
    // Rounds up to a multiple of the bin: with bin 5 the default 16 becomes 5 * (16 / 5 + 1) = 20.
    // With bin 10 a count of 32767 would become 32770, too large for 15 bits, so the next line
    // takes 32760.
    if (n % bin != 0) n = bin * (n / bin + 1);
    if (n > 0x7FFF) n = 0x7FFF / bin * bin;   // the next multiple would not fit the 15 bits
    a.conv_fcs_points = static_cast<uint16_t>((a.conv_fcs_points & 0x8000) | (n & 0x7FFF));
  }

  if (a.sleep_policy == 0) {
    // With idle policy * 4 + measuring policy, 9 stands for idle policy 2 and measuring policy 1.
    a.sleep_policy = 9;
    a.misc_flags = 2;
  }
  // A first start puts the default in force too; a saved value is clamped by the parameter.
  parameter_value v{};
  v.i = a.sleep_policy;
  (void)set_parameter(prog_params, PR_SLEEP, v);

  default_size = a.default_size;
  scale_on_resize = a.scale_on_resize;
  // Points into AppAttr itself, so a cursor change made through dp_cur is part of the next save.
  dp_cur = &a.dp_cur;

  if (a.fview_direction == 0) {
    a.fview_info_box = 1;
    a.fview_timed_step = 1;
    a.fview_step_on_click = 1;
    a.fview_direction = 1;
    a.fview_no_warnings = 1;
  }

  if (a.ascii_sep_count == 0) {
    std::strcpy(a.ascii_sep_text, " ");
    a.ascii_sep_kind = 0;
    a.ascii_sep_count = 1;
  } else {
    // Both fields are unsigned and the count is not zero here, so upper limits are enough to keep
    // the kind within 0 to 2 and the count within 1 to 10.
    if (a.ascii_sep_kind > 2) a.ascii_sep_kind = 0;
    if (a.ascii_sep_count > 10) a.ascii_sep_count = 1;
  }
  a.ascii_sep_text[sizeof a.ascii_sep_text - 1] = '\0';
  if (a.ascii_sep_text[0] == '\0') std::strcpy(a.ascii_sep_text, " ");
  build_ascii_separator();

  // An exact zero in par[6] is what a record without a stored fit has, so it asks for the defaults
  // just as a non-finite number does.
  if (a.conv_fit.par[6] == 0.0 || !finite_fit(a.conv_fit)) default_FITset(&a.conv_fit);
  if (a.main_panel_groups == 0) a.main_panel_groups = 0x8007;
  if (a.conv_mcsta_flags == 0) {
    a.conv_mcsta_flags = 38;
    a.conv_mcsta_count = 1;
  }
}

// Window i owns bit i of both masks and the main graph owns bit 0. Cursors on in the main graph
// and in window 3 give 1 | 8 = 9.
void update_app_attr() {
  const bool all = (AppAttr.start_options & 0x20) != 0;
  const graph_window& first = grdata[kMainGraph];
  int on = all ? 1 : (first.cursors_on != 0 ? 1 : 0);
  int values = all ? 1 : (first.cursor_panel_on != 0 ? 1 : 0);
  for (int i = 1; i < kNoOfGraphPars; ++i) {
    const graph_window& w = grdata[graph_window_record(i)];
    // A closed window leaves its bits clear, even when start option bit 5 asks for all; the main
    // graph is counted without this test.
    if (w.open == 0) continue;
    if (all || w.cursors_on != 0) on |= 1 << i;
    if (all || w.cursor_panel_on != 0) values |= 1 << i;
  }
  AppAttr.cursor_on_mask = static_cast<int16_t>(on);
  AppAttr.cursor_panel_mask = static_cast<int16_t>(values);
  // The main graph's size style is the default of every window that has none.
  if (first.scale != nullptr) AppAttr.main_disp_style = first.scale->size_style;
  save_fileview_list();
}

void ScaleCallback(int /*menubar*/, int /*item*/, void* /*data*/, int /*panel*/) {
  scale_on_resize = scale_on_resize != 0 ? 0 : 1;
  // The four marks are set only when scaling is switched on; switching it off leaves them as they
  // are.
  if (scale_on_resize == 1) {
    dpar_resized = 3;
    tpar_resized = 3;
    wpar_resized = 3;
    t3par_resized = 3;
  }
  AppAttr.scale_on_resize = scale_on_resize;
  set_check(MEASBAR_WINDOW_SCALE, scale_on_resize);
  const auto write = [](int panel) {
    // A zero handle means there is no panel to write to, so it is passed over.
    if (panel != 0) (void)ui::set_panel_attr(panel, ui::kAttrScaleContentsOnResize, scale_on_resize);
  };
  write(meas_panel);
  // A panel missing from these lists keeps its former attribute when the operator switches the
  // command, so a new scalable panel has to be entered here.
  for (const int panel : {tpar_panel, t3par_panel, arrange_panel, wpar_panel, dpar_panel,
                          dpar2_panel, fconv_panel, conv_panel, conv_histpar_panel, disp2d_panel,
                          act_panel, dd3_panel, dd3proc_panel, loadpnl_panel, savepnl_panel,
                          grdata[3].panel, grdata[4].panel, grdata[5].panel})
    write(panel);
  set_rsx_scale_on_resize(scale_on_resize);
  for (const int panel : {fview_panel, axio_panel, sdel_panel}) write(panel);
}

// Flips the flag and its stored copy; existing panels are not touched, which is why switching it
// on shows the note about a restart.
void DefaultCallback(int /*menubar*/, int /*item*/, void* /*data*/, int /*panel*/) {
  default_size = default_size != 0 ? 0 : 1;
  AppAttr.default_size = default_size;
  set_check(MEASBAR_WINDOW_DEFAULT, default_size);
  if (default_size == 1)
    (void)ui::message_popup("Info", "The setting will take full effect after restarting the program");
}

void DispSizeCallback(int /*menubar*/, int item, void* /*data*/, int /*panel*/) {
  (void)ui::set_panel_attr(meas_panel, ui::kAttrScaleContentsOnResize, 1);
  // The contents follow the new size only while scaling is on, so it is forced on around the
  // change and afterwards set back from scale_on_resize. The size goes in as height, then width.
  // Another item leaves the size alone.
  if (item == MEASBAR_WINDOW_SIZE1024)
    (void)ui::set_panel_size(meas_panel, 768, 1024);
  else if (item == MEASBAR_WINDOW_SIZE640)
    (void)ui::set_panel_size(meas_panel, 460, 640);
  (void)ui::set_panel_attr(meas_panel, ui::kAttrScaleContentsOnResize, scale_on_resize);
}

// Sets only the lengths and limits, so the caller has to pass a record that exists and is already
// zeroed.
void default_ext_dev_data(ExtDevParams* record) {
  record->focus_length = kFocusPartLength;
  record->sdel_length = kSdelPartLength;
  default_focus_limits(record);
  clear_sdel_devices();
}

// dp_cur is null again after this, until check_app_attr sets it.
void app_attr_reset() {
  AppAttr = app_attributes{};
  dp_cur = nullptr;
  scale_on_resize = 0;
  ascii_separator = " ";
}

}  // namespace tpxm

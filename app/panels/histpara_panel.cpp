// The histogram parameters panel: loading its layouts, filling them, the summary of the
// enabled histograms and the rebuild of the histogram tables.
#include "app/panels/histpara_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "app/analysis/histogram_init.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/conversion/conversion_panel.h"
#include "app/display/graph_axes.h"
#include "app/measure/fit_settings.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/settings_defaults.h"
#include "app/panels/fit_defaults.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/panel_writer.h"
#include "app/shell/program_start.h"
#include "platform/ui/ui.h"
#include "uir/tpx_spar.h"

namespace tpxm {

// Fills the histogram parameters panel in a standard and an image layout, for either the running
// measurement or the conversion of a photon file. load_histpara_layouts loads both layouts for one
// of these uses and makes one the target; init_histpara_panel then chooses the fill by comparing
// handles. Measurement values come from HSTpar and MIMGpar, conversion values from AppAttr.
// Filling also writes limited MCS offsets back to those settings. The summary text reads the same
// enable bits as the fills.
int histpara_std_panel = 0, histpara_img_panel = 0;
// Control ids that dim_fit_group walks; while the list is empty, that call changes nothing.
std::vector<int> fit_ctrl_list;

namespace {

namespace ui = plat::ui;

// The conversion's first fill takes the clock period from the photon file.
bool g_conv_filled = false;

int attr(int panel, int ctrl, int a) {
  int v = 0;
  (void)ui::get_ctrl_attr(panel, ctrl, a, &v);
  return v;
}

// Gates the stored block enables in the standard layout, so an enable left set shows as off
// outside plain FIFO mode.
bool fifo_std() { return fifo_mode != 0 && fifo_image_mode == 0; }
// The high byte of the flag word holds the conversion's enables: bit 0 decay or counts, 1 FCS, 2
// FIDA, 3 FILDA, 4 MCS, 5 PS FLIM, 6 MCS_TA, 7 MCS FLIM. For example, 0x4300 gives 0x43: decay,
// FCS and MCS_TA.
int conv_enables() { return (static_cast<uint16_t>(AppAttr.conv_hist_flags) >> 8) & 0xFF; }

// The finite test comes first because clamp would pass a NaN through. 250 becomes 100, NaN or
// infinity becomes 0.
float limited_offset(float v) { return std::isfinite(v) ? std::clamp(v, -100.0f, 100.0f) : 0.0f; }

// The MCS-TA / MCS-image rows of `panel` (either layout: the control ids follow the TRIG
// control in the same order).
struct McsRows {
  // The two tables below are initialized by position, so a changed field order here must be
  // repeated in both or values reach the wrong controls.
  int trig, option, count, exp, clk1, clk2, width, range, offset, note;
};
constexpr McsRows kStdRows{HISTPARA_TRIG,      HISTPARA_OPTION,     HISTPARA_COUNT,
                           HISTPARA_EXP,       HISTPARA_MTCLK1,     HISTPARA_MTCLK2,
                           HISTPARA_BIN_WIDTH, HISTPARA_TIME_RANGE, HISTPARA_OFFSET,
                           HISTPARA_UNIT_NOTE};
constexpr McsRows kImgRows{HISTIMG_TRIG,      HISTIMG_OPTION,     HISTIMG_COUNT,
                           HISTIMG_EXP,       HISTIMG_MTCLK1,     HISTIMG_MTCLK2,
                           HISTIMG_BIN_WIDTH, HISTIMG_TIME_RANGE, HISTIMG_OFFSET,
                           HISTIMG_UNIT_NOTE};

void dim_rows(int panel, const McsRows& r, bool d) {
  PanelWriter(panel).dim(
      {r.trig, r.option, r.count, r.exp, r.clk1, r.clk2, r.width, r.range, r.offset, r.note}, d);
}

// The MCS-TA or MCS image rows: flag word, count, clocks, times and offset shown, the rows
// dimmed while the block is off; *offset comes back limited.
void fill_mcs_rows(int panel, const McsRows& r, bool on, uint16_t flags, int count,
                   float* offset) {
  const bool conv = is_conv_histpara(panel);
  dim_rows(panel, r, !on);
  PanelWriter(panel).value(r.option, flags & 1);
  PanelWriter(panel).value(r.trig, (flags >> 1) & 3);
  // The flag word packs the option in bit 0, the trigger in bits 1-2 and the range exponent in
  // bits 3-5. For example, 0x1D gives option 1, trigger 2, exponent 3.
  const int k = (flags >> 3) & 7;
  PanelWriter(panel).value(r.exp, k);
  PanelWriter(panel).value(r.count, count);
  // Exactly one of the two clock controls is shown. The range test on act_mod guards the array
  // index; an invalid module shows the second control.
  const bool first = act_mod >= 0 && act_mod < kModuleSlots && sync_div_val[act_mod] != 0;
  PanelWriter(panel).show(r.clk1, first);
  PanelWriter(panel).show(r.clk2, !first);
  const int clk = static_cast<int>(sp_number(SP_MTCLK));
  PanelWriter(panel).value(r.clk1, clk);
  PanelWriter(panel).value(r.clk2, clk);
  // Must follow dim_rows, which undims the clocks with the other rows when the block is on; in a
  // conversion they stay dimmed regardless.
  PanelWriter(panel).dim(r.clk1, conv || !on);
  PanelWriter(panel).dim(r.clk2, conv || !on);
  double period = mt_clock_period();
  // g_conv_filled is set only after a conversion fill has finished, so this first fill still sees
  // false and later ones use the system parameter's clock.
  if (conv && !g_conv_filled) period = mt_resolution;
  show_mcs_times(panel, count, k, period);
  *offset = limited_offset(*offset);
  PanelWriter(panel).value(r.offset, static_cast<double>(*offset));
}

void fill_image_layout(int panel) {
  const bool conv = is_conv_histpara(panel);
  const int en = conv_enables();
  // Bit 5 (32) means PS FLIM in both sources, but the measurement's bit counts only in FIFO image
  // mode.
  const bool ps = conv ? (en >> 5) & 1 : fifo_image_mode != 0 && (HSTpar[kHstFcs].enable & 32);
  const bool mcs = conv ? (en >> 7) & 1 : fifo_image_mode != 0 && MIMGpar.mcs_image_on != 0;
  PanelWriter(panel).value(HISTIMG_PSFLIM, ps ? 1 : 0);
  PanelWriter(panel).value(HISTIMG_MCSFLIM, mcs ? 1 : 0);
  if (conv) {
    // The conversion's image rows use the same AppAttr fields as its MCS_TA rows in the standard
    // layout, so a value changed for one shows in the other.
    fill_mcs_rows(panel, kImgRows, mcs, AppAttr.conv_mcsta_flags, AppAttr.conv_mcsta_count,
                  &AppAttr.conv_mcsta_offset);
  } else {
    // MIMGpar.reserved carries the measurement's offset as a number; it is written back limited,
    // so just filling the panel can alter the stored value.
    float off = MIMGpar.reserved;
    fill_mcs_rows(panel, kImgRows, mcs, MIMGpar.display_options,
                  static_cast<int>(MIMGpar.bin_clocks), &off);
    MIMGpar.reserved = off;
  }
}

void fill_standard_layout(int panel) {
  const PanelWriter w(panel);
  const bool conv = is_conv_histpara(panel);
  const int en = conv_enables();
  const int fcs_enable = HSTpar[kHstFcs].enable;
  // Decay / count / image check box.
  if (conv) {
    w.label(HISTPARA_DECAY, file_block_length > 1 ? "Decay" : "Counts");
    w.value(HISTPARA_DECAY, en & 1);
  } else {
    const char* label = fifo_image_mode != 0 ? "Image" : block_length > 1 ? "Decay" : "Counts";
    w.label(HISTPARA_DECAY, label);
    int v = fifo_image_mode != 0 ? (fcs_enable >> 5) & 1 : fcs_enable & 1;
    // Outside the FIFO modes an EVT module shows the box checked whatever the stored bit says;
    // hist_msg_text applies the same rule.
    if (fifo_image_mode == 0 && fifo_mode == 0 && evt_module != 0) v = 1;
    w.value(HISTPARA_DECAY, v);
  }
  // This layout does appear in image mode: load_histpara_layouts selects it there when an EVT
  // module is in use. Only the image box then remains usable, and the fill ends early.
  const bool image_only = !conv && fifo_image_mode != 0;
  for (int c : {HISTPARA_FCS, HISTPARA_FIDA, HISTPARA_MCS}) w.dim(c, image_only);
  w.dim(HISTPARA_FILDA, image_only || evt_module != 0);

  if (image_only) {
    for (int c : {HISTPARA_FCS_TIME, HISTPARA_FCS_PSW, HISTPARA_FCS_POINTS, HISTPARA_FIDA_TIME,
                  HISTPARA_FILDA_TIME, HISTPARA_MCS_TIME, HISTPARA_FIT})
      w.dim(c, true);
    dim_fit_group(panel, true);
    w.show(HISTPARA_MARK_W_IMG, false);
    size_histpara(panel, HISTPARA_MARK_W_IMG, HISTPARA_MARK_H_SHORT);
    return;
  }

  const bool ta_possible = conv ? file_MCSTA_possible != 0 : MCSTA_possible != 0;
  for (int c : {HISTPARA_MCSTA, HISTPARA_TRIG, HISTPARA_OPTION, HISTPARA_COUNT, HISTPARA_EXP,
                HISTPARA_BIN_WIDTH, HISTPARA_TIME_RANGE, HISTPARA_OFFSET, HISTPARA_MCSTA_FRAME})
    w.show(c, ta_possible);

  const bool fcs = conv ? (en >> 1) & 1 : fifo_std() && (fcs_enable & 2);
  w.value(HISTPARA_FCS, fcs ? 1 : 0);
  for (int c : {HISTPARA_FCS_TIME, HISTPARA_FCS_PSW, HISTPARA_FCS_POINTS, HISTPARA_FIT})
    w.dim(c, !fcs);
  size_histpara(panel, ta_possible ? HISTPARA_MARK_W_TA : HISTPARA_MARK_W_NOTA,
                !fcs && evt_module != 0 ? HISTPARA_MARK_H_SHORT : HISTPARA_MARK_H_TALL);

  const double cortime = conv ? AppAttr.conv_fcs_time : HSTpar[kHstFcs].time_par;
  SetCtrlValPrec(panel, HISTPARA_FCS_TIME, static_cast<float>(cortime));
  const uint16_t points = conv ? AppAttr.conv_fcs_points : HSTpar[kHstFcs].mode;
  // Bit 15 is the switch and the low 15 bits the number of points: 0x8100 means on with 256
  // points. The number is filled in even while its control is hidden.
  w.value(HISTPARA_FCS_PSW, points & 0x8000);
  w.show(HISTPARA_FCS_POINTS, (points & 0x8000) != 0);
  w.value(HISTPARA_FCS_POINTS, points & 0x7FFF);

  init_fit_controls(panel);
  dim_fit_group(panel, !(fcs && fit_record(panel).fit_on != 0));
  // Comes after dim_fit_group so that the refit control stays dimmed in a conversion even if the
  // group has just been undimmed.
  if (conv) w.dim(HISTPARA_REFIT, true);

  struct Row {
    int check, time, bit, block;
    float conv_time;
  };
  const Row rows[] = {{HISTPARA_FIDA, HISTPARA_FIDA_TIME, 2, kHstFida, AppAttr.conv_fida_time},
                      {HISTPARA_FILDA, HISTPARA_FILDA_TIME, 3, kHstFilda, AppAttr.conv_filda_time},
                      {HISTPARA_MCS, HISTPARA_MCS_TIME, 4, kHstMcs, AppAttr.conv_mcs_time}};
  for (const Row& r : rows) {
    bool on = conv ? (en >> r.bit) & 1 : fifo_std() && HSTpar[size_t(r.block)].enable != 0;
    if (r.block == kHstFilda && evt_module != 0) on = false;
    w.value(r.check, on ? 1 : 0);
    w.dim(r.time, !on);
    if (conv && r.block == kHstMcs && on) (void)update_conv_mcs_times(1, 1);
    // The rows copied their conversion times before update_conv_mcs_times ran, so the MCS time is
    // read from AppAttr again instead of from the copy.
    const float t = conv ? (r.block == kHstMcs ? AppAttr.conv_mcs_time : r.conv_time)
                         : HSTpar[size_t(r.block)].time_par;
    w.value(r.time, static_cast<double>(t));
  }

  if (!ta_possible) return;
  if (conv) {
    const bool on = (en >> 6) & 1;
    w.value(HISTPARA_MCSTA, on ? 1 : 0);
    fill_mcs_rows(panel, kStdRows, on, AppAttr.conv_mcsta_flags, AppAttr.conv_mcsta_count,
                  &AppAttr.conv_mcsta_offset);
  } else {
    const hst_par_block& b = HSTpar[kHstMcsta];
    const bool on = fifo_std() && b.enable != 0;
    w.value(HISTPARA_MCSTA, on ? 1 : 0);
    // The count is split: the high byte of mode sits above mode_ext. Mode 0x0200 with mode_ext
    // 0x0010 gives 0x20010, or 131088. The low byte of mode holds the flags.
    const int count = ((b.mode & 0xFF00) << 8) | b.mode_ext;
    float off = mcsta_offset();
    fill_mcs_rows(panel, kStdRows, on, b.mode, count, &off);
    set_mcsta_offset(off);
  }
}

void append(std::string& s, const char* item) {
  if (!s.empty()) s += ", ";
  s += item;
}

}  // namespace

// The offset is a float kept in the last four bytes of the MCS_TA block. memcpy reads it without
// type or alignment trouble; a change to the end of hst_par_block affects this method and
// set_mcsta_offset alike.
float mcsta_offset() {
  float v = 0.0f;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&HSTpar[kHstMcsta]) + sizeof(hst_par_block) - 4,
              sizeof v);
  return v;
}

void set_mcsta_offset(float v) {
  std::memcpy(reinterpret_cast<uint8_t*>(&HSTpar[kHstMcsta]) + sizeof(hst_par_block) - 4, &v,
              sizeof v);
}

// The positive test matters because a failed load leaves the target handle at -1, which would
// otherwise match an invalid panel argument of -1.
bool is_conv_histpara(int panel) { return panel > 0 && panel == conv_histpar_panel; }

bool is_image_histpara(int panel) {
  return panel > 0 && (panel == histpara_img_panel || panel == conv_img_hpanel);
}

double mt_clock_period() {
  uint32_t word = 0;
  float period = 0.0f;
  get_MT_clock(static_cast<int>(sp_number(SP_MTCLK)), act_mod, &word, &period);
  return static_cast<double>(period);
}

// The range is 4 to the power of exponent times the bin width: count 4, period 50 and exponent 3
// give width 200 and range 64 * 200 = 12800. The exponent must stay within 0 to 15 for the shift;
// the three-bit field supplies at most 7.
void show_mcs_times(int panel, int count, int exponent, double period) {
  const McsRows& r = is_image_histpara(panel) ? kImgRows : kStdRows;
  const double width = count * period;
  PanelWriter(panel).value(r.width, width);
  PanelWriter(panel).value(r.range, static_cast<double>(1 << (2 * exponent)) * width);
}

void dim_fit_group(int panel, bool dimmed) {
  for (int c : fit_ctrl_list) PanelWriter(panel).dim(c, dimmed);
}

// The markers' top and left positions give the new height and width. Content scaling is off during
// the resize so that the controls, markers included, keep their places, and is then restored.
void size_histpara(int panel, int width_marker, int height_marker) {
  int scale = 0;
  (void)ui::get_panel_attr(panel, ui::kAttrScaleContentsOnResize, &scale);
  (void)ui::set_panel_attr(panel, ui::kAttrScaleContentsOnResize, 0);
  (void)ui::set_panel_size(panel, attr(panel, height_marker, ui::kAttrTop),
                           attr(panel, width_marker, ui::kAttrLeft));
  (void)ui::set_panel_attr(panel, ui::kAttrScaleContentsOnResize, scale);
}

int load_histpara_layouts(int parent, bool conv) {
  int& std_h = conv ? conv_fifo_hpanel : histpara_std_panel;
  int& img_h = conv ? conv_img_hpanel : histpara_img_panel;
  int& target = conv ? conv_histpar_panel : histpar_panel;
  qd::panel_settings_record& rec = pnldata[kSlotHistpar];
  std_h = qd::LoadPanelAndSettings(parent, kSparPanelFile, HISTPARA, 0, kAppAttrApp, &rec);
  img_h = qd::LoadPanelAndSettings(parent, kSparPanelFile, HISTIMG, 0, kAppAttrApp, &rec);
  // Both layouts are needed: if one fails, the other is discarded, both handles become 0 and the
  // target becomes -1.
  if (std_h <= 0 || img_h <= 0) {
    for (int* h : {&std_h, &img_h}) {
      if (*h > 0) (void)ui::discard_panel(*h);
      *h = 0;
    }
    target = -1;
    (void)error("LOAD_PANEL", "HISTPARA");
    return -1;
  }
  // Both layouts share one settings record, so they open at the same saved position.
  if (rec.state == qd::kPanelRead && default_size == 0) {
    for (int h : {std_h, img_h}) (void)ui::set_panel_pos(h, rec.attr.top, rec.attr.left);
  }
  target = fifo_image_mode != 0 && evt_module == 0 ? img_h : std_h;
  // The points control steps by tau_bin, but by at least 1 so that its arrows still work when
  // tau_bin is 0.
  PanelWriter(std_h).attr(HISTPARA_FCS_POINTS, ui::kAttrIncrValue,
                         static_cast<double>(std::max(tau_bin, 1)));
  return 0;
}

void init_histpara_panel(int panel) {
  if (panel <= 0) return;
  if (is_image_histpara(panel))
    fill_image_layout(panel);
  else
    fill_standard_layout(panel);
  if (is_conv_histpara(panel)) g_conv_filled = true;
}

// Joins the names of the enabled histograms in a fixed order; mode 0 describes the measurement,
// any other value the conversion. Conversion enables 0x13 for a file without markers and with
// block length 1 give "Counts, FCS, MCS".
std::string hist_msg_text(int mode) {
  std::string s;
  if (mode == 0) {
    const int en = HSTpar[kHstFcs].enable;
    if (fifo_image_mode != 0) {
      if (en & 32) append(s, "PS FLIM");
      if (MIMGpar.mcs_image_on != 0) append(s, "MCS FLIM");
    } else {
      if ((en & 1) || (fifo_mode == 0 && evt_module != 0))
        append(s, block_length < 2 ? "Counts" : "Decay");
      if (fifo_mode != 0) {
        if (en & 2) append(s, "FCS");
        if (HSTpar[kHstFida].enable != 0) append(s, "FIDA");
        if (HSTpar[kHstFilda].enable != 0 && evt_module == 0) append(s, "FILDA");
        if (HSTpar[kHstMcs].enable != 0) append(s, "MCS");
        if (HSTpar[kHstMcsta].enable != 0) append(s, "MCS_TA");
      }
    }
  } else {
    const int en = conv_enables();
    // The conversion takes the image names by the file's markers and version, not by the
    // measurement's fifo_image_mode.
    if (file_with_markers != 0 && conv_file_version == 3) {
      if (en & 32) append(s, "PS FLIM");
      if (en & 128) append(s, "MCS FLIM");
    } else {
      if (en & 1) append(s, file_block_length < 2 ? "Counts" : "Decay");
      if (en & 2) append(s, "FCS");
      if (en & 4) append(s, "FIDA");
      if ((en & 8) && evt_module == 0) append(s, "FILDA");
      if (en & 16) append(s, "MCS");
      if ((en & 64) && file_MCSTA_possible != 0) append(s, "MCS_TA");
    }
  }
  return s.empty() ? "None" : s;
}

void display_hist_msg(int mode) {
  if (mode == 0) {
    // The EVT layouts have no summary field yet.
    if (evt_module != 0 || spar_panel <= 0) return;
    PanelWriter(spar_panel).value(SPAR_HIST_MSG, hist_msg_text(0));
  } else {
    // Before the conversion panel and its message control exist there is nowhere to write, so the
    // call does nothing.
    if (conv_panel <= 0 || conv_hist_msg_ctrl <= 0) return;
    PanelWriter(conv_panel).value(conv_hist_msg_ctrl, hist_msg_text(1));
  }
}

void update_hst_tables(int kinds, int force) {
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[size_t(m)] == 0) continue;
    const fcs_module_state& st = FCSmod[size_t(m)];
    // One matching bit is enough to skip a module: with kinds 6, calc_flags 2 skips and calc_flags
    // 8 rebuilds. Pass force when the tables must be renewed despite the flags.
    if (force != 0 || (st.calc_flags & static_cast<uint32_t>(kinds)) == 0)
      init_fcs_tables(m, st.mt_clock, kinds);
  }
}

// Only forgets the handles and state; it discards no panel. The next conversion fill takes its
// period from mt_resolution again.
void histpara_panel_reset() {
  histpara_std_panel = histpara_img_panel = 0;
  fit_ctrl_list.clear();
  g_conv_filled = false;
}

}  // namespace tpxm

// The histogram windows' graphs set up from their display settings, and the close buttons of
// the histogram and moment windows.
#include "app/datadisplay/histogram_windows.h"

#include "app/datadisplay/data_display.h"
#include "app/datadisplay/histogram_slides.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datadisplay/window_display.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/measure/measure_state.h"
#include "app/panels/histpara_panel.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"
#include "uir/tpx_spar.h"

namespace tpxm {

namespace ui = plat::ui;

namespace {

// Item numbers double as the argument of apply_sizing, while the kSizing values are what
// scale_par::size_style stores; a size_style of 0 means that no mode has been taken over from the
// menu yet.
constexpr int kFitItem = 3, kAspectItem = 4;  // pop-up items of the two sizing modes
constexpr int kSizingFit = 1, kSizingAspect = 2, kSizingNone = 3;
constexpr int kFirstMomKind = 7, kLastMomKind = 9;

bool hst_kind(int kind) { return kind >= kFcsWnd && kind <= kMcstaWnd; }
size_t block_of(int kind) { return static_cast<size_t>(kind - kFcsWnd); }
// The five histogram windows lie next to each other in grdata in the order of their kinds, so kind
// 4 is found at kFirstHistWindow + 2. Kinds outside 2..6 must be filtered out first, as a smaller
// one wraps around in block_of.
graph_window& window_of(int kind) { return grdata[static_cast<size_t>(kFirstHistWindow) + block_of(kind)]; }

// A window without a menu bar, or a failed read, counts as not checked.
bool item_checked(int menu_bar, int item) {
  int checked = 0;
  return menu_bar > 0 && ui::get_menu_bar_attr(menu_bar, item, ui::kMenuChecked, &checked) == 0 && checked != 0;
}
// The item number itself travels in the callback's data pointer; it is not an address and must not
// be dereferenced.
void apply_sizing(const graph_window& w, int item) {
  (void)ui::set_menu_bar_attr(w.menu_bar, item, ui::kMenuChecked, 1);
  (void)GRCallback(w.panel, 0, kEventApplySizing, reinterpret_cast<void*>(static_cast<intptr_t>(item)), 0, 0);
}

// The switch of each histogram kind on the histogram-parameter panel and the value control
// that belongs to it.
struct KindSwitch {
  int box, value;
};
// Indexed by block_of, so the rows must stay in the order of the kinds 2..6.
constexpr KindSwitch kSwitches[] = {{HISTPARA_FCS, HISTPARA_FCS_TIME},
                                    {HISTPARA_FIDA, HISTPARA_FIDA_TIME},
                                    {HISTPARA_FILDA, HISTPARA_FILDA_TIME},
                                    {HISTPARA_MCS, HISTPARA_MCS_TIME},
                                    {HISTPARA_MCSTA, HISTPARA_TRIG}};

// The window kind (2..9) whose loaded panel `panel` is, 0 when none.
int kind_of_panel(int panel) {
  // Without this test a handle of 0 would match the first window whose panel field is still 0.
  if (panel <= 0) return 0;
  for (int k = kFcsWnd; k <= kMcstaWnd; ++k)
    if (window_of(k).panel == panel) return k;
  for (int k = kFirstMomKind; k <= kLastMomKind; ++k)
    if (grdata[static_cast<size_t>(kFirstMomWindow + k - kFirstMomKind)].panel == panel) return k;
  return 0;
}

void close_histogram_window(int kind) {
  hst_par_block& b = HSTpar[block_of(kind)];
  // FCS is switched off by bit 1 and keeps bit 0, the other kinds by bit 0: an enable of 3 becomes
  // 1 for FCS and 2 for FIDA.
  b.enable &= kind == kFcsWnd ? ~2 : ~1;
  if (spar_visible != 0) {
    display_hist_msg(0);
    if (histpar_panel > 0) {
      const KindSwitch& s = kSwitches[block_of(kind)];
      const PanelWriter out(histpar_panel);
      out.value(s.box, 0);
      out.dim(s.value, true);
    }
  }
  show_hst_wnd(kind, 0, 1);
}

void close_moment_window(int kind) {
  MomWindowPar& par = MOMpar[static_cast<size_t>(kind - kFirstMomKind)];
  // M0 loses bit 1 and keeps bit 0, so its default flags 3 become 1; M1 and M2 lose bit 0.
  par.flags &= kind == kFirstMomKind ? ~2 : ~1;
  // Relies on the three moment switches having consecutive control ids in the order M0, M1, M2.
  if (spar_visible != 0) PanelWriter(spar_panel).value(SPAR_MOM_M0 + (kind - kFirstMomKind), 0);
  show_mom_wnd(kind, 0);
}

}  // namespace

void init_hst_panel(int kind) {
  if (!hst_kind(kind) || hst_panel[block_of(kind)] <= 0) return;
  graph_window& w = window_of(kind);
  scale_par& s = HSTpar[block_of(kind)].disp;
  const int p = w.panel, g = w.graph_ctrl;
  ui::AxisSettings x, y;
  // Both axes are read first and written back whole, so that settings not touched below keep their
  // values.
  if (ui::get_axis(p, g, ui::kAxisX, &x) != 0 || ui::get_axis(p, g, ui::kAxisLeftY, &y) != 0) return;
  // The FILDA X labels take the exponent and precision of the active main graph, whose time axis
  // that window follows.
  if (kind == kFildaWnd && active_gr != nullptr) {
    x.exponent = active_gr->x_exp;
    x.precision = active_gr->x_prec;
  }
  y.divisions = -1;
  // A log mapping needs a positive range: it is set with the ranges below when they allow it.
  const bool log_y = s.log_y != 0, log_x = s.x_log != 0;
  // Bit 0 of the grid turns on both axes, bit 1 only X and bit 2 only Y: 2 gives X lines, 4 gives
  // Y lines, 1 or 6 gives both. Bits 3 and 4 do the same for the minor grids of X and Y.
  x.grid = (s.grid & 3) != 0;
  y.grid = (s.grid & 5) != 0;
  x.minor_grid = (s.grid & 8) != 0;
  y.minor_grid = (s.grid & 16) != 0;
  x.reversed = (s.axis_rev & 1) != 0;
  y.reversed = (s.axis_rev & 2) != 0;
  (void)ui::set_axis(p, g, ui::kAxisX, x);
  (void)ui::set_axis(p, g, ui::kAxisLeftY, y);
  (void)ui::set_ctrl_attr(p, g, ui::kAttrGridColor, s.grid_color);
  (void)ui::set_ctrl_attr(p, g, ui::kAttrPlotBgColor, s.back_color);
  // The cursor takes the complement of the background, black on white for example; the mask keeps
  // the 24 colour bits. It stays transparent until the information is shown and something is
  // plotted.
  const int cursor = w.info_shown != 0 && w.plotted != 0 ? ~s.back_color & 0xFFFFFF : ui::kColorTransparent;
  (void)ui::set_cursor_attr(p, g, 1, ui::kCursorAttrColor, cursor);

  // With no style stored, the checked menu item decides, and the result is stored so that later
  // calls take the branch below.
  if (s.size_style == 0) {
    if (item_checked(w.menu_bar, kAspectItem)) {
      apply_sizing(w, kAspectItem);
      s.size_style = kSizingAspect;
    } else if (item_checked(w.menu_bar, kFitItem)) {
      apply_sizing(w, kFitItem);
      s.size_style = kSizingFit;
    } else {
      s.size_style = kSizingNone;
    }
  } else if ((s.size_style == kSizingAspect || s.size_style == kSizingFit) && w.size_style_saved != 0) {
    apply_sizing(w, s.size_style == kSizingAspect ? kAspectItem : kFitItem);
  }

  // MCS and MCS_TA keep their limits as whole counts, the other kinds as floating-point values in
  // the same slots, so the accessor must match the kind.
  const bool counts = kind == kMcsWnd || kind == kMcstaWnd;
  const double top = counts ? static_cast<double>(s.maxcnt.count()) : s.maxcnt.value();
  const double bottom = counts ? static_cast<double>(log_y ? s.lbline.count() : s.bline.count())
                               : (log_y ? s.lbline.value() : s.bline.value());
  (void)ui::set_axis_range(p, g, ui::kRangeUnchanged, 0, 0, ui::kRangeManual, bottom, top);
  set_hst_x_axis(p, kind);
  // Each axis is read again, because the copies from above would undo what the range calls have
  // changed since. An axis already in the wanted mode is not written.
  for (const auto& [axis, log] : {std::pair{ui::kAxisX, log_x}, std::pair{ui::kAxisLeftY, log_y}}) {
    ui::AxisSettings a;
    if (ui::get_axis(p, g, axis, &a) != 0 || a.log == log) continue;
    a.log = log;
    (void)ui::set_axis(p, g, axis, a);
  }
}

void register_histogram_window_callbacks() { ui::register_callback("FCSCtrlCallback", FCSCtrlCallback); }

int FCSCtrlCallback(int panel, int control, int event, void*, int, int) {
  if (event != ui::kEventCommit) return 0;
  const int kind = kind_of_panel(panel);
  if (kind == 0) return 0;
  if (control == kHstCloseCtrl) {
    // The measurement mode decides which windows may close: in moments mode the button of a
    // histogram window does nothing, and the reverse.
    if (moments_mode == 0 && hst_kind(kind)) close_histogram_window(kind);
    else if (moments_mode != 0 && kind >= kFirstMomKind) close_moment_window(kind);
    return 0;
  }
  if (control == HSTWND_GRAPH) update_hst_cursor_info(kind, 1);
  return 0;
}

}  // namespace tpxm

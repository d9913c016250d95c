// Panel lifecycle, geometry on the screen, floating styles and the main callback.
#include "app/shell/panel_lifecycle.h"

#include <initializer_list>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/measure/measure_state.h"
#include "app/params/predefined_setups.h"
#include "app/scanner/scanner_records.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/main_window_calls.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "common/panel_utils.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

// Opens panels from a panel_open description, keeps their geometry between runs and reacts to
// focus, close and end-task events. open_panel loads a panel once, takes its geometry from pnldata
// or a parameter record and shows it; save_panel_positions later fills pnldata from the loaded
// panels and writes it out. The focus state is shared through app_lost_focus and g_minimized:
// losing the focus sets them, a click or restore_focus_panels undoes them. This table of names
// runs parallel to PanelSlot, so the order of both must stay the same.
const std::array<const char*, kNoOfPanelSlots> panel_names_strings = {
    "Main", "Graph",   "SelMod",  "Dpar",    "Tpar",    "Wpar",    "Spar",    "Specpar", "Dev",
    "Act",  "Adjust",  "Stat",    "Fconv",   "Conv",    "Cur",     "Set",     "Mset",    "Loadpnl",
    "Savepnl", "Dpar2", "Histpar", "T3par",  "Qdscan",  "Qdfview", "Inpconf"};
std::array<qd::panel_settings_record, kNoOfPanelSlots> pnldata{};
// Zero means not yet read: set_panel_attr fills the pair on its first use, while set_pnl_attr only
// reads it.
int f_height = 0, f_width = 0;

namespace {

// Kept in the order the panels were found, because restore_minimized_panels makes the first one
// active.
std::vector<int> g_minimized;   // panels that minimise-all took down

// The panels whose floating style follows the program's focus, in the order they are set.
std::vector<int> float_style_panels() {
  std::vector<int> out;
  for (int w = 15; w <= 17; ++w) out.insert(out.end(), {grdata[w].panel, grdata[w].info_panel});
  for (int w = kFirstHistWindow; w < kFirstHistWindow + kNoOfHistWindows; ++w)
    out.insert(out.end(), {grdata[w].panel, grdata[w].info_panel});
  // Handles are added whether loaded or not; set_wind_float_style skips those that are zero or
  // negative.
  out.insert(out.end(),
             {t3par_panel, arrange_panel, specpara_panel, histpar_panel, conv_histpar_panel,
              spar_panel, dpar2_panel, dpar_panel, tpar_panel, cur_panel, wpar_panel,
              adjust_panel, dev_panel, act_panel, set_panel, conv_panel, fconv_panel,
              loadpnl_panel, savepnl_panel, stat_panel, fstat_panel, print_info_panel,
              print_panel, sleep_panel, mset_panel, inpconf_panel});
  return out;
}

// Position and size have separate limits because set_panel_attr bounds the one by the desktop and
// the other by the screen cache.
struct Bounds {
  int pos_h, pos_w;     // bound the position
  int size_h, size_w;   // bound the size
};

// Corrects the attributes in place and then applies them, so the caller's record holds the values
// really used. A record with zero height or width counts as never filled and leaves the panel
// where it is.
void keep_on_screen(qd::pnl_attr* a, int panel, const Bounds& b) {
  if (panel < 1 || a->height == 0 || a->width == 0) return;
  int top = 0, left = 0, height = 0, width = 0;
  (void)qd::GetPanelPos(panel, &top, &left);
  (void)qd::GetPanelSize(panel, &height, &width);
  // A top outside the range falls back to the panel's present top, or to half the bound when that
  // is too low as well. With a bound of 1080, a saved 1200 and a present top of 1070, 1070 is not
  // below 1060, so the result is 540.
  if (a->top > b.pos_h || a->top < 0) a->top = top < b.pos_h - 20 ? top : b.pos_h / 2;
  // A negative left is accepted while at least 20 units of the panel remain visible: left -300
  // with width 400 stays, with width 310 only 10 remain and it is replaced.
  if (a->left > b.pos_w || a->left + a->width < 20) a->left = left < b.pos_w - 20 ? left : b.pos_w / 2;
  // An oversized value is replaced by the panel's present size, not cut to the bound.
  if (a->height > b.size_h) a->height = height;
  if (a->width > b.size_w) a->width = width;
  (void)ui::set_panel_pos(panel, a->top, a->left);
  (void)ui::set_panel_size(panel, a->height, a->width);
}

int visible_of(int panel) {
  int v = 0;
  (void)ui::get_panel_attr(panel, ui::kAttrVisible, &v);
  // Exactly 0 or 1, because get_pnl_attr puts the result into bit 0 next to the style bits.
  return v != 0 ? 1 : 0;
}

void read_geometry(qd::pnl_attr* attr, int panel) {
  (void)qd::GetPanelPos(panel, &attr->top, &attr->left);
  (void)qd::GetPanelSize(panel, &attr->height, &attr->width);
}

void apply_saved(const panel_open& p, int panel) {
  const qd::pnl_attr& a = pnldata[p.slot].attr;
  (void)ui::set_panel_pos(panel, a.top, a.left);
  if (p.geometry == SavedGeometry::kPositionOnly) return;
  // The scaling attribute has to be in force before the size is set, so that the contents follow
  // this resize.
  if (p.geometry == SavedGeometry::kScaleBetween)
    (void)ui::set_panel_attr(panel, ui::kAttrScaleContentsOnResize, scale_on_resize);
  (void)ui::set_panel_size(panel, a.height, a.width);
}

}  // namespace

void set_wind_float_style(int style) {
  for (const int panel : float_style_panels())
    if (panel > 0) (void)ui::set_panel_attr(panel, ui::kAttrFloating, style);
}

int open_panel(const panel_open& p) {
  // A reference to the owner's global, so a failed load leaves its negative code there; being
  // below 1, it makes the next call try again.
  int& h = *p.handle;
  if (h < 1) {
    h = p.slot >= 0 ? qd::LoadPanelAndSettings(p.parent, p.file, p.resource, 0, kAppAttrApp,
                                               &pnldata[p.slot])
                    : qd::LoadPanel55(p.parent, p.file, p.resource);
    if (h > 0) {
      // Saved geometry counts only when it was really read and default geometry is not asked for;
      // otherwise the panel is placed relative to its caller, if one is given.
      if (p.slot >= 0 && pnldata[p.slot].state == qd::kPanelRead && default_size == 0) {
        apply_saved(p, h);
      } else if (p.caller > 0) {
        int top = 0, left = 0;
        (void)qd::GetPanelPos(p.caller, &top, &left);
        (void)ui::set_panel_pos(h, top + 533, left + 51);
      }
      // Applied after the slot or caller position, so geometry kept in a parameter record wins
      // over both.
      if (p.record_geometry != nullptr && p.record_geometry->height != 0 &&
          p.record_geometry->width != 0) {
        (void)ui::set_panel_attr(h, ui::kAttrScaleContentsOnResize, 1);
        set_panel_attr(p.record_geometry, h);
      }
      if (p.scales) (void)ui::set_panel_attr(h, ui::kAttrScaleContentsOnResize, scale_on_resize);
      if (p.adapt != nullptr) p.adapt(h);
    }
  }
  if (h < 0) {
    (void)error("LOAD_PANEL", p.resource_name);
    return -1;
  }
  // A panel already on the screen is not refilled here; it is only hidden or made active.
  if (visible_of(h) != 0) {
    if (p.toggles) {
      (void)ui::hide_panel(h);
      if (p.visible != nullptr) *p.visible = 0;
    } else {
      (void)ui::set_active_panel(h);
    }
    return 0;
  }
  // Filled before it is displayed, so the operator does not see the old values first.
  if (p.fill != nullptr) p.fill();
  if (p.visible != nullptr) *p.visible = 1;
  (void)ui::display_panel(h);
  return 0;
}

void panel_common_events(int panel, int event, bool print_close) {
  switch (event) {
    case ui::kEventLeftClick:
    case ui::kEventRightClick:
      // Only the first click after the focus was lost walks the panels; later clicks find the flag
      // cleared.
      if (app_lost_focus != 0) {
        set_wind_float_style(ui::kFloatRestore);
        app_lost_focus = 0;
      }
      break;
    case ui::kEventLostFocus:
      // No active panel means the focus went to another application; a move between the program's
      // own panels leaves the floating style alone.
      if (ui::get_active_panel() == 0) {
        app_lost_focus = 1;
        set_wind_float_style(ui::kFloatNever);
      }
      break;
    case ui::kEventClose:
      if (print_close) print_cleanup(panel);
      break;
    default: break;
  }
}

void restore_focus_panels(bool float_too) {
  restore_minimized_panels();
  // Borrows the click reaction, which does not use the panel number, hence the 0.
  if (float_too) panel_common_events(0, ui::kEventLeftClick, false);
}

void get_pnl_attr(qd::pnl_attr* attr, const graph_window* w) {
  if (attr == nullptr || w == nullptr || w->panel <= 0) return;
  read_geometry(attr, w->panel);
  // Bits 0 to 2 are replaced and the higher ones kept: a visible window of style 2 gives (2 << 1)
  // | 1 = 5.
  attr->state_bits = (attr->state_bits & ~7) | ((window_display_style(*w) & 3) << 1) |
                     visible_of(w->panel);
}

void get_Pnl_attr(qd::pnl_attr* attr, int panel) {
  if (attr == nullptr || panel < 1) return;
  read_geometry(attr, panel);
  attr->state_bits = visible_of(panel);
}

void set_pnl_attr(qd::pnl_attr* attr, const int* panel) {
  if (attr == nullptr || panel == nullptr) return;
  int h = f_height, w = f_width;
  // The fallback goes into local copies, so the cache stays unfilled for set_panel_attr.
  if (h == 0 || w == 0) (void)qd::GetDesktopSize(&h, &w);
  keep_on_screen(attr, *panel, {h, w, h, w});
}

void set_panel_attr(qd::pnl_attr* attr, int panel) {
  if (attr == nullptr) return;
  if (f_height == 0 || f_width == 0) (void)ui::get_screen_size(&f_height, &f_width);
  int desk_h = 0, desk_w = 0;
  (void)qd::GetDesktopSize(&desk_h, &desk_w);
  keep_on_screen(attr, panel, {desk_h, desk_w, f_height, f_width});
}

void save_panel_positions() {
  const auto capture = [](PanelSlot slot, int panel) {
    // A panel not loaded in this run keeps its earlier record, which is then written back
    // unchanged.
    if (panel > 0) qd::get_panel_attr(&pnldata[slot], panel);
  };
  capture(kSlotMain, meas_panel);
  capture(kSlotGraph, grdata[kMainGraph].panel);
  get_pnl_attr(&GRpar[0].wattr, &grdata[kMainGraph]);
  if (no_of_active_tpx > 1) capture(kSlotSelMod, selmod_panel);
  const std::pair<PanelSlot, int> rest[] = {
      {kSlotDpar2, dpar2_panel},     {kSlotDpar, dpar_panel},       {kSlotTpar, tpar_panel},
      {kSlotWpar, wpar_panel},       {kSlotSpar, spar_panel},       {kSlotSpecpar, specpara_panel},
      {kSlotDev, dev_panel},         {kSlotAct, act_panel},         {kSlotAdjust, adjust_panel},
      {kSlotStat, stat_panel},       {kSlotFconv, fconv_panel},     {kSlotConv, conv_panel},
      {kSlotCur, cur_panel},         {kSlotSet, set_panel},         {kSlotMset, mset_panel},
      {kSlotLoadpnl, loadpnl_panel}, {kSlotSavepnl, savepnl_panel}, {kSlotHistpar, histpar_panel},
      {kSlotT3par, t3par_panel},     {kSlotQdscan, scan_panel},    {kSlotQdfview, fview_panel},
      {kSlotInpconf, inpconf_panel}};
  for (const auto& [slot, panel] : rest) capture(slot, panel);
  (void)qd::SavePanelSettings(kAppAttrApp, kNoOfPanelSlots, pnldata.data());
  for (int i = 0; i < kNoOfHistWindows; ++i)
    get_pnl_attr(&HSTpar[i].wattr, &grdata[kFirstHistWindow + i]);
  // Starts at 1 because record 0 belongs to the main graph, captured above.
  for (int i = 1; i < kNoOfGraphPars; ++i)
    get_pnl_attr(&GRpar[i].wattr, &grdata[graph_window_record(i)]);
}

void restore_minimized_panels() {
  if (g_minimized.empty()) return;
  for (const int panel : g_minimized) {
    // A panel may have been discarded since it was minimised.
    if (!ui::panel_exists(panel)) continue;
    (void)ui::set_panel_attr(panel, ui::kAttrMinimized, 0);
    (void)ui::display_panel(panel);
  }
  if (ui::panel_exists(g_minimized.front())) (void)ui::set_active_panel(g_minimized.front());
  g_minimized.clear();
}

bool minimized_panels_held() { return !g_minimized.empty(); }

int check_if_minimized() { return 0; }

int MainEventFunction(int /*handle*/, int /*ctrl*/, int event, void* /*data*/, int e1, int /*e2*/) {
  if (event == ui::kEventLostFocus) {
    // The main panel stands for the program if shown, then the 2D display, else the 3D panel.
    const int main = meas_visible != 0 ? meas_panel : d2d_visible != 0 ? disp2d_panel : dd3_panel;
    int minimized = 0;
    if (main > 0 && ui::get_panel_attr(main, ui::kAttrMinimized, &minimized) == 0 &&
        minimized != 0) {
      // With a visible panel left, the main window is brought back first, so the loop below does
      // not take it for one the operator had minimised.
      if (qd::CreateVisiblePanelsList(0, 0, nullptr, 10, 0) >= 1)
        (void)ui::set_panel_attr(main, ui::kAttrMinimized, 0);
      for (const int panel : ui::top_level_panels(true)) {
        int m = 0;
        (void)ui::get_panel_attr(panel, ui::kAttrMinimized, &m);
        // Panels already minimised are not noted, so a later restore leaves them down.
        if (m == 0) g_minimized.push_back(panel);
      }
      (void)ui::minimize_all_panels();
    }
    return 0;
  }
  if (event == ui::kEventEndTask) {
    if (e1 != 0) return 0;
    int minimized = 0;
    (void)ui::get_panel_attr(meas_panel, ui::kAttrMinimized, &minimized);
    // With the main panel minimised the exit command is not run, yet the event is still answered
    // with 1.
    if (minimized == 0) ExitCallback(meas_bar, MEASBAR_FILE_EXIT, nullptr, meas_panel);
    return 1;
  }
  return 0;
}

void panel_lifecycle_reset() {
  // The records are blanked before init_panel_structures sets them up again with the slot names.
  for (size_t i = 0; i < pnldata.size(); ++i) pnldata[i] = qd::panel_settings_record{};
  (void)qd::init_panel_structures(pnldata.data(), kNoOfPanelSlots, panel_names_strings.data());
  f_height = 0;
  f_width = 0;
  g_minimized.clear();
}

}  // namespace tpxm

// The graph windows: initialising their records, choosing the active windows, titles, and
// removing or invalidating their plots.
#include "app/display/graph_windows.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/datadisplay/color_scale.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/analysis/histogram_par.h"
#include "app/datafiles/data_file_writer.h"
#include "app/display/bar_display.h"
#include "app/display/fit_mcs_traces.h"
#include "app/display/intensity_plots.h"
#include "app/display/ogl_view.h"
#include "app/display/scale_slides.h"
#include "app/display/trace_display.h"
#include "app/display/window_intervals.h"
#include "app/measure/display_axes.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_mode_strings.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/main_panel_setup.h"
#include "app/shell/main_window.h"
#include "app/shell/panel_handles.h"
#include "common/paths.h"
#include "platform/ogl/ogl.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace {

namespace ui = plat::ui;

// The cursor records of the curve stack and of the intensity and OpenGL styles: the cursor
// shown with each, its partner at the other end of the marker line, its cross-hair style.
struct CursorStart {
  int32_t partner, twin, hair;
};
// Cursor numbers count from 1, so the first entry is cursor 1. The links run both ways: cursor 1
// names 5 and 3, and both 5 and 3 name 1 in the same column. A change to one entry therefore needs
// the matching change in the other. Cursor 9, like the three image cursors below, names itself and
// so stands alone.
constexpr std::array<CursorStart, 9> kGraphCursors{{{5, 3, 1}, {6, 4, 2}, {7, 1, 1}, {8, 2, 2},
                                                    {1, 7, 1}, {2, 8, 2}, {3, 5, 1}, {4, 6, 2},
                                                    {9, 9, 0}}};
constexpr std::array<CursorStart, 3> kImageCursors{{{1, 1, 0}, {2, 2, 0}, {3, 3, 4}}};

constexpr int kWindowGraph = 13;     // graph control of the main graph and of W2 to W8
constexpr int kWindowMessage = 4;    // their message control
constexpr int kHistGraph = 2;        // graph control of the histogram and moment windows
constexpr int kHistMessage = 3;
constexpr int kDisplay2dGraph = 2;   // graph control of the 2D display panel
constexpr int kDisplay3dGraph = 11;  // graph control of the 3D display panel
constexpr int kFirstHistKind = 2, kLastHistKind = 6;  // FCS to MCS_TA; their window is record kind + 1
constexpr int kFitArea = MAIN_GRAPH_AREA;  // the measurement panel's area a "fit" window fills
constexpr int kDisplayFitArea = 2;         // the same on the 2D and 3D display panels
constexpr int kOglLabelCtrl = 74;    // the measurement panel's label of the OpenGL view
constexpr int kFitItem = 3, kAspectItem = 4;  // pop-up items of size styles 1 and 2
constexpr int kFitStyle = 1, kAspectStyle = 2, kFreeStyle = 3;

// The record number is the distance from the start of grdata, so `w` must point into that array
// and not at a copy.
int record_of(const graph_window* w) { return static_cast<int>(w - grdata.data()); }

void clear_curve_handles(size_t slot) {
  // This only forgets the handles. The plots themselves must already have been deleted from the
  // graph, or nothing could address them any more.
  intensityPlotHandle[slot] = 0;
  Plot3DHandle[slot].fill(0);
}

// The OpenGL plot goes with the plots of a window; its deletion returns the empty handle.
void delete_ogl_plot() {
  if (OGLControlID <= 0 || OGLPlotHandle == 0) return;
  OGLPlotHandle = plat::ogl::delete_plot(meas_panel, OGLControlID, OGLPlotHandle);
  // A negative result is turned into 0, the value that means no plot, so the next call does not
  // try to delete an invalid handle.
  if (OGLPlotHandle < 0) OGLPlotHandle = 0;
}

int16_t usable_module(int m, bool check_active) {
  // A number outside the module slots falls back to act_mod. An inactive module does so only when
  // the caller asks for that check.
  if (m < 0 || m >= kModuleSlots) return act_mod;
  if (check_active && mod_active[static_cast<size_t>(m)] == 0) return act_mod;
  return static_cast<int16_t>(m);
}

// Keeps the bank within 0 to max_bank - 1. A max_bank of 0 counts as one bank, so the upper limit
// never falls below 0.
uint16_t limited_bank(int b) { return static_cast<uint16_t>(std::clamp(b, 0, std::max(max_bank, 1) - 1)); }

// A zero size style takes the program default; items 3 and 4 of the pop-up carry the checks of
// styles 1 and 2, and size_style_saved and resize_pending follow the style below 3.
void apply_size_style(graph_window& w, scale_par* s) {
  if (s == nullptr) return;
  // The chosen default is written back into the scale record, so later readers of size_style find
  // a style that is not zero. If the program default is zero too, the free style 3 is used.
  if (s->size_style == 0) s->size_style = AppAttr.main_disp_style != 0 ? AppAttr.main_disp_style : kFreeStyle;
  const int style = s->size_style;
  w.size_style_saved = w.resize_pending = style < kFreeStyle ? style : 0;
  if (w.menu_bar > 0) {
    (void)ui::set_menu_bar_attr(w.menu_bar, kAspectItem, ui::kMenuChecked, style == kAspectStyle ? 1 : 0);
    (void)ui::set_menu_bar_attr(w.menu_bar, kFitItem, ui::kMenuChecked, style == kFitStyle ? 1 : 0);
  }
}

void take_cursor_words(graph_window& w, int bit) {
  // Bit 0 of both masks belongs to the main graph and bit n to graph window n.
  w.cursors_on = (AppAttr.cursor_on_mask >> bit) & 1;
  w.cursor_panel_on = (AppAttr.cursor_panel_mask >> bit) & 1;
}

void point_traces(graph_window& w) {
  // The traces lie in one array, kind after kind, with kTracesPerKind entries for each. The clamp
  // keeps the whole block inside the array even if the record holds a kind that is out of range.
  const int kind = std::clamp(w.kind, 0, kNoOfTraces / kTracesPerKind - 1);
  for (int i = 0; i < kTracesPerKind; ++i)
    w.traces[static_cast<size_t>(i)] = &traces[static_cast<size_t>(kind * kTracesPerKind + i)];
}

void init_main_graph(graph_window& w) {
  graph_par& p = GRpar[0];
  w.parent_panel = meas_panel;
  w.parent_ctrl = kFitArea;
  w.graph_ctrl = kWindowGraph;
  w.msg_ctrl = kWindowMessage;
  w.menu_bar = disp_bar;
  w.child = 1;
  // The checked module and bank are written back to GRpar[0] as well, so the stored parameters
  // cannot go on naming a module or bank that was replaced here.
  p.module = usable_module(p.module, true);
  w.module = p.module;
  w.bank = limited_bank(p.bank);
  p.bank = static_cast<int16_t>(w.bank);
  p.active = 1;
  w.open = 1;
  w.wnd_no = WindowSlot{};
  w.scale16 = &p.disp1;
  w.scale3d = &p.disp2;
  w.scale32 = &p.disp3;
  w.style3d = &p.style3d;
  w.hslide = &grhslide[0];
  w.vslide = &grvslide[0];
  // The scale is chosen only if none is set, so initialising again does not undo a scale selected
  // in the meantime. It must be in place before the size style is applied, which reads it.
  if (w.scale == nullptr) w.scale = evt_module != 0 ? w.scale32 : w.scale16;
  apply_size_style(w, w.scale);
  take_cursor_words(w, 0);
  init_grdata_cursors(&w);
  if (w.panel > 0) (void)ui::set_active_ctrl(w.panel, w.graph_ctrl);
}

void init_display_graph(graph_window& w, int record) {
  // Both display panels point into the main graph's parameters and own no scales themselves, so a
  // scale changed through one of them is changed for the main graph too.
  graph_par& p = GRpar[0];
  w.parent_ctrl = kDisplayFitArea;
  w.child = 1;
  // Only the range is checked here, and the result is not written back, so the main graph's stored
  // module stays as it is.
  w.module = usable_module(p.module, false);
  w.scale16 = &p.disp1;
  w.scale3d = &p.disp2;
  w.scale32 = &p.disp3;
  w.style3d = &p.style3d;
  // The 2D panel returns early: the pop-up checks, the 3D cursor records and the active control
  // below are set for the 3D panel alone.
  if (record == 1) {
    w.parent_panel = disp2d_panel;
    w.graph_ctrl = kDisplay2dGraph;
    w.msg_ctrl = 3;
    w.kind = 0;
    w.scale = evt_module != 0 ? w.scale32 : w.scale16;
    return;
  }
  w.parent_panel = dd3_panel;
  w.graph_ctrl = kDisplay3dGraph;
  w.msg_ctrl = 10;
  w.kind = 1;
  w.scale = w.scale3d;
  if (w.menu_bar > 0) {
    const int style = w.scale3d->size_style;
    (void)ui::set_menu_bar_attr(w.menu_bar, kAspectItem, ui::kMenuChecked, style == kAspectStyle ? 1 : 0);
    (void)ui::set_menu_bar_attr(w.menu_bar, kFitItem, ui::kMenuChecked, style == kFitStyle ? 1 : 0);
  }
  init_grdata_cursors(&w);
  if (w.panel > 0) (void)ui::set_active_ctrl(w.panel, w.graph_ctrl);
}

void init_histogram_window(graph_window& w, int record) {
  const bool moments = record >= kFirstMomWindow;
  // The kind follows from the record number and selects the block of traces later: histogram
  // record 3 is kind 2. delete_hst_plots goes the other way with kind + 1, so the two must agree.
  w.kind = moments ? record - 8 : record - 1;
  scale_par* s = moments ? &MOMpar[record - kFirstMomWindow].scale : &HSTpar[static_cast<size_t>(record - kFirstHistWindow)].disp;
  w.parent_panel = meas_panel;
  w.parent_ctrl = kFitArea;
  w.graph_ctrl = kHistGraph;
  w.msg_ctrl = kHistMessage;
  w.child = 0;
  // The 16-bit and 32-bit pointers share one scale record, so a choice between them makes no
  // difference in these windows. The 3D pointers are null, which other functions test before using
  // them.
  w.scale = w.scale16 = w.scale32 = s;
  w.scale3d = nullptr;
  w.style3d = nullptr;
  w.trace3d = nullptr;
  w.info_panel = w.plotted = w.info_shown = 0;
  w.wnd_no = WindowSlot{};
  if (moments) w.value_factor = 1.0;
  if (w.panel > 0) (void)ui::set_active_ctrl(w.panel, w.graph_ctrl);
}

void init_w_window(graph_window& w, int record) {
  // Window numbers start at 1 here because 0 is the main graph. The same number selects the
  // parameters, the sliders, the 3D trace record and the cursor mask bits.
  const int n = record - kFirstGraphWindow + 1;
  const size_t ni = static_cast<size_t>(n);
  graph_par& p = GRpar[ni];
  graph_par& first = GRpar[0];
  w.parent_panel = meas_panel;
  w.parent_ctrl = kFitArea;
  w.graph_ctrl = kWindowGraph;
  w.msg_ctrl = kWindowMessage;
  w.child = 1;
  w.kind = 1;
  w.wnd_no = WindowSlot::of(n).value();
  w.trace3d = &trace3d_records[ni];
  // A module of -1 marks parameters that were never filled in. Since the branch replaces it with
  // the main graph's module, a later call takes the other path and keeps the window's own
  // settings.
  if (p.module == -1) {
    // Never configured: a closed copy of the main graph's parameters, cascaded below it.
    w.module = first.module;
    // A negative stored bank becomes 0 before the conversion, because as an unsigned number it
    // would turn into a very large bank and be limited to the last one.
    w.bank = static_cast<uint16_t>(std::max<int16_t>(first.bank, 0));
    w.disp_page = grdata[kMainGraph].disp_page;
    p.active = 0;
    w.open = 0;
    p.module = first.module;
    p.bank = first.bank;
    p.disp1 = first.disp1;
    p.disp2 = first.disp2;
    p.disp3 = first.disp3;
    p.style3d = first.style3d;
    std::copy(std::begin(first.display_state), std::end(first.display_state), std::begin(p.display_state));
    p.wattr = first.wattr;
    p.wattr.state_bits &= ~1;
    // Each window is shifted by 20 per window number, so window 3 starts 60 below and 60 to the
    // right of the main graph's stored place and the title bars do not cover each other.
    p.wattr.top += 20 * n;
    p.wattr.left += 20 * n;
  } else {
    w.open = p.active;
    p.module = usable_module(p.module, true);
    w.module = p.module;
    w.bank = static_cast<uint16_t>(std::max<int16_t>(p.bank, 0));
  }
  // Both branches end here: the bank is limited to the existing ones and stored again, so the
  // record and the parameters hold the same number.
  w.bank = limited_bank(w.bank);
  p.bank = static_cast<int16_t>(w.bank);
  w.scale16 = &p.disp1;
  w.scale3d = &p.disp2;
  w.scale32 = &p.disp3;
  w.style3d = &p.style3d;
  w.scale = w.scale3d;
  w.hslide = &grhslide[ni];
  w.vslide = &grvslide[ni];
  apply_size_style(w, w.scale);
  // Plot handles are looked up by the trace's number, so the trace must carry the number of its
  // window before any plot of it is deleted.
  w.trace3d->trace_no = w.wnd_no;
  init_grdata_cursors(&w);
  take_cursor_words(w, n);
  if (w.panel > 0) (void)ui::set_active_ctrl(w.panel, w.graph_ctrl);
}

}  // namespace

void init_grdata_cursors(graph_window* w) {
  if (w == nullptr) return;
  // Besides the links and the cross-hair style, the positions go back to zero, so calling this for
  // a window in use forgets where its cursors were.
  for (size_t i = 0; i < w->gcursors.size(); ++i)
    w->gcursors[i] = cur3d{kGraphCursors[i].partner, kGraphCursors[i].twin, kGraphCursors[i].hair, 0, 0, 0.0, 0.0};
  for (size_t i = 0; i < w->icursors.size(); ++i)
    w->icursors[i] = cur3d{kImageCursors[i].partner, kImageCursors[i].twin, kImageCursors[i].hair, 0, 0, 0.0, 0.0};
}

void init_grdata(int record) {
  // A number outside the records initialises no window. It only points the traces of every record
  // at the block of its present kind.
  if (record < 0 || record > kLastMomWindow) {
    for (graph_window& w : grdata) point_traces(w);
    return;
  }
  graph_window& w = grdata[static_cast<size_t>(record)];
  if (record == kMainGraph) init_main_graph(w);
  else if (record == 1 || record == 2) init_display_graph(w, record);
  else if (record >= kFirstGraphWindow && record <= kLastGraphWindow) init_w_window(w, record);
  else init_histogram_window(w, record);
  // The traces are chosen by the record's kind, which most of the branches above set, so this has
  // to come after them.
  point_traces(w);
  // The graph windows' panel callback finds its record in its callback data.
  if (w.panel > 0 && (record == kMainGraph || (record >= kFirstGraphWindow && record <= kLastGraphWindow)))
    (void)ui::install_panel_callback(w.panel, GRCallback, &w);
}

void select_graph_window(graph_window* w) {
  if (w == nullptr) return;
  const bool curve_window = w->kind == 0 || w->kind == 1;
  // Kind 0 needs dpar2_panel as the display parameter panel and kind 1 needs the other one;
  // histogram and moment windows accept either. A mismatch forces the full path below even if the
  // window is already active.
  const bool panel_fits = w->kind > 1 || (w->kind == 0 ? dpar_panel == dpar2_panel : dpar_panel != dpar2_panel);
  if (w == active_wnd && panel_fits) {
    if (tpar3_visible != 0) update_tpar3(8, 0);
    return;
  }
  // Only the curve windows, kinds 0 and 1, become active_gr and calc_gr. Selecting a histogram or
  // moment window changes active_wnd alone, so graph functions keep working on the curve window
  // chosen last.
  if (curve_window) {
    const bool changed = active_gr != w;
    calc_gr = active_gr = w;
    gr_idx = record_of(w);
    // The cursor refresh runs after active_gr has been switched, and not when the same graph is
    // selected again.
    if (changed) CursorCallback(w->menu_bar, kCursorRefreshItem, nullptr, w->panel);
    if (meas_panel > 0) (void)ui::set_ctrl_val(meas_panel, MAIN_DISP_PAGE, w->disp_page);
  }
  active_wnd = w;
  if (dpar_visible != 0) init_dpar_panel();
  if (tpar_visible != 0 && (fifo_mode != 0 || module_118 != 0)) init_trace_panel();
  if (tpar3_visible != 0) update_tpar3(8, 0);
}

void hide_3d_wnd(int flag) {
  // Only a negative flag does anything; with zero or more the call returns with every window
  // unchanged.
  if (flag >= 0) return;
  grdata[kMainGraph].trace3d_valid = 0;
  for (int i = 1; i < kNoOfGraphPars; ++i) {
    graph_window& w = grdata[static_cast<size_t>(graph_window_record(i))];
    // Each graph window loses its trace, cursor and zoom state whether it is active or not, so one
    // that is opened later starts from a fresh calculation.
    w.trace3d_valid = 0;
    w.cursor_reinit = 1;
    w.zoom = 0;
    // The open flag follows the stored active flag. Inactive windows are hidden here, but active
    // ones are only marked open; activate_3d_wnd is what displays a panel.
    if (GRpar[static_cast<size_t>(i)].active == 0) {
      w.open = 0;
      if (w.panel > 0) (void)ui::hide_panel(w.panel);
    } else {
      w.open = 1;
    }
  }
  graph_window& m = grdata[kMainGraph];
  // With a single active 3D trace, the main graph follows the current memory bank, and the stored
  // parameter is changed along with the record so that the next initialisation does not bring the
  // old bank back.
  if (no_of_active_3dtraces == 1 && m.bank != static_cast<uint16_t>(mem_bank)) {
    m.bank = static_cast<uint16_t>(mem_bank);
    GRpar[0].bank = static_cast<int16_t>(mem_bank);
  }
}

std::string graph_title(const graph_window& w) {
  std::string t;
  if (disp3d == 0) {
    t = module_type_text != nullptr ? module_type_text : "";
  } else {
    char head[16];
    // The number shown is one higher than the internal one: the main graph, number 0, is titled W1
    // and graph window 1 is titled W2.
    std::snprintf(head, sizeof head, "W%d -", w.wnd_no.number() + 1);
    t = head;
  }
  t += "  ";
  // Masking with 15 keeps the index within 0 to 15, whatever higher bits the mode carries.
  t += meas_mode_strings[static_cast<size_t>(meas_mode & 15)];
  t += " Mode";
  if (meas_mode == kModeFtxy && w.style3d != nullptr) {
    static constexpr const char* kAxes[] = {"  - F(t,x)", "  - F(t,y)", "  - F(x,y)"};
    // The plane is added only for values 0 to 2, the three entries of the table; any other mode3d
    // leaves the title without it.
    if (w.style3d->mode3d >= 0 && w.style3d->mode3d <= 2) t += kAxes[w.style3d->mode3d];
  }
  // The setup path is split so that just the file name and extension appear in the title, not the
  // drive or directory.
  char name[qd::kMaxPath + 1], ext[qd::kExtBuf];
  (void)qd::fnsplit(setup_name.c_str(), nullptr, nullptr, name, ext);
  t += " - ";
  t += name;
  t += ext;
  return t;
}

void set_graph_title(graph_window* window) {
  const graph_window* last = nullptr;
  std::string text;
  auto title = [&](graph_window& w) {
    text = graph_title(w);
    if (w.panel > 0) (void)ui::set_panel_attr(w.panel, ui::kAttrTitle, text);
    last = &w;
  };
  if (window != nullptr) {
    title(*window);
  } else {
    title(grdata[kMainGraph]);
    for (int r = kFirstGraphWindow; r <= kLastGraphWindow; ++r) title(grdata[static_cast<size_t>(r)]);
  }
  if (OGLControlID > 0 && last == active_gr)
    (void)ui::set_ctrl_attr(meas_panel, kOglLabelCtrl, ui::kAttrLabelText, text);
}

namespace {

// The decay traces plotted into a graph whose plots were all deleted.
void clear_decay_plots() {
  for (int i = 0; i < kTracesPerKind; ++i) {
    trace_2d& t = traces[static_cast<size_t>(i)];
    t.plot = 0;
    t.plotted = 0;
  }
}

// Plot handles belong to the trace shown and not to the window showing it, so the trace's number
// comes first. The window's number serves only where no trace is attached.
size_t trace3d_slot(const graph_window& w) { return w.trace3d != nullptr ? w.trace3d->trace_no.index() : w.wnd_no.index(); }

// The bars and value displays of the shown decay traces, in trace order, back to 0.
void zero_bars() {
  const int panel = grdata[kMainGraph].panel;
  if (panel <= 0) return;
  size_t k = 0;
  for (int i = 0; i < kTracesPerKind && k < bar_ctrls.size(); ++i) {
    // Bars are assigned to active traces without gaps, so k advances only for those: with traces 0
    // and 2 active, trace 2 uses the second bar.
    if (traces[static_cast<size_t>(i)].active == 0) continue;
    if (bar_ctrls[k] > 0) (void)ui::set_ctrl_val(panel, bar_ctrls[k], 0);
    if (bar_value_ctrls[k] > 0) (void)ui::set_ctrl_val(panel, bar_value_ctrls[k], 0);
    ++k;
  }
}

}  // namespace

void delete_plots(graph_window* w, int which, int draw) {
  if (w == nullptr) return;
  // 0 empties the window's own graph, 1 the shared 2D display panel and 2 the shared 3D display
  // panel; other values do nothing. In each case the handles are cleared after the plots have
  // gone, so that no later call uses a deleted plot.
  switch (which) {
    case 0:
      w->trace3d_valid = 0;
      if (w->panel > 0) (void)ui::delete_graph_plot(w->panel, kWindowGraph, -1, draw);
      clear_decay_plots();
      // The bar display shows its counts in controls and not as plots, so deleting plots would
      // leave the old values standing; they are set to 0 instead.
      if (disp3d == 0 && disp_mode == 1) zero_bars();
      clear_curve_handles(trace3d_slot(*w));
      delete_ogl_plot();
      break;
    case 1:
      if (gr2d_panel > 0) (void)ui::delete_graph_plot(gr2d_panel, kDisplay2dGraph, -1, draw);
      clear_decay_plots();
      break;
    case 2:
      if (dd3_panel > 0) (void)ui::delete_graph_plot(dd3_panel, kDisplay3dGraph, -1, draw);
      clear_curve_handles(trace3d_slot(*w));
      break;
    default:
      break;
  }
}

void delete_hst_plots(int kind, int draw, int clear) {
  // A negative kind stands for the whole range of 2 to 6. Any other kind outside that range is
  // rejected before a trace is touched.
  const int first = kind < 0 ? kFirstHistKind : kind;
  const int last = kind < 0 ? kLastHistKind : kind;
  if (first < kFirstHistKind || last > kLastHistKind) return;
  for (int k = first; k <= last; ++k) {
    for (int i = 0; i < kTracesPerKind; ++i) {
      trace_2d& t = traces[static_cast<size_t>(k * kTracesPerKind + i)];
      t.plot = 0;
      t.plotted = 0;
      // With `clear` set, the traces also lose their contents and count as empty; otherwise only
      // their plots go and the data can be drawn again.
      if (clear != 0) {
        t.fcs_last = 0;
        t.npoints = 0;
        t.valid = 0;
      }
    }
    graph_window& w = grdata[static_cast<size_t>(k + 1)];
    // The test comes after the trace loop, so the handles of a closed window are reset too, while
    // its graph is not touched.
    if (w.open == 0) continue;
    if (w.panel > 0) {
      (void)ui::delete_graph_plot(w.panel, kHistGraph, -1, draw);
      (void)ui::set_cursor_attr(w.panel, kHistGraph, 1, ui::kCursorAttrColor, ui::kColorTransparent);
    }
    w.plotted = 0;
  }
}

void activate_3d_wnd(graph_window* w) {
  if (w == nullptr) return;
  // calc_gr stays on this window after the call, since the trace and axis functions below depend
  // on it. active_gr is not changed.
  calc_gr = w;
  if (w->style3d != nullptr) {
    style3d_par& s = *w->style3d;
    // Selected window numbers are lowered to the count now defined on their axis: a selection of 6
    // with 4 windows becomes 4. Smaller selections stay as they are. This comes before the trace
    // update, which would otherwise start from a window that no longer exists.
    auto lower = [](int32_t& sel, int axis) { sel = std::min<int32_t>(sel, wind[static_cast<size_t>(axis)].count); };
    lower(s.xwin, kRoutingXAxis);
    lower(s.ywin, kRoutingYAxis);
    lower(s.twin, kTimeAxis);
    lower(s.sxwin, kScanXAxis);
    lower(s.sywin, kScanYAxis);
  }
  // The mode check needs the trace, and the trace the axes the check sets.
  update_3dtrace(w, T3D_RECALC, 0);
  (void)check_measure_mode();
  update_3dtrace(w, T3D_RECALC, 0);
  initialize_meas_panel(-1, w->wnd_no.number());
  if (dpar_visible != 0 && w == active_gr) set_style_attrs(w);
  else init_intense_color_variables(w);
  // A window without a panel still gets its trace and colours recalculated; only the display steps
  // below are left out. The same holds for a panel that is already visible.
  if (w->panel <= 0) return;
  int visible = 0;
  (void)ui::get_panel_attr(w->panel, ui::kAttrVisible, &visible);
  if (visible != 0) return;
  // A size change makes the panel's size event fit it to its style when it is shown.
  int height = 0;
  (void)ui::get_panel_attr(w->panel, ui::kAttrHeight, &height);
  (void)ui::set_panel_attr(w->panel, ui::kAttrHeight, height + 10);
  (void)ui::set_panel_attr(w->panel, ui::kAttrHeight, height);
  (void)ui::display_panel(w->panel);
  (void)ui::set_active_ctrl(w->panel, kWindowGraph);
}

void delete_all_plots(int which, int draw) {
  // The main graph is cleared whether or not its open flag is set. For the shared display panels,
  // the same graph is emptied once per open window, but with `which` 2 each pass clears the
  // handles of a different window's trace.
  delete_plots(&grdata[kMainGraph], which, draw);
  for (int r = kFirstGraphWindow; r <= kLastGraphWindow; ++r)
    if (grdata[static_cast<size_t>(r)].open != 0) delete_plots(&grdata[static_cast<size_t>(r)], which, draw);
}

namespace {

void invalidate_window_3d(int n, int remove) {
  graph_window& w = grdata[static_cast<size_t>(graph_window_record(n))];
  // Marking the trace as not valid is enough to have it recalculated. With `remove` 0 the old plot
  // stays on the screen until then.
  w.trace3d_valid = 0;
  if (remove == 0) return;
  if (w.panel > 0) (void)ui::delete_graph_plot(w.panel, kWindowGraph, -1, ui::kDrawImmediate);
  clear_curve_handles(static_cast<size_t>(n));
  delete_ogl_plot();
}

template <class Pred>
void invalidate_3d(int n, int remove, Pred shows) {
  if (n >= WindowSlot::kCount || n < -1) return;
  if (n >= 0) {
    // A window named by its number is handled even if it is closed, whereas -1 goes through the
    // open windows alone. Both ways ask `shows` first.
    if (shows(n)) invalidate_window_3d(n, remove);
    return;
  }
  for (int i = 0; i < WindowSlot::kCount; ++i)
    if (grdata[static_cast<size_t>(graph_window_record(i))].open != 0 && shows(i)) invalidate_window_3d(i, remove);
}

}  // namespace

void invalidate_3dtraces(int n, int remove) {
  invalidate_3d(n, remove, [](int) { return true; });
}

void invalidate_3dmcs_traces(int n, int remove) {
  // Here n is the number of a graph window, with -1 for all open ones, and not a module number.
  // Windows whose trace has no MCS source are passed over.
  invalidate_3d(n, remove, [](int i) { return trace3d_records[static_cast<size_t>(i)].mcs_source > 0; });
}

}  // namespace tpxm

// The histogram windows on their real panel: the graph set up from the display settings, and
// the close buttons of the histogram and moment windows.
#include "app/datadisplay/histogram_windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/histogram_slides.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/display/graph_windows.h"
#include "app/params/system_setter.h"
#include "app/program_state.h"
#include "app/shell/panel_handles.h"
#include "app/shell/startup.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/support/fresh_program.h"
#include "uir/tpx_meas.h"
#include "uir/tpx_spar.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// Maps a window kind to its index in HSTpar and hst_panel, and in grdata after adding
// kFirstHistWindow. The helper is local to this test through the unnamed namespace.
size_t block(int kind) { return static_cast<size_t>(kind - kFcsWnd); }
graph_window& window(int kind) { return grdata[static_cast<size_t>(kFirstHistWindow) + block(kind)]; }

class HistogramWindows : public ::testing::Test {
 protected:
  FreshProgram fresh_;
  HistogramWindows() {
    ui::reset();
    reset_display_calls();
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
    register_program_callbacks();
  }
  ~HistogramWindows() override {
    ui::reset();
    ui::set_panel_dir("");
  }
  // Uses EXPECT instead of ASSERT because a fatal assertion needs a function returning void, and
  // the callers want the panel handle.
  static int load(int kind) {
    const int p = ui::load_panel(0, "tpx_meas.uir", HSTWND);
    EXPECT_GT(p, 0);
    hst_panel[block(kind)] = p;
    init_hst_vslide(kind);
    init_hst_hslide(kind);
    window(kind).panel = p;
    init_grdata(kFirstHistWindow + static_cast<int>(block(kind)));
    return p;
  }
  static ui::AxisSettings axis(int kind, int which) {
    ui::AxisSettings a;
    EXPECT_EQ(ui::get_axis(window(kind).panel, window(kind).graph_ctrl, which, &a), 0);
    return a;
  }
  static int graph_attr(int kind, int attr) {
    // Starts at -1, so a failed query does not pass for a real attribute value.
    int v = -1;
    EXPECT_EQ(ui::get_ctrl_attr(window(kind).panel, window(kind).graph_ctrl, attr, &v), 0);
    return v;
  }
  static int cursor_colour(int kind) {
    int v = -1;
    EXPECT_EQ(ui::get_cursor_attr(window(kind).panel, window(kind).graph_ctrl, 1, ui::kCursorAttrColor, &v), 0);
    return v;
  }
};

TEST_F(HistogramWindows, GraphTakesTheDisplaySettings) {
  load(kFidaWnd);
  scale_par& s = HSTpar[kHstFida].disp;
  // The grid bits are independent: 2 switches the X grid on and 16 the minor grid of the Y axis,
  // so the main Y grid and the minor X grid must stay off.
  s.grid = 2 | 16;  // X grid, further Y grid option
  // Reverses the Y axis alone; the X axis is checked to keep its direction.
  s.axis_rev = 2;
  s.grid_color = 0x112233;
  s.back_color = 0x0000FF;
  s.log_y = 1;
  s.maxcnt.set_value(0.5);
  s.lbline.set_value(1e-6);
  s.x_last.set_value(100.0);
  // The graph needs a cursor before init_hst_panel(), because cursor_colour() reads cursor 1.
  ASSERT_EQ(ui::set_num_cursors(window(kFidaWnd).panel, window(kFidaWnd).graph_ctrl, 1), 0);
  // The slides are brought up to date first, since init_hst_panel() takes the X range from the
  // slide.
  update_HST_Vslide(kFidaWnd);
  update_HST_Hslide(kFidaWnd);
  init_hst_panel(kFidaWnd);
  const ui::AxisSettings x = axis(kFidaWnd, ui::kAxisX), y = axis(kFidaWnd, ui::kAxisLeftY);
  EXPECT_TRUE(x.grid);
  EXPECT_FALSE(y.grid);
  EXPECT_FALSE(x.minor_grid);
  EXPECT_TRUE(y.minor_grid);
  EXPECT_FALSE(x.reversed);
  EXPECT_TRUE(y.reversed);
  EXPECT_TRUE(y.log);
  EXPECT_FALSE(x.log);
  EXPECT_EQ(y.divisions, -1);
  EXPECT_DOUBLE_EQ(y.min, 1e-6);
  EXPECT_DOUBLE_EQ(y.max, 0.5);
  EXPECT_DOUBLE_EQ(x.max, 100.0) << "the X axis from the slide";
  EXPECT_EQ(graph_attr(kFidaWnd, ui::kAttrGridColor), 0x112233);
  EXPECT_EQ(graph_attr(kFidaWnd, ui::kAttrPlotBgColor), 0x0000FF);
  EXPECT_EQ(cursor_colour(kFidaWnd), ui::kColorTransparent) << "no information shown";
  EXPECT_EQ(s.size_style, 3) << "no sizing item checked: none";
  // with information shown over plots, cursor 1 takes the background's complement
  window(kFidaWnd).info_shown = window(kFidaWnd).plotted = 1;
  init_hst_panel(kFidaWnd);
  // The complement within 24 bits: 0xFFFFFF minus the background 0x0000FF gives 0xFFFF00.
  EXPECT_EQ(cursor_colour(kFidaWnd), 0xFFFF00);
}

TEST_F(HistogramWindows, FildaAxisTakesTheMainTimeAxisUnit) {
  graph_window& m = grdata[kMainGraph];
  m.x_exp = -9;
  m.x_prec = 2;
  active_gr = &m;
  load(kFildaWnd);
  init_hst_panel(kFildaWnd);
  EXPECT_EQ(axis(kFildaWnd, ui::kAxisX).exponent, -9);
  EXPECT_EQ(axis(kFildaWnd, ui::kAxisX).precision, 2);
  // a window whose panel failed to load is left alone
  hst_panel[block(kMcsWnd)] = -1;
  init_hst_panel(kMcsWnd);
}

// Closing clears the window's enable flag, hides the window and unchecks its box in the parameter
// panel, which also dims the value control that belongs to it. For FCS the flag goes from 3 to 1:
// bit 1 is cleared and bit 0 survives.
TEST_F(HistogramWindows, CloseButtons) {
  struct Row {
    const char* name;
    int kind;
    int16_t moments;
    int32_t enable_before, enable_after;
    const char* hide;
  };
  const Row kRows[] = {
      {"fcs_keeps_its_decay_bit", kFcsWnd, 0, 3, 1, "show_hst_wnd(2,0,1)"},
      {"fida", kFidaWnd, 0, 1, 0, "show_hst_wnd(3,0,1)"},
      {"mcs_ta", kMcstaWnd, 0, 1, 0, "show_hst_wnd(6,0,1)"},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    // The panels of the previous row are dropped together with the program state, so the callbacks
    // are registered and the panels loaded again in each row.
    program_state_reset();
    ui::reset();
    register_program_callbacks();
    reset_display_calls();
    const int p = load(r.kind);
    spar_panel = ui::load_panel(0, "tpx_spar.uir", SPAR);
    spar_visible = 1;
    histpar_panel = ui::load_panel(0, "tpx_spar.uir", HISTPARA);
    ASSERT_GT(histpar_panel, 0);
    const int box = r.kind == kFcsWnd ? HISTPARA_FCS : r.kind == kFidaWnd ? HISTPARA_FIDA : HISTPARA_MCSTA;
    const int value = r.kind == kFcsWnd ? HISTPARA_FCS_TIME : r.kind == kFidaWnd ? HISTPARA_FIDA_TIME : HISTPARA_TRIG;
    // Checked beforehand, so that the 0 read at the end must come from the close.
    ASSERT_EQ(ui::set_ctrl_val(histpar_panel, box, 1), 0);
    HSTpar[block(r.kind)].enable = r.enable_before;
    EXPECT_EQ(FCSCtrlCallback(p, kHstCloseCtrl, ui::kEventLeftClick, nullptr, 0, 0), 0);
    EXPECT_EQ(HSTpar[block(r.kind)].enable, r.enable_before) << "only a commit closes";
    EXPECT_EQ(FCSCtrlCallback(p, kHstCloseCtrl, ui::kEventCommit, nullptr, 0, 0), 0);
    EXPECT_EQ(HSTpar[block(r.kind)].enable, r.enable_after);
    EXPECT_TRUE(logged(r.hide));
    int checked = -1, dimmed = -1;
    ASSERT_EQ(ui::get_ctrl_val(histpar_panel, box, &checked), 0);
    ASSERT_EQ(ui::get_ctrl_attr(histpar_panel, value, ui::kAttrDimmed, &dimmed), 0);
    EXPECT_EQ(checked, 0);
    EXPECT_EQ(dimmed, 1);
  }
}

// A moment window is recognised by its panel handle in grdata: a plain new panel is enough, and
// the callback gets the close control's number without such a control existing on it. Window index
// 8 in the log is the first moment window plus 1.
TEST_F(HistogramWindows, MomentWindowCloseInTheMomentsMode) {
  spar_panel = ui::load_panel(0, "tpx_spar.uir", SPAR);
  ASSERT_GT(spar_panel, 0);
  spar_visible = 1;
  moments_mode = 1;
  const int m1 = ui::new_panel(0, "M1 Display", 0, 0, 100, 100);
  grdata[kFirstMomWindow + 1].panel = m1;
  MOMpar[1].flags = 1;
  // The moment check boxes have consecutive control numbers, so M0's number plus 1 is the box for
  // this window.
  ASSERT_EQ(ui::set_ctrl_val(spar_panel, SPAR_MOM_M0 + 1, 1), 0);
  EXPECT_EQ(FCSCtrlCallback(m1, kHstCloseCtrl, ui::kEventCommit, nullptr, 0, 0), 0);
  EXPECT_EQ(MOMpar[1].flags, 0);
  EXPECT_TRUE(logged("show_mom_wnd(8,0)"));
  int on = -1;
  ASSERT_EQ(ui::get_ctrl_val(spar_panel, SPAR_MOM_M0 + 1, &on), 0);
  EXPECT_EQ(on, 0);
}

TEST_F(HistogramWindows, GraphCommitFollowsTheCursorAndOtherPanelsAreIgnored) {
  const int p = load(kMcsWnd);
  EXPECT_EQ(FCSCtrlCallback(p, HSTWND_GRAPH, ui::kEventCommit, nullptr, 0, 0), 0);
  EXPECT_TRUE(logged("update_hst_cursor_info(5,1)"));
  // Empties the log of the graph commit above, so that an empty log at the end proves that the two
  // foreign handles caused no display call.
  reset_display_calls();
  HSTpar[kHstMcs].enable = 1;
  // Neither a handle that belongs to no window nor a handle of 0 may be taken for a histogram
  // window, so enable stays at 1.
  EXPECT_EQ(FCSCtrlCallback(p + 100, kHstCloseCtrl, ui::kEventCommit, nullptr, 0, 0), 0);
  EXPECT_EQ(FCSCtrlCallback(0, kHstCloseCtrl, ui::kEventCommit, nullptr, 0, 0), 0);
  EXPECT_EQ(HSTpar[kHstMcs].enable, 1);
  EXPECT_TRUE(display_calls.log.empty());
}

}  // namespace
}  // namespace tpxm_test

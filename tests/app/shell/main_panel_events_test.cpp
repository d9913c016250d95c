// The main panel's events (close, dropped files, resize, got focus) and the user-interface
// timer's rows, on the program's own main panel and menu bar.
#include "app/shell/main_panel_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/datadisplay/cursors_3d.h"
#include "app/datafiles/file_view_state.h"
#include "app/datafiles/load_command.h"
#include "app/display/ogl_view.h"
#include "app/display/trace_display.h"
#include "app/measure/state_machine.h"
#include "app/params/system_setter.h"
#include "app/shell/exit_handling.h"
#include "app/shell/main_window.h"
#include "app/datafiles/file_view_panel.h"
#include "app/shell/startup.h"
#include "platform/ogl/ogl.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/doubles/graph_callback_double.h"
#include "tests/app/support/load_command_record.h"
#include "tests/app/shell/panel_fixture.h"
#include "tests/app/support/rate_cycle_probe.h"
#include "uir/tpx_meas.h"

namespace {

namespace ogl = plat::ogl;
namespace ui = plat::ui;

// Puts the program's own main panel and menu bar on screen, then lets each test set globals in
// tpxm, send an event or timer tick to the callback under test, and compare globals, panel
// attributes and recorded calls with a table row. Most tests are such tables, run in a loop within
// one test body, so state left by one row is still there for the next. The constructor loads and
// displays the panel; the destructor resets only a few of the globals. A test that changes others,
// such as measure_in_progress or disp3d, puts them back at its own end.
class MainPanelEventsTest : public shell_test::PanelTest {
 protected:
  MainPanelEventsTest() {
    // Callbacks are registered ahead of load_panel() because the panel file refers to them by
    // name; the last test reads one such name back from the loaded timer control.
    tpxm::register_program_callbacks();
    tpxm_test::record_load_commands();
    tpxm_test::reset_display_calls();
    tpxm::fileview_in_progress = 0;
    ogl::reset();
    tpxm::meas_panel = ui::load_panel(0, "tpx_meas.uir", MAIN);
    EXPECT_GT(tpxm::meas_panel, 0);
    tpxm::meas_bar = ui::load_menu_bar(tpxm::meas_panel, "tpx_meas.uir", MEASBAR);
    EXPECT_GT(tpxm::meas_bar, 0);
    EXPECT_EQ(ui::display_panel(tpxm::meas_panel), 0);
    // The timer callback does nothing while this flag is 0, so it has to be set for the timer
    // tests to see any effect.
    tpxm::meas_visible = 1;
  }
  ~MainPanelEventsTest() override {
    tpxm::fileview_in_progress = 0;
    tpxm::fifo_mode = 0;
    tpxm::rate_panel = 0;
    ogl::reset();
  }
  // Calls the callback directly, with null callback data and zero event data, and hands back its
  // result. That is enough for close, size and focus events; dropped files carry paths and
  // therefore go through operate_drop_files() instead.
  int event(int e) { return tpxm::PanelCallback(tpxm::meas_panel, 0, e, nullptr, 0, 0); }
  // The start value -1 counts as checked, so a failed read gives true besides the reported
  // failure. EXPECT is used because ASSERT needs a function returning void.
  bool checked(int item) const {
    int on = -1;
    EXPECT_EQ(ui::get_menu_bar_attr(tpxm::meas_bar, item, ui::kMenuChecked, &on), 0);
    return on != 0;
  }
  int di_size() const { return tpxm::read_parameter(tpxm::disp_params, tpxm::DI_SIZE).i; }
  // Returns void so that ASSERT_EQ can be used here. A failure leaves only this helper; the
  // calling test goes on with the old DI_SIZE.
  void set_di_size(int v) {
    tpxm::parameter_value p{};
    p.i = v;
    ASSERT_EQ(tpxm::set_parameter(tpxm::disp_params, tpxm::DI_SIZE, p), 0);
  }
};

TEST_F(MainPanelEventsTest, CloseRunsTheExitCommandUnlessMinimised) {
  // The minimised pass comes first and must open no dialog; the second pass restores the panel and
  // must open exactly one.
  for (const int minimized : {1, 0}) {
    SCOPED_TRACE(minimized);
    int dialogs = 0;
    // The answer has to be in place before the close event is sent, since the dialog count is
    // checked as soon as event() returns. The action counts the exit dialog only if its panel
    // handle is valid, then answers it with Cancel.
    responder.act([&] {
      if (tpxm::exit_dialog_panel() > 0) ++dialogs;
      (void)ui::operate_commit(tpxm::exit_dialog_panel(), DONE_CANCEL);
    });
    ASSERT_EQ(ui::set_panel_attr(tpxm::meas_panel, ui::kAttrMinimized, minimized), 0);
    EXPECT_EQ(event(ui::kEventClose), 0);
    EXPECT_EQ(dialogs, minimized != 0 ? 0 : 1);
    // The action holds a reference to dialogs, which ends with this iteration, and the minimised
    // pass never uses it. Clearing it keeps it from running later on a dead variable.
    responder = {};
  }
}

// One file is loaded at once, several go to the file view, and a running measurement or slide show
// makes the drop do nothing.
TEST_F(MainPanelEventsTest, DroppedFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    int measuring, slide_show;
    std::vector<std::string> loaded;   // client_fname of each Load
    // Serves two checks: the file view's visibility and fview_show_selected, which must both be 1
    // after a drop of several files and 0 otherwise.
    int views;
    // Holds no list when the file view is empty and one list of paths, in dropped order, when it
    // is filled.
    std::vector<std::vector<std::string>> lists;
  };
  const std::vector<Case> cases = {
      {"one file: Load", {"/d/a.wfx"}, 0, 0, {"/d/a.wfx"}, 0, {}},
      {"three files: File View", {"/d/a.wfx", "/d/b.wfx", "/d/c.wfx"}, 0, 0, {}, 1,
       {{"/d/a.wfx", "/d/b.wfx", "/d/c.wfx"}}},
      {"during a measurement", {"/d/a.wfx"}, 1, 0, {}, 0, {}},
      {"during a slide show", {"/d/a.wfx", "/d/b.wfx"}, 0, 1, {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The load record, the file view and the flags are cleared for each row; otherwise the load of
    // the first row would be counted again in the rows that expect none.
    tpxm_test::record_load_commands();
    tpxm::file_view_reset();
    tpxm::AppAttr.fview_show_selected = 0;
    tpxm::measure_in_progress = c.measuring;
    tpxm::fileview_in_progress = c.slide_show;
    tpxm::cmd_load_file = 0;
    // operate_drop_files() works on the panel rather than on a function, so the callback must be
    // installed there for the drop to reach it.
    ASSERT_EQ(ui::install_panel_callback(tpxm::meas_panel, tpxm::PanelCallback, nullptr), 0);
    EXPECT_GE(ui::operate_drop_files(tpxm::meas_panel, c.files), 0);
    std::vector<std::string> loaded;
    for (const auto& call : tpxm_test::load_command_double.load_calls) {
      loaded.push_back(call.client_fname);
      // The flag is 1 while Load runs and must be 0 again once the drop has been handled, which
      // the last check of the row confirms.
      EXPECT_EQ(call.cmd_load_file, 1);
    }
    EXPECT_EQ(loaded, c.loaded);
    EXPECT_EQ(tpxm::fview_visible, c.views);
    std::vector<std::vector<std::string>> lists;
    if (tpxm::fileview_file_count() > 0) {
      lists.emplace_back();
      for (int i = 0; i < tpxm::fileview_file_count(); ++i)
        lists.back().push_back(tpxm::fileview_path_at(i));
    }
    EXPECT_EQ(lists, c.lists);
    // opened for the dropped files, choosing one of them loads it
    EXPECT_EQ(tpxm::AppAttr.fview_show_selected, c.views);
    EXPECT_EQ(tpxm::cmd_load_file, 0);
  }
  // The destructor does not reset this flag, though it does reset fileview_in_progress.
  tpxm::measure_in_progress = 0;
}

TEST_F(MainPanelEventsTest, ResizeTracksTheLargeWindowAndKeepsTheRatesAtTheBottom) {
  // The arguments are top 300, left 10, height 100 and width 200; the height returns in the
  // expected position below.
  tpxm::rate_panel = ui::new_panel(tpxm::meas_panel, "Rates", 300, 10, 100, 200);
  ASSERT_GT(tpxm::rate_panel, 0);
  tpxm::scroll_width = 15;
  const std::vector<int> ctrls = ui::panel_ctrls(tpxm::meas_panel);
  ASSERT_GE(ctrls.size(), 2u);
  const int moving = ctrls.back();
  // Controls in this list are shifted along with the rates panel. The last control is taken so
  // that it differs from the first one, whose height limits how far up the rates may go.
  tpxm::mshift_list = {moving};
  struct Case {
    int height, width;
    int di_before;   // DI_SIZE as the test leaves it before the event
    int di_after, full_screen;
    bool big_item, small_item;
  };
  // The rows build on each other through full_screen. Row one turns it on and sets DI_SIZE to 1;
  // row two finds it on, so the 0 written beforehand survives. Row three turns it off at a width
  // of 1025 and clears DI_SIZE; row four finds it off and leaves the 1 alone. Reordering them
  // changes what is tested.
  const std::vector<Case> cases = {
      {768, 1024, 0, 1, 1, true, false},
      {768, 1024, 0, 0, 1, true, false},   // already full screen: DI_SIZE not set again
      {768, 1025, 1, 0, 0, false, false},
      {768, 1025, 1, 1, 0, false, false},  // already not: not set again
      {460, 640, 0, 0, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    set_di_size(c.di_before);
    int rates_top = 0, ctrl_top = 0;
    ASSERT_EQ(ui::get_panel_attr(tpxm::rate_panel, ui::kAttrTop, &rates_top), 0);
    ASSERT_EQ(ui::get_ctrl_attr(tpxm::meas_panel, moving, ui::kAttrTop, &ctrl_top), 0);
    ASSERT_EQ(ui::set_panel_size(tpxm::meas_panel, c.height, c.width), 0);
    EXPECT_EQ(event(ui::kEventPanelSize), 0);
    EXPECT_EQ(di_size(), c.di_after);
    EXPECT_EQ(tpxm::full_screen, c.full_screen);
    EXPECT_EQ(checked(MEASBAR_WINDOW_SIZE1024), c.big_item);
    EXPECT_EQ(checked(MEASBAR_WINDOW_SIZE640), c.small_item);
    int first_h = 0, top_after = 0, ctrl_after = 0;
    (void)ui::get_ctrl_attr(tpxm::meas_panel, ctrls.front(), ui::kAttrHeight, &first_h);
    ASSERT_EQ(ui::get_panel_attr(tpxm::rate_panel, ui::kAttrTop, &top_after), 0);
    // Panel height less the scroll bar width of 15, one more pixel and the rates height of 100:
    // 768 gives 652 and 460 gives 344. The height of the first control is the lower limit.
    const int want = std::max(c.height - 15 - 1 - 100, first_h);
    EXPECT_EQ(top_after, want);
    ASSERT_EQ(ui::get_ctrl_attr(tpxm::meas_panel, moving, ui::kAttrTop, &ctrl_after), 0);
    // The control moves by the same distance as the rates, not to a fixed place. Going from 652 to
    // 344, for example, shifts both by -308.
    EXPECT_EQ(ctrl_after - ctrl_top, top_after - rates_top);
  }
}

// The OpenGL view takes its control's new place and size, and is redrawn unless a 3D display is
// being drawn; a plot is redrawn under the busy cursor.
TEST_F(MainPanelEventsTest, ResizeFitsTheOpenGLViewToItsControl) {
  const int view = ui::new_ctrl(tpxm::meas_panel, ui::ControlType::kPicture, "", 60, 20);
  ASSERT_GT(view, 0);
  struct Seen {
    int cursor;
    double width;   // the viewport's width at the redraw
  };
  std::vector<Seen> seen;
  const auto place = [&](int top, int left, int height, int width) {
    EXPECT_EQ(ui::set_ctrl_attr(tpxm::meas_panel, view, ui::kAttrTop, top), 0);
    EXPECT_EQ(ui::set_ctrl_attr(tpxm::meas_panel, view, ui::kAttrLeft, left), 0);
    EXPECT_EQ(ui::set_ctrl_attr(tpxm::meas_panel, view, ui::kAttrHeight, height), 0);
    EXPECT_EQ(ui::set_ctrl_attr(tpxm::meas_panel, view, ui::kAttrWidth, width), 0);
  };
  // Reads left, top, width, height, whereas place() takes top, left, height, width. A control
  // placed with (75, 25, 455, 610) therefore compares with {25, 75, 610, 455}.
  const auto viewport = [&] {
    std::vector<double> v;
    for (const int a : {ogl::kAttrViewportLeft, ogl::kAttrViewportTop, ogl::kAttrViewportWidth,
                        ogl::kAttrViewportHeight}) {
      double x = -1;
      EXPECT_EQ(ogl::get_ctrl_attr(tpxm::meas_panel, view, a, &x), ogl::kOk);
      v.push_back(x);
    }
    return v;
  };
  // The three states OGLControlID can be in: the constant for no control, a negative-result case
  // holding an error code, and a usable control id.
  enum Id { kNone, kFailed, kConverted };
  struct Case {
    const char* name;
    Id id;
    int plot, drawing_3d, cursor_before;
    bool copied;
    // One entry per expected redraw, so its size is also the expected refresh count; an empty list
    // means no redraw.
    std::vector<int> cursors_at_redraw;
  };
  // Two conditions act separately. A usable control id decides whether the viewport is copied, and
  // display_3D_in_progress then only suppresses the redraw: the last two rows copy without
  // redrawing. A plot handle turns the cursor to busy during the redraw.
  const std::vector<Case> cases = {
      {"no OpenGL control", kNone, 0, 0, ui::kMouseNormal, false, {}},
      {"the control's conversion failed", kFailed, 7, 0, ui::kMouseNormal, false, {}},
      {"control without a plot", kConverted, 0, 0, ui::kMouseWait, true, {ui::kMouseWait}},
      {"control with a plot", kConverted, 7, 0, ui::kMouseNormal, true, {ui::kMouseBusy}},
      {"a plot, the cursor restored as it was", kConverted, 7, 0, ui::kMouseWait, true,
       {ui::kMouseBusy}},
      {"a 3D display being drawn", kConverted, 0, 1, ui::kMouseNormal, true, {}},
      {"a 3D display being drawn with a plot", kConverted, 7, 1, ui::kMouseWait, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a fresh conversion at the old place, so the view holds {20, 60, 400,
    // 300} before the control grows. The control is converted even in the rows without a usable
    // id, which lets the test read back that the view was left alone.
    ogl::reset();
    place(60, 20, 300, 400);
    ASSERT_EQ(ogl::convert_ctrl(tpxm::meas_panel, view), view);
    tpxm::OGLControlID =
        c.id == kConverted ? view : c.id == kFailed ? ogl::kErrNoContext : tpxm::kNoOGLControl;
    tpxm::OGLPlotHandle = c.plot;
    tpxm::display_3D_in_progress = c.drawing_3d;
    // the panel grew: the control has its new place and size, the view has not yet
    place(75, 25, 455, 610);
    ui::set_mouse_cursor(c.cursor_before);
    seen.clear();
    (void)ogl::set_refresh_hook([&](int panel, int ctrl) {
      EXPECT_EQ(panel, tpxm::meas_panel);
      EXPECT_EQ(ctrl, view);
      double w = 0;
      EXPECT_EQ(ogl::get_ctrl_attr(panel, ctrl, ogl::kAttrViewportWidth, &w), ogl::kOk);
      // The cursor is noted inside the hook because it is back to its former shape by the time
      // event() returns; the width noted here shows which viewport the redraw used.
      seen.push_back({ui::get_mouse_cursor(), w});
    });
    EXPECT_EQ(event(ui::kEventPanelSize), 0);
    const std::vector<double> moved{25, 75, 610, 455}, kept{20, 60, 400, 300};
    EXPECT_EQ(viewport(), c.copied ? moved : kept);
    std::vector<int> cursors;
    for (const Seen& s : seen) {
      cursors.push_back(s.cursor);
      EXPECT_EQ(s.width, 610) << "redrawn after the viewport was set";
    }
    EXPECT_EQ(cursors, c.cursors_at_redraw);
    EXPECT_EQ(ogl::refresh_count(tpxm::meas_panel, view),
              static_cast<int>(c.cursors_at_redraw.size()));
    // Whatever the cursor was before, normal or waiting, must be there again afterwards, not
    // simply the normal one.
    EXPECT_EQ(ui::get_mouse_cursor(), c.cursor_before);
  }
  tpxm::display_3D_in_progress = 0;
  ui::set_mouse_cursor(ui::kMouseNormal);
}

TEST_F(MainPanelEventsTest, GotFocusMakesTheMainGraphActiveAgain) {
  struct Case {
    const char* name;
    int other_active, dpar_shown, tpar_shown, fifo;
    std::vector<std::string> refills;
    // The defaults describe a 2D main graph with the matching 2D panel, so the first five rows can
    // leave both out.
    int main_kind = 0;  // 1: the main graph shows 3D
    int dpar_in_use = 2;  // the display-parameter panel in use: its 2D (2) or 3D (3) variant
  };
  // The display parameters, when shown, are refilled for either of two reasons: another graph was
  // active, or the panel variant does not match the kind of the main graph. The first and last
  // rows have neither reason and expect no calls. The trace panel is refilled only on a change of
  // graph, and here only with a FIFO mode set.
  const std::vector<Case> cases = {
      {"main graph already active", 0, 1, 1, 1, {}},
      {"another window active, panels hidden", 1, 0, 0, 1, {}},
      {"display parameters shown", 1, 1, 0, 0, {"init_dpar_panel()"}},
      {"trace panel in a FIFO mode", 1, 0, 1, 1, {"init_trace_panel()"}},
      {"trace panel outside FIFO and moments", 1, 0, 1, 0, {}},
      {"main graph active, the 2D display parameters with a 3D main graph", 0, 1, 0, 0,
       {"init_dpar_panel()"}, 1, 2},
      {"main graph active, the 3D display parameters with a 2D main graph", 0, 1, 0, 0,
       {"init_dpar_panel()"}, 0, 3},
      {"main graph active, the 3D display parameters with a 3D main graph", 0, 1, 0, 0, {}, 1, 3},
  };
  tpxm::dpar2_panel = 12;  // handles of the two variants: the tests only compare them
  tpxm::dpar3_panel = 13;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tpxm_test::reset_display_calls();
    tpxm::graph_window* main = &tpxm::grdata[tpxm::kMainGraph];
    main->kind = c.main_kind;
    tpxm::dpar_panel = c.dpar_in_use == 3 ? tpxm::dpar3_panel : tpxm::dpar2_panel;
    // All three pointers start on the same other graph, so each one left unchanged by the event
    // would be noticed.
    tpxm::active_gr = tpxm::active_wnd = tpxm::calc_gr =
        c.other_active != 0 ? &tpxm::grdata[tpxm::kMainGraph + 1] : main;
    tpxm::dpar_visible = c.dpar_shown;
    tpxm::tpar_visible = c.tpar_shown;
    tpxm::fifo_mode = static_cast<int16_t>(c.fifo);
    // A newly displayed panel becomes the active one, so the check after the event shows that the
    // main panel took over.
    const int other = ui::new_panel(0, "Other", 0, 0, 50, 50);
    ASSERT_EQ(ui::display_panel(other), 0);
    EXPECT_EQ(event(ui::kEventGotFocus), 0);
    EXPECT_EQ(tpxm::active_gr, main);
    EXPECT_EQ(tpxm::active_wnd, main);
    EXPECT_EQ(tpxm::calc_gr, main);
    // A change of the active graph applies its stored cursors first.
    std::vector<std::string> want = c.refills;
    // Inserted at the front because the whole log is compared in order: the cursor call must come
    // before any refill.
    if (c.other_active != 0)
      want.insert(want.begin(), "CursorCallback(" + std::to_string(tpxm::meas_bar) + ",1001," +
                                    std::to_string(tpxm::meas_panel) + ")");
    EXPECT_EQ(tpxm_test::display_calls.log, want);
    EXPECT_EQ(ui::get_active_panel(), tpxm::meas_panel);
    (void)ui::discard_panel(other);
  }
  tpxm::dpar_visible = tpxm::tpar_visible = 0;
  // 12 and 13 are made-up handles, so they are cleared before any other test can take them for
  // real panels.
  tpxm::dpar_panel = tpxm::dpar2_panel = tpxm::dpar3_panel = 0;
  tpxm::grdata[tpxm::kMainGraph].kind = 0;
}

TEST_F(MainPanelEventsTest, LostFocusKeepsTheThreeDCursorsOfTheActiveWindow) {
  struct Case {
    int disp3d, cursors_on;
    bool stored;
  } cases[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}};
  // The cursors are stored only if the display is 3D and the active window has its cursors on;
  // either one missing leaves row at 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.disp3d) + " " + std::to_string(c.cursors_on));
    tpxm::disp3d = c.disp3d;
    tpxm::active_gr = &tpxm::grdata[tpxm::kMainGraph + 1];
    tpxm::active_gr->cursors_on = c.cursors_on;
    tpxm::active_gr->icursors[2].row = 0;
    // The same value goes into both places, so the expected 7 holds whichever cursor layout
    // applies.
    tpxm::cur3d_work[2].row = 7;  // the data point on three cursors
    tpxm::cur3d_work[8].row = 7;  // and on nine
    EXPECT_EQ(event(ui::kEventLostFocus), 0);
    EXPECT_EQ(tpxm::active_gr->icursors[2].row, c.stored ? 7 : 0);
    tpxm::active_gr->cursors_on = 0;
  }
  tpxm::disp3d = 0;
  tpxm::active_gr = &tpxm::grdata[tpxm::kMainGraph];
}

// The rates window keeps the floating style on got focus; clicks restore it after the program
// lost the focus, as on every panel.
TEST_F(MainPanelEventsTest, RatesWindowHandlesOnlyTheFocusEvents) {
  const int rates = ui::new_panel(tpxm::meas_panel, "Rates", 300, 10, 100, 200);
  ASSERT_GT(rates, 0);
  // The flag carries over from the first call to the second, so the order matters: got focus must
  // leave the 1 for the click to clear.
  tpxm::app_lost_focus = 1;
  EXPECT_EQ(tpxm::RatesPanelCallback(rates, 0, ui::kEventGotFocus, nullptr, 0, 0), 0);
  EXPECT_EQ(tpxm::app_lost_focus, 1) << "got focus leaves the floating style";
  EXPECT_EQ(tpxm::RatesPanelCallback(rates, 0, ui::kEventLeftClick, nullptr, 0, 0), 0);
  EXPECT_EQ(tpxm::app_lost_focus, 0) << "a click restores it";
  (void)ui::discard_panel(rates);
}

TEST_F(MainPanelEventsTest, TimerRows) {
  struct Case {
    const char* name;
    int visible, slide_show;
    float slide_delay;
    int measuring, disp3d, passes, acknowledged;
    int fifo;
    int16_t status;
    float dis_time;
    int rates;                  // rate display cycles
    // For change_cursor, -1 means the tick did not touch it. For acknowledged_after, 0 means
    // passes_acknowledged keeps its starting value.
    int change_cursor, acknowledged_after, status_shown;
  };
  // The neighbouring rows mark the limits. A slide delay of 1 s stops the rates and 1.5 s does
  // not. With 3 passes acknowledged, pass 4 is one ahead and gets acknowledged with change_cursor
  // 1; pass 5 is two ahead, so the count stays 3 and change_cursor is 0. A FIFO run shows its
  // status at a display time of 1.5 s but not at 2 s. The hidden-panel row sets the conditions for
  // 3D and FIFO work together, so that only the visibility can explain the idle tick.
  const std::vector<Case> cases = {
      {"main panel hidden: idle", 0, 0, 0, 1, 1, 5, 0, 1, tpxm::STAT_RUN, 1.0f, 0, -1, 0, 0},
      {"idle program: rates only", 1, 0, 0, 0, 1, 5, 0, 0, 100, 1.0f, 1, -1, 0, 0},
      {"slide show of 1 s: no rates", 1, 1, 1.0f, 0, 0, 0, 0, 0, 100, 1.0f, 0, -1, 0, 0},
      {"slide show of 1.5 s: rates", 1, 1, 1.5f, 0, 0, 0, 0, 0, 100, 1.0f, 1, -1, 0, 0},
      {"3D display keeping up", 1, 0, 0, 1, 1, 4, 3, 0, 100, 5.0f, 1, 1, 4, 0},
      {"3D display behind", 1, 0, 0, 1, 1, 5, 3, 0, 100, 5.0f, 1, 0, 3, 0},
      {"FIFO run, fast display", 1, 0, 0, 1, 0, 0, 0, 1, tpxm::STAT_RUN, 1.5f, 1, -1, 0, 1},
      {"FIFO run, display of 2 s", 1, 0, 0, 1, 0, 0, 0, 1, tpxm::STAT_RUN, 2.0f, 1, -1, 0, 0},
      {"FIFO, not running", 1, 0, 0, 1, 0, 0, 0, 1, 100, 1.0f, 1, -1, 0, 0},
      {"histogram mode, fast display", 1, 0, 0, 1, 0, 0, 0, 0, tpxm::STAT_RUN, 1.0f, 1, -1, 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new probe for each row, made before the tick, so that its count belongs to this row alone.
    const tpxm_test::RateCycleProbe probe;
    tpxm::meas_visible = c.visible;
    tpxm::fileview_in_progress = c.slide_show;
    tpxm::AppAttr.fview_delay = c.slide_delay;
    tpxm::measure_in_progress = c.measuring;
    tpxm::disp3d = c.disp3d;
    tpxm::display_passes = c.passes;
    tpxm::passes_acknowledged = c.acknowledged;
    tpxm::fifo_mode = static_cast<int16_t>(c.fifo);
    tpxm::system_status = c.status;
    tpxm::dis_time = c.dis_time;
    tpxm::change_cursor = -1;
    tpxm::status_shown_this_tick = 0;
    const int other = ui::new_panel(0, "Other", 0, 0, 50, 50);
    ASSERT_EQ(ui::display_panel(other), 0);
    // The timer callback returns 1, unlike the panel events above, which return 0.
    EXPECT_EQ(tpxm::TimerCallback(tpxm::meas_panel, 0, ui::kEventTimerTick, nullptr, 0, 0), 1);
    EXPECT_EQ(probe.cycles(), c.rates);
    EXPECT_EQ(tpxm::change_cursor, c.change_cursor);
    EXPECT_EQ(tpxm::passes_acknowledged, c.acknowledged_after != 0 ? c.acknowledged_after
                                                                   : c.acknowledged);
    EXPECT_EQ(tpxm::status_shown_this_tick, c.status_shown);
    EXPECT_EQ(ui::get_active_panel(), other);   // the active panel stays
    (void)ui::discard_panel(other);
  }
  tpxm::measure_in_progress = 0;
  tpxm::disp3d = 0;
  tpxm::system_status = 100;
}

TEST_F(MainPanelEventsTest, ResizeReappliesTheWindowsSizingAndFitsTheRateTexts) {
  using tpxm_test::GraphCallbackCall;
  struct Case {
    const char* name;
    int disp3d, active_kind;
    std::vector<GraphCallbackCall> want;
  };
  // Main graph (open, item 4), W2 (open, item 3), W3 (open, no sizing), W4 (closed, item 4).
  const int kMain = 101, kW2 = 102, kW3 = 103, kW4 = 104;
  // Each expected call names the window's panel, 1000 and its saved sizing. In the first row W3 is
  // left out because its sizing is 0 and W4 because it is closed. The other rows reach W2 alone,
  // since it is the active window.
  const std::vector<Case> cases = {
      {"3D display showing 3D data: every open window with a sizing", 1, 1,
       {{kMain, 1000, 4}, {kW2, 1000, 3}}},
      {"3D display, active window shows curves: the active one", 1, 0, {{kW2, 1000, 3}}},
      {"2D display: the active one", 0, 1, {{kW2, 1000, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tpxm::graph_windows_reset();
    auto window = [](int index, int panel, int open, int mode) {
      tpxm::graph_window& w = tpxm::grdata[static_cast<size_t>(index)];
      w.panel = panel;
      w.open = open;
      w.size_style_saved = mode;
      return &w;
    };
    window(tpxm::kMainGraph, kMain, 1, 4);
    tpxm::graph_window* w2 = window(tpxm::kFirstGraphWindow, kW2, 1, 3);
    window(tpxm::kFirstGraphWindow + 1, kW3, 1, 0);
    window(tpxm::kFirstGraphWindow + 2, kW4, 0, 4);
    w2->kind = c.active_kind;
    tpxm::active_gr = w2;
    tpxm::disp3d = c.disp3d;
    tpxm_test::graph_callback_calls.clear();
    // a button left of the module area is put back inside it by the fit of the rate texts
    int area_left = 0;
    ASSERT_EQ(ui::get_ctrl_attr(tpxm::meas_panel, MAIN_MODULE_AREA, ui::kAttrLeft, &area_left), 0);
    // The button starts 20 to the left of the area and must end 5 inside it: with an area at 100
    // it goes from 80 to 105.
    ASSERT_EQ(ui::set_ctrl_attr(tpxm::meas_panel, MAIN_INFO, ui::kAttrLeft, area_left - 20), 0);
    EXPECT_EQ(event(ui::kEventPanelSize), 0);
    EXPECT_EQ(tpxm_test::graph_callback_calls, c.want);
    int info_left = 0;
    ASSERT_EQ(ui::get_ctrl_attr(tpxm::meas_panel, MAIN_INFO, ui::kAttrLeft, &info_left), 0);
    EXPECT_EQ(info_left, area_left + 5);
  }
  // A window without a sizing gets nothing.
  tpxm::disp3d = 0;
  // Relies on the windows of the last row still being set up: this is W3, open but with a saved
  // sizing of 0.
  tpxm::active_gr = &tpxm::grdata[tpxm::kFirstGraphWindow + 1];
  tpxm_test::graph_callback_calls.clear();
  EXPECT_EQ(event(ui::kEventPanelSize), 0);
  EXPECT_TRUE(tpxm_test::graph_callback_calls.empty());
  tpxm::graph_windows_reset();
}

TEST_F(MainPanelEventsTest, InterfaceTimerOfThePanelFileRunsTheTimerCallback) {
  std::string name;
  // Read from the loaded control, so this checks the panel file itself and not a callback
  // installed by the test.
  ASSERT_EQ(ui::get_ctrl_attr(tpxm::meas_panel, MAIN_UI_TIMER, ui::kAttrCallbackName, &name), 0);
  EXPECT_EQ(name, "TimerCallback");
  int enabled = 0;
  ASSERT_EQ(ui::get_ctrl_attr(tpxm::meas_panel, MAIN_UI_TIMER, ui::kAttrEnabled, &enabled), 0);
  EXPECT_EQ(enabled, 1);
  double interval = 0;
  ASSERT_EQ(ui::get_ctrl_attr(tpxm::meas_panel, MAIN_UI_TIMER, ui::kAttrInterval, &interval), 0);
  const tpxm_test::RateCycleProbe probe;
  // Just past one interval, so that a single tick is due; the tick is delivered when the system
  // events are processed.
  clock.advance(interval + 0.01);
  (void)ui::process_system_events();
  EXPECT_EQ(probe.cycles(), 1);
  // Hidden main panel: the ticks do nothing.
  tpxm::meas_visible = 0;
  clock.advance(interval + 0.01);
  (void)ui::process_system_events();
  EXPECT_EQ(probe.cycles(), 1);
}

}  // namespace

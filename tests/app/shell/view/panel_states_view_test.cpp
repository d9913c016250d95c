// The panels of the running program as it shows them after a start with one TPX-184 or one
// EVT-121: the main window, and every panel its menu commands and the System Parameters
// buttons open. No two shown controls of a panel overlap, labels included, and every control
// lies inside its panel.
#include <QApplication>
#include <QDialog>

#include <set>
#include <string>
#include <vector>

#include "app/measure/measure_state.h"
#include "app/shell/exit_handling.h"
#include "app/shell/info_panel.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/qt/qt_view.h"
#include "tests/app/shell/view/panel_layout_checks.h"
#include "tests/app/shell/view/program_view_fixture.h"
#include "uir/tpx_meas.h"
#include "uir/tpx_spar.h"

namespace {

namespace ui = plat::ui;
namespace qv = plat::ui::qt;
using layout_test::Problem;
using program_view::ProgramView;

class PanelStates : public ProgramView {
 protected:
  // Every shown panel not checked yet in this state, child panels included.
  void check_shown(const std::string& state = "") {
    std::vector<int> todo = ui::top_level_panels(true);
    while (!todo.empty()) {
      const int p = todo.back();
      todo.pop_back();
      int visible = 0;
      (void)ui::get_panel_attr(p, ui::kAttrVisible, &visible);
      if (visible == 0) continue;
      for (const int child : ui::child_panels(p)) todo.push_back(child);
      const std::string name = layout_test::panel_name(p);
      if (!checked_.insert(name + state).second) continue;
      QApplication::processEvents();
      std::vector<Problem> found;
      layout_test::check_inside(p, &found);
      layout_test::check_overlaps(p, &found);
      for (Problem& f : found) problems_.push_back({f.panel + state, f.what});
    }
  }
  // Every panel but the main window goes, modal ones first let go.
  static void close_panels() {
    for (const int p : ui::top_level_panels(true)) {
      if (p == tpxm::meas_panel) continue;
      if (ui::top_popup() == p) (void)ui::remove_popup(p);
      (void)ui::hide_panel(p);
    }
  }
  // Presses a command button of a shown panel, when this state offers it.
  static void press(int panel, int ctrl) {
    QWidget* w = qv::ctrl_widget(panel, ctrl);
    ASSERT_NE(w, nullptr) << layout_test::ctrl_name(panel, ctrl);
    if (!w->isVisible() || !w->isEnabled()) return;
    QTest::mouseClick(w, Qt::LeftButton);
  }
  // System Parameters and the panels its buttons open, in the measurement mode that control
  // `mode_ctrl` of the panel chooses as `mode` (0: the mode of the start-up setup).
  void system_parameters(bool evt, int mode_ctrl, int mode, const std::string& state) {
    click_menu(MEASBAR_PARAMETERS_SPAR);
    const int spar = tpxm::spar_panel;
    ASSERT_GT(spar, 0);
    if (mode_ctrl != 0) {
      ASSERT_GE(ui::operate_value(spar, mode_ctrl, mode), 0);
      run_for(0.2);
    }
    check_shown(state);
    for (const int button : evt ? std::vector<int>{DSPAR1_SPECPAR, DSPAR1_HISTPAR, DSPAR1_INPCONF, DSPAR1_EXPERT}
                                : std::vector<int>{SPAR_SPECPAR, SPAR_HISTPAR}) {
      press(spar, button);
      run_for(0.2);
      check_shown(state);
    }
    close_panels();
  }
  // The panels the menu commands and the System Parameters buttons open.
  void open_every_panel(bool evt, int fifo_ctrl, int fifo_mode) {
    check_shown();
    // A dialog of the view that a command asks is left at once; the warning of a mode change
    // is looked at and continued.
    const int dismiss = ui::new_async_timer(0.05, -1, true, [](int, int, int, void* self, int, int) {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
      const int popup = ui::top_popup();
      const std::string name = popup > 0 ? layout_test::panel_name(popup) : "";
      if (name == "WARN" || name == "WARN1") {
        static_cast<PanelStates*>(self)->check_shown(" (warning)");
        press(popup, name == "WARN" ? WARN_CONTINUE : WARN1_CONTINUE);
      }
      return 0;
    }, this);
    system_parameters(evt, 0, 0, "");
    for (const int item : {MEASBAR_PARAMETERS_APAR, MEASBAR_PARAMETERS_AXIO, MEASBAR_FILE_PRINT,
                           MEASBAR_OPTIONS_SETTINGS, MEASBAR_FILE_SAVE_SETUP}) {
      if (!ui::menu_item_exists(tpxm::meas_bar, item)) continue;
      click_menu(item);
      run_for(0.2);
      check_shown();
      close_panels();
    }
    // The modal About form and the exit dialog: looked at while they wait, then left.
    later(0.3, [this] {
      check_shown();
      press(tpxm::info_panel, INFO_OK);
    });
    click_menu(MEASBAR_OPTIONS_ABOUT);
    later(0.3, [this] {
      check_shown();
      press(tpxm::exit_dialog_panel(), DONE_CANCEL);
    });
    click_menu(MEASBAR_QUIT);
    // The parameter panels of the FIFO mode.
    system_parameters(evt, fifo_ctrl, fifo_mode, " (FIFO)");
    (void)ui::discard_async_timer(dismiss);
  }

  std::set<std::string> checked_;
  std::vector<Problem> problems_;
};

TEST_F(PanelStates, NoOverlapsAndNothingOutsideOnThePanelsOfATpx184) {
  EXPECT_EQ(run_program({"-s184"}, [this] { open_every_panel(false, SPAR_MODE, 11); }), 0);
  for (const char* shown : {"MAIN", "SPAR", "ADJUST", "AXIO", "PRINT", "OPT", "SAVE", "INFO", "DONE",
                            "SPAR (FIFO)", "SPECPARA (FIFO)", "HISTPARA (FIFO)"})
    EXPECT_EQ(checked_.count(shown), 1u) << shown;
  EXPECT_TRUE(problems_.empty()) << problems_.size() << " problems:\n" << layout_test::report(problems_);
}

TEST_F(PanelStates, NoOverlapsAndNothingOutsideOnThePanelsOfAnEvt121) {
  EXPECT_EQ(run_program({"-s121"}, [this] { open_every_panel(true, DSPAR1_MODE_TC, 74); }), 0);
  for (const char* shown : {"MAIN", "DSPAR1", "INPCONF", "INFO", "DONE", "DSPAR1 (FIFO)",
                            "HISTPARA (FIFO)"})
    EXPECT_EQ(checked_.count(shown), 1u) << shown;
  EXPECT_TRUE(problems_.empty()) << problems_.size() << " problems:\n" << layout_test::report(problems_);
}

}  // namespace

// The layouts of the program's panels in the view with its real fonts: every label, text
// message, check box and button has the room its text needs, and every control lies inside its
// panel, on every panel of both panel files; no two shown controls of a panel overlap in the
// states the program shows its panels in after a start with a TPX-184 or an EVT-121.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/datafiles/file_view_panel.h"
#include "app/datafiles/save_panel.h"
#include "app/measure/main_panel_dispatch.h"
#include "app/measure/memory_clearing.h"
#include "app/measure/module_selection.h"
#include "app/measure/stop_interrupt.h"
#include "app/panels/adjust_panel.h"
#include "app/panels/axio_panel.h"
#include "app/panels/evtpara_panel.h"
#include "app/panels/histpara_controls.h"
#include "app/panels/inpconf_panel.h"
#include "app/panels/sdel_panel.h"
#include "app/panels/spar_panel.h"
#include "app/panels/special_params_panel.h"
#include "app/shell/options_panel.h"
#include "app/shell/print_panel.h"
#include "app/shell/startup.h"
#include "platform/ui/qt/qt_view.h"
#include "tests/app/shell/panel_fixture.h"
#include "tests/app/shell/view/panel_layout_checks.h"
#include "tests/platform/ui/qt/view_fixture.h"

namespace {

namespace ui = plat::ui;
namespace qv = plat::ui::qt;

class PanelLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::reset();
    ui::set_panel_dir(shell_test::installed_panel_dir());
    ui::set_responder(&responder_);
    ASSERT_EQ(qv::start_view(), 0);
    ui::set_responder(&responder_);
    // Every callback name the two panel files give.
    tpxm::register_program_callbacks();
    tpxm::register_main_panel_callbacks();
    tpxm::register_spar_panel_callbacks();
    tpxm::register_histpara_callbacks();
    tpxm::register_special_params_callbacks();
    tpxm::register_inpconf_callbacks();
    tpxm::register_evtpara_callbacks();
    tpxm::register_file_view_callbacks();
  }
  void TearDown() override {
    qv::stop_view();
    ui::set_responder(nullptr);
    ui::reset();
  }
  plat::clock::FakeClock clock_{1000.0};
  ui::ScriptedResponder responder_;
};

// The panels that the program's start-up shows or its commands open (panel_states_view_test):
// their controls' places and visibility are the program's, which the file only starts.
const std::set<std::string> kShownByTheProgram = {
    "MAIN", "RATES", "RATES_X30", "RATES_EVT121", "RATES_EVT", "GRAPH", "SPAR", "DSPAR1",
    "SPECPARA", "HISTPARA", "INPCONF", "ADJUST", "AXIO", "PRINT", "OPT", "SAVE", "INFO",
    "INFOLIST", "DONE", "WARN", "WARN1"};

// Every panel as its file gives it: the texts of all; the places of the others too.
TEST_F(PanelLayout, EveryTextHasItsRoomAndEveryControlLiesInsideItsPanel) {
  std::vector<layout_test::Problem> problems;
  int panels = 0;
  for (const char* file : {"tpx_meas.uir", "tpx_spar.uir"}) {
    for (int number = 1; number <= 200; ++number) {
      const int p = ui::load_panel(0, file, number);
      if (p == ui::kErrNoResource) continue;
      ASSERT_GT(p, 0) << file << " " << number << ": " << ui::error_text(p);
      ++panels;
      ASSERT_EQ(ui::display_panel(p), 0);
      QApplication::processEvents();
      layout_test::check_texts(p, &problems);
      if (kShownByTheProgram.count(layout_test::panel_name(p)) == 0) {
        layout_test::check_inside(p, &problems);
        layout_test::check_overlaps(p, &problems);
      }
      ASSERT_EQ(ui::discard_panel(p), 0);
    }
  }
  EXPECT_GE(panels, 40);
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems:\n" << layout_test::report(problems);
}

}  // namespace

// A FIFO run of the program in simulation goes on reading while the operator thinks about a
// question in one of the view's dialogs: the main timer keeps its ticks and the read-out its
// photons, as in a run that no dialog interrupts.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <optional>

#include "app/measure/fifo_readout.h"
#include "app/measure/main_timer.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/shell/exit_handling.h"
#include "app/shell/panel_handles.h"
#include "app/shell/sleep_policy.h"
#include "platform/ui/qt/qt_view.h"
#include "tests/app/shell/view/program_view_fixture.h"
#include "tpxlib/tpx_capi.h"
#include "uir/tpx_meas.h"

namespace {

namespace ui = plat::ui;
namespace qv = plat::ui::qt;
using program_view::ProgramView;

// What the run did up to a moment: main-timer ticks and FIFO words read.
struct Progress {
  double time = 0;
  int ticks = 0;
  uint64_t words = 0;
};
Progress g_now;

int16_t counting_read(int16_t mod, uint32_t* count, uint16_t* data) {
  const int16_t rc = TPX_read_fifo(mod, count, data);
  if (rc >= 0) g_now.words += *count;
  return rc;
}
const tpxm::FifoReadoutModuleCalls kCountingCalls = {TPX_get_parameter, counting_read,
                                                     TPX_test_state, TPX_stop_measurement};

// The main timer's ticks, counted in front of its own callback.
int count_tick(int panel, int ctrl, int event, void* data, int e1, int e2) {
  if (event == ui::kEventTimerTick) ++g_now.ticks;
  return tpxm::MainTimerCallback(panel, ctrl, event, data, e1, e2);
}

Progress now() {
  Progress p = g_now;
  p.time = plat::clock::now();
  return p;
}

// The dialog of the question, while it is shown.
QMessageBox* question() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  return box != nullptr && box->text().startsWith("Measurement is running") ? box : nullptr;
}

void answer(QMessageBox* box, const char* button) {
  for (QAbstractButton* b : box->buttons())
    if (b->text() == button) b->click();
}

void set_int(tpxm::parameter_set* set, int id, int value) {
  tpxm::parameter_value v{};
  v.i = value;
  ASSERT_EQ(tpxm::set_parameter(set, id, v), 0);
}

TEST_F(ProgramView, AFifoRunKeepsReadingWhileAQuestionIsOpen) {
  g_now = {};
  std::optional<Progress> opened, closed;
  double interval = 0;
  int poll = 0;
  const int rc = run_program({"-s184"}, [&] {
    tpxm::set_fifo_readout_module_calls(&kCountingCalls);
    tpxm::parameter_value v{};
    v.i = 11;   // the FIFO mode of the TPX-184
    ASSERT_EQ(tpxm::set_system_parameter(tpxm::SP_MODE, v), 0);
    ASSERT_NE(tpxm::fifo_mode, 0);
    v.f = 100.0f;
    ASSERT_EQ(tpxm::set_system_parameter(tpxm::SP_COL_T, v), 0);
    set_int(tpxm::prog_params, tpxm::PR_SLEEP, 2 * 4 + 2);   // a tick every 0.1 s, idle and measuring
    (void)tpxm::apply_sleep_policy(0);
    ASSERT_EQ(ui::install_ctrl_callback(tpxm::meas_panel, MAIN_TIMER, count_tick, nullptr), 0);
    click_menu(MEASBAR_START);
    ASSERT_EQ(tpxm::measure_in_progress, 1);
    run_for(1.5);
    ASSERT_GT(g_now.words, 0u);
    (void)ui::get_ctrl_attr(tpxm::meas_panel, MAIN_TIMER, ui::kAttrInterval, &interval);
    // The close box brings the exit dialog; its Exit button the question whether to end the
    // running measurement. The question stays open 2 s, then the operator answers "No".
    later(0.2, [] {
      QWidget* exit = qv::ctrl_widget(tpxm::exit_dialog_panel(), DONE_EXIT);
      ASSERT_NE(exit, nullptr);
      QTest::mouseClick(exit, Qt::LeftButton);
    });
    poll = ui::new_async_timer(0.01, -1, true, [](int, int, int, void* data, int, int) {
      auto* seen = static_cast<std::optional<Progress>*>(data);
      if (!seen->has_value() && question() != nullptr) *seen = now();
      return 0;
    }, &opened);
    later(1.0, [&] {   // well after the question came up: 2 s after it did
      ASSERT_TRUE(opened.has_value());
      later(opened->time + 2.0 - plat::clock::now(), [&] {
        closed = now();
        if (QMessageBox* box = question()) answer(box, "No");
      });
    });
    // Should no timer of the program tick while the question waits, the real time answers it.
    QTimer::singleShot(20000, qApp, [] {
      if (QMessageBox* box = question()) answer(box, "No");
    });
    qv::panel_window(tpxm::meas_panel)->close();
    EXPECT_EQ(tpxm::measure_in_progress, 1);   // "No": the run goes on
    (void)ui::discard_async_timer(poll);
    tpxm::set_fifo_readout_module_calls(nullptr);
  });
  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(opened.has_value());
  ASSERT_TRUE(closed.has_value());
  ASSERT_GT(interval, 0.0);
  EXPECT_NEAR(closed->time - opened->time, 2.0, 0.05);
  EXPECT_GT(closed->words, opened->words);
  // The ticks of an undisturbed run in those 2 s, within one.
  EXPECT_NEAR(closed->ticks - opened->ticks, 2.0 / interval, 1.0);
}

}  // namespace

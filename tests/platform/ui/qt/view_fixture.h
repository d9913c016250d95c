// Test support of the view: the model's fixture with the view started on the offscreen
// platform, and helpers to answer the dialogs the view shows.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "platform/ui/qt/qt_view.h"
#include "tests/platform/ui/ui_fixture.h"

namespace view_test {

class ViewTest : public ui_test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_EQ(plat::ui::qt::start_view(), 0);
  }
  void TearDown() override {
    plat::ui::qt::stop_view();
    UiTest::TearDown();
  }
  // Loads the panel with every control type, shown, and lets Qt lay it out.
  int load_shown() {
    const int p = load_every();
    QApplication::processEvents();
    return p;
  }
};

// Runs `act` on the modal dialog that the next call opens, once it is shown.
inline void on_next_dialog(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr || !w->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(w);
  });
  timer->start();
}

}  // namespace view_test

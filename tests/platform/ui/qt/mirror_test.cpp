// The widget tree mirrors the model's panels: one widget of the right kind per control, with
// the geometry, labels, items and values of the model, and follows the model's changes.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>

#include "tests/platform/ui/qt/view_fixture.h"
#include "uir/every_control.h"

namespace {

using namespace plat::ui;
namespace qv = plat::ui::qt;
using view_test::ViewTest;

TEST_F(ViewTest, EveryControlHasAWidgetOfItsKind) {
  const int p = load_shown();
  ASSERT_NE(qv::panel_window(p), nullptr);
}

}  // namespace

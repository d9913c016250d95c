// A tab control through the view: its row of tabs over the canvas, labelled with the panels'
// titles beside swatches of their label colours, and a tab picked by the operator showing its panel.
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTabBar>
#include <QTest>

#include <vector>

#include "tests/platform/ui/qt/view_fixture.h"

namespace ui = plat::ui;

namespace view_test {
namespace {

TEST_F(ViewTest, ATabControlShowsItsTabsAndThePickedPanel) {
  const int parent = ui::new_panel(0, "Scanner", 50, 50, 300, 400);
  const int canvas = ui::new_ctrl(parent, ui::ControlType::kDecoration, "", 5, 0);
  ASSERT_EQ(ui::set_ctrl_attr(parent, canvas, ui::kAttrWidth, 400), 0);
  ASSERT_EQ(ui::set_ctrl_attr(parent, canvas, ui::kAttrHeight, 290), 0);
  ASSERT_EQ(ui::install_ctrl_callback(parent, canvas, ui_test::CtrlCallback, nullptr), 0);
  std::vector<int> kids;
  for (const char* title : {"Scan", "Info", "CFX Box"}) kids.push_back(ui::new_panel(parent, title, 0, 0, 200, 300));
  ASSERT_EQ(ui::new_tab_ctrl(parent, canvas), canvas);
  ASSERT_EQ(ui::insert_tab_panels(parent, canvas, -1, kids), 0);
  ASSERT_EQ(ui::set_tab_label_color(parent, canvas, kids[1], 0xE0E0E0), 0);
  (void)ui::display_panel(parent);
  QApplication::processEvents();

  QWidget* frame = ui::qt::ctrl_widget(parent, canvas);
  ASSERT_NE(frame, nullptr);
  auto* bar = frame->findChild<QTabBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->count(), 3);
  EXPECT_EQ(bar->tabText(2).trimmed(), "CFX Box");
  EXPECT_EQ(bar->currentIndex(), 0);
  EXPECT_EQ(bar->tabIcon(1).pixmap(10, 10).toImage().pixelColor(5, 5), QColor(0xE0, 0xE0, 0xE0));

  ui_test::g_rec.calls.clear();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
  QApplication::processEvents();
  int active = 0;
  ASSERT_EQ(ui::get_active_tab(parent, canvas, &active), 0);
  EXPECT_EQ(active, kids[2]);
  ASSERT_EQ(ui_test::g_rec.calls.size(), 1u);
  EXPECT_EQ(ui_test::g_rec.calls[0].event, ui::kEventTabChanged);
  int shown = 0;
  ASSERT_EQ(ui::get_panel_attr(kids[0], ui::kAttrVisible, &shown), 0);
  EXPECT_EQ(shown, 0);

  // A tab removed by the program leaves the row.
  ASSERT_EQ(ui::remove_tab_panels(parent, canvas, {kids[1]}), 0);
  QApplication::processEvents();
  EXPECT_EQ(bar->count(), 2);
  EXPECT_EQ(bar->currentIndex(), 1);
}

}  // namespace
}  // namespace view_test

// Printing through the Qt view: the main window printed with the pictures of the other visible
// panels (mode 0) becomes a PDF of one page, on the printer (no system printer picked: a PDF in
// $QD_PRINT_DIR) or in the print file; a cancelled print dialog writes nothing.
#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/params/parameter_tables.h"
#include "app/shell/panel_handles.h"
#include "app/shell/printing.h"
#include "platform/ui/qt/qt_view.h"
#include "tests/app/shell/panel_fixture.h"
#include "tests/platform/ui/qt/pdf_images.h"
#include "tests/platform/ui/qt/pdf_pages.h"
#include "tests/support/scoped_env.h"

namespace {

namespace ui = plat::ui;
using namespace tpxm;

using view_test::pdf_pages;
using view_test::read_all;

class PrintingView : public shell_test::PanelTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(ui::qt::start_view(), 0);
    ui::set_responder(&responder);  // the script answers the dialogs; the view draws and prints
    data_dir = dir.path() + "/";
    meas_panel = shown_panel("Main", 100, 100);
    meas_visible = 1;
    (void)ui::new_ctrl(meas_panel, ui::ControlType::kGraph, "", 10, 10);
    (void)shown_panel("Rates", 150, 300);
    qd::DefaultPrintAttr(&print_attr);
    print_area_flag = 1;
    QApplication::processEvents();
  }
  void TearDown() override { ui::qt::stop_view(); }

  int shown_panel(const char* title, int top, int left) {
    const int p = ui::new_panel(0, title, top, left, 200, 300);
    EXPECT_GT(p, 0);
    (void)ui::display_panel(p);
    return p;
  }
  static void set_int(int id, int value) {
    parameter_value v{};
    v.i = value;
    (void)set_parameter(prog_params, id, v);
  }
  static void set_print_file(const std::string& name) {
    parameter_value v{};
    std::strncpy(v.s, name.c_str(), sizeof v.s - 1);
    (void)set_parameter(prog_params, PR_PFNAME, v);
  }
};

TEST_F(PrintingView, TheMainWindowWithTheOtherPanelsPrintsAsOnePdfPage) {
  const std::filesystem::path printer_dir = std::filesystem::path(dir.path()) / "printer";
  std::filesystem::create_directories(printer_dir);
  const qd_test::ScopedEnv print_dir("QD_PRINT_DIR", printer_dir.string());
  struct Case {
    const char* name;
    int to_file;
    const char* file_name;
    int answer;                // the print dialog's
    std::filesystem::path out;  // where the PDF must be, empty: nowhere
  } cases[] = {
      {"printer", 0, "image.prt", 0, printer_dir / "print_1.pdf"},
      {"print file", 1, "report.prt", 0, std::filesystem::path(dir.path()) / "report.prt"},
      {"cancelled", 1, "cancelled.prt", ui::kPrintCancelled, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_int(PR_PWHAT, 0);
    set_int(PR_PF, c.to_file);
    set_print_file(c.file_name);
    refresh_print_selection();
    ASSERT_EQ(print_window, meas_panel);
    ASSERT_EQ(n_visible_panels, 1);
    const std::vector<int> before = ui::top_level_panels(false);
    responder.answer_print(c.answer);
    EXPECT_EQ(print_selection(), c.answer);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(ui::top_level_panels(false), before);  // the snapshot is gone
    if (c.out.empty()) {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()) / c.file_name));
      continue;
    }
    const std::string pdf = read_all(c.out);
    EXPECT_EQ(pdf.compare(0, 4, "%PDF"), 0);
    EXPECT_EQ(pdf_pages(pdf), 1);
  }
  // no temporary file stays behind
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    EXPECT_NE(e.path().extension(), ".TMP") << e.path();
}

// The printed page and the saved bitmap of "the window with all visible panels" show the
// panels: the main window's picture pixel for pixel, and the other panel's picture where it lies
// on the screen (7 pixels up and 3 left for the frame), not a blank page with a corner of them.
TEST_F(PrintingView, ThePrintedPageAndTheBitmapShowThePanelsAsTheyLook) {
  // Something to see on the main window, away from the other panel's place.
  const int button = ui::new_ctrl(meas_panel, ui::ControlType::kCommandButton, "Snapshot", 120, 20);
  ASSERT_GT(button, 0);
  (void)ui::set_ctrl_attr(meas_panel, button, ui::kAttrWidth, 100);
  (void)ui::set_panel_attr(meas_panel, ui::kAttrBackColor, 0x80C0FF);
  const int rates = ui::top_level_panels(true).back();
  (void)ui::set_panel_attr(rates, ui::kAttrBackColor, 0xFFE080);
  (void)ui::new_ctrl(rates, ui::ControlType::kTextMessage, "Rates 12.5 kHz", 20, 20);
  QApplication::processEvents();
  const QImage main = ui::qt::panel_client(meas_panel)->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage other = ui::qt::panel_window(rates)->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The other panel's place on the snapshot, and the main window's area beside it.
  const QRect other_place(QPoint(300 - 100 - 3, 150 - 100 - 7), other.size());
  const QRect beside(0, 0, other_place.left(), main.height());
  ASSERT_GT(beside.width(), 100);
  const QRect button_place = ui::qt::ctrl_widget(meas_panel, button)->geometry();
  const auto shows_the_panels = [&](const QImage& page, int tolerance, double share) {
    EXPECT_GT(view_test::agreement(main, page, beside, {0, 0}, tolerance), share);
    EXPECT_GT(view_test::agreement(main, page, button_place, {0, 0}, tolerance), share);
    EXPECT_GT(view_test::agreement(other, page, other.rect(), other_place.topLeft(), tolerance), share);
  };

  set_int(PR_PWHAT, 0);
  set_int(PR_PF, 1);
  set_print_file("snapshot.prt");
  refresh_print_selection();
  ASSERT_EQ(n_visible_panels, 1);
  responder.answer_print(0);
  ASSERT_EQ(print_selection(), 0);
  const std::vector<QImage> pictures = view_test::pdf_images(read_all(std::filesystem::path(dir.path()) / "snapshot.prt"));
  ASSERT_EQ(pictures.size(), 1u);
  {
    SCOPED_TRACE("printed page");
    shows_the_panels(pictures[0], 48, 0.95);   // a JPEG blurs the edges of texts
  }
  const std::string bitmap = dir.file("snapshot.bmp");
  ASSERT_EQ(save_selection_bitmap(bitmap.c_str()), 0);
  const QImage saved = QImage(QString::fromStdString(bitmap)).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(saved.isNull());
  SCOPED_TRACE("bitmap");
  shows_the_panels(saved, 0, 0.999);
}

}  // namespace

// Printing through the Qt view: the main window printed with the pictures of the other visible
// panels (mode 0) becomes a PDF of one page, on the printer (no system printer picked: a PDF in
// $QD_PRINT_DIR) or in the print file; a cancelled print dialog writes nothing.
#include <QApplication>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/params/parameter_tables.h"
#include "app/shell/panel_handles.h"
#include "app/shell/printing.h"
#include "platform/ui/qt/qt_view.h"
#include "tests/app/shell/panel_fixture.h"
#include "tests/platform/ui/qt/pdf_pages.h"
#include "tests/support/scoped_env.h"

namespace {

namespace ui = plat::ui;
using namespace tpxm;

using view_test::pdf_pages;
using view_test::read_all;

class PrintingView : public shell_test::PanelTest {
 protected:
  void start_case() override {
    PanelTest::start_case();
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

}  // namespace

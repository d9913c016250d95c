// Panel images and printing: bitmap files that decode to the panel's size, pictures that show
// a bitmap, and PDF files with one page per printed panel.
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "common/panel_utils.h"
#include "tests/platform/ui/qt/pdf_pages.h"
#include "tests/platform/ui/qt/view_fixture.h"
#include "uir/every_control.h"

namespace {

using namespace plat::ui;
namespace qv = plat::ui::qt;
using view_test::on_next_dialog;
using view_test::pdf_pages;
using view_test::read_all;
using view_test::ViewTest;

uint32_t be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint32_t(uint8_t(s[at + 3]));
}

int32_t le32(const std::string& s, size_t at) {
  return int32_t(uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
                 uint32_t(uint8_t(s[at + 3])) << 24);
}

// Width and height from the file's own header, read apart from Qt: PNG's IHDR or BMP's
// information header (a negative height marks a top-down bitmap).
struct Size { int width = -1, height = -1; bool operator==(const Size&) const = default; };
Size image_size(const std::string& bytes) {
  if (bytes.size() >= 24 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && bytes.compare(12, 4, "IHDR") == 0)
    return {int(be32(bytes, 16)), int(be32(bytes, 20))};
  if (bytes.size() >= 26 && bytes.compare(0, 2, "BM") == 0) return {le32(bytes, 18), std::abs(le32(bytes, 22))};
  return {};
}

class ImagesTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("qd_view_images_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    p = load_shown();
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    ViewTest::TearDown();
  }
  std::string file(const char* name) const { return (dir / name).string(); }
  int menu_height() const { return qv::panel_menu_bar(p)->height(); }
  std::filesystem::path dir;
  int p = 0;
};

TEST_F(ImagesTest, BitmapFilesDecodeToThePanelsSize) {
  const struct {
    const char* name;
    int scope;
    Rect area;
    const char* file;
    Size want;
    const char* magic;
  } kCases[] = {
      {"client_area_png", kScopeClientArea, {0, 0, 0, 0}, "client.png", {640, 480}, "\x89PNG"},
      {"region_png", kScopeClientArea, {10, 20, 100, 50}, "region.png", {50, 100}, "\x89PNG"},
      {"client_area_bmp", kScopeClientArea, {0, 0, 0, 0}, "client.BMP", {640, 480}, "BM"},
      {"full_panel_png", kScopeFullPanel, {0, 0, 0, 0}, "full.png", {640, 480 + menu_height()}, "\x89PNG"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int bmp = 0;
    ASSERT_EQ(get_panel_display_bitmap(p, c.scope, c.area, &bmp), 0);
    ASSERT_EQ(save_bitmap_to_file(bmp, file(c.file)), 0);
    const std::string bytes = read_all(file(c.file));
    EXPECT_EQ(bytes.compare(0, std::strlen(c.magic), c.magic), 0);
    EXPECT_EQ(image_size(bytes), c.want);
    ASSERT_EQ(discard_bitmap(bmp), 0);
    EXPECT_TRUE(qv::bitmap_image(bmp).isNull());
  }
}

TEST_F(ImagesTest, SavePanelDisplayToFileWritesThePanelsPicture) {
  ASSERT_EQ(qd::MySavePanelDisplayToFile(p, kScopeClientArea, 0, 0, 480, 640, file("panel.bmp").c_str()), 0);
  EXPECT_EQ(image_size(read_all(file("panel.bmp"))), (Size{640, 480}));
  ASSERT_EQ(qd::MySavePanelDisplayToFile(p, kScopeClientArea, 0, 0, 480, 640, file("panel.png").c_str()), 0);
  EXPECT_EQ(image_size(read_all(file("panel.png"))), (Size{640, 480}));
}

TEST_F(ImagesTest, AFailedSaveLeavesTheOldFileWhole) {
  int bmp = 0;
  ASSERT_EQ(get_panel_display_bitmap(p, kScopeClientArea, {}, &bmp), 0);
  EXPECT_EQ(save_bitmap_to_file(bmp, file("missing/dir/x.png")), kErrFileWrite);
  // A folder in the way of the file: nothing can be written, the folder stays.
  std::filesystem::create_directories(dir / "taken.png");
  EXPECT_EQ(save_bitmap_to_file(bmp, file("taken.png")), kErrFileWrite);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.png"));
}

TEST_F(ImagesTest, APictureControlShowsItsBitmap) {
  int bmp = 0;
  ASSERT_EQ(get_panel_display_bitmap(p, kScopeClientArea, {0, 0, 40, 120}, &bmp), 0);
  ASSERT_EQ(set_ctrl_attr(p, EVERY_LOGO, kAttrBitmap, bmp), 0);
  auto* logo = qobject_cast<QLabel*>(qv::ctrl_widget(p, EVERY_LOGO));
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->pixmap().size(), QSize(120, 40));
}

TEST_F(ImagesTest, PrintingWritesAPdfWithOnePagePerPanel) {
  const int rates = load_panel(0, "every_control.uir", RATES);
  ASSERT_GT(rates, 0);
  ASSERT_EQ(display_panel(rates), 0);
  const struct {
    const char* name;
    std::vector<int> panels;
    int scale, scope, bitmap_printing;
    int pages;
  } kCases[] = {
      {"one_panel_fitted", {p}, 1, kScopeFullPanel, 1, 1},
      {"two_panels", {p, rates}, 1, kScopeClientArea, 1, 2},
      {"screen_size_drawn", {p, rates, p}, 0, kScopeFullPanel, 0, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(set_print_attr(kPrintBitmapPrinting, c.bitmap_printing), 0);
    const std::string out = file((std::string(c.name) + ".prt").c_str());
    ASSERT_EQ(print_panels(c.panels, out, c.scale, c.scope, false), 0);
    const std::string pdf = read_all(out);
    EXPECT_EQ(pdf.compare(0, 4, "%PDF"), 0);
    EXPECT_EQ(pdf_pages(pdf), c.pages);
    EXPECT_FALSE(std::filesystem::exists(out + ".TMP"));
  }
}

TEST_F(ImagesTest, LandscapePrintingTurnsThePage) {
  const auto media_box = [](const std::string& pdf) {
    std::smatch m;
    const std::regex box(R"(/MediaBox\s*\[\s*0\s+0\s+([0-9.]+)\s+([0-9.]+)\s*\])");
    EXPECT_TRUE(std::regex_search(pdf, m, box));
    return std::pair(std::stod(m[1]), std::stod(m[2]));
  };
  ASSERT_EQ(set_print_attr(kPrintOrientation, 1), 0);
  ASSERT_EQ(print_panel(p, file("portrait.pdf"), 1, kScopeFullPanel, false), 0);
  const auto [pw, ph] = media_box(read_all(file("portrait.pdf")));
  EXPECT_LT(pw, ph);
  ASSERT_EQ(set_print_attr(kPrintOrientation, 2), 0);
  ASSERT_EQ(print_panel(p, file("landscape.pdf"), 1, kScopeFullPanel, false), 0);
  const auto [lw, lh] = media_box(read_all(file("landscape.pdf")));
  EXPECT_GT(lw, lh);
}

TEST_F(ImagesTest, PrintingToThePrinterWritesANewPdfInThePrintFolder) {
  ASSERT_EQ(setenv("QD_PRINT_DIR", dir.c_str(), 1), 0);
  std::ofstream(dir / "print_1.pdf") << "keep";
  const int rc = print_panel(p, "", 1, kScopeFullPanel, false);
  unsetenv("QD_PRINT_DIR");
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(read_all(dir / "print_1.pdf"), "keep");
  EXPECT_EQ(read_all(dir / "print_2.pdf").compare(0, 4, "%PDF"), 0);
}

TEST_F(ImagesTest, ThePrintDialogPrintsWhenAcceptedAndNothingWhenCancelled) {
  on_next_dialog([](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
  EXPECT_EQ(print_panel(p, file("cancelled.pdf"), 1, kScopeFullPanel, true), kPrintCancelled);
  EXPECT_FALSE(std::filesystem::exists(file("cancelled.pdf")));
  // Accepted as it opens: the PDF file that the program named.
  on_next_dialog([](QWidget* d) { static_cast<QDialog*>(d)->accept(); });
  EXPECT_EQ(print_panel(p, file("accepted.pdf"), 1, kScopeFullPanel, true), 0);
  EXPECT_EQ(pdf_pages(read_all(file("accepted.pdf"))), 1);
}

// A print file that the caller names and that exists was agreed to be replaced before the call
// (the program asks its own question): Qt's print dialog does not ask about it a second time.
// Accepted, the new PDF replaces it; cancelled, it stays as it was. A file of the operator's
// beside it is never touched.
TEST_F(ImagesTest, ThePrintDialogDoesNotAskAgainAboutTheNamedFile) {
  const struct {
    const char* name;
    bool accept;
    bool neighbour;   // a file of the operator's where the old file would step aside
    bool asked_again;
  } kCases[] = {
      {"accepted", true, false, false},
      {"cancelled", false, false, false},
      {"neighbour_kept", true, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string named = file((std::string(c.name) + ".prt").c_str());
    std::ofstream(named) << "old";
    const std::string neighbour = named + "-old.tmp";
    if (c.neighbour) std::ofstream(neighbour) << "mine";
    int questions = 0;
    // Any modal box over the print dialog is a question about the file: answered Yes.
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      ++questions;
      box->button(QMessageBox::Yes)->click();
    });
    on_next_dialog([&](QWidget* d) {
      watch.start();
      // The operator's button: Qt checks the file name on its press, not on accept().
      auto* buttons = d->findChild<QDialogButtonBox*>();
      ASSERT_NE(buttons, nullptr);
      for (QAbstractButton* b : buttons->buttons())
        if (buttons->buttonRole(b) == (c.accept ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole)) {
          QTest::mouseClick(b, Qt::LeftButton);
          return;
        }
      ADD_FAILURE() << "no button";
    });
    const int rc = print_panel(p, named, 1, kScopeFullPanel, true);
    watch.stop();
    EXPECT_EQ(rc, c.accept ? 0 : kPrintCancelled);
    EXPECT_EQ(questions, c.asked_again ? 1 : 0);
    if (c.accept) EXPECT_EQ(pdf_pages(read_all(named)), 1);
    else EXPECT_EQ(read_all(named), "old");
    if (c.neighbour) EXPECT_EQ(read_all(neighbour), "mine");
    else EXPECT_FALSE(std::filesystem::exists(neighbour));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

// A scripted operator answers the print dialog at once, without a modal dialog: the job goes
// to the PDF it names, or nothing is written.
TEST_F(ImagesTest, AScriptedOperatorAnswersThePrintDialog) {
  ScriptedResponder script;
  set_responder(&script);
  struct Case {
    const char* name;
    bool answered;
    int result, pages;
  } cases[] = {{"printed.pdf", true, 0, 1}, {"cancelled.pdf", true, kPrintCancelled, 0}, {"unanswered.pdf", false, kPrintCancelled, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answered) script.answer_print(c.result);
    EXPECT_EQ(print_panel(p, file(c.name), 1, kScopeFullPanel, true), c.result);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(std::filesystem::exists(file(c.name)), c.pages > 0);
    if (c.pages > 0) {
      EXPECT_EQ(pdf_pages(read_all(file(c.name))), c.pages);
    }
    ASSERT_FALSE(script.shown().empty());
    EXPECT_EQ(script.shown().back().kind, PopupKind::kPrint);
    EXPECT_EQ(script.shown().back().default_spec, file(c.name));
  }
  set_responder(&responder);
}

TEST_F(ImagesTest, WithoutTheViewImagesAndPrintingAreNotSupported) {
  int bmp = 0;
  ASSERT_EQ(get_panel_display_bitmap(p, kScopeClientArea, {}, &bmp), 0);
  qv::stop_view();
  EXPECT_EQ(save_bitmap_to_file(bmp, file("x.png")), kErrNotSupported);
  EXPECT_EQ(print_panel(p, file("x.pdf"), 1, kScopeFullPanel, false), kErrNotSupported);
  EXPECT_FALSE(std::filesystem::exists(file("x.png")));
}

}  // namespace

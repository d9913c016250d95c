// Popups answered by the operator through the view's real dialogs give the model's codes.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/platform/ui/qt/view_fixture.h"

namespace {

using namespace plat::ui;
using view_test::on_next_dialog;
using view_test::ViewTest;

// Presses the dialog's button with this text.
void press(QWidget* dialog, const QString& text) {
  // Button texts can carry an ampersand that marks the shortcut letter, so it is removed before
  // comparing. Otherwise "&Yes" would not match "Yes".
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->text().remove('&') == text) {
      b->click();
      // Returns right after the click, since the click may close the dialog and the remaining
      // buttons need not be looked at.
      return;
    }
  ADD_FAILURE() << "no button " << text.toStdString();
}

// Sends a real key press, so Qt itself decides which button Escape stands for. This checks that
// the view passed the model's cancel choice on to the dialog.
void escape(QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }

TEST_F(ViewTest, MessageConfirmAndGenericPopupsTakeTheOperatorsButton) {
  const struct {
    const char* name;
    std::function<void(QWidget*)> answer;
    std::function<int()> ask;
    int want;
  } kCases[] = {
      {"message_ok", [](QWidget* d) { press(d, "OK"); }, [] { return message_popup("Note", "Done"); }, 0},
      {"confirm_yes", [](QWidget* d) { press(d, "Yes"); }, [] { return confirm_popup("Delete", "Sure?"); }, 1},
      {"confirm_no", [](QWidget* d) { press(d, "No"); }, [] { return confirm_popup("Delete", "Sure?"); }, 0},
      {"confirm_escape", escape, [] { return confirm_popup("Delete", "Sure?"); }, 0},
      {"generic_second", [](QWidget* d) { press(d, "Retry"); },
       [] { return generic_message_popup("Error", "Failed", "Abort", "Retry", "Ignore", 1, 1, 3); }, 2},
      {"generic_escape", escape,
       [] { return generic_message_popup("Error", "Failed", "Abort", "Retry", "Ignore", 1, 1, 3); }, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QString title;
    // Has to be set up before the popup is asked for, because the call to c.ask does not return
    // until the dialog has been answered.
    on_next_dialog([&](QWidget* d) {
      title = d->windowTitle();
      c.answer(d);
    });
    EXPECT_EQ(c.ask(), c.want);
    // The title starts empty and is filled by the answering step, so this fails if no dialog ever
    // came up.
    EXPECT_FALSE(title.isEmpty());
  }
}

TEST_F(ViewTest, PromptGivesTheTypedReplyOrNothing) {
  std::string reply = "old";
  on_next_dialog([](QWidget* d) {
    auto* edit = d->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text().toStdString(), "old");   // the proposed reply
    // The limit is enforced while typing: of "sample1234" only the first 6 characters get in,
    // which gives "sample".
    EXPECT_EQ(edit->maxLength(), 6);
    // Selects the proposed reply so that the typed text replaces it and is not added after it.
    edit->selectAll();
    QTest::keyClicks(edit, "sample1234");
    static_cast<QDialog*>(d)->accept();
  });
  EXPECT_EQ(prompt_popup("Name", "Sample name", &reply, 6), 1);
  EXPECT_EQ(reply, "sample");
  on_next_dialog([](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
  EXPECT_EQ(prompt_popup("Name", "Sample name", &reply, 6), 0);
  // A rejected dialog must leave the reply from the earlier, accepted one as it was.
  EXPECT_EQ(reply, "sample");
}

// While the operator thinks about a dialog, the model's loop goes on: its timers tick (a
// measurement's read-out runs in one). A timer of the model closes each dialog after 20 ticks
// of 0.1 s; should none tick, the real time closes it after 5 s.
TEST_F(ViewTest, TheModelsTimersTickWhileADialogWaitsForTheOperator) {
  std::string reply;
  PopupRequest file;
  file.title = "Select File";
  FontChoice font;
  const struct {
    const char* name;
    std::function<void()> ask;
  } kCases[] = {
      {"message", [] { (void)message_popup("Note", "Done"); }},
      {"confirm", [] { (void)confirm_popup("Exit", "Measurement is running ! - Do You still want to exit ?"); }},
      {"generic", [] { (void)generic_message_popup("Error", "Failed", "Abort", "Retry", "", 1, 1, 1); }},
      {"prompt", [&] { (void)prompt_popup("Name", "Sample name", &reply, 0); }},
      {"file", [&] { (void)file_select_popup(file, &reply); }},
      {"font", [&] { (void)font_select_popup("Font", "Sample", 6, 48, &font); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int ticks = 0;
    const int timer = new_async_timer(0.1, -1, true, [](int, int, int, void* data, int, int) {
      // The counter is raised before the comparison, so the dialog is rejected on tick 20 itself.
      // The timer reaches the counter through its data pointer.
      if (++*static_cast<int*>(data) == 20)
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
      return 0;
    }, &ticks);
    ASSERT_GT(timer, 0);
    QTimer::singleShot(5000, qApp, [] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    const double opened = plat::clock::now();
    c.ask();
    // Exactly 20 shows that the model's timer closed the dialog, and that no more ticks ran after
    // it closed.
    EXPECT_EQ(ticks, 20);
    // 20 ticks of 0.1 s make 2.0 s on the model's clock; the tolerance is one tick.
    EXPECT_NEAR(plat::clock::now() - opened, 2.0, 0.1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The timer holds the address of ticks, which ends with this turn of the loop, so it must be
    // gone before then.
    ASSERT_EQ(discard_async_timer(timer), 0);
  }
}

// Gives each test a folder of its own holding one file, old.wfx, so that picking an existing file
// and naming a new one can be told apart.
class ViewFileTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // The process id keeps test programs that run at the same time out of each other's folder.
    // Leftovers of an earlier run with the same id are removed before the folder is made.
    dir = std::filesystem::temp_directory_path() / ("qd_view_files_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The unnamed stream closes at the end of the statement, so the file is complete on disk
    // before a dialog looks for it.
    std::ofstream(dir / "old.wfx") << "x";
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    ViewTest::TearDown();
  }
  std::filesystem::path dir;
};

// Types a name into a file dialog and accepts it.
void type_file(QWidget* d, const std::string& name) {
  auto* fd = qobject_cast<QFileDialog*>(d);
  ASSERT_NE(fd, nullptr);
  // This is the object name of the input field in Qt's own file dialog. A native system dialog has
  // no such child, and the check below would stop here.
  auto* edit = fd->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  edit->setText(QString::fromStdString(name));
  // accept is protected in QFileDialog but public in QDialog, hence the cast. The call is virtual,
  // so the file dialog's own handling of the name still runs.
  static_cast<QDialog*>(fd)->accept();
}

TEST_F(ViewFileTest, FileSelectionGivesExistingNewOrCancelled) {
  add_file_popup_dir(dir.string());
  PopupRequest r;
  r.title = "Save data";
  r.default_spec = "*.wfx";
  r.button = kButtonSave;
  const struct {
    const char* name;
    std::function<void(QWidget*)> answer;
    int want;
    std::string path;
  } kCases[] = {
      {"new_file", [](QWidget* d) { type_file(d, "new.wfx"); }, 2, "new.wfx"},
      {"existing_file", [](QWidget* d) { type_file(d, "old.wfx"); }, 1, "old.wfx"},
      {"cancelled", [](QWidget* d) { static_cast<QDialog*>(d)->reject(); }, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QString start;
    on_next_dialog([&](QWidget* d) {
      // Read before the answer is given, while the dialog is still open and has not moved to
      // another folder.
      start = qobject_cast<QFileDialog*>(d)->directory().absolutePath();
      c.answer(d);
    });
    std::string path;
    EXPECT_EQ(file_select_popup(r, &path), c.want);
    // The dialog opens in the folder of the file history.
    EXPECT_EQ(start.toStdString(), dir.string());
    // A cancelled dialog leaves the path empty, while the other cases give the full path inside
    // the folder and not just the typed name.
    EXPECT_EQ(path, c.path.empty() ? "" : (dir / c.path).string());
  }
}

TEST_F(ViewFileTest, SeveralExistingFilesAreChosenInOneDialog) {
  std::ofstream(dir / "two.wfx") << "x";
  PopupRequest r;
  r.title = "Select Data File Names";
  r.default_dir = dir.string();
  r.default_spec = "*.wfx";
  // Starts as a different mode, so the check for ExistingFiles can only pass if the dialog was
  // really looked at.
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  on_next_dialog([&](QWidget* d) {
    mode = qobject_cast<QFileDialog*>(d)->fileMode();
    // Qt's file dialog takes several names in one field when each is quoted and they are separated
    // by spaces.
    type_file(d, "\"old.wfx\" \"two.wfx\"");
  });
  std::vector<std::string> paths;
  EXPECT_EQ(multi_file_select_popup(r, &paths), 1);
  EXPECT_EQ(mode, QFileDialog::ExistingFiles);
  // Sorted so that the test does not depend on the order in which the dialog returns the files.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{(dir / "old.wfx").string(), (dir / "two.wfx").string()}));
  on_next_dialog([](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
  EXPECT_EQ(multi_file_select_popup(r, &paths), 0);
}

TEST_F(ViewFileTest, FolderSelectionGivesTheChosenFolder) {
  std::filesystem::create_directories(dir / "runs");
  // The folder is typed with its full path, so the result does not depend on where the dialog
  // opened.
  on_next_dialog([&](QWidget* d) { type_file(d, (dir / "runs").string()); });
  std::string path;
  EXPECT_EQ(dir_select_popup(dir.string(), "Data folder", true, false, &path), 1);
  EXPECT_EQ(path, (dir / "runs").string());
  on_next_dialog([](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
  EXPECT_EQ(dir_select_popup(dir.string(), "Data folder", true, false, &path), 0);
}

}  // namespace

#include <QProgressBar>
#include <QProgressDialog>

namespace {

using namespace plat::ui;
namespace qv = plat::ui::qt;
using view_test::ViewTest;

// Finds the progress dialog among the application's windows, since the model's handle does not
// lead to it. Hidden ones are passed over, so null means that none is on screen.
QProgressDialog* shown_progress() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QProgressDialog*>(w); d != nullptr && d->isVisible()) return d;
  return nullptr;
}

TEST_F(ViewTest, ProgressDialogsShowTheirPercentAndReportTheCancel) {
  const int d = create_progress_dialog("Saving", "Writing blocks", false, "Stop");
  ASSERT_GT(d, 0);
  QProgressDialog* shown = shown_progress();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->windowTitle().toStdString(), "Saving");
  EXPECT_EQ(shown->labelText().toStdString(), "Writing blocks");
  EXPECT_FALSE(qv::panel_window(d)->isVisible());   // Qt's dialog stands in for the panel
  EXPECT_EQ(update_progress_dialog(d, 40, false), 0);
  EXPECT_EQ(shown->value(), 40);
  QPushButton* stop = nullptr;
  for (QPushButton* b : shown->findChildren<QPushButton*>())
    if (b->text() == "Stop") stop = b;
  ASSERT_NE(stop, nullptr);
  // The click itself returns nothing to the program; the model remembers it, and the next update
  // reports it with 1.
  stop->click();
  EXPECT_EQ(update_progress_dialog(d, 50, false), 1);
  ASSERT_EQ(discard_progress_dialog(d), 0);
  EXPECT_EQ(shown_progress(), nullptr);
  // Without a cancel text there is nothing to cancel with.
  const int plain = create_progress_dialog("Loading", "Reading", true, "");
  ASSERT_NE(shown_progress(), nullptr);
  EXPECT_TRUE(shown_progress()->findChildren<QPushButton*>().isEmpty());
  // The third argument decides this: true makes the dialog block the rest of the application. The
  // first dialog above was created with false.
  EXPECT_EQ(shown_progress()->windowModality(), Qt::ApplicationModal);
  ASSERT_EQ(discard_progress_dialog(plain), 0);
}

TEST_F(ViewTest, AnInstalledPopupIsAModalWindow) {
  const int warn = load_panel(0, "every_control.uir", 3);
  ASSERT_GT(warn, 0);
  ASSERT_EQ(install_popup(warn), 0);
  EXPECT_TRUE(qv::panel_window(warn)->isVisible());
  EXPECT_EQ(qv::panel_window(warn)->windowModality(), Qt::ApplicationModal);
  ASSERT_EQ(remove_popup(warn), 0);
  // Removing the popup hides the window and lifts its modality, but the panel stays loaded, so its
  // window can still be asked for.
  EXPECT_FALSE(qv::panel_window(warn)->isVisible());
  EXPECT_EQ(qv::panel_window(warn)->windowModality(), Qt::NonModal);
}

}  // namespace

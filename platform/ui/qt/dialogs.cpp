// The responder of the view: real dialogs for the model's popups, and the wait of the model's
// loop on Qt's event loop.
#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "platform/clock/clock.h"
#include "platform/ui/qt/view_internal.h"

namespace plat::ui::qt::detail {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Shows `d` application-modal over the active window and waits for the operator's answer on
// the model's loop, so that the model's timers keep ticking (a measurement's read-out goes on)
// while the dialog is open. The dialog has no parent: a timer tick may discard the panel it
// shows over, which would take a child dialog with it. Returns the dialog's result code.
int exec_dialog(QDialog& d) {
  bool finished = false;
  QObject::connect(&d, &QDialog::finished, &d, [&finished](int) { finished = true; });
  QWidget* over = QApplication::activeWindow();
  d.setWindowModality(Qt::ApplicationModal);
  d.adjustSize();
  if (over != nullptr) d.move(over->frameGeometry().center() - d.rect().center());
  d.show();
  while (!finished && d.isVisible())
    if (run_loop_step() != kOk) break;
  if (!finished) d.reject();
  return d.result();
}

// The filters of a file dialog from the model's type list ("*.wfx;*.set" or "*.wfx").
QString name_filters(const PopupRequest& r) {
  QStringList patterns;
  for (const QString& t : qs(r.type_list).split(';', Qt::SkipEmptyParts)) patterns << t.trimmed();
  const QString spec = qs(r.default_spec);
  const int star = spec.lastIndexOf(QStringLiteral("*."));
  if (patterns.isEmpty() && star >= 0) patterns << spec.mid(star);
  QStringList filters;
  if (!patterns.isEmpty()) filters << patterns.join(' ');
  if (!r.restrict_ext || filters.isEmpty()) filters << QStringLiteral("All files (*)");
  return filters.join(QStringLiteral(";;"));
}

// The folder a file dialog starts in: the one asked for, else the newest of the history.
QString start_dir(const PopupRequest& r) {
  if (!r.default_dir.empty()) return qs(r.default_dir);
  const auto& dirs = file_popup_dirs();
  return dirs.empty() ? QString() : qs(dirs.back());
}

PopupAnswer file_dialog(const PopupRequest& r) {
  QFileDialog d(nullptr, qs(r.title), start_dir(r), name_filters(r));
  const bool save = r.button == kButtonSave;
  d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  d.setFileMode(save ? QFileDialog::AnyFile
                     : r.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  d.setOption(QFileDialog::DontUseNativeDialog, true);
  d.setOption(QFileDialog::DontConfirmOverwrite, true);   // the programs ask themselves
  d.setOption(QFileDialog::ReadOnly, !r.allow_make_dir);   // no new folders unless allowed
  const QString spec = qs(r.default_spec);
  if (!spec.isEmpty() && !spec.contains('*')) d.selectFile(spec);
  if (r.restrict_dir && !r.default_dir.empty()) {
    const QString only = QFileInfo(qs(r.default_dir)).absoluteFilePath();
    QObject::connect(&d, &QFileDialog::directoryEntered, &d, [&d, only](const QString& dir) {
      if (QFileInfo(dir).absoluteFilePath() != only) d.setDirectory(only);
    });
  }
  if (exec_dialog(d) != QDialog::Accepted || d.selectedFiles().isEmpty()) return {0, {}};
  const QString path = d.selectedFiles().front();
  add_file_popup_dir(QFileInfo(path).absolutePath().toStdString());
  if (r.multiple && !save) return {1, d.selectedFiles().join('\n').toStdString()};
  return {QFileInfo::exists(path) ? 1 : 2, path.toStdString()};
}

PopupAnswer dir_dialog(const PopupRequest& r) {
  QFileDialog d(nullptr, qs(r.title), start_dir(r));
  d.setFileMode(QFileDialog::Directory);
  d.setOption(QFileDialog::ShowDirsOnly, true);
  d.setOption(QFileDialog::DontUseNativeDialog, true);
  d.setOption(QFileDialog::ReadOnly, !r.allow_make_dir);
  if (exec_dialog(d) != QDialog::Accepted || d.selectedFiles().isEmpty()) return {0, {}};
  const QString path = d.selectedFiles().front();
  const bool existed = QFileInfo(path).isDir();
  return {existed ? 1 : 2, path.toStdString()};
}

PopupAnswer generic_box(const PopupRequest& r) {
  QMessageBox box(QMessageBox::NoIcon, qs(r.title), qs(r.text), QMessageBox::NoButton);
  std::vector<QPushButton*> buttons;
  for (const std::string& b : r.buttons) buttons.push_back(box.addButton(qs(b), QMessageBox::ActionRole));
  const auto button = [&](int n) -> QPushButton* {
    return n >= 1 && n <= static_cast<int>(buttons.size()) ? buttons[static_cast<size_t>(n - 1)] : nullptr;
  };
  if (QPushButton* b = button(r.enter_button)) box.setDefaultButton(b);
  if (QPushButton* b = button(r.escape_button)) box.setEscapeButton(b);
  if (QPushButton* b = button(r.focus_button)) b->setFocus();
  (void)exec_dialog(box);
  for (size_t i = 0; i < buttons.size(); ++i)
    if (box.clickedButton() == buttons[i]) return {static_cast<int>(i + 1), {}};
  return {r.escape_button > 0 ? r.escape_button : 0, {}};
}

class QtResponder final : public Responder {
 public:
  PopupAnswer popup(const PopupRequest& r) override {
    switch (r.kind) {
      case PopupKind::kMessage: {
        QMessageBox box(QMessageBox::Information, qs(r.title), qs(r.text), QMessageBox::Ok);
        (void)exec_dialog(box);
        return {};
      }
      case PopupKind::kConfirm: {
        QMessageBox box(QMessageBox::Question, qs(r.title), qs(r.text), QMessageBox::Yes | QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        (void)exec_dialog(box);
        return {box.clickedButton() == box.button(QMessageBox::Yes) ? 1 : 0, {}};
      }
      case PopupKind::kGeneric: return generic_box(r);
      case PopupKind::kPrompt: {
        QInputDialog d;
        d.setWindowTitle(qs(r.title));
        d.setLabelText(qs(r.text));
        d.setTextValue(qs(r.default_text));
        if (r.max_reply > 0)
          if (auto* edit = d.findChild<QLineEdit*>()) edit->setMaxLength(r.max_reply);
        if (exec_dialog(d) != QDialog::Accepted) return {0, {}};
        return {1, d.textValue().toStdString()};
      }
      case PopupKind::kFileSelect: return file_dialog(r);
      case PopupKind::kDirSelect: return dir_dialog(r);
      case PopupKind::kFont: break;   // font_select_popup asks font()
      case PopupKind::kPrint: break;  // print_dialog_popup asks print_dialog()
      case PopupKind::kMenu: return popup_menu(r);
      case PopupKind::kProperties: {
        QMessageBox box(QMessageBox::Information, qs(r.title), qs(r.text), QMessageBox::Ok, QApplication::activeWindow());
        (void)box.exec();
        return {};
      }
    }
    return {};
  }

  // Typeface, size and the styles come from the font dialog; colour and justification stay.
  bool font(const PopupRequest& r, FontChoice* f) override {
    QFont start(qs(f->typeface), f->point_size);
    start.setBold(f->bold);
    start.setItalic(f->italic);
    start.setUnderline(f->underline);
    QFontDialog d(start);
    d.setWindowTitle(qs(r.title));
    if (exec_dialog(d) != QDialog::Accepted) return false;
    const QFont chosen = d.selectedFont();
    f->typeface = chosen.family().toStdString();
    f->point_size = chosen.pointSize();
    f->bold = chosen.bold();
    f->italic = chosen.italic();
    f->underline = chosen.underline();
    return true;
  }

  // Qt's print dialog on the job's printer: it may keep the PDF or pick a system printer.
  int print_dialog(const PopupRequest&) override {
    QPrinter* printer = dialog_printer();
    if (printer == nullptr) return kPrintCancelled;
    QPrintDialog dialog(printer);
    return exec_dialog(dialog) == QDialog::Accepted ? kOk : kPrintCancelled;
  }

  // Progress dialogs are panels of the model; their cancel button is an ordinary command button.
  bool progress(int, std::string_view, int) override { return false; }

  // Qt's events are the input: the wait ends with the next of them or when the next timer is
  // due. Under a fake clock the time moves on at once, as the model's tests expect.
  bool idle(double seconds) override {
    if (clock::backend()->name == "fake") {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      clock::sleep(seconds);
      return true;
    }
    QTimer wake;
    wake.setSingleShot(true);
    if (seconds >= 0) wake.start(static_cast<int>(std::ceil(std::min(seconds, 3600.0) * 1000)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return true;
  }
};

QtResponder g_responder;

}  // namespace

void install_responder() { set_responder(&g_responder); }
void remove_responder() { set_responder(nullptr); }

}  // namespace plat::ui::qt::detail

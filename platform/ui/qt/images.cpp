// Panel images (display bitmaps, bitmap files) and printing of panels to PDF or a printer.
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QSaveFile>

#include <cstdio>
#include <cstdlib>

#include "platform/ui/qt/qt_view.h"
#include "platform/ui/qt/view_internal.h"

namespace plat::ui::qt::detail {
namespace {

QWidget* scope_widget(int panel, int scope) {
  PanelView* pv = find_panel_view(panel);
  if (pv == nullptr) return nullptr;
  return scope == kScopeFullPanel ? pv->window.data() : pv->client.data();
}

// The picture of a panel or its client area as it would show on screen.
QImage grab_panel(int panel, int scope) {
  QWidget* w = scope_widget(panel, scope);
  if (w == nullptr) return {};
  QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  img.setDevicePixelRatio(1);
  return img;
}

int print_attr(int attr, int fallback) {
  int v = fallback;
  (void)get_print_attr(attr, &v);
  return v;
}

// Where printing to "the printer" writes when nobody picks one: a new PDF in $QD_PRINT_DIR
// (else the home folder) that overwrites nothing.
QString default_print_file() {
  const char* env = std::getenv("QD_PRINT_DIR");
  const QString dir = env != nullptr && *env != '\0' ? QString::fromLocal8Bit(env) : QDir::homePath();
  for (int n = 1;; ++n) {
    const QString path = QDir(dir).filePath(QStringLiteral("print_%1.pdf").arg(n));
    if (!QFileInfo::exists(path)) return path;
  }
}

void apply_print_attrs(QPrinter* printer) {
  printer->setPageOrientation(print_attr(kPrintOrientation, 1) == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
  printer->setColorMode(print_attr(kPrintColorMode, 1) == 0 ? QPrinter::GrayScale : QPrinter::Color);
  switch (print_attr(kPrintDuplex, 2)) {
    case 2: printer->setDuplex(QPrinter::DuplexAuto); break;
    case 3: printer->setDuplex(QPrinter::DuplexLongSide); break;
    case 4: printer->setDuplex(QPrinter::DuplexShortSide); break;
    default: printer->setDuplex(QPrinter::DuplexNone); break;
  }
}

// The rectangle a panel of `size` (screen pixels) takes on the page's printable `area`:
// scale 1 fits it into the print area (heights and widths of -1 fill the area, 0 follow the
// other with the panel's proportions, positive values are millimetres), scale 0 keeps its
// screen size; offsets of -1 centre it, others are millimetres from the area's edge.
QRectF page_rect(const QSize& size, const QRectF& area, double dots_per_mm, double screen_scale, int scale) {
  QSizeF want = QSizeF(size) * screen_scale;
  if (scale != 0 && !size.isEmpty()) {
    const int ah = print_attr(kPrintAreaHeight, -1), aw = print_attr(kPrintAreaWidth, 0);
    const double box_w = aw > 0 ? aw * dots_per_mm : area.width();
    const double box_h = ah > 0 ? ah * dots_per_mm : area.height();
    want = QSizeF(size).scaled(QSizeF(std::min(box_w, area.width()), std::min(box_h, area.height())), Qt::KeepAspectRatio);
  }
  const int xo = print_attr(kPrintXOffset, -1), yo = print_attr(kPrintYOffset, -1);
  const double x = xo >= 0 ? xo * dots_per_mm : (area.width() - want.width()) / 2;
  const double y = yo >= 0 ? yo * dots_per_mm : (area.height() - want.height()) / 2;
  return {area.left() + std::max(0.0, x), area.top() + std::max(0.0, y), want.width(), want.height()};
}

QPrinter* g_dialog_printer = nullptr;

// A print file that the caller names was agreed to be replaced before the print was asked for
// (the program asks its own question). Qt's print dialog asks again about any existing output
// file when its button is pressed; the old file steps aside while the dialog is open so that it
// does not. It comes back unless the job wrote the file anew: after a cancel, a failure, or
// another file or a printer picked in the dialog. A file already where it would step aside
// belongs to the operator: then the old one stays in place (and the dialog asks).
class StepAside {
 public:
  explicit StepAside(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    const QString aside = path + QStringLiteral("-old.tmp");
    if (QFileInfo::exists(aside) || !QFile::rename(path, aside)) return;
    path_ = path;
    aside_ = aside;
  }
  StepAside(const StepAside&) = delete;
  StepAside& operator=(const StepAside&) = delete;
  ~StepAside() {
    if (aside_.isEmpty()) return;
    if (QFileInfo::exists(path_)) (void)QFile::remove(aside_);
    else (void)QFile::rename(aside_, path_);
  }

 private:
  QString path_, aside_;
};

}  // namespace

QPrinter* dialog_printer() { return g_dialog_printer; }

int capture_bitmap(int bitmap, int panel, int scope, const Rect& area) {
  const QImage full = grab_panel(panel, scope);
  if (full.isNull()) return kErrNotSupported;
  const int width = area.width > 0 ? area.width : full.width() - area.left;
  const int height = area.height > 0 ? area.height : full.height() - area.top;
  const QRect r = QRect(area.left, area.top, width, height).intersected(full.rect());
  if (r.isEmpty()) return kErrBadArgument;
  view().bitmaps[bitmap] = full.copy(r);
  return kOk;
}

void discard_bitmap(int bitmap) { view().bitmaps.erase(bitmap); }

int bitmap_size(int bitmap, int* height, int* width) {
  const auto it = view().bitmaps.find(bitmap);
  if (it == view().bitmaps.end()) return kErrBadBitmap;
  if (height != nullptr) *height = it->second.height();
  if (width != nullptr) *width = it->second.width();
  return kOk;
}

int save_bitmap(int bitmap, std::string_view path) {
  const auto it = view().bitmaps.find(bitmap);
  if (it == view().bitmaps.end()) return kErrBadBitmap;
  const QString name = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
  const char* format = name.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive) ? "BMP" : "PNG";
  // Written beside the old file and renamed over it, so a failure leaves the old one whole.
  QSaveFile file(name);
  if (!file.open(QIODevice::WriteOnly)) return kErrFileWrite;
  if (!it->second.save(&file, format)) {
    file.cancelWriting();
    return kErrFileWrite;
  }
  return file.commit() ? kOk : kErrFileWrite;
}

int print_panels(const std::vector<int>& panels, std::string_view file, int scale, int scope, bool interactive) {
  for (const int p : panels)
    if (scope_widget(p, scope) == nullptr) return kErrNotSupported;
  // 300 dpi: sharp on paper, and a PDF of a panel stays quick to write.
  QPrinter printer(QPrinter::HighResolution);
  printer.setResolution(300);
  const QString target = file.empty() ? default_print_file()
                                      : QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size()));
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(target);
  apply_print_attrs(&printer);
  const StepAside named_file(interactive && !file.empty() ? target : QString());
  if (interactive) {
    // The responder answers the print dialog: the view's own shows Qt's, a script answers
    // at once. Without a printer picked there the job stays the PDF named above.
    g_dialog_printer = &printer;
    const int answer = print_dialog_popup("Print", file);
    g_dialog_printer = nullptr;
    if (answer != kOk) return kPrintCancelled;
  }
  const bool to_pdf = printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
  const QString final_name = printer.outputFileName();
  // A PDF goes to a temporary name first and replaces the old file only once complete.
  const QString temp_name = final_name + QStringLiteral(".TMP");
  if (to_pdf) printer.setOutputFileName(temp_name);
  QPainter painter;
  if (!painter.begin(&printer)) {
    if (to_pdf) QFile::remove(temp_name);
    return kErrFileWrite;
  }
  const QRectF area(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
  const double dots_per_mm = printer.resolution() / 25.4;
  const double screen_scale = printer.resolution() / 96.0;
  const bool bitmap = print_attr(kPrintBitmapPrinting, 1) != 0;
  for (size_t i = 0; i < panels.size(); ++i) {
    if (i > 0 && !printer.newPage()) {
      painter.end();
      if (to_pdf) QFile::remove(temp_name);
      return kErrFileWrite;
    }
    QWidget* w = scope_widget(panels[i], scope);
    const QRectF r = page_rect(w->size(), area, dots_per_mm, screen_scale, scale);
    if (bitmap) {
      QImage img = grab_panel(panels[i], scope);
      if (printer.colorMode() == QPrinter::GrayScale) img = img.convertToFormat(QImage::Format_Grayscale8);
      painter.drawImage(r, img);
    } else {
      painter.save();
      painter.translate(r.topLeft());
      painter.scale(r.width() / std::max(1, w->width()), r.height() / std::max(1, w->height()));
      w->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
      painter.restore();
    }
  }
  if (!painter.end()) {
    if (to_pdf) QFile::remove(temp_name);
    return kErrFileWrite;
  }
  if (to_pdf && std::rename(temp_name.toLocal8Bit().constData(), final_name.toLocal8Bit().constData()) != 0) {
    QFile::remove(temp_name);
    return kErrFileWrite;
  }
  return kOk;
}

}  // namespace plat::ui::qt::detail

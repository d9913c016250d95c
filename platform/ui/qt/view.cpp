// The view's start and stop, the model's change notifications, panel windows and menu bars.
#include "platform/ui/qt/qt_view.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressDialog>
#include <QScreen>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/ui/qt/view_internal.h"

namespace plat::ui::qt {

using detail::find_panel_view;
using detail::PanelView;
using detail::view;

namespace detail {
namespace {

int int_attr(int panel, int attr, int fallback = 0) {
  int v = fallback;
  (void)get_panel_attr(panel, attr, &v);
  return v;
}

// The menu bar takes the model's height, so that the model's arithmetic of a panel's places
// (a picture of the whole panel, a window placed by its frame) holds on the screen.
int menu_height(const PanelView& pv) { return pv.menubar != nullptr ? kMenuBarHeight : 0; }

// A child panel's frame as the model gives it: the frame on every side and the title bar above
// the client area (0 without one). Top-level windows get theirs from the window system.
struct ChildFrame {
  int frame = 0, title = 0;
};
ChildFrame child_frame(int panel, const QWidget* window) {
  if (window == nullptr || window->isWindow()) return {};
  ChildFrame f;
  f.frame = std::max(0, int_attr(panel, kAttrFrameThickness, 4));
  if (int_attr(panel, kAttrTitleBarVisible, 1) != 0)
    f.title = std::max(0, int_attr(panel, kAttrTitleBarThickness, 24));
  return f;
}

// A panel's window: a top-level window, or the frame of a child panel inside its parent. It
// reports what the operator does to it (close box, moves, resizes, focus, keys nobody took,
// dropped files) to the model and leaves the outcome to it.
class PanelWindow final : public QWidget {
 public:
  PanelWindow(int panel, QWidget* parent) : QWidget(parent), panel_(panel) { setAcceptDrops(true); }

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();   // the model's close control and callbacks decide
    if (!syncing()) (void)operate_close(panel_);
  }
  void moveEvent(QMoveEvent* e) override {
    QWidget::moveEvent(e);
    if (syncing() || !e->spontaneous() || !isWindow()) return;
    int top = 0, left = 0;
    (void)get_panel_attr(panel_, kAttrTop, &top);
    (void)get_panel_attr(panel_, kAttrLeft, &left);
    // The client area's place, not the frame's: the model places panels by their client area,
    // which lies below the menu bar.
    const PanelView* pv = find_panel_view(panel_);
    const QPoint at = geometry().topLeft() + QPoint(0, pv != nullptr ? menu_height(*pv) : 0);
    if (top != at.y() || left != at.x()) (void)operate_move(panel_, at.y(), at.x());
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    PanelView* pv = find_panel_view(panel_);
    if (pv == nullptr) return;
    const int menu = menu_height(*pv);
    const ChildFrame f = child_frame(panel_, this);
    if (pv->menubar != nullptr) pv->menubar->setGeometry(f.frame, f.frame + f.title, width() - 2 * f.frame, menu);
    if (syncing() || !e->spontaneous() || !isWindow()) return;
    const int h = height() - menu, w = width();
    if (h != int_attr(panel_, kAttrHeight) || w != int_attr(panel_, kAttrWidth))
      (void)operate_resize(panel_, h, w);
  }
  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    // The operator minimised or restored the window.
    if (e->type() == QEvent::WindowStateChange && isWindow() && !syncing()) {
      int minimized = 0;
      (void)get_panel_attr(panel_, kAttrMinimized, &minimized);
      if ((minimized != 0) != isMinimized()) (void)set_panel_attr(panel_, kAttrMinimized, isMinimized() ? 1 : 0);
    }
    if (e->type() == QEvent::ActivationChange && isWindow() && isActiveWindow() && !syncing()) {
      // An activation the view asked for follows the model; taking it for the operator's
      // would hand the focus back to an older choice, and the windows would take turns.
      auto& asked = view().activations_asked;
      const auto it = asked.find(panel_);
      const bool ours =
          it != asked.end() && std::chrono::steady_clock::now() - it->second.last < std::chrono::seconds(2);
      if (it != asked.end() && (!ours || --it->second.count <= 0)) asked.erase(it);
      if (!ours && get_active_panel() != panel_) (void)operate_focus(panel_);
    }
  }
  // A window that a modal window blocks takes no mouse input: the model's activity flag of the
  // panel and of its child panels says so.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::WindowBlocked || e->type() == QEvent::WindowUnblocked)
      set_activity(panel_, e->type() == QEvent::WindowUnblocked ? 1 : 0);
    return QWidget::event(e);
  }
  QRect title_rect(const ChildFrame& f) const { return {f.frame, f.frame, width() - 2 * f.frame, f.title}; }
  QRect close_rect(const ChildFrame& f) const {
    const int side = std::max(6, f.title - 8);
    const QRect bar = title_rect(f);
    return {bar.right() - side - 3, bar.top() + (f.title - side) / 2, side, side};
  }
  static void set_activity(int panel, int on) {
    (void)set_panel_attr(panel, kAttrActivity, on);
    for (const int child : child_panels(panel)) set_activity(child, on);
  }
  void keyPressEvent(QKeyEvent* e) override {
    const int key = model_key(e->key(), e->modifiers(), e->text());
    if (key != 0 && operate_key(panel_, 0, key) == 1) return;
    QWidget::keyPressEvent(e);
  }
  // A child panel draws its own frame and title bar, with a close box at the title's right; the
  // operator moves it by its title bar.
  void paintEvent(QPaintEvent*) override {
    const ChildFrame f = child_frame(panel_, this);
    if (f.frame == 0 && f.title == 0) return;
    QPainter p(this);
    if (f.frame > 0) {
      p.fillRect(rect(), QColor(0xB8, 0xB8, 0xB8));
      p.setPen(QColor(0x50, 0x50, 0x50));
      p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (f.title == 0) return;
    const QRect bar = title_rect(f);
    const bool active = get_active_panel() == panel_;
    p.fillRect(bar, active ? QColor(0x3A, 0x5F, 0x9E) : QColor(0x8C, 0x98, 0xAC));
    std::string title;
    (void)get_panel_attr(panel_, kAttrTitle, &title);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(std::max(8, std::min(14, f.title - 8)));
    p.setFont(font);
    const QRect box = close_rect(f);
    p.drawText(bar.adjusted(6, 0, -(box.width() + 8), 0), Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(QString::fromStdString(title), Qt::ElideRight, bar.width() - box.width() - 14));
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.drawLine(box.topLeft() + QPoint(3, 3), box.bottomRight() - QPoint(3, 3));
    p.drawLine(box.topRight() + QPoint(-3, 3), box.bottomLeft() + QPoint(3, -3));
  }
  void mousePressEvent(QMouseEvent* e) override {
    const ChildFrame f = child_frame(panel_, this);
    if (f.title == 0 || e->button() != Qt::LeftButton || !title_rect(f).contains(e->position().toPoint())) {
      QWidget::mousePressEvent(e);
      return;
    }
    if (get_active_panel() != panel_) (void)operate_focus(panel_);
    if (close_rect(f).contains(e->position().toPoint())) {
      (void)operate_close(panel_);
      return;
    }
    dragging_ = true;
    drag_from_ = e->globalPosition().toPoint();
    (void)get_panel_attr(panel_, kAttrTop, &drag_top_);
    (void)get_panel_attr(panel_, kAttrLeft, &drag_left_);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!dragging_ || int_attr(panel_, kAttrMovable, 1) == 0) return;
    const QPoint d = e->globalPosition().toPoint() - drag_from_;
    (void)operate_move(panel_, drag_top_ + d.y(), drag_left_ + d.x());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    dragging_ = false;
    QWidget::mouseReleaseEvent(e);
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    std::vector<std::string> files;
    for (const QUrl& u : e->mimeData()->urls())
      if (u.isLocalFile()) files.push_back(u.toLocalFile().toStdString());
    if (files.empty()) return;
    e->acceptProposedAction();
    (void)operate_drop_files(panel_, files);
  }

 private:
  int panel_;
  bool dragging_ = false;
  QPoint drag_from_;
  int drag_top_ = 0, drag_left_ = 0;
};

QKeySequence key_sequence(int key) {
  if (key == 0) return {};
  int k = key & 0xFFFF;
  int qt = 0;
  switch (k) {
    case kKeyEnter: qt = Qt::Key_Return; break;
    case kKeyEscape: qt = Qt::Key_Escape; break;
    case kKeyTab: qt = Qt::Key_Tab; break;
    case kKeyBackspace: qt = Qt::Key_Backspace; break;
    case kKeyDelete: qt = Qt::Key_Delete; break;
    case kKeyUp: qt = Qt::Key_Up; break;
    case kKeyDown: qt = Qt::Key_Down; break;
    case kKeyLeft: qt = Qt::Key_Left; break;
    case kKeyRight: qt = Qt::Key_Right; break;
    case kKeyPageUp: qt = Qt::Key_PageUp; break;
    case kKeyPageDown: qt = Qt::Key_PageDown; break;
    case kKeyHome: qt = Qt::Key_Home; break;
    case kKeyEnd: qt = Qt::Key_End; break;
    default:
      if (k >= kKeyF1 && k < kKeyF1 + 12) qt = Qt::Key_F1 + (k - kKeyF1);
      else if (k < 0x100) qt = QChar(k).toUpper().unicode();
  }
  if (qt == 0) return {};
  int mods = 0;
  if (key & kKeyShift) mods |= Qt::SHIFT;
  if (key & kKeyCtrl) mods |= Qt::CTRL;
  if (key & kKeyAlt) mods |= Qt::ALT;
  return QKeySequence(qt | mods);
}

std::string menu_text(int bar, int item, int attr) {
  std::string s;
  (void)get_menu_bar_attr(bar, item, attr, &s);
  return s;
}

int menu_int(int bar, int item, int attr) {
  int v = 0;
  (void)get_menu_bar_attr(bar, item, attr, &v);
  return v;
}

// A menu item's action reports the operator's choice to the model. Its function key shows in
// the menu; the key itself goes to the model, which decides what it operates.
void connect_item(QAction* a, int bar, int item) {
  a->setShortcut(key_sequence(menu_int(bar, item, kMenuShortcut)));
  a->setShortcutContext(Qt::WidgetShortcut);
  QObject::connect(a, &QAction::triggered, a, [bar, item](bool) {
    if (syncing()) return;
    (void)operate_menu(bar, item);
    // The callback may have changed or discarded the bar; the observer rebuilt it then.
  });
}

void add_menu_items(QMenu* menu, int bar, int parent) {
  for (const int item : menu_items(bar, parent)) {
    const QString name = QString::fromStdString(menu_text(bar, item, kMenuItemName));
    const int submenu = menu_int(bar, item, kMenuSubmenuId);
    QAction* a = nullptr;
    if (submenu != 0) {
      QMenu* sub = menu->addMenu(name);
      add_menu_items(sub, bar, submenu);
      a = sub->menuAction();
    } else {
      a = menu->addAction(name);
      const bool checked = menu_int(bar, item, kMenuChecked) != 0;
      a->setCheckable(checked);
      a->setChecked(checked);
      connect_item(a, bar, item);
    }
    a->setEnabled(menu_int(bar, item, kMenuDimmed) == 0);
    view().actions[{bar, item}] = a;
  }
}

void build_panel_tree(int panel) {
  build_panel(panel);
  for (const int child : child_panels(panel)) build_panel_tree(child);
}

// Progress dialogs of the model are panels of a label (1), a bar (2) and, when they can be
// cancelled, a cancel button (3); the view shows them as a QProgressDialog whose cancel
// commits that button, as the operator's click on it would.
constexpr int kProgressLabel = 1, kProgressBar = 2, kProgressCancel = 3;

void sync_progress(int panel) {
  PanelView* pv = find_panel_view(panel);
  if (pv == nullptr || !panel_exists(panel)) return;
  Syncing s;
  if (pv->progress == nullptr) {
    auto* d = new QProgressDialog(QApplication::activeWindow());
    d->setObjectName(QStringLiteral("progress_%1").arg(panel));
    d->setAutoClose(false);
    d->setAutoReset(false);
    d->setMinimumDuration(0);
    d->setRange(0, 100);
    if (top_popup() == panel) d->setWindowModality(Qt::ApplicationModal);
    std::string cancel;
    if (ctrl_exists(panel, kProgressCancel)) {
      (void)get_ctrl_attr(panel, kProgressCancel, kAttrLabelText, &cancel);
      d->setCancelButtonText(QString::fromStdString(cancel));
    } else {
      d->setCancelButton(nullptr);
    }
    QObject::connect(d, &QProgressDialog::canceled, d, [panel] {
      if (!syncing() && ctrl_exists(panel, kProgressCancel)) (void)operate_commit(panel, kProgressCancel);
    });
    pv->progress = d;
    pv->window->hide();
  }
  std::string title, label;
  (void)get_panel_attr(panel, kAttrTitle, &title);
  (void)get_ctrl_val(panel, kProgressLabel, &label);
  int percent = 0;
  (void)get_ctrl_val(panel, kProgressBar, &percent);
  pv->progress->setWindowTitle(QString::fromStdString(title));
  pv->progress->setLabelText(QString::fromStdString(label));
  pv->progress->setValue(percent);
  if (!pv->progress->isVisible()) pv->progress->show();
}

void on_change(const Change& c) {
  switch (c.kind) {
    case ChangeKind::kPanelCreated: build_panel(c.panel); break;
    case ChangeKind::kPanelDiscarded: drop_panel(c.panel); break;
    case ChangeKind::kPanelAttr:
      if (c.ctrl != 0) {   // the active control changed
        if (PanelView* pv = find_panel_view(c.panel)) {
          const auto it = pv->ctrls.find(c.ctrl);
          if (it != pv->ctrls.end() && it->second.widget != nullptr && !it->second.widget->hasFocus()) {
            Syncing s;
            it->second.widget->setFocus(Qt::OtherFocusReason);
          }
        }
      } else if (c.attr == 0) {
        sync_menu_bar(c.panel);
        sync_panel(c.panel);
      } else {
        sync_panel(c.panel);
      }
      break;
    case ChangeKind::kActivePanel:
      // The title bars of child panels show which one is active.
      for (auto& [p, other] : view().panels)
        if (other.window != nullptr && !other.window->isWindow()) other.window->update();
      if (PanelView* pv = find_panel_view(c.panel); pv != nullptr && pv->window->isVisible()) {
        Syncing s;
        if (!pv->window->isWindow() || QGuiApplication::platformName() != QLatin1String("offscreen"))
          pv->window->raise();
        if (pv->window->isWindow() && !pv->window->isActiveWindow()) {
          auto& ask = view().activations_asked[c.panel];
          ++ask.count;
          ask.last = std::chrono::steady_clock::now();
          pv->window->activateWindow();
        }
      }
      break;
    case ChangeKind::kCtrlCreated:
      build_ctrl(c.panel, c.ctrl);
      set_tab_order(c.panel);
      restack(c.panel);
      break;
    case ChangeKind::kCtrlDiscarded: drop_ctrl(c.panel, c.ctrl); break;
    case ChangeKind::kCtrlAttr:
      // Control 0: every control of the panel changed (the input mode of them all).
      if (c.ctrl == 0) {
        for (const int ctrl : panel_ctrls(c.panel)) sync_ctrl(c.panel, ctrl, false);
        break;
      }
      sync_ctrl(c.panel, c.ctrl, false);
      if (c.attr == kAttrZPlane) restack(c.panel);
      break;
    case ChangeKind::kCtrlValue: sync_ctrl(c.panel, c.ctrl, false); break;
    case ChangeKind::kCtrlItems: sync_ctrl(c.panel, c.ctrl, true); break;
    case ChangeKind::kCtrlGraph:
      if (QWidget* w = ctrl_widget(c.panel, c.ctrl)) w->update();
      break;
    case ChangeKind::kMenuBar:
      for (auto& [p, pv] : view().panels)
        if (pv.bar == c.panel || get_panel_menu_bar(p) == c.panel) sync_menu_bar(p);
      break;
    case ChangeKind::kPopup:
      if (c.panel != 0) sync_panel(c.panel);
      break;
    case ChangeKind::kProgress: sync_progress(c.panel); break;
  }
}

// The mouse position and cursor shape that the model holds follow the screen's.
void sync_mouse() {
  const QPoint at = QCursor::pos();
  set_mouse_screen_pos(at.x(), at.y());
  static int shown = kMouseNormal;
  const int want = get_mouse_cursor();
  if (want == shown) return;
  if (shown != kMouseNormal) QApplication::restoreOverrideCursor();
  if (want == kMouseBusy) QApplication::setOverrideCursor(Qt::BusyCursor);
  else if (want == kMouseWait) QApplication::setOverrideCursor(Qt::WaitCursor);
  shown = want == kMouseBusy || want == kMouseWait ? want : kMouseNormal;
}

void pump() {
  if (QCoreApplication::instance() == nullptr) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  sync_mouse();
}

void wake() {
  if (QCoreApplication* app = QCoreApplication::instance())
    QCoreApplication::postEvent(app, new QEvent(QEvent::User));
}

// reset() dropped the observers with everything else: the view watches the new model again.
void model_reset() {
  drop_all();
  view().bitmaps.clear();
  view().observer = add_observer(on_change);
}

const ViewOps kQtViewOps = {
    .capture_bitmap = capture_bitmap,
    .discard_bitmap = discard_bitmap,
    .save_bitmap = save_bitmap,
    .print_panels = print_panels,
    .pump = pump,
    .wake = wake,
    .model_reset = model_reset,
    .bitmap_size = bitmap_size,
    .text_size = text_size,
};

// The arguments of an application the view makes itself; Qt keeps references to them.
int g_argc = 1;
char g_arg0[] = "qd";
char* g_argv[] = {g_arg0, nullptr};

}  // namespace

ViewState& view() {
  static ViewState s;
  return s;
}

QColor color_of(int rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

PanelView* find_panel_view(int panel) {
  const auto it = view().panels.find(panel);
  return it == view().panels.end() ? nullptr : &it->second;
}

void build_panel(int panel) {
  if (find_panel_view(panel) != nullptr || !panel_exists(panel)) return;
  int parent = 0;
  (void)get_panel_attr(panel, kAttrParentPanel, &parent);
  QWidget* parent_client = nullptr;
  if (parent != 0) {
    PanelView* ppv = find_panel_view(parent);
    if (ppv == nullptr) {
      build_panel(parent);
      ppv = find_panel_view(parent);
    }
    if (ppv == nullptr) return;
    parent_client = ppv->client;
  }
  Syncing s;
  PanelView pv;
  pv.window = new PanelWindow(panel, parent_client);
  pv.window->setObjectName(QStringLiteral("panel_%1").arg(panel));
  pv.client = new QWidget(pv.window);
  pv.client->setObjectName(QStringLiteral("client_%1").arg(panel));
  pv.client->setAutoFillBackground(true);
  view().panels.emplace(panel, std::move(pv));
  for (const int ctrl : panel_ctrls(panel)) build_ctrl(panel, ctrl);
  set_tab_order(panel);
  restack(panel);
  sync_menu_bar(panel);
  sync_panel(panel);
}

void drop_panel(int panel) {
  PanelView* pv = find_panel_view(panel);
  if (pv == nullptr) return;
  view().activations_asked.erase(panel);
  for (auto it = view().actions.begin(); it != view().actions.end();)
    it = it->first.first == pv->bar ? view().actions.erase(it) : std::next(it);
  // Children first: their widgets go with the parent's.
  std::vector<int> children;
  for (auto& [p, other] : view().panels)
    if (p != panel && other.window != nullptr && other.window->parentWidget() != nullptr &&
        other.window->parentWidget() == pv->client)
      children.push_back(p);
  for (const int c : children) drop_panel(c);
  pv = find_panel_view(panel);
  Syncing s;
  delete pv->progress.data();
  delete pv->window.data();
  view().panels.erase(panel);
}

void drop_all() {
  Syncing s;
  std::vector<int> tops;
  for (auto& [p, pv] : view().panels)
    if (pv.window != nullptr && pv.window->isWindow()) tops.push_back(p);
  for (const int p : tops) drop_panel(p);
  view().panels.clear();
  view().actions.clear();
  view().activations_asked.clear();
}

void sync_panel(int panel) {
  PanelView* pv = find_panel_view(panel);
  if (pv == nullptr || !panel_exists(panel)) return;
  Syncing s;
  QWidget* w = pv->window;
  const bool top_level = w->isWindow();
  std::string title;
  (void)get_panel_attr(panel, kAttrTitle, &title);
  w->setWindowTitle(QString::fromStdString(title));
  const int top = int_attr(panel, kAttrTop), left = int_attr(panel, kAttrLeft);
  const int height = int_attr(panel, kAttrHeight), width = int_attr(panel, kAttrWidth);
  const int menu = menu_height(*pv);
  if (top_level) {
    // Only the hints the model decides: setting flags hides a window, so they change only when
    // the model's do.
    const Qt::WindowFlags managed = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    Qt::WindowFlags want;
    if (int_attr(panel, kAttrTitleBarVisible, 1) == 0) want |= Qt::FramelessWindowHint;
    if (int_attr(panel, kAttrFloating) == kFloatAlways) want |= Qt::WindowStaysOnTopHint;
    if ((w->windowFlags() & managed) != want) w->setWindowFlags((w->windowFlags() & ~managed) | want);
    const bool modal = top_popup() == panel;
    const Qt::WindowModality modality = modal ? Qt::ApplicationModal : Qt::NonModal;
    if (w->windowModality() != modality) {
      const bool shown = w->isVisible();
      if (shown) w->hide();
      w->setWindowModality(modality);
      if (shown) w->show();
    }
  }
  if (int_attr(panel, kAttrSizable, 1) == 0 && top_level) w->setFixedSize(width, height + menu);
  else {
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  // The model's top and left are those of the client area; a menu bar sits above it, and a
  // child panel's title bar and frame around both.
  const ChildFrame f = child_frame(panel, w);
  const int above = f.frame + f.title + menu;
  w->setGeometry(left - f.frame, top - above, width + 2 * f.frame, height + above + f.frame);
  if (pv->menubar != nullptr) pv->menubar->setGeometry(f.frame, f.frame + f.title, width, menu);
  pv->client->setGeometry(f.frame, above, width, height);
  if (!top_level) w->update();
  QPalette pal = pv->client->palette();
  pal.setColor(QPalette::Window, color_of(int_attr(panel, kAttrBackColor, 0xECECEC)));
  pv->client->setPalette(pal);
  w->setEnabled(int_attr(panel, kAttrDimmed) == 0);
  const bool visible = int_attr(panel, kAttrVisible) != 0 && pv->progress == nullptr;
  const bool minimized = int_attr(panel, kAttrMinimized) != 0;
  if (!top_level) {
    // A child follows the model whether its parent shows or not: one never shown nor hidden
    // would otherwise appear together with its parent.
    if (!w->testAttribute(Qt::WA_WState_ExplicitShowHide) || w->isHidden() == visible) w->setVisible(visible);
    return;
  }
  if (visible && minimized) w->showMinimized();
  else if (visible && !w->isVisible()) w->show();
  else if (!visible && w->isVisible()) w->hide();
  if (visible && !minimized && w->isMinimized()) w->showNormal();
}

void sync_menu_bar(int panel) {
  PanelView* pv = find_panel_view(panel);
  if (pv == nullptr) return;
  Syncing s;
  const int bar = panel_exists(panel) ? get_panel_menu_bar(panel) : 0;
  for (auto it = view().actions.begin(); it != view().actions.end();)
    it = it->first.first == pv->bar ? view().actions.erase(it) : std::next(it);
  pv->bar = bar;
  if (bar <= 0) {
    delete pv->menubar.data();
    pv->menubar = nullptr;
    return;
  }
  if (pv->menubar == nullptr) {
    pv->menubar = new QMenuBar(pv->window);
    pv->menubar->setNativeMenuBar(false);
    pv->menubar->setFixedHeight(kMenuBarHeight);
    pv->menubar->setObjectName(QStringLiteral("menubar_%1").arg(panel));
  }
  // A menu callback may change the bar while its own action is still signalling: the old menus
  // go once control is back in the event loop.
  for (QMenu* m : pv->menubar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) m->deleteLater();
  pv->menubar->clear();
  for (const int menu : menu_items(bar, 0)) {
    const QString name = QString::fromStdString(menu_text(bar, menu, kMenuItemName));
    QAction* a = nullptr;
    if (menu_items(bar, menu).empty()) {
      // A command on the bar itself: a click runs it as the choice of an item does.
      a = pv->menubar->addAction(name);
      connect_item(a, bar, menu);
    } else {
      QMenu* m = pv->menubar->addMenu(name);
      a = m->menuAction();
      add_menu_items(m, bar, menu);
    }
    a->setEnabled(menu_int(bar, menu, kMenuDimmed) == 0);
    view().actions[{bar, menu}] = a;
  }
  pv->menubar->show();
  sync_panel(panel);
}

}  // namespace detail

bool display_wanted(int argc, const char* const* argv) {
  for (int i = 1; i < argc && argv != nullptr; ++i)
    if (argv[i] != nullptr && std::string_view(argv[i]) == "--headless") return false;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
}

int start_view() {
  auto& v = view();
  if (v.running) return kOk;
  if (QCoreApplication::instance() == nullptr) {
    // Qt ends the process when it cannot open a display: without one (and without a platform
    // chosen for offscreen work) the view does not start.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if ((platform == nullptr || *platform == '\0') && !display_wanted(0, nullptr)) return kErrNotSupported;
    v.own_app = new QApplication(detail::g_argc, detail::g_argv);
  }
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return kErrNotSupported;
  v.running = true;
  // The screens as the model's monitors, for the programs' placement arithmetic.
  std::vector<Monitor> monitors;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect g = s->geometry();
    monitors.push_back({g.top(), g.left(), g.height(), g.width(), s == QGuiApplication::primaryScreen()});
  }
  set_monitors(monitors);
  v.observer = add_observer(detail::on_change);
  set_view_ops(&detail::kQtViewOps);
  detail::install_responder();
  detail::start_surfaces();
  for (const int p : top_level_panels(false)) detail::build_panel_tree(p);
  return kOk;
}

int start_view_if_wanted(int argc, const char* const* argv) {
  if (!display_wanted(argc, argv)) return 0;
  const int rc = start_view();
  return rc == kOk ? 1 : rc;
}

void stop_view() {
  auto& v = view();
  if (!v.running) return;
  set_view_ops(nullptr);
  remove_observer(v.observer);
  detail::remove_responder();
  detail::stop_surfaces();
  detail::drop_all();
  v.bitmaps.clear();
  v.running = false;
}

bool view_running() { return view().running; }

QWidget* panel_window(int panel) {
  PanelView* pv = find_panel_view(panel);
  return pv == nullptr ? nullptr : pv->window.data();
}

QWidget* panel_client(int panel) {
  PanelView* pv = find_panel_view(panel);
  return pv == nullptr ? nullptr : pv->client.data();
}

QWidget* ctrl_widget(int panel, int ctrl) {
  PanelView* pv = find_panel_view(panel);
  if (pv == nullptr) return nullptr;
  const auto it = pv->ctrls.find(ctrl);
  return it == pv->ctrls.end() ? nullptr : it->second.widget.data();
}

QLabel* ctrl_label(int panel, int ctrl) {
  PanelView* pv = find_panel_view(panel);
  if (pv == nullptr) return nullptr;
  const auto it = pv->ctrls.find(ctrl);
  return it == pv->ctrls.end() ? nullptr : it->second.label.data();
}

QMenuBar* panel_menu_bar(int panel) {
  PanelView* pv = find_panel_view(panel);
  return pv == nullptr ? nullptr : pv->menubar.data();
}

QAction* menu_action(int menubar, int item) {
  const auto it = view().actions.find({menubar, item});
  return it == view().actions.end() ? nullptr : it->second.data();
}

QImage bitmap_image(int bitmap) {
  const auto it = view().bitmaps.find(bitmap);
  return it == view().bitmaps.end() ? QImage() : it->second;
}

}  // namespace plat::ui::qt

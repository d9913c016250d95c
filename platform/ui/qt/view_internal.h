// The view's state and the helpers its files share; only platform/ui/qt includes this.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <map>
#include <memory>
#include <utility>

#include "platform/ui/ui.h"

class QApplication;
class QLabel;
class QPrinter;
class QProgressDialog;
class QMenuBar;
class QAction;

namespace plat::ui::qt::detail {

struct CtrlView {
  ControlType type = ControlType::kNumeric;
  Qt::FocusPolicy focus = Qt::NoFocus;   // the widget's own, which indicators give up
  QPointer<QWidget> widget;
  QPointer<QLabel> label;
};

struct PanelView {
  QPointer<QWidget> window;       // top-level window, or the frame of a child panel
  QPointer<QWidget> client;       // holds the controls and child panels
  QPointer<QMenuBar> menubar;
  int bar = 0;                    // the model's menu bar shown, 0 none
  std::map<int, CtrlView> ctrls;
  // A progress dialog of the model shows as Qt's own dialog in place of the panel's window.
  QPointer<QProgressDialog> progress;
};

struct ViewState {
  // The application the view made when the program had none. It lives to the end of the
  // process: Qt cannot tear it down from the exit handlers that destroy statics.
  QApplication* own_app = nullptr;
  std::map<int, PanelView> panels;
  std::map<int, QImage> bitmaps;
  std::map<std::pair<int, int>, QPointer<QAction>> actions;   // (menu bar, item)
  int observer = 0;
  bool running = false;
  int syncing = 0;                // model-to-widget updates in progress: widget signals ignored
  // Per panel the activations the view asked Qt for and Qt has not reported yet: they arrive
  // later as events, and are the model's own choice, not the operator's. An ask that a window
  // system never answers expires, so the operator's next activation of that window counts.
  struct ActivationAsk {
    int count = 0;
    std::chrono::steady_clock::time_point last{};
  };
  std::map<int, ActivationAsk> activations_asked;
};
ViewState& view();

// Model-to-widget updates block the widgets' own reports while they run.
struct Syncing {
  Syncing() { ++view().syncing; }
  ~Syncing() { --view().syncing; }
  Syncing(const Syncing&) = delete;
  Syncing& operator=(const Syncing&) = delete;
};
inline bool syncing() { return view().syncing > 0; }

// Colours of the model (0xRRGGBB) as Qt's.
QColor color_of(int rgb);

// Panels and menus (view.cpp).
PanelView* find_panel_view(int panel);
void build_panel(int panel);
void drop_panel(int panel);
void sync_panel(int panel);
void sync_menu_bar(int panel);
void drop_all();

// Controls (widgets.cpp): creation and the model-to-widget update of one control.
void build_ctrl(int panel, int ctrl);
void sync_ctrl(int panel, int ctrl, bool items);
void drop_ctrl(int panel, int ctrl);
void set_tab_order(int panel);
// Puts the controls' widgets in the stacking order of their z planes.
void restack(int panel);
// After an operator's action: the widget shows what the model holds, whatever the callbacks did.
void resync_after(int panel, int ctrl);

// Dialogs (dialogs.cpp).
void install_responder();
void remove_responder();

// Images and printing (images.cpp): the operations the model calls.
int capture_bitmap(int bitmap, int panel, int scope, const Rect& area);
void discard_bitmap(int bitmap);
int save_bitmap(int bitmap, std::string_view path);
int print_panels(const std::vector<int>& panels, std::string_view file, int scale, int scope,
                 bool interactive);
// The printer of the print job whose dialog is being asked, nullptr between jobs: the view's
// responder sets it up in the print dialog, where the operator may pick a system printer.
QPrinter* dialog_printer();

// The font controls are drawn with: the application's typeface with the model's point size as
// its pixel size, as the model's text measures take it.
QFont control_font(int point_size, bool bold);
// The room a text takes in that font (ViewOps::text_size).
void text_size(std::string_view text, int point_size, bool bold, int* height, int* width);
// The size of the picture taken for a display bitmap (ViewOps::bitmap_size).
int bitmap_size(int bitmap, int* height, int* width);

// Graphs, surfaces and pop-up menus (graph_widget.cpp): the widget of a graph control, the
// refresh hook that paints the OpenGL controls' surfaces (installed while the view runs), and
// the Qt menu of a pop-up menu request.
QWidget* make_graph_widget(int panel, int ctrl, QWidget* parent);
void start_surfaces();
void stop_surfaces();
PopupAnswer popup_menu(const PopupRequest& r);

// Key codes of the model for a Qt key event; 0 for keys the model does not know.
int model_key(int qt_key, Qt::KeyboardModifiers mods, const QString& text);

}  // namespace plat::ui::qt::detail

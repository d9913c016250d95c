// The interactive view of the user-interface model: Qt 6 windows, widgets, menus, dialogs,
// painted graphs, panel images and printing.
//
// The view mirrors the model and keeps no value of its own: an operator's action goes through
// the model's operate_* entry points, and every change of the model shows in the widgets
// before the next paint. System code never includes this header; programs that show windows
// start the view after they registered their callbacks. Everything here belongs to the
// user-interface thread.
#pragma once

class QAction;
class QImage;
class QPoint;
class QPointF;
class QLabel;
class QMenuBar;
class QPainter;
class QRect;
class QWidget;

namespace plat::ui::qt {

// True when a program should show its windows: DISPLAY or WAYLAND_DISPLAY names a display and
// no argument is "--headless".
bool display_wanted(int argc, const char* const* argv);

// Starts the view: creates the Qt application when the program has none, mirrors every panel
// and menu bar of the model, installs the view's operations and its dialog responder.
// 0, or kErrNotSupported when Qt cannot open a display.
int start_view();
// What a program calls at start-up, after registering its callbacks: starts the view when
// display_wanted says so. 1 when the view runs, 0 when the program runs on the model alone,
// or kErrNotSupported.
int start_view_if_wanted(int argc, const char* const* argv);
// Removes the windows and hands the model back to itself (headless responder, no operations).
void stop_view();
bool view_running();

// The mirror's widgets, nullptr when absent: a panel's window (its frame for a child panel),
// the client area holding its controls, a control's widget and label, the menu bar and the
// action of a menu item.
QWidget* panel_window(int panel);
QWidget* panel_client(int panel);
QWidget* ctrl_widget(int panel, int ctrl);
QLabel* ctrl_label(int panel, int ctrl);
QMenuBar* panel_menu_bar(int panel);
QAction* menu_action(int menubar, int item);

// Paints a graph control of the model into `rect` of `painter`: plots, axes, cursors and
// annotations, from the model's data. A waveform with more points than pixel columns is drawn
// from the minimum and maximum of each column.
void paint_graph(QPainter* painter, const QRect& rect, int panel, int ctrl);
// Where paint_graph puts the plot area inside `rect`: the axis ranges span its pixels from
// the left to the right column and from the bottom to the top row. The graph's own plot area
// when `rect` has the control's size, else that of a control of the rectangle's size (the
// form without a graph).
QRect graph_plot_area(const QRect& rect);
QRect graph_plot_area(const QRect& rect, int panel, int ctrl);
// The data point under `pixel` of a graph painted into `rect`; false outside the plot area.
bool graph_value_at(const QRect& rect, int panel, int ctrl, const QPoint& pixel, double* x, double* y);
// The pixel of data point (x, y) of a graph painted into `rect`; false when an axis cannot
// show it.
bool graph_pixel_of(const QRect& rect, int panel, int ctrl, double x, double y, QPointF* pixel);

// Paints the surface plot of an OpenGL control of the model into `rect`: its cells as a grid
// coloured by the plot's colour scheme, seen from above (row 0 at the bottom). Nothing without
// a plot.
void paint_surface(QPainter* painter, const QRect& rect, int panel, int ctrl);
// The widget that shows an OpenGL control's surface over the control's own widget, made at the
// control's first redraw; nullptr before.
QWidget* surface_widget(int panel, int ctrl);

// The picture taken for a display bitmap; a null image for an unknown bitmap.
QImage bitmap_image(int bitmap);

}  // namespace plat::ui::qt

// Graph controls of the user-interface model: plots in their source types, axes, the refresh
// switch, cursors and the operator's actions on them, annotations and pop-up menus.
//
// Part of the model's interface: ui.h includes it, nobody else does. A graph holds everything
// it shows as data; the view paints from that data in place and never copies it.
#pragma once

#include "platform/ui/ui.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace plat::ui {

// ---------------------------------------------------------------------------------------------
// Plot data. A plot keeps one copy of its data in the type the caller had (16- and 32-bit
// unsigned counts, floats, doubles), never widened.
enum class SampleType : int { kDouble = 1, kU16, kU32, kFloat };

// Caller data of one of the four types, seen, not owned.
class SampleSpan {
 public:
  SampleSpan() = default;
  SampleSpan(std::span<const double> s) : type_(SampleType::kDouble), data_(s.data()), size_(s.size()) {}
  SampleSpan(std::span<const uint16_t> s) : type_(SampleType::kU16), data_(s.data()), size_(s.size()) {}
  SampleSpan(std::span<const uint32_t> s) : type_(SampleType::kU32), data_(s.data()), size_(s.size()) {}
  SampleSpan(std::span<const float> s) : type_(SampleType::kFloat), data_(s.data()), size_(s.size()) {}
  template <class T>
    requires std::is_constructible_v<SampleSpan, std::span<const T>>
  SampleSpan(const std::vector<T>& v) : SampleSpan(std::span<const T>(v)) {}
  SampleType type() const { return type_; }
  const void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  SampleType type_ = SampleType::kDouble;
  const void* data_ = nullptr;
  size_t size_ = 0;
};

// Plot data owned by a plot, in its source type.
class Samples {
 public:
  Samples() = default;
  explicit Samples(std::vector<double> v) : v_(std::move(v)) {}
  // A copy of `s`; false, with the samples unchanged, when memory is short.
  [[nodiscard]] bool assign(SampleSpan s);
  SampleType type() const { return static_cast<SampleType>(v_.index() + 1); }
  size_t size() const;
  bool empty() const { return size() == 0; }
  double operator[](size_t i) const;     // one value, widened to double
  std::vector<double> doubles() const;   // every value widened (tests)
  // Calls fn with the data as a std::span<const T> of its own type.
  template <class F>
  decltype(auto) visit(F&& fn) const {
    return std::visit([&](const auto& v) -> decltype(auto) { return fn(std::span(v)); }, v_);
  }
  bool operator==(const Samples&) const = default;

 private:
  // In SampleType order.
  std::variant<std::vector<double>, std::vector<uint16_t>, std::vector<uint32_t>, std::vector<float>> v_;
};

// ---------------------------------------------------------------------------------------------
// Plots.
enum class PlotKind : int {
  kWaveform = 1,     // y[i] * gain + offset at x0 + i * dx
  kXY,               // points (x[i], y[i])
  kLine,             // from (x[0], y[0]) to (x[1], y[1])
  kRect,             // corners (x[0], y[0]) and (x[1], y[1])
  kPolygon,          // vertices (x[i], y[i]), closed
  kText,             // at (x[0], y[0])
  kIntensity,        // z of columns by rows, cell (c, r) from x0 + c * dx, y0 + r * dy, one dx and dy wide
  kScaledIntensity,  // z of columns by rows, cell (c, r) centred on x0 + c * dx, y0 + r * dy
};
// How a waveform's points are drawn.
enum PlotStyle : int {
  kPlotThinLine = 0,        // a line through the points
  kPlotConnectedPoints = 1, // the line and a marker on every point_freq-th point
  kPlotScatter = 2,         // the markers alone
  kPlotVerticalBar = 3,     // a vertical line from y = 0 to each point
};
// Point markers of waveforms and cursors.
enum PointStyle : int {
  kPointEmptySquare = 0, kPointSolidSquare, kPointEmptyCircle, kPointSolidCircle,
  kPointEmptyDiamond, kPointSolidDiamond, kPointEmptyTriangle, kPointSolidTriangle,
  kPointCross, kPointPlus, kPointAsterisk, kPointBoldDot,
  kPointSmallSolidSquare = 12,
  kPointSimpleDot = 13,
  kPointNone = 24,          // no marker
};
bool valid_point_style(int style);
enum LineStyle : int { kLineSolid = 0, kLineDash, kLineDot, kLineDashDot, kLineDashDotDot };

struct ColorStep {
  double value;
  int color;
};
// The colours of an image: a map of ascending step values (equal values allowed), the colour
// of values above the highest step, and whether colours and pixels are interpolated.
struct ColorScheme {
  std::vector<ColorStep> map;
  int color_above = 0x000000;
  bool interpolate_colors = false;   // a value between two steps mixes their colours
  bool interpolate_pixels = false;   // the view smooths between cell centres
};
// A map a scheme can take: at least one step, finite values in ascending order.
bool valid_color_map(const std::vector<ColorStep>& map);
// The colour of `value` under a scheme: below the lowest step the lowest step's colour; above
// the highest step's value `color_above`; else the colour of the highest step at or below the
// value, or with colour interpolation the mix of the two steps around it. 0 for an empty map.
int scheme_color(const ColorScheme& s, double value);

// The look of a waveform.
struct WaveformStyle {
  int plot_style = kPlotThinLine;
  int point_style = kPointEmptySquare;
  int line_style = kLineSolid;
  int point_freq = 1;       // a marker on every n-th point, from the first
  int color = 0xFF0000;
};

struct Plot {
  PlotKind kind = PlotKind::kWaveform;
  Samples x, y, z;                  // z: image cells row by row, row 0 first
  double x0 = 0, dx = 1, y0 = 0, dy = 1;
  double gain = 1, offset = 0;      // waveforms
  int columns = 0, rows = 0;        // images
  int color = 0xFF0000;
  int fill_color = kColorTransparent;
  int plot_style = kPlotThinLine, point_style = kPointEmptySquare, line_style = kLineSolid;
  int point_freq = 1;
  std::string text;                 // text plots
  std::string font;                 // text plots: a font name ("" the default)
  int text_bg_color = kColorTransparent;
  ColorScheme colors;               // images; the double images fill only the map
};

// Each plot call adds a plot and returns its handle (1, 2, ... per graph, never given out
// again) or an error; the graph keeps its own copy of the data.
[[nodiscard]] int plot_waveform(int panel, int ctrl, const std::vector<double>& y, double x0,
                                double dx, int color);
// A waveform of typed data: point i at (x0 + i * dx, y[i] * gain + offset).
[[nodiscard]] int plot_waveform(int panel, int ctrl, SampleSpan y, double gain, double offset,
                                double x0, double dx, const WaveformStyle& style);
[[nodiscard]] int plot_xy(int panel, int ctrl, const std::vector<double>& x,
                          const std::vector<double>& y, int color);
[[nodiscard]] int plot_line(int panel, int ctrl, double x1, double y1, double x2, double y2, int color);
[[nodiscard]] int plot_rect(int panel, int ctrl, double x1, double y1, double x2, double y2,
                            int color, int fill_color);
[[nodiscard]] int plot_polygon(int panel, int ctrl, const std::vector<double>& x,
                               const std::vector<double>& y, int color, int fill_color);
// A polygon of float X and typed Y values (at least two vertices, as many X as Y).
[[nodiscard]] int plot_polygon(int panel, int ctrl, std::span<const float> x, SampleSpan y,
                               int color, int fill_color);
[[nodiscard]] int plot_text(int panel, int ctrl, double x, double y, std::string_view text, int color);
// A text at (x, y) in a font ("" the default, else a meta font's name) with a background
// colour (kColorTransparent none).
[[nodiscard]] int plot_text(int panel, int ctrl, double x, double y, std::string_view text,
                            std::string_view font, int color, int bg_color);
[[nodiscard]] int plot_intensity(int panel, int ctrl, const std::vector<double>& z, int columns,
                                 int rows, double x0, double dx, double y0, double dy,
                                 const std::vector<ColorStep>& color_map);
// An image of typed values with cell (c, r) centred on (c, r): a scaled image of unit gains.
[[nodiscard]] int plot_intensity(int panel, int ctrl, SampleSpan z, int columns, int rows,
                                 const ColorScheme& colors);
// An image of typed values, `columns` by `rows` (row 0 first), cell (c, r) centred on
// (x_offset + c * x_gain, y_offset + r * y_gain).
[[nodiscard]] int plot_scaled_intensity(int panel, int ctrl, SampleSpan z, int columns, int rows,
                                        double x_gain, double x_offset, double y_gain,
                                        double y_offset, const ColorScheme& colors);
// Test seam: the next plot call on this graph returns `code` (negative) and adds nothing;
// kOk turns it off.
int fail_next_plot(int panel, int ctrl, int code);

// How a deletion shows: at once (when the graph's refresh is on), or with the next redraw.
enum DrawMode : int { kDrawDelayed = 0, kDrawImmediate = 1 };
int delete_graph_plot(int panel, int ctrl, int plot, int draw_mode = kDrawImmediate);  // -1: all
int get_graph_plots(int panel, int ctrl, std::vector<int>* plots);
int get_plot(int panel, int ctrl, int plot, Plot* out);
// Calls fn with every plot of the graph in drawing order, on the graph's own data (no copy:
// the view paints from it). fn must not change the graph. 0 or an error.
int visit_graph_plots(int panel, int ctrl, const std::function<void(int plot, const Plot&)>& fn);
int set_plot_color(int panel, int ctrl, int plot, int color);
// The colour an intensity plot gives `value` under its colours (scheme_color).
int intensity_color(const Plot& plot, double value);

// Meta fonts: named fonts that text plots and controls may use.
struct MetaFont {
  std::string typeface = "dialog";
  int point_size = 12;
  bool bold = false, italic = false;
};
// Creates or replaces the font `name`; kErrBadArgument for an empty name or a size below 1.
int create_meta_font(std::string_view name, std::string_view typeface, int point_size, bool bold,
                     bool italic);
// The font of that name, or the default font for "" and unknown names.
MetaFont meta_font(std::string_view name);
// The width of `text` in `font` in units of the graph's X axis, from the model's text measure
// and the plot area's width.
int get_graph_text_width(int panel, int ctrl, std::string_view text, std::string_view font,
                         double* width);

// ---------------------------------------------------------------------------------------------
// Axes.
enum Axis : int { kAxisX = 1, kAxisLeftY, kAxisRightY };
struct AxisSettings {
  double min = 0, max = 10;
  bool autoscale = true;
  bool log = false;
  std::string label;              // the axis name
  bool labels_visible = true;     // the tick labels
  int divisions = -1;             // major divisions, -1 chosen by the graph
  int precision = 2;              // digits of the tick labels, -1 chosen by the graph
  int exponent = 0;               // tick labels show value / 10^exponent (engineering units)
  // The form of the tick labels: kFormatFloating, kFormatScientific or kFormatEngineering.
  int format = kFormatFloating;
  bool reversed = false;          // the range runs from right to left, top to bottom
  bool grid = false, minor_grid = false;
};
// min < max (log: min > 0), divisions -1 or 1..100, precision -1..15, a format of the three.
// kErrBadArgument.
int set_axis(int panel, int ctrl, int axis, const AxisSettings& a);
int get_axis(int panel, int ctrl, int axis, AxisSettings* a);
// The axis range in force: the set one, or with autoscale the span of the plots' data.
int get_axis_range(int panel, int ctrl, int axis, double* min, double* max);
// Sets the X and the left Y range at once, each by its mode: kRangeManual takes min..max,
// kRangeAuto follows the data, kRangeUnchanged keeps what the axis has. A log axis given a
// minimum of 0 or less keeps its old minimum (and its whole range when that minimum is not
// below the new maximum): the caller reads back what the graph holds. kErrBadArgument for a
// manual range that is not finite or whose minimum is not below its maximum; that axis keeps
// its range, the other is set.
enum RangeMode : int { kRangeUnchanged = -1, kRangeManual = 0, kRangeAuto = 1 };
int set_axis_range(int panel, int ctrl, int x_mode, double x_min, double x_max, int y_mode,
                   double y_min, double y_max);
// Numbers that callers set on a graph without a meaning the graph gives them: kept, readable.
int set_graph_number(int panel, int ctrl, int id, double value);
int get_graph_number(int panel, int ctrl, int id, double* value);   // kErrBadAttribute unset

// The plot area: where the axis ranges span, in pixels relative to the control's top left
// (the ranges run from the left to the right column and from the bottom to the top row). It
// follows the control's size unless one was set; an empty rectangle goes back to following.
Rect plot_area_for(int height, int width);   // of a control of that size
int get_plot_area(int panel, int ctrl, Rect* area);
int set_plot_area(int panel, int ctrl, const Rect& area);

// The refresh switch: while it is off, changes of plots and axes are not drawn; switching it
// on draws once. Redraws count every drawing the graph made.
int set_graph_refresh(int panel, int ctrl, bool on);
int get_graph_refresh(int panel, int ctrl, bool* on);
int get_graph_redraws(int panel, int ctrl, int* count);

// ---------------------------------------------------------------------------------------------
// Cursors, 1 to 10 per graph.
enum CursorMode : int { kCursorFree = 1, kCursorSnap = 2 };   // snap: onto the nearest point
enum CrossHair : int {
  kCrossLong = 0, kCrossVertical = 1, kCrossHorizontal = 2, kCrossNone = 3, kCrossShort = 4,
};
struct GraphCursor {
  double x = 0, y = 0;
  int mode = kCursorFree;
  int snap_plot = 0;                // the plot a snapping cursor follows, 0 any
  bool visible = true;
  int color = 0xFFFF00;             // kColorTransparent draws nothing
  int crosshair = kCrossLong;
  int point_style = kPointEmptySquare;
  // Read only: the plot point the cursor sits on, -1 and -1 when on none.
  int attached_plot = -1, attached_index = -1;
};
// Snap rule: a snapping cursor put at (x, y) goes to the nearest point, by distance in plot
// area pixels, among the points inside the axis ranges of the waveforms, XY plots and polygon
// vertices (its snap plot only, when one is named); ties go to the lower plot handle, then to
// the lower index. With no such point it stays at (x, y), attached to nothing. A position
// outside the axis ranges is refused with kErrOutsideRange and the cursor keeps its place.
int set_num_cursors(int panel, int ctrl, int count);    // 0..10
int get_num_cursors(int panel, int ctrl, int* count);
// Sets every attribute of the cursor, then puts it at (c.x, c.y) by the snap rule.
int set_graph_cursor(int panel, int ctrl, int cursor, const GraphCursor& c);
// Puts the cursor at (x, y) by the snap rule.
int move_graph_cursor(int panel, int ctrl, int cursor, double x, double y);
int get_graph_cursor(int panel, int ctrl, int cursor, GraphCursor* c);
// Puts the cursor on point `index` of a waveform, XY plot or polygon, attached to it: exactly
// there, whatever its mode. kErrBadPlot, kErrIndexRange, kErrBadArgument (a plot without
// points), kErrOutsideRange (the point lies outside the axis ranges; nothing moves).
int set_graph_cursor_index(int panel, int ctrl, int cursor, int plot, int index);
int get_graph_cursor_index(int panel, int ctrl, int cursor, int* plot, int* index);
enum CursorAttr : int {
  kCursorAttrMode = 1,      // CursorMode; a free cursor is attached to nothing
  kCursorAttrColor,
  kCursorAttrCrossHair,     // CrossHair
  kCursorAttrPointStyle,    // PointStyle
  kCursorAttrSnapPlot,
  kCursorAttrVisible,
};
int set_cursor_attr(int panel, int ctrl, int cursor, int attr, int value);
int get_cursor_attr(int panel, int ctrl, int cursor, int attr, int* value);
// The cursor that the keys move, 0 when the graph has none.
int set_active_graph_cursor(int panel, int ctrl, int cursor);
int get_active_graph_cursor(int panel, int ctrl, int* cursor);

// The operator on a graph (the view, or tests); each returns 1 when a callback swallowed the
// event, 0 when it was delivered, or an error (kErrNotOperable as for every control).
// Drags cursor `cursor` to (x, y), held inside the axis ranges, and lets go: it becomes the
// active cursor, lands by the snap rule and the graph gets a commit.
int operate_cursor_drag(int panel, int ctrl, int cursor, double x, double y);
// A left click at (x, y) of the plot area: the graph gets the left click (e1 vertical, e2
// horizontal position in the panel's client area); unless swallowed the active cursor goes
// there as a drag takes it, and the graph gets a commit.
int operate_graph_click(int panel, int ctrl, double x, double y);
// Key presses on a graph (operate_key) reach its callback first with the key code; unless
// swallowed, the arrow keys, kKeyHome and kKeyEnd move the active cursor (Shift as without):
// a free cursor one pixel of the plot area (Home and End to the left and right end of the X
// range), a snapping cursor along the plot it is attached to (left and right to the previous
// and next point inside the axis ranges, Home and End to the first and last such point). When
// the cursor moved, the graph gets a commit.

struct Annotation {
  double x = 0, y = 0;
  std::string text;
};
int add_annotation(int panel, int ctrl, const Annotation& a);          // returns its index from 1
int delete_annotation(int panel, int ctrl, int index);                 // index -1 all
int get_annotations(int panel, int ctrl, std::vector<Annotation>* out);

}  // namespace plat::ui

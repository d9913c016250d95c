// Control widgets: one Qt widget per control of the model, updated from the model and
// reporting the operator's actions through the model's operate_* entry points.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QIcon>
#include <QPixmap>
#include <QTabBar>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

#include "platform/ui/qt/qt_view.h"
#include "platform/ui/qt/view_internal.h"

namespace plat::ui::qt::detail {
namespace {

using CT = ControlType;

// The status of the read is dropped: v starts as the fallback, and that is what the caller gets
// when the model writes nothing into it. Callers pass a fallback where 0 would be a misleading
// default, such as 12 for a text size.
int ctrl_int(int panel, int ctrl, int attr, int fallback = 0) {
  int v = fallback;
  (void)get_ctrl_attr(panel, ctrl, attr, &v);
  return v;
}

double ctrl_double(int panel, int ctrl, int attr, double fallback = 0) {
  double v = fallback;
  (void)get_ctrl_attr(panel, ctrl, attr, &v);
  return v;
}

std::string ctrl_text(int panel, int ctrl, int attr) {
  std::string v;
  (void)get_ctrl_attr(panel, ctrl, attr, &v);
  return v;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The value read as text. A control with no text to give yields the empty string, since the status
// is dropped as in ctrl_int.
std::string model_string(int panel, int ctrl) {
  std::string s;
  (void)get_ctrl_val(panel, ctrl, &s);
  return s;
}

double model_number(int panel, int ctrl) {
  double d = 0;
  (void)get_ctrl_val(panel, ctrl, &d);
  return d;
}

// A numeric control: the model's range, increment, precision and format.
class NumericBox final : public QDoubleSpinBox {
 public:
  explicit NumericBox(QWidget* parent) : QDoubleSpinBox(parent) {
    setDecimals(323);   // the model rounds; the box must not
    // With tracking off, valueChanged stays quiet while digits are typed and comes once the entry
    // is finished or an arrow is used. Otherwise typing 125 would report 1, 12 and 125 to the
    // model as three values.
    setKeyboardTracking(false);
  }
  // This only stores the settings. sync_value calls it ahead of setRange and setValue, so the text
  // they produce already follows the new format.
  void set_format(int format, int precision) {
    format_ = format;
    precision_ = precision;
  }
  // With precision 2, 3.14159 shows as 3.14 and 1234.5 in scientific format as 1.23e+03. Decimal
  // and hex formats round to a whole number first, so 254.6 in hex is FF.
  QString textFromValue(double v) const override {
    switch (format_) {
      case kFormatScientific: return QString::number(v, 'e', precision_);
      case kFormatDecimal: return QString::number(static_cast<long long>(std::llround(v)));
      case kFormatHex: return QString::number(static_cast<long long>(std::llround(v)), 16).toUpper();
      case kFormatEngineering: return QString::fromStdString(format_number(v, format_, precision_));
      default: return QString::number(v, 'f', precision_);
    }
  }
  // The inverse of textFromValue: in hex format "1F" gives 31. Text that does not parse yields the
  // box's current value, so a half-typed entry counts as no change instead of as zero.
  double valueFromText(const QString& text) const override {
    bool ok = false;
    const QString t = text.trimmed();
    const double v = format_ == kFormatHex ? static_cast<double>(t.toLongLong(&ok, 16)) : t.toDouble(&ok);
    return ok ? v : value();
  }
  // Text that does not parse is Intermediate and not Invalid, because Invalid would make the box
  // refuse the keystroke: "-" has to be accepted on the way to "-5", and "1e" on the way to "1e3".
  // The range is not checked here.
  QValidator::State validate(QString& text, int&) const override {
    bool ok = false;
    const QString t = text.trimmed();
    if (format_ == kFormatHex) (void)t.toLongLong(&ok, 16);
    else (void)t.toDouble(&ok);
    return ok ? QValidator::Acceptable : QValidator::Intermediate;
  }

 private:
  int format_ = kFormatFloating;
  int precision_ = 2;
};

// An LED: a disc in its on or off colour.
class LedWidget final : public QWidget {
 public:
  // The widget keeps no copy of the value or colours. It holds the ids and asks the model at each
  // paint, so sync_value needs only update() to refresh it.
  LedWidget(int panel, int ctrl, QWidget* parent) : QWidget(parent), panel_(panel), ctrl_(ctrl) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    int on = 0;
    (void)get_ctrl_val(panel_, ctrl_, &on);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The disc leaves a pixel on each side for the outline and is centred: a 20 by 12 widget gets
    // a diameter of 10, drawn at (5, 1). The lower bound of 2 keeps the diameter positive in a
    // tiny widget.
    const int d = std::max(2, std::min(width(), height()) - 2);
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.setBrush(color_of(ctrl_int(panel_, ctrl_, on != 0 ? kAttrOnColor : kAttrOffColor)));
    p.drawEllipse((width() - d) / 2, (height() - d) / 2, d, d);
  }

 private:
  int panel_, ctrl_;
};

// Slides show real numbers on an integer slider of at most kSlideSteps steps.
constexpr double kSlideSteps = 100000;

// A slide lies along its style's direction.
Qt::Orientation slide_orientation(int panel, int ctrl) {
  return slide_style_horizontal(ctrl_int(panel, ctrl, kAttrSlideStyle, kSlideVertical)) ? Qt::Horizontal : Qt::Vertical;
}

// The number of slider steps that covers the range at the model's increment: 0 to 10 by 0.5 gives
// 20. When the increment does not divide the range, the count is rounded and the real step differs
// slightly: 0 to 10 by 0.3 gives 33 steps of about 0.303.
int slide_steps(int panel, int ctrl) {
  const double lo = ctrl_double(panel, ctrl, kAttrMinValue), hi = ctrl_double(panel, ctrl, kAttrMaxValue);
  const double inc = ctrl_double(panel, ctrl, kAttrIncrValue, 1);
  // Written as a negation so that a NaN limit also ends here, as does an empty or reversed range.
  // The result is then 1, which keeps slide_value from dividing by zero.
  if (!(hi > lo)) return 1;
  // An increment of zero or less means no grid, so the slider gets its finest resolution. The
  // clamp below also limits a fine grid: 0 to 1000000 by 1 ends at 100000 steps of 10 each.
  const double n = inc > 0 ? std::round((hi - lo) / inc) : kSlideSteps;
  return static_cast<int>(std::clamp(n, 1.0, kSlideSteps));
}

// Maps a slider position to the model's value: on 0 to 10 by 0.5, position 7 of 20 is 3.5.
// Position 0 is the minimum and the last position the maximum.
double slide_value(int panel, int ctrl, int pos) {
  const double lo = ctrl_double(panel, ctrl, kAttrMinValue), hi = ctrl_double(panel, ctrl, kAttrMaxValue);
  return lo + (hi - lo) * pos / slide_steps(panel, ctrl);
}

int slide_pos(int panel, int ctrl, double v) {
  const double lo = ctrl_double(panel, ctrl, kAttrMinValue), hi = ctrl_double(panel, ctrl, kAttrMaxValue);
  if (!(hi > lo)) return 0;
  return static_cast<int>(std::lround((v - lo) / (hi - lo) * slide_steps(panel, ctrl)));
}

// The operator cannot change the control: an indicator, or its input is off (set_input_mode).
bool read_only(int panel, int ctrl) {
  // Starts as on, so a control counts as taking input unless the model reports otherwise.
  int input = 1;
  (void)get_input_mode(panel, ctrl, &input);
  return input == 0 || ctrl_int(panel, ctrl, kAttrCtrlMode) == kModeIndicator;
}

// The types whose Enter key commits edited text. A text box is left out: Enter is an ordinary key
// there, and CtrlFilter commits its text when the focus leaves.
bool is_entry(CT t) { return t == CT::kNumeric || t == CT::kString || t == CT::kPathEntry; }
// The types whose left click is reported through the clicked signal, which also covers activation
// from the keyboard. CtrlFilter therefore skips their left mouse press.
bool is_button(CT t) { return t == CT::kCommandButton || t == CT::kToggleButton || t == CT::kCheckBox; }

// The text an entry widget holds now, and whether it differs from the model's value.
bool entry_pending(int panel, int ctrl, CT type, QWidget* w) {
  // Numbers are compared, not texts, so retyping 5.0 as 5.00 is no edit. The text is parsed afresh
  // because, with keyboard tracking off, value() still holds the last accepted number while the
  // operator types.
  if (type == CT::kNumeric) {
    auto* box = static_cast<NumericBox*>(w);
    return box->valueFromText(box->cleanText()) != model_number(panel, ctrl);
  }
  if (type == CT::kString) return static_cast<QLineEdit*>(w)->text().toStdString() != model_string(panel, ctrl);
  if (type == CT::kPathEntry) {
    return static_cast<QComboBox*>(w)->currentText().toStdString() != model_string(panel, ctrl);
  }
  // Other types have no pending entry. Text boxes fall here too; CtrlFilter compares those itself
  // through entry_text_changed.
  return false;
}

// What an entry widget holds goes to the model as the operator's value.
void commit_entry(int panel, int ctrl, CT type, QWidget* w) {
  if (type == CT::kNumeric) {
    auto* box = static_cast<NumericBox*>(w);
    (void)operate_value(panel, ctrl, box->valueFromText(box->cleanText()));
  } else if (type == CT::kString) {
    (void)operate_value(panel, ctrl, static_cast<QLineEdit*>(w)->text().toStdString());
  } else if (type == CT::kPathEntry) {
    (void)operate_value(panel, ctrl, static_cast<QComboBox*>(w)->currentText().toStdString());
  } else if (type == CT::kTextBox) {
    (void)operate_value(panel, ctrl, static_cast<QPlainTextEdit*>(w)->toPlainText().toStdString());
  }
  // The model may have rounded or refused the value, or a callback may have replaced it, so the
  // widget is set again from the model. It is looked up by its ids instead of through w, since a
  // callback may also have removed the control.
  resync_after(panel, ctrl);
}

// Keys, clicks and focus of one control's widget (and the widgets inside it) go to the model.
// Enter in an entry whose text was edited hands the text over as the operator's value (value
// changed, then the commit of a hot control); with nothing edited it is a key press as any.
class CtrlFilter final : public QObject {
 public:
  // The filter is a child of the widget it watches, so Qt destroys it together with the widget and
  // nobody else has to delete it.
  CtrlFilter(int panel, int ctrl, CT type, QWidget* widget)
      : QObject(widget), panel_(panel), ctrl_(ctrl), type_(type), widget_(widget) {}

  bool eventFilter(QObject* obj, QEvent* e) override {
    // Focus changes caused by an update from the model, such as clearFocus in sync_ctrl, are not
    // the operator's doing. They pass to Qt without being reported.
    if (syncing()) return false;
    switch (e->type()) {
      // Keys are taken at the control's own widget only. A spin box or editable combo box receives
      // the keys and hands them to its inner line edit, so listening there as well could report
      // one key twice. Mouse presses go to the child under the pointer first and are taken from
      // either.
      case QEvent::KeyPress: return obj == widget_ && key(static_cast<QKeyEvent*>(e));
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: return mouse(static_cast<QMouseEvent*>(e));
      case QEvent::FocusIn:
        // When the model already has this control active, the focus came from the model's own
        // choice and is not reported back as the operator's.
        if (obj == widget_ && get_active_ctrl(panel_) != ctrl_) (void)operate_ctrl_focus(panel_, ctrl_);
        return false;
      case QEvent::FocusOut:
        // Leaving the box is what commits its text, as it has no Enter commit and no signal
        // connected in make_widget. The type is tested before entry_text_changed, which casts the
        // widget to QPlainTextEdit without checking.
        if (obj == widget_ && type_ == CT::kTextBox && entry_text_changed()) commit_entry(panel_, ctrl_, type_, widget_);
        return false;
      default: return false;
    }
  }

 private:
  bool entry_text_changed() const {
    return static_cast<QPlainTextEdit*>(widget_.data())->toPlainText().toStdString() !=
           model_string(panel_, ctrl_);
  }

  bool key(QKeyEvent* e) {
    const int k = model_key(e->key(), e->modifiers(), e->text());
    // A key the model has no code for, such as Shift pressed alone, goes on to the widget
    // untouched.
    if (k == 0) return false;
    // Edited text goes to the model before Enter counts as a key. If the key went first, its
    // callbacks would read the old value.
    if (k == kKeyEnter && is_entry(type_) && entry_pending(panel_, ctrl_, type_, widget_)) {
      commit_entry(panel_, ctrl_, type_, widget_);
      return true;
    }
    // The widget keeps what the operator is typing unless a callback changed the value.
    std::string before;
    (void)get_ctrl_display_text(panel_, ctrl_, &before);
    int rc = operate_key(panel_, ctrl_, k);
    // A control the operator cannot change still passes its keys to the panel, whose
    // shortcuts work wherever the focus is.
    if (rc == kErrNotOperable) rc = operate_key(panel_, 0, k);
    if (!ctrl_exists(panel_, ctrl_)) return true;
    std::string after;
    (void)get_ctrl_display_text(panel_, ctrl_, &after);
    if (after != before) resync_after(panel_, ctrl_);
    // Enter is done once the model handled it; a swallowed key never reaches the widget.
    if (rc == 1 || (k == kKeyEnter && is_entry(type_))) return true;
    // The widget takes the key here and now: one it ignores must not travel on to the panel
    // window, which would report it to the model a second time.
    static_cast<QObject*>(widget_.data())->event(e);
    // Qt stops offering a key to parent widgets only if the event is accepted as well as handled,
    // and the widget may just have marked it ignored.
    e->accept();
    return true;
  }

  bool mouse(QMouseEvent* e) {
    // An event that a child widget ignored comes up once more through its parent.
    if (e == last_ && e->timestamp() == last_time_) return false;
    last_ = e;
    last_time_ = e->timestamp();
    const bool dbl = e->type() == QEvent::MouseButtonDblClick;
    // Stays 0 for the middle and other buttons, which the model is not told about; their events go
    // on to the widget.
    int event = 0;
    if (e->button() == Qt::LeftButton) event = dbl ? kEventLeftDoubleClick : kEventLeftClick;
    else if (e->button() == Qt::RightButton) event = dbl ? kEventRightDoubleClick : kEventRightClick;
    if (event == 0) return false;
    // A button's own left click arrives through its clicked signal, a graph's with the place
    // it was clicked at (the graph widget reports it).
    if ((is_button(type_) || type_ == CT::kGraph) && event == kEventLeftClick) return false;
    const int rc = operate_click(panel_, ctrl_, event);
    if (!ctrl_exists(panel_, ctrl_)) return true;
    // A click callback may have changed the control, so the widget is refreshed before it handles
    // the press itself.
    resync_after(panel_, ctrl_);
    // A result of 1 means the model swallowed the click, and the widget does not see it. Otherwise
    // the widget goes on with its normal reaction, such as placing the cursor.
    return rc == 1;
  }

  int panel_, ctrl_;
  CT type_;
  QPointer<QWidget> widget_;
  // Used only for comparison with the next event and never dereferenced, as the event is gone once
  // it has been handled. An address can be reused by a later event, so the timestamp is compared
  // too.
  const QEvent* last_ = nullptr;
  quint64 last_time_ = 0;
};

// Inner widgets, such as the line edit of a spin box or the viewport of a list, receive mouse
// presses directly, so the filter goes on them as well. Only children that exist at this moment
// are covered; the tab bar that sync_tab_bar adds later is not.
void watch(QWidget* w, CtrlFilter* f) {
  w->installEventFilter(f);
  for (QWidget* child : w->findChildren<QWidget*>()) child->installEventFilter(f);
}

// The widget of a control type, wired to report the operator's actions.
QWidget* make_widget(int panel, int ctrl, CT type, QWidget* parent) {
  // The handlers capture the panel and control ids, not model data, and look up the rest when they
  // run. Each uses the widget as its context object, so its connection ends with the widget. Each
  // also returns at once while syncing, because setting a widget from the model fires the same
  // signals as the operator does.
  switch (type) {
    case CT::kNumeric: {
      auto* w = new NumericBox(parent);
      QObject::connect(w, &QDoubleSpinBox::valueChanged, w, [panel, ctrl](double v) {
        if (syncing()) return;
        (void)operate_value(panel, ctrl, v);
        resync_after(panel, ctrl);
      });
      return w;
    }
    case CT::kSlide: {
      auto* w = new QSlider(slide_orientation(panel, ctrl), parent);
      // The signal comes for each position passed during a drag, so the model follows the slider
      // as it moves and not just on release.
      QObject::connect(w, &QSlider::valueChanged, w, [panel, ctrl](int pos) {
        if (syncing()) return;
        (void)operate_value(panel, ctrl, slide_value(panel, ctrl, pos));
        resync_after(panel, ctrl);
      });
      return w;
    }
    case CT::kString: {
      auto* w = new QLineEdit(parent);
      QObject::connect(w, &QLineEdit::editingFinished, w, [panel, ctrl, w] {
        // editingFinished comes on Enter and again when the focus leaves. The check for pending
        // text keeps a value that has already been committed from being reported a second time.
        if (syncing() || !entry_pending(panel, ctrl, CT::kString, w)) return;
        commit_entry(panel, ctrl, CT::kString, w);
      });
      return w;
    }
    case CT::kPathEntry: {
      auto* w = new QComboBox(parent);
      w->setEditable(true);
      // By default a combo box adds typed text to its list on Enter. The list belongs to the
      // model, and an extra item would put the indices of the two out of step.
      w->setInsertPolicy(QComboBox::NoInsert);
      QObject::connect(w, &QComboBox::activated, w, [panel, ctrl](int index) {
        if (syncing()) return;
        (void)operate_index(panel, ctrl, index);
        resync_after(panel, ctrl);
      });
      QObject::connect(w->lineEdit(), &QLineEdit::editingFinished, w, [panel, ctrl, w] {
        if (syncing() || !entry_pending(panel, ctrl, CT::kPathEntry, w)) return;
        commit_entry(panel, ctrl, CT::kPathEntry, w);
      });
      return w;
    }
    // No signal is connected: textChanged would report each keystroke. CtrlFilter commits the text
    // on focus-out instead.
    case CT::kTextBox: return new QPlainTextEdit(parent);
    case CT::kTextMessage: return new QLabel(parent);
    case CT::kCommandButton:
    case CT::kToggleButton:
    case CT::kCheckBox: {
      QAbstractButton* w = nullptr;
      if (type == CT::kCheckBox) w = new QCheckBox(parent);
      else w = new QPushButton(parent);
      // Qt flips a checkable button before it emits clicked. The resync in the handler then sets
      // the button to the state the model ended up with, which may be the old one.
      w->setCheckable(type != CT::kCommandButton);
      QObject::connect(w, &QAbstractButton::clicked, w, [panel, ctrl](bool) {
        if (syncing()) return;
        (void)operate_click(panel, ctrl, kEventLeftClick);
        resync_after(panel, ctrl);
      });
      return w;
    }
    case CT::kLed: return new LedWidget(panel, ctrl, parent);
    case CT::kRing: {
      auto* w = new QComboBox(parent);
      // activated is emitted for the operator's choice only, including picking the current item
      // again, while currentIndexChanged would stay silent for a repeated pick.
      QObject::connect(w, &QComboBox::activated, w, [panel, ctrl](int index) {
        if (syncing()) return;
        (void)operate_index(panel, ctrl, index);
        resync_after(panel, ctrl);
      });
      return w;
    }
    case CT::kListBox: {
      auto* w = new QListWidget(parent);
      QObject::connect(w, &QListWidget::currentRowChanged, w, [panel, ctrl](int row) {
        // The row is -1 when the list has no current item, which is not a choice to report.
        if (syncing() || row < 0) return;
        (void)operate_index(panel, ctrl, row);
        resync_after(panel, ctrl);
      });
      // This is how a click on an item's check box arrives. The model is told the row and the
      // resync follows, but the resync does not refill the list, so the check mark stays as the
      // operator left it.
      QObject::connect(w, &QListWidget::itemChanged, w, [panel, ctrl, w](QListWidgetItem* item) {
        if (syncing() || item == nullptr) return;
        (void)operate_check(panel, ctrl, w->row(item));
        resync_after(panel, ctrl);
      });
      return w;
    }
    case CT::kTree: {
      auto* w = new QTreeWidget(parent);
      w->setHeaderHidden(true);
      // The tree is filled as a flat list of top-level items, so there is nothing to expand, and a
      // top-level index is the model's item index.
      w->setRootIsDecorated(false);
      QObject::connect(w, &QTreeWidget::currentItemChanged, w, [panel, ctrl, w](QTreeWidgetItem* item, QTreeWidgetItem*) {
        if (syncing() || item == nullptr) return;
        (void)operate_index(panel, ctrl, w->indexOfTopLevelItem(item));
        resync_after(panel, ctrl);
      });
      QObject::connect(w, &QTreeWidget::itemChanged, w, [panel, ctrl, w](QTreeWidgetItem* item, int) {
        if (syncing() || item == nullptr) return;
        (void)operate_check(panel, ctrl, w->indexOfTopLevelItem(item));
        resync_after(panel, ctrl);
      });
      return w;
    }
    case CT::kPicture: {
      auto* w = new QLabel(parent);
      // The picture is drawn from the top left corner at its own size; a smaller control cuts it
      // off at the right and bottom.
      w->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return w;
    }
    case CT::kTimer: return new QWidget(parent);   // never shown: timers tick in the model
    case CT::kDecoration: {
      auto* w = new QFrame(parent);
      w->setFrameShape(QFrame::Box);
      w->setFrameShadow(QFrame::Sunken);
      return w;
    }
    case CT::kGraph: return make_graph_widget(panel, ctrl, parent);
  }
  // Reached when the type number read from the model matches no case. build_ctrl uses the result
  // without a null check, so a plain widget stands in.
  return new QWidget(parent);
}

// A list item's text as shown: the escape ESC "p<n>l" (text from position n) becomes an indent.
QString list_item_text(const QString& label) {
  QString out = label;
  // Each pass removes one escape character and continues behind the inserted spaces, so the loop
  // ends. The spaces are inserted where the escape stood, without counting the text before it:
  // "AB" ESC "p8l" "C" becomes AB, eight spaces and C.
  for (qsizetype at = out.indexOf(QChar(0x1B)); at >= 0; at = out.indexOf(QChar(0x1B), at)) {
    qsizetype end = at + 1;
    if (end < out.size() && out[end] == QChar('p')) ++end;
    qsizetype digits = end;
    while (digits < out.size() && out[digits].isDigit()) ++digits;
    // With no digits, or a number too large for an int, toInt gives 0, and the escape disappears
    // without an indent. The clamp below turns "p100l" into 40 spaces.
    const int column = out.mid(end, digits - end).toInt();
    if (digits < out.size() && out[digits] == QChar('l')) ++digits;
    out.replace(at, digits - at, QString(std::clamp(column, 0, 40), QChar(' ')));
    at += std::clamp(column, 0, 40);
  }
  return out;
}

// Empties the widget's list and fills it from the model. Clearing loses the current item, so
// sync_value has to run afterwards to select it again, and the caller must hold a Syncing because
// these steps emit selection and item signals. Types without a list are left alone.
void sync_items(int panel, int ctrl, CT type, QWidget* w) {
  int n = 0;
  (void)get_num_list_items(panel, ctrl, &n);
  QStringList labels;
  for (int i = 0; i < n; ++i) {
    std::string label;
    (void)get_label_from_index(panel, ctrl, i, &label);
    labels << qs(label);
  }
  if (type == CT::kRing || type == CT::kPathEntry) {
    auto* box = static_cast<QComboBox*>(w);
    box->clear();
    box->addItems(labels);
  } else if (type == CT::kListBox) {
    auto* list = static_cast<QListWidget*>(w);
    list->clear();
    int check_mode = 0;
    (void)get_ctrl_attr(panel, ctrl, kAttrCheckMode, &check_mode);
    for (int i = 0; i < n; ++i) {
      // Creating the item with the list as its parent appends it, so its row equals the model's
      // index i. The handlers in make_widget rely on that.
      auto* item = new QListWidgetItem(list_item_text(labels[i]), list);
      // An item that is given no check state shows no check box.
      if (check_mode == 0) continue;
      bool checked = false;
      (void)is_list_item_checked(panel, ctrl, i, &checked);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
  } else if (type == CT::kTree) {
    auto* tree = static_cast<QTreeWidget*>(w);
    tree->clear();
    int check_mode = 0;
    (void)get_ctrl_attr(panel, ctrl, kAttrCheckMode, &check_mode);
    for (int i = 0; i < n; ++i) {
      auto* item = new QTreeWidgetItem(tree, QStringList{labels[i]});
      // Stays -1 when the model gives the item no colour, and the item then keeps the tree's text
      // colour. 0 cannot serve for this, as it is black.
      int color = -1;
      (void)get_tree_item_color(panel, ctrl, i, &color);
      if (color >= 0) item->setForeground(0, color_of(color));
      if (check_mode == 0) continue;
      bool checked = false;
      (void)is_list_item_checked(panel, ctrl, i, &checked);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
  }
}

// A decoration that is a tab control shows its row of tabs along its top: one per child
// panel, labelled with the panel's title beside a swatch of the tab's label colour (none for
// the default black); picking one operates it.
void sync_tab_bar(int panel, int ctrl, QWidget* frame) {
  // The bar is kept as a child of the frame and found again here at each update, so no pointer to
  // it is stored. Null means that none has been made yet, and deleting null below does nothing.
  auto* bar = frame->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
  if (!tab_ctrl_exists(panel, ctrl)) {
    delete bar;
    return;
  }
  if (bar == nullptr) {
    bar = new QTabBar(frame);
    bar->setExpanding(false);
    bar->setDrawBase(true);
    QObject::connect(bar, &QTabBar::currentChanged, bar, [panel, ctrl](int i) {
      if (syncing() || i < 0) return;
      const std::vector<int> tabs = tab_panels(panel, ctrl);
      // The panels are read again at the time of the click, because the list may have changed
      // since the bar was built. An index beyond it is dropped.
      if (static_cast<size_t>(i) < tabs.size()) (void)operate_tab(panel, ctrl, tabs[static_cast<size_t>(i)]);
      resync_after(panel, ctrl);
    });
  }
  // Tabs already on the bar are kept and relabelled; only the difference in number is removed or
  // added at the end. The signals this causes are ignored, as sync_ctrl holds a Syncing.
  const std::vector<int> tabs = tab_panels(panel, ctrl);
  int active = 0;
  (void)get_active_tab(panel, ctrl, &active);
  while (bar->count() > static_cast<int>(tabs.size())) bar->removeTab(bar->count() - 1);
  while (bar->count() < static_cast<int>(tabs.size())) bar->addTab(QString());
  int pad = 4;
  (void)get_tab_attr(panel, ctrl, kTabAttrLabelPad, &pad);
  for (size_t i = 0; i < tabs.size(); ++i) {
    std::string title;
    (void)get_panel_attr(tabs[i], kAttrTitle, &title);
    const auto index = static_cast<int>(i);
    // The padding becomes whole spaces on both sides, one for each four units: 4 gives one space,
    // 10 gives two, and less than 4 gives none.
    bar->setTabText(index, QString(pad / 4, QChar(' ')) + qs(title) + QString(pad / 4, QChar(' ')));
    // The tab's colour as a swatch beside its label, which stays readable on any colour.
    int colour = 0;
    (void)get_tab_label_color(panel, ctrl, tabs[i], &colour);
    QPixmap swatch(10, 10);
    swatch.fill(color_of(colour));
    bar->setTabIcon(index, colour != 0 ? QIcon(swatch) : QIcon());
    if (tabs[i] == active) bar->setCurrentIndex(index);
  }
  // Uses the frame's current width, which is why sync_ctrl sets the geometry before it calls
  // sync_value.
  bar->setGeometry(0, 0, frame->width(), kTabRowHeight);
  bar->show();
}

void sync_value(int panel, int ctrl, CT type, QWidget* w) {
  // Stays -1 for a control without a selected item. Qt takes -1 as no selection, so the ring and
  // the list box can pass it straight on.
  int index = -1;
  (void)get_ctrl_index(panel, ctrl, &index);
  switch (type) {
    case CT::kNumeric: {
      auto* box = static_cast<NumericBox*>(w);
      // The order matters. The format comes first so that the text is made with it, and the range
      // comes before the value because setValue clamps: with an old range of 0 to 100 and a new
      // one of 0 to 1000, setting 500 first would leave 100.
      box->set_format(ctrl_int(panel, ctrl, kAttrFormat, kFormatFloating),
                      ctrl_int(panel, ctrl, kAttrDataType) == kTypeInt ? 0 : ctrl_int(panel, ctrl, kAttrPrecision, 2));
      box->setRange(ctrl_double(panel, ctrl, kAttrMinValue), ctrl_double(panel, ctrl, kAttrMaxValue));
      box->setSingleStep(ctrl_double(panel, ctrl, kAttrIncrValue, 1));
      box->setValue(model_number(panel, ctrl));
      box->setReadOnly(read_only(panel, ctrl));
      box->setButtonSymbols(box->isReadOnly() ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
      break;
    }
    case CT::kSlide: {
      auto* s = static_cast<QSlider*>(w);
      s->setOrientation(slide_orientation(panel, ctrl));
      // The position means nothing without the step count, so the range is set first. A change of
      // limits or increment moves the handle even when the value is the same.
      s->setRange(0, slide_steps(panel, ctrl));
      s->setValue(slide_pos(panel, ctrl, model_number(panel, ctrl)));
      break;
    }
    case CT::kString: {
      auto* e = static_cast<QLineEdit*>(w);
      const int max_len = ctrl_int(panel, ctrl, kAttrMaxEntryLength);
      // 32767 is QLineEdit's own default limit and is used when the model sets none. The limit is
      // applied before the text, which is cut to it.
      e->setMaxLength(max_len > 0 ? max_len : 32767);
      e->setText(qs(model_string(panel, ctrl)));
      e->setReadOnly(read_only(panel, ctrl));
      e->setEchoMode(ctrl_int(panel, ctrl, kAttrMasked) != 0 ? QLineEdit::Password : QLineEdit::Normal);
      break;
    }
    case CT::kPathEntry: {
      auto* box = static_cast<QComboBox*>(w);
      // Selecting an item writes its text into the edit field, so the model's string is set
      // afterwards. In the other order, a path that differs from the selected item would be
      // overwritten.
      box->setCurrentIndex(index);
      box->setEditText(qs(model_string(panel, ctrl)));
      break;
    }
    case CT::kTextBox: {
      auto* t = static_cast<QPlainTextEdit*>(w);
      const QString text = qs(model_string(panel, ctrl));
      // setPlainText resets the cursor, the scroll position and the undo history. It is skipped
      // when the text is already right, so a resync after a key or click does not disturb the
      // operator.
      if (t->toPlainText() != text) t->setPlainText(text);
      t->setReadOnly(read_only(panel, ctrl));
      break;
    }
    case CT::kTextMessage: static_cast<QLabel*>(w)->setText(qs(model_string(panel, ctrl))); break;
    case CT::kCommandButton:
      static_cast<QAbstractButton*>(w)->setText(qs(ctrl_text(panel, ctrl, kAttrLabelText)));
      break;
    case CT::kToggleButton:
    case CT::kCheckBox: {
      auto* b = static_cast<QAbstractButton*>(w);
      int on = 0;
      (void)get_ctrl_val(panel, ctrl, &on);
      b->setChecked(on != 0);
      if (type == CT::kCheckBox) b->setText(qs(ctrl_text(panel, ctrl, kAttrLabelText)));
      else b->setText(qs(ctrl_text(panel, ctrl, on != 0 ? kAttrOnText : kAttrOffText)));
      break;
    }
    case CT::kRing: static_cast<QComboBox*>(w)->setCurrentIndex(index); break;
    case CT::kListBox: static_cast<QListWidget*>(w)->setCurrentRow(index); break;
    case CT::kTree: {
      auto* tree = static_cast<QTreeWidget*>(w);
      tree->setCurrentItem(index >= 0 ? tree->topLevelItem(index) : nullptr);
      break;
    }
    case CT::kPicture: {
      const QImage img = bitmap_image(ctrl_int(panel, ctrl, kAttrBitmap));
      static_cast<QLabel*>(w)->setPixmap(img.isNull() ? QPixmap() : QPixmap::fromImage(img));
      break;
    }
    case CT::kLed:
    // Only a repaint is requested, since there is no value to store in the widget here.
    case CT::kGraph: w->update(); break;
    case CT::kTimer: break;
    case CT::kDecoration: sync_tab_bar(panel, ctrl, w); break;
  }
}

// Labels beside the control; buttons and check boxes show theirs on themselves, and a text
// message's label is the text it shows.
bool has_own_label(CT t) { return is_button(t) || t == CT::kTimer || t == CT::kTextMessage; }

}  // namespace

QFont control_font(int point_size, bool bold) {
  QFont f = QApplication::font();
  // Qt rejects a pixel size of zero or less, so a size the model leaves at 0 becomes 1.
  f.setPixelSize(std::max(1, point_size));
  f.setBold(bold);
  return f;
}

void text_size(std::string_view text, int point_size, bool bold, int* height, int* width) {
  const QFontMetrics fm(control_font(point_size, bold));
  // Line breaks count here, so a text of two lines is about twice as high and as wide as its
  // longer line. The height below is at least one line, which gives an empty text the height of a
  // line. A null output pointer skips that result.
  const QSize size = fm.size(0, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  if (width != nullptr) *width = size.width();
  if (height != nullptr) *height = std::max(size.height(), fm.height());
}

// Shift is left out at first because for printable characters it is already in the text: Shift+A
// is plain 'A' with no Shift bit. It is added for named keys and for letters with Ctrl or Alt, so
// Ctrl+Shift+S gives 'S' | kKeyCtrl | kKeyShift.
int model_key(int qt_key, Qt::KeyboardModifiers mods, const QString& text) {
  int mod_bits = 0;
  if (mods & Qt::ControlModifier) mod_bits |= kKeyCtrl;
  if (mods & Qt::AltModifier) mod_bits |= kKeyAlt;
  int key = 0;
  switch (qt_key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: key = kKeyEnter; break;
    case Qt::Key_Escape: key = kKeyEscape; break;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own. It is mapped to Tab here, and the Shift bit added
    // below tells the two apart.
    case Qt::Key_Backtab: key = kKeyTab; break;
    case Qt::Key_Backspace: key = kKeyBackspace; break;
    case Qt::Key_Delete: key = kKeyDelete; break;
    case Qt::Key_Up: key = kKeyUp; break;
    case Qt::Key_Down: key = kKeyDown; break;
    case Qt::Key_Left: key = kKeyLeft; break;
    case Qt::Key_Right: key = kKeyRight; break;
    case Qt::Key_PageUp: key = kKeyPageUp; break;
    case Qt::Key_PageDown: key = kKeyPageDown; break;
    case Qt::Key_Home: key = kKeyHome; break;
    case Qt::Key_End: key = kKeyEnd; break;
    default: break;
  }
  // The model's function keys are taken as consecutive codes: F5 becomes kKeyF1 + 4.
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F12) key = kKeyF1 + (qt_key - Qt::Key_F1);
  if (key != 0) {
    if (mods & Qt::ShiftModifier) mod_bits |= kKeyShift;
    return key | mod_bits;
  }
  // A letter with Ctrl or Alt is the upper-case letter, Shift a modifier bit beside it, as the
  // shortcuts of buttons and menus name it (kKeyCtrl | 'S').
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z && mod_bits != 0) {
    if (mods & Qt::ShiftModifier) mod_bits |= kKeyShift;
    return (qt_key - Qt::Key_A + 'A') | mod_bits;
  }
  // Other printable keys are their characters.
  if (!text.isEmpty() && text[0].unicode() >= 0x20 && text[0].unicode() < 0x100 && text[0].unicode() != 0x7F)
    return text[0].unicode() | mod_bits;
  // With Ctrl or Alt held, the text may be empty or a control character, which the test above
  // turns down. The key code then stands in: Ctrl+1 becomes '1' | kKeyCtrl.
  if (qt_key >= 0x20 && qt_key < 0x7F && mod_bits != 0) return qt_key | mod_bits;
  return 0;
}

void build_ctrl(int panel, int ctrl) {
  PanelView* pv = find_panel_view(panel);
  // A second call for a control that already has a widget does nothing, as does a call for an
  // unknown panel or a control the model no longer has.
  if (pv == nullptr || pv->ctrls.count(ctrl) != 0 || !ctrl_exists(panel, ctrl)) return;
  // Held to the end of the function, so signals sent while the new widget is being set up are not
  // taken for the operator's actions.
  Syncing s;
  const auto type = static_cast<CT>(ctrl_int(panel, ctrl, kAttrCtrlType));
  CtrlView cv;
  cv.type = type;
  cv.widget = make_widget(panel, ctrl, type, pv->client);
  // The policy has to be saved before the first sync_ctrl, which may set NoFocus. It is restored
  // from here when an indicator or a control with its input off becomes usable again.
  cv.focus = cv.widget->focusPolicy();
  cv.widget->setObjectName(qs(ctrl_text(panel, ctrl, kAttrConstantName)));
  watch(cv.widget, new CtrlFilter(panel, ctrl, type, cv.widget));
  // The label is a child of the client area and not of the control, because its position is given
  // in the panel's coordinates and may lie outside the control.
  if (!has_own_label(type)) cv.label = new QLabel(pv->client);
  // The entry must be in the map before sync_ctrl runs, which looks the control up there and would
  // otherwise return without doing anything.
  pv->ctrls.emplace(ctrl, cv);
  sync_ctrl(panel, ctrl, true);
}

void drop_ctrl(int panel, int ctrl) {
  PanelView* pv = find_panel_view(panel);
  if (pv == nullptr) return;
  const auto it = pv->ctrls.find(ctrl);
  if (it == pv->ctrls.end()) return;
  // Deleting a widget that has the focus can send focus and editing signals. Under this guard they
  // do not commit the text of a control that is going away.
  Syncing s;
  // The pointers become null by themselves if Qt has already destroyed the widgets along with
  // their parent, so nothing is deleted twice.
  delete it->second.widget.data();
  delete it->second.label.data();
  pv->ctrls.erase(it);
}

// Brings one control's widget and label in line with the model. With items false the list contents
// are left alone, which resync_after depends on. It returns quietly if the view or the model lacks
// the control.
void sync_ctrl(int panel, int ctrl, bool items) {
  PanelView* pv = find_panel_view(panel);
  if (pv == nullptr) return;
  const auto it = pv->ctrls.find(ctrl);
  if (it == pv->ctrls.end() || it->second.widget == nullptr || !ctrl_exists(panel, ctrl)) return;
  Syncing s;
  const CtrlView& cv = it->second;
  QWidget* w = cv.widget;
  if (items) sync_items(panel, ctrl, cv.type, w);
  w->setGeometry(ctrl_int(panel, ctrl, kAttrLeft), ctrl_int(panel, ctrl, kAttrTop),
                 ctrl_int(panel, ctrl, kAttrWidth), ctrl_int(panel, ctrl, kAttrHeight));
  QFont font = control_font(ctrl_int(panel, ctrl, kAttrTextPointSize, 12), ctrl_int(panel, ctrl, kAttrTextBold) != 0);
  font.setItalic(ctrl_int(panel, ctrl, kAttrTextItalic) != 0);
  font.setUnderline(ctrl_int(panel, ctrl, kAttrTextUnderline) != 0);
  w->setFont(font);
  QPalette pal = w->palette();
  const QColor text = color_of(ctrl_int(panel, ctrl, kAttrTextColor));
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) pal.setColor(role, text);
  const int bg = ctrl_int(panel, ctrl, kAttrTextBgColor, 0xFFFFFF);
  // A transparent background takes the application's own base colour. Reading it from the widget's
  // palette would return the colour set by an earlier update.
  pal.setColor(QPalette::Base, bg != kColorTransparent ? color_of(bg) : QApplication::palette(w).color(QPalette::Base));
  const int mode = ctrl_int(panel, ctrl, kAttrCtrlMode, kModeHot);
  const bool indicator = mode == kModeIndicator;
  int input = 1;
  (void)get_input_mode(panel, ctrl, &input);
  const bool no_input = input == 0;
  const bool typed = cv.type == CT::kNumeric || cv.type == CT::kString || cv.type == CT::kTextBox;
  // Indicators show their value and take no input; typed ones stay selectable read-only. A
  // control whose input is off takes neither clicks nor the focus, and looks it: the operator
  // cannot type into it only to see the text go back.
  if (!typed) w->setAttribute(Qt::WA_TransparentForMouseEvents, indicator || no_input);
  // The saved policy comes back as soon as neither condition holds, so switching the mode or the
  // input back needs no other step. set_tab_order skips widgets that have NoFocus here.
  w->setFocusPolicy((indicator && !typed) || no_input ? Qt::NoFocus : cv.focus);
  // Changing the focus policy does not take away a focus the widget already has.
  if (no_input && w->hasFocus()) w->clearFocus();
  // Comes after the background colour above and replaces it, so a control without input blends
  // into the panel whatever its own colour.
  if (no_input) pal.setColor(QPalette::Base, pal.color(QPalette::Window));
  w->setPalette(pal);
  w->setEnabled(ctrl_int(panel, ctrl, kAttrDimmed) == 0);
  sync_value(panel, ctrl, cv.type, w);
  const bool visible = ctrl_int(panel, ctrl, kAttrVisible, 1) != 0 && cv.type != CT::kTimer;
  w->setVisible(visible);
  if (cv.label != nullptr) {
    const std::string label = ctrl_text(panel, ctrl, kAttrLabelText);
    cv.label->setText(qs(label));
    cv.label->setGeometry(ctrl_int(panel, ctrl, kAttrLabelLeft), ctrl_int(panel, ctrl, kAttrLabelTop),
                          ctrl_int(panel, ctrl, kAttrLabelWidth), ctrl_int(panel, ctrl, kAttrLabelHeight));
    QPalette lp = cv.label->palette();
    lp.setColor(QPalette::WindowText, color_of(ctrl_int(panel, ctrl, kAttrLabelColor)));
    cv.label->setPalette(lp);
    // The label takes its bold, italic and underline from the control's font; only the size is its
    // own.
    QFont label_font = font;
    label_font.setPixelSize(std::max(1, ctrl_int(panel, ctrl, kAttrLabelPointSize, 12)));
    cv.label->setFont(label_font);
    cv.label->setEnabled(w->isEnabled());
    // An empty label stays hidden, as does the label of a hidden control, so neither lies over its
    // neighbours.
    cv.label->setVisible(visible && !label.empty() && ctrl_int(panel, ctrl, kAttrLabelVisible, 1) != 0);
  }
}

void resync_after(int panel, int ctrl) {
  // The items are not rebuilt: this runs inside the signal handlers of lists and trees, and
  // clearing a list there would delete the item whose signal is still being delivered.
  if (ctrl_exists(panel, ctrl)) sync_ctrl(panel, ctrl, false);
}

void restack(int panel) {
  PanelView* pv = find_panel_view(panel);
  if (pv == nullptr) return;
  // Stacking position 0 is the front: raising from the back forward leaves it on top; equal
  // positions keep the panel's order, later ones in front.
  std::vector<std::pair<int, int>> order;   // (z, index in panel order)
  const std::vector<int> ids = panel_ctrls(panel);
  for (size_t i = 0; i < ids.size(); ++i) order.emplace_back(ctrl_int(panel, ids[i], kAttrZPlane), static_cast<int>(i));
  // Sorts from the highest plane to the lowest, and the stable sort keeps equal planes in panel
  // order. A, B and C on planes 0, 2 and 0 are raised as B, A, C, which leaves C on top.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [z, i] : order) {
    const auto it = pv->ctrls.find(ids[static_cast<size_t>(i)]);
    if (it == pv->ctrls.end() || it->second.widget == nullptr) continue;
    // The label is raised just before its widget, so the two move together and the widget covers
    // its own label where they overlap.
    if (it->second.label != nullptr) it->second.label->raise();
    it->second.widget->raise();
  }
  // Child panels lie above the controls of their parent, the active one in front.
  const int active = get_active_panel();
  // The active child is remembered and raised once more after the loop, because children later in
  // the list would otherwise cover it.
  QWidget* front = nullptr;
  for (const int child : child_panels(panel)) {
    PanelView* cv = find_panel_view(child);
    if (cv == nullptr || cv->window == nullptr) continue;
    cv->window->raise();
    if (child == active) front = cv->window;
  }
  if (front != nullptr) front->raise();
}

void set_tab_order(int panel) {
  PanelView* pv = find_panel_view(panel);
  if (pv == nullptr) return;
  QWidget* prev = nullptr;
  for (const int ctrl : panel_ctrls(panel)) {
    const auto it = pv->ctrls.find(ctrl);
    if (it == pv->ctrls.end() || it->second.widget == nullptr) continue;
    QWidget* w = it->second.widget;
    // Skips widgets the keyboard cannot reach, and links the ones before and after directly. The
    // policies come from sync_ctrl, so the controls must be up to date when this runs.
    if (w->focusPolicy() == Qt::NoFocus) continue;
    // Qt's order is built from pairs, so they are given in sequence: for A, B and C first A to B,
    // then B to C.
    if (prev != nullptr) QWidget::setTabOrder(prev, w);
    prev = w;
  }
}

}  // namespace plat::ui::qt::detail

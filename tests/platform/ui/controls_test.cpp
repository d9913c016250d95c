// Controls: attributes by type, values and their coercion, list items, copies and text boxes.
#include <cctype>

#include "uir/every_control.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace plat::ui;
using ui_test::UiTest;

// Drives controls on panels that come from load_every, load_panel or new_panel, and checks the
// stored values, the texts shown and the error codes. Many tests walk a table of cases, and most
// of these tables share one panel, so what one row sets is still there for the next. Calls named
// set_ write as the program does, while calls named operate_ stand for the operator and can be
// refused. Values travel as a Value, which holds a number or a text, and are coerced by the
// control that takes them.
TEST_F(UiTest, AttributesBelongToTheirControlTypes) {
  const int p = load_every();
  const struct {
    const char* name;
    int ctrl;
    int attr;
    Value v;
    int want;
  } kCases[] = {
      {"numeric_min", EVERY_LEVEL, kAttrMinValue, -2.0, kOk},
      {"common_on_timer", EVERY_TICK, kAttrVisible, 0, kOk},
      {"label_on_led", EVERY_BUSY, kAttrLabelText, std::string("On"), kOk},
      {"led_on_color", EVERY_BUSY, kAttrOnColor, 0x00FF00, kOk},
      {"interval_on_timer", EVERY_TICK, kAttrInterval, 0.25, kOk},
      {"history_on_path", EVERY_DATA_DIR, kAttrHistoryLength, 5, kOk},
      {"masked_on_string", EVERY_NAME, kAttrMasked, 1, kOk},
      {"masked_on_path", EVERY_DATA_DIR, kAttrMasked, 1, kErrAttrNotForType},
      {"masked_on_text_box", EVERY_LOG, kAttrMasked, 1, kErrAttrNotForType},
      {"bitmap_on_picture", EVERY_LOGO, kAttrBitmap, 3, kOk},
      {"interval_on_numeric", EVERY_LEVEL, kAttrInterval, 1.0, kErrAttrNotForType},
      {"min_on_string", EVERY_NAME, kAttrMinValue, 1.0, kErrAttrNotForType},
      {"on_color_on_ring", EVERY_MODE, kAttrOnColor, 1, kErrAttrNotForType},
      {"index_on_string", EVERY_NAME, kAttrCtrlIndex, 0, kErrAttrNotForType},
      {"panel_title_on_control", EVERY_NAME, kAttrTitle, std::string("x"), kErrAttrNotForType},
      {"print_attr_on_control", EVERY_NAME, kPrintOrientation, 1, kErrBadAttribute},
      {"unknown_attr", EVERY_NAME, 12345, 1, kErrBadAttribute},
      {"read_only_type", EVERY_NAME, kAttrCtrlType, 1, kErrAttrReadOnly},
      {"read_only_items", EVERY_MODE, kAttrNumItems, 1, kErrAttrReadOnly},
      {"text_for_int", EVERY_NAME, kAttrTop, std::string("10"), kErrValueType},
      {"number_for_text", EVERY_NAME, kAttrLabelText, 3, kErrValueType},
      {"negative_width", EVERY_NAME, kAttrWidth, -1, kErrBadArgument},
      {"bad_data_type", EVERY_LEVEL, kAttrDataType, 9, kErrBadArgument},
      {"negative_interval", EVERY_TICK, kAttrInterval, -0.5, kErrBadArgument},
      {"index_past_items", EVERY_MODE, kAttrCtrlIndex, 3, kErrIndexRange},
      {"unknown_control", 99, kAttrTop, 1, kErrBadControl},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set_ctrl_attr(p, c.ctrl, c.attr, c.v), c.want);
    // Reading is tried after refused writes too, because several refusals must hold in both
    // directions.
    Value back;
    const int got = get_ctrl_attr(p, c.ctrl, c.attr, &back);
    if (c.want == kOk) {
      EXPECT_EQ(got, kOk);
      // Value is a variant, so equality asks for the same held type as well as the same content:
      // 0.25 must come back as a double and 5 as an int.
      EXPECT_TRUE(back == c.v);
    } else if (c.want == kErrAttrNotForType || c.want == kErrBadAttribute || c.want == kErrBadControl) {
      // An attribute or control that is not there fails for reading as for writing. The remaining
      // refusals concern only the write, such as a read-only attribute or a value out of range, so
      // the read is not judged for them.
      EXPECT_EQ(got, c.want);
    }
  }
  EXPECT_EQ(set_ctrl_attr(p + 50, EVERY_NAME, kAttrTop, 1), kErrBadPanel);
  int v = 0;
  // The cast settles which kind of place is meant; a bare nullptr has no type to choose by.
  EXPECT_EQ(get_ctrl_attr(p, EVERY_NAME, kAttrTop, static_cast<int*>(nullptr)), kErrBadArgument);
  EXPECT_EQ(get_ctrl_attr(p, EVERY_NAME, kAttrLabelText, &v), kErrValueType);
}

// The argument 1 lets one creation through and fails the next, once: "a" succeeds, "b" gets
// kErrOutOfMemory and "c" succeeds again. The panel then has two controls, so the failed call left
// no half-made one behind.
TEST_F(UiTest, ACtrlCreationMadeToFailCreatesNothing) {
  const int p = new_panel(0, "p", 0, 0, 100, 100);
  fail_new_ctrl_after(1);
  EXPECT_GT(new_ctrl(p, ControlType::kSlide, "a", 0, 0), 0);
  EXPECT_EQ(new_ctrl(p, ControlType::kSlide, "b", 0, 0), kErrOutOfMemory);
  EXPECT_GT(new_ctrl(p, ControlType::kSlide, "c", 0, 0), 0);
  EXPECT_EQ(panel_ctrls(p).size(), 2u);
  // slides take their marker and tick styles
  const int s = panel_ctrls(p)[0];
  EXPECT_EQ(set_ctrl_attr(p, s, kAttrTickStyle, 3), kOk);
  EXPECT_EQ(set_ctrl_attr(p, s, kAttrMarkerStyle, 9), kErrBadArgument);
}

TEST_F(UiTest, NumericValuesAreCoercedToRangeAndType) {
  const int p = load_every();
  // The rows rest on a range of -5 to 5 for EVERY_LEVEL and an upper end of 100 for EVERY_COUNT. A
  // value out of range is no error but is stored at the nearer end, so 9.0 becomes 5.0. The
  // integer control rounds halves away from zero: 2.5 gives 3, where rounding to even would give
  // 2.
  const struct {
    const char* name;
    int ctrl;
    Value in;
    double want;
  } kCases[] = {
      {"inside", EVERY_LEVEL, 2.5, 2.5},
      {"above_max", EVERY_LEVEL, 9.0, 5.0},
      {"below_min", EVERY_LEVEL, -9.0, -5.0},
      {"int_given_to_double", EVERY_LEVEL, 3, 3.0},
      {"int_rounds", EVERY_COUNT, 7.6, 8.0},
      {"int_rounds_half_away", EVERY_COUNT, 2.5, 3.0},
      {"int_above_max", EVERY_COUNT, 1000, 100.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(set_ctrl_val(p, c.ctrl, c.in), 0);
    // Reading into a double works for the integer control too, so one variable serves all rows.
    double got = 0;
    ASSERT_EQ(get_ctrl_val(p, c.ctrl, &got), 0);
    EXPECT_DOUBLE_EQ(got, c.want);
  }
  // An integer control hands out an int; narrowing the range pulls the value in.
  Value v;
  ASSERT_EQ(set_ctrl_val(p, EVERY_COUNT, 40), 0);
  ASSERT_EQ(get_ctrl_val(p, EVERY_COUNT, &v), 0);
  EXPECT_TRUE(std::holds_alternative<int>(v));
  ASSERT_EQ(set_ctrl_attr(p, EVERY_COUNT, kAttrMaxValue, 30.0), 0);
  int count = 0;
  EXPECT_EQ(get_ctrl_val(p, EVERY_COUNT, &count), 0);
  // The stored 40 became 30 when the maximum was lowered, without another set_ctrl_val.
  EXPECT_EQ(count, 30);
  // A float control holds what a float can.
  ASSERT_EQ(set_ctrl_attr(p, EVERY_LEVEL, kAttrDataType, kTypeFloat), 0);
  ASSERT_EQ(set_ctrl_val(p, EVERY_LEVEL, 0.1), 0);
  double level = 0;
  EXPECT_EQ(get_ctrl_val(p, EVERY_LEVEL, &level), 0);
  // Compared exactly on purpose: 0.1 narrowed to a float and widened again is not the double 0.1,
  // so a control that kept the full double would fail here.
  EXPECT_EQ(level, static_cast<double>(0.1f));
  EXPECT_EQ(set_ctrl_val(p, EVERY_LEVEL, std::string("1")), kErrValueType);
  EXPECT_EQ(default_ctrl(p, EVERY_LEVEL), 0);
  EXPECT_EQ(get_ctrl_val(p, EVERY_LEVEL, &level), 0);
  EXPECT_EQ(level, 0.0);
}

TEST_F(UiTest, ValuesOfTheOtherControlTypes) {
  const int p = load_every();
  std::string text;
  // A text literal is a text value; strings keep at most their entry length.
  ASSERT_EQ(set_ctrl_val(p, EVERY_NAME, "abc"), 0);
  EXPECT_EQ(get_ctrl_val(p, EVERY_NAME, &text), 0);
  EXPECT_EQ(text, "abc");
  ASSERT_EQ(set_ctrl_val(p, EVERY_NAME, std::string("0123456789")), 0);
  EXPECT_EQ(get_ctrl_val(p, EVERY_NAME, &text), 0);
  // Ten characters went in and the entry length of this control is 8, so the last two are cut off
  // without an error.
  EXPECT_EQ(text, "01234567");
  // Binary controls and LEDs hold 0 or 1.
  int on = 0;
  ASSERT_EQ(set_ctrl_val(p, EVERY_BUSY, 5), 0);
  EXPECT_EQ(get_ctrl_val(p, EVERY_BUSY, &on), 0);
  EXPECT_EQ(on, 1);
  // Rings take only the values of their items.
  EXPECT_EQ(set_ctrl_val(p, EVERY_MODE, 9), 0);
  // Starts at -1, which is not the position of any item, so the 2 below must come from the call:
  // value 9 belongs to the third item.
  int index = -1;
  EXPECT_EQ(get_ctrl_index(p, EVERY_MODE, &index), 0);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(set_ctrl_val(p, EVERY_MODE, 4), kErrValueNotInList);
  EXPECT_EQ(get_ctrl_index(p, EVERY_MODE, &index), 0);
  // The refused value 4 has not moved the choice away from the item with value 9.
  EXPECT_EQ(index, 2);
  // These types hold no value, so both reading and writing report kErrNoValue instead of passing
  // quietly.
  const struct {
    const char* name;
    int ctrl;
  } kNoValue[] = {{"button", EVERY_CLOSE}, {"picture", EVERY_LOGO}, {"timer", EVERY_TICK},
                  {"decoration", EVERY_FRAME}, {"graph", EVERY_CURVE}};
  for (const auto& c : kNoValue) {
    SCOPED_TRACE(c.name);
    Value v;
    EXPECT_EQ(set_ctrl_val(p, c.ctrl, 1), kErrNoValue);
    EXPECT_EQ(get_ctrl_val(p, c.ctrl, &v), kErrNoValue);
    EXPECT_EQ(default_ctrl(p, c.ctrl), kOk);   // resetting a button is harmless
  }
  // Slides hold numbers like numeric controls.
  double fill = 0;
  ASSERT_EQ(set_ctrl_val(p, EVERY_FIFO_USE, 120.0), 0);
  EXPECT_EQ(get_ctrl_val(p, EVERY_FIFO_USE, &fill), 0);
  // 120 is pulled down to the upper end of the slide, 100, as with a numeric control.
  EXPECT_DOUBLE_EQ(fill, 100.0);
  EXPECT_EQ(get_ctrl_val(p, EVERY_NAME, &on), kErrValueType);
}

TEST_F(UiTest, DisplayTextFollowsFormatAndPrecision) {
  const int p = load_every();
  // All rows run on one panel and their attributes stay set. The scientific row raises the maximum
  // of EVERY_LEVEL to 1e9, and "engineering_rounds_up" needs that later: with the first maximum of
  // 5 its 999.999 would be cut. Moving or removing rows can therefore break others.
  const struct {
    const char* name;
    int ctrl;
    // Engineering format keeps the exponent a multiple of three: 0.000472 with one digit is
    // 472.0e-06. Rounding can push it up a step: 999.999 with two digits would read 1000.00, so it
    // must show as 1.00e+03.
    std::vector<std::pair<int, Value>> attrs;
    Value value;
    const char* want;
  } kCases[] = {
      {"floating", EVERY_LEVEL, {{kAttrPrecision, 3}}, 1.5, "1.500"},
      {"floating_no_digits", EVERY_LEVEL, {{kAttrPrecision, 0}}, 2.0, "2"},
      {"scientific", EVERY_LEVEL, {{kAttrMaxValue, 1e9}, {kAttrFormat, kFormatScientific}, {kAttrPrecision, 2}},
       12300000.0, "1.23e+07"},
      {"decimal", EVERY_COUNT, {{kAttrFormat, kFormatDecimal}}, 42, "42"},
      {"hex", EVERY_COUNT, {{kAttrFormat, kFormatHex}}, 26, "1A"},
      {"engineering_micro", EVERY_LEVEL, {{kAttrFormat, kFormatEngineering}, {kAttrPrecision, 2}}, 5e-6, "5.00e-06"},
      {"engineering_hundreds", EVERY_LEVEL, {{kAttrFormat, kFormatEngineering}, {kAttrPrecision, 1}}, 0.000472,
       "472.0e-06"},
      {"engineering_rounds_up", EVERY_LEVEL, {{kAttrFormat, kFormatEngineering}, {kAttrPrecision, 2}}, 999.999,
       "1.00e+03"},
      {"engineering_negative", EVERY_LEVEL, {{kAttrMinValue, -1e9}, {kAttrFormat, kFormatEngineering}, {kAttrPrecision, 0}},
       -12000.0, "-12e+03"},
      {"engineering_zero", EVERY_LEVEL, {{kAttrFormat, kFormatEngineering}, {kAttrPrecision, 1}}, 0.0, "0.0e+00"},
      {"ring_label", EVERY_MODE, {}, 9, "Scan"},
      {"toggle_on_text", EVERY_RUN, {}, 1, "Stop"},
      {"toggle_off_text", EVERY_RUN, {}, 0, "Start"},
      {"string", EVERY_NAME, {{kAttrMasked, 0}}, std::string("abc"), "abc"},
      {"led", EVERY_BUSY, {}, 1, "1"},
      {"masked", EVERY_NAME, {{kAttrMasked, 1}}, std::string("4711"), "\u2022\u2022\u2022\u2022"},
      {"masked_per_character", EVERY_NAME, {{kAttrMasked, 1}}, std::string("\u00e91"), "\u2022\u2022"},
      {"masked_empty", EVERY_NAME, {{kAttrMasked, 1}}, std::string(), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Attributes go in before the value, since the value is coerced to the range in force when it
    // is set: -12000 survives only because its row lowers the minimum first.
    for (const auto& [attr, v] : c.attrs) ASSERT_EQ(set_ctrl_attr(p, c.ctrl, attr, v), 0);
    ASSERT_EQ(set_ctrl_val(p, c.ctrl, c.value), 0);
    std::string text;
    ASSERT_EQ(get_ctrl_display_text(p, c.ctrl, &text), 0);
    EXPECT_EQ(text, c.want);
  }
  // a masked string keeps its text for the program
  ASSERT_EQ(set_ctrl_val(p, EVERY_NAME, std::string("4711")), 0);
  std::string kept;
  ASSERT_EQ(get_ctrl_val(p, EVERY_NAME, &kept), 0);
  EXPECT_EQ(kept, "4711");
  std::string text;
  // A button has no value and so no display text either.
  EXPECT_EQ(get_ctrl_display_text(p, EVERY_CLOSE, &text), kErrNoValue);
  EXPECT_EQ(set_ctrl_attr(p, EVERY_LEVEL, kAttrFormat, 9), kErrBadArgument);
}

// The ring of the test panel holds Normal 0, Fast 5, Scan 9 with Fast chosen.
TEST_F(UiTest, RingItemsAreEditedByPosition) {
  // The choice follows its item when the list changes in front of it: an insert at 0 moves Fast
  // from 1 to 2. If the chosen item itself goes, the position stays where an item is left (1, now
  // Scan), otherwise it drops to the last one, and an empty list gives -1.
  const struct {
    const char* name;
    // Takes the panel as a parameter because the panel is loaded anew for each row, after this
    // table has been built.
    std::function<int(int p)> edit;
    // An edit that fails must change nothing: deleting two items from position 2 of three is
    // refused as a whole, and the labels and the choice stay as they were.
    int want_rc;
    std::vector<std::string> labels;
    int index;   // chosen afterwards
  } kCases[] = {
      {"insert_front", [](int p) { return insert_list_item(p, EVERY_MODE, 0, "Slow", 1); }, 0,
       {"Slow", "Normal", "Fast", "Scan"}, 2},
      {"insert_at_end_index", [](int p) { return insert_list_item(p, EVERY_MODE, 3, "Last", 1); }, 0,
       {"Normal", "Fast", "Scan", "Last"}, 1},
      {"append", [](int p) { return insert_list_item(p, EVERY_MODE, -1, "Last", 1); }, 0,
       {"Normal", "Fast", "Scan", "Last"}, 1},
      {"insert_past_end", [](int p) { return insert_list_item(p, EVERY_MODE, 4, "X", 1); }, kErrIndexRange,
       {"Normal", "Fast", "Scan"}, 1},
      {"delete_chosen", [](int p) { return delete_list_item(p, EVERY_MODE, 1, 1); }, 0,
       {"Normal", "Scan"}, 1},
      {"delete_before_chosen", [](int p) { return delete_list_item(p, EVERY_MODE, 0, 1); }, 0,
       {"Fast", "Scan"}, 0},
      {"delete_to_end", [](int p) { return delete_list_item(p, EVERY_MODE, 1, -1); }, 0, {"Normal"}, 0},
      {"delete_all_by_count", [](int p) { return delete_list_item(p, EVERY_MODE, 0, 3); }, 0, {}, -1},
      {"delete_too_many", [](int p) { return delete_list_item(p, EVERY_MODE, 2, 2); }, kErrIndexRange,
       {"Normal", "Fast", "Scan"}, 1},
      {"delete_bad_index", [](int p) { return delete_list_item(p, EVERY_MODE, 3, 1); }, kErrIndexRange,
       {"Normal", "Fast", "Scan"}, 1},
      {"replace", [](int p) { return replace_list_item(p, EVERY_MODE, 2, "Image", 12); }, 0,
       {"Normal", "Fast", "Image"}, 1},
      {"replace_bad_index", [](int p) { return replace_list_item(p, EVERY_MODE, -1, "X", 1); }, kErrIndexRange,
       {"Normal", "Fast", "Scan"}, 1},
      {"clear", [](int p) { return clear_list_ctrl(p, EVERY_MODE); }, 0, {}, -1},
      {"list_call_on_numeric", [](int p) { return insert_list_item(p, EVERY_LEVEL, 0, "X", 1); },
       kErrAttrNotForType, {"Normal", "Fast", "Scan"}, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Starts each row from a fresh ring, so rows do not depend on their order, unlike tables that
    // share one panel.
    reset();
    const int p = load_every();
    EXPECT_EQ(c.edit(p), c.want_rc);
    int n = 0;
    ASSERT_EQ(get_num_list_items(p, EVERY_MODE, &n), 0);
    std::vector<std::string> labels;
    for (int i = 0; i < n; ++i) {
      std::string l;
      ASSERT_EQ(get_label_from_index(p, EVERY_MODE, i, &l), 0);
      labels.push_back(l);
    }
    EXPECT_EQ(labels, c.labels);
    // Starts at -2 because -1 is a real answer here, the one for an empty list.
    int index = -2;
    EXPECT_EQ(get_ctrl_index(p, EVERY_MODE, &index), 0);
    EXPECT_EQ(index, c.index);
  }
}

TEST_F(UiTest, ListLookupsByValueAndIndex) {
  const int p = load_every();
  int index = -1;
  EXPECT_EQ(get_index_from_value(p, EVERY_MODE, &index, 9), 0);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(get_index_from_value(p, EVERY_MODE, &index, 9.0), 0);
  // The lookup before this one asked for 9.0 and found the integer item 9, so numbers match across
  // int and double; 3 is the value of no item.
  EXPECT_EQ(get_index_from_value(p, EVERY_MODE, &index, 3), kErrValueNotInList);
  EXPECT_EQ(get_index_from_value(p, EVERY_FILES, &index, std::string("b")), 0);
  EXPECT_EQ(index, 1);
  Value v;
  EXPECT_EQ(get_value_from_index(p, EVERY_FILES, 1, &v), 0);
  EXPECT_TRUE(v == Value{std::string("b")});
  EXPECT_EQ(get_value_from_index(p, EVERY_FILES, 2, &v), kErrIndexRange);
  // The chosen item's label.
  ASSERT_EQ(set_ctrl_index(p, EVERY_FILES, 1), 0);
  // The label of the choice takes two calls: first the chosen position, then the label at that
  // position.
  int chosen = -1;
  std::string label;
  ASSERT_EQ(get_ctrl_index(p, EVERY_FILES, &chosen), 0);
  EXPECT_EQ(get_label_from_index(p, EVERY_FILES, chosen, &label), 0);
  EXPECT_EQ(label, "b.wfx");
  // An empty list has no value.
  ASSERT_EQ(clear_list_ctrl(p, EVERY_FILES), 0);
  // Clearing the list takes the value with it; the read fails instead of handing out the last
  // choice.
  EXPECT_EQ(get_ctrl_val(p, EVERY_FILES, &v), kErrIndexRange);
  ASSERT_EQ(insert_list_item(p, EVERY_FILES, -1, "c.wfx", std::string("c")), 0);
  // The first item put into an empty list becomes the chosen one, so its value can be read without
  // a set_ctrl_index.
  EXPECT_EQ(get_ctrl_val(p, EVERY_FILES, &label), 0);
  EXPECT_EQ(label, "c");
}

TEST_F(UiTest, TreeItemsKeepTheirLabelColours) {
  const int p = load_every();
  ASSERT_EQ(clear_list_ctrl(p, EVERY_TRACES), 0);
  // Makes two items, "Trace 1" with value 0 and colour 0, and "Trace 4" with value 3 and colour
  // 0x100 * 3 = 0x300. Position 1 thus differs from value 3, which shows whether a call mixes the
  // two up.
  for (int i : {0, 3}) ASSERT_EQ(insert_tree_item(p, EVERY_TRACES, -1, "Trace " + std::to_string(i + 1), i, 0x100 * i), 0);
  ASSERT_EQ(set_ctrl_index(p, EVERY_TRACES, 1), 0);
  int value = -1, color = -1;
  EXPECT_EQ(get_ctrl_val(p, EVERY_TRACES, &value), 0);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(get_tree_item_color(p, EVERY_TRACES, 1, &color), 0);
  EXPECT_EQ(color, 0x300);
  EXPECT_EQ(get_tree_item_color(p, EVERY_TRACES, 2, &color), kErrIndexRange);
}

TEST_F(UiTest, TreeItemsMoveWithTheirMarksColoursAndTheChoice) {
  const int p = load_every();
  // labels in order, a marked item's in upper case
  const auto order = [&] {
    std::string s;
    for (int i = 0; i < 4; ++i) {
      std::string label;
      bool marked = false;
      int color = 0;
      Value v;
      (void)get_label_from_index(p, EVERY_TRACES, i, &label);
      (void)is_list_item_checked(p, EVERY_TRACES, i, &marked);
      (void)get_tree_item_color(p, EVERY_TRACES, i, &color);
      (void)get_value_from_index(p, EVERY_TRACES, i, &v);
      // Items are made with the colour 0x10 times their value, so a move that left either behind
      // would break this at the position concerned.
      EXPECT_EQ(color, 0x10 * std::get<int>(v));   // colour and value travel with the label
      s += marked ? char(std::toupper(label[0])) : label[0];
    }
    return s;
  };
  // The target is the position the item has after the move. Taking 1 to 3 turns aBcd into acdB,
  // and the chosen c slips from 2 to 1; taking 3 to 0 gives daBc, and c goes from 2 to 3. The
  // choice stays with its item, whichever item moves.
  const struct {
    const char* name;
    int chosen, from, to;
    const char* want;
    int chosen_after;
  } kCases[] = {
      {"down_past_the_choice", 2, 1, 3, "acdB", 1},
      {"up_to_the_top", 2, 3, 0, "daBc", 3},
      {"the_chosen_item_itself", 1, 1, 0, "Bacd", 0},
      {"in_place", 0, 2, 2, "aBcd", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The list is filled anew for each row with only b marked, so that the marks and the order of
    // the row before do not carry over.
    ASSERT_EQ(clear_list_ctrl(p, EVERY_TRACES), 0);
    for (int i = 0; i < 4; ++i)
      ASSERT_EQ(insert_tree_item(p, EVERY_TRACES, -1, std::string(1, char('a' + i)), i, 0x10 * i), 0);
    ASSERT_EQ(check_list_item(p, EVERY_TRACES, 1, true), kOk);
    ASSERT_EQ(set_ctrl_index(p, EVERY_TRACES, c.chosen), 0);
    EXPECT_EQ(move_list_item(p, EVERY_TRACES, c.from, c.to), kOk);
    EXPECT_EQ(order(), c.want);
    int index = -1;
    (void)get_ctrl_index(p, EVERY_TRACES, &index);
    EXPECT_EQ(index, c.chosen_after);
  }
  // Four items have the positions 0 to 3, so 4 is refused as a target; -1 does not stand for the
  // end here as it does for an insert.
  EXPECT_EQ(move_list_item(p, EVERY_TRACES, 0, 4), kErrIndexRange);
  EXPECT_EQ(move_list_item(p, EVERY_TRACES, -1, 0), kErrIndexRange);
  EXPECT_EQ(move_list_item(p, EVERY_NAME, 0, 1), kErrAttrNotForType);
  // in check mode the operator marks tree items as he ticks list-box items
  ASSERT_EQ(set_ctrl_attr(p, EVERY_TRACES, kAttrCheckMode, 1), kOk);
  EXPECT_EQ(operate_check(p, EVERY_TRACES, 0), 0);
  bool marked = false;
  ASSERT_EQ(is_list_item_checked(p, EVERY_TRACES, 0, &marked), kOk);
  EXPECT_TRUE(marked);
}

TEST_F(UiTest, PathHistoryKeepsTheNewestEntries) {
  const int p = load_every();   // history length 3
  // Entries go to the front and a repeated one moves there instead of appearing twice. After three
  // calls the list is /c /b /a, the second /b makes it /b /c /a, and /d pushes /a out, leaving /d
  // /b /c.
  for (const char* d : {"/a", "/b", "/c", "/b", "/d"}) ASSERT_EQ(add_path_history(p, EVERY_DATA_DIR, d), 0);
  std::vector<std::string> labels;
  int n = 0;
  ASSERT_EQ(get_num_list_items(p, EVERY_DATA_DIR, &n), 0);
  for (int i = 0; i < n; ++i) {
    std::string l;
    ASSERT_EQ(get_label_from_index(p, EVERY_DATA_DIR, i, &l), 0);
    labels.push_back(l);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"/d", "/b", "/c"}));
  std::string value;
  EXPECT_EQ(get_ctrl_val(p, EVERY_DATA_DIR, &value), 0);
  // The newest entry is also the value of the control, though no call set it.
  EXPECT_EQ(value, "/d");
  ASSERT_EQ(set_ctrl_attr(p, EVERY_DATA_DIR, kAttrHistoryLength, 1), 0);
  EXPECT_EQ(get_num_list_items(p, EVERY_DATA_DIR, &n), 0);
  // Shortening the history trims the list at once, without waiting for the next entry.
  EXPECT_EQ(n, 1);
  EXPECT_EQ(add_path_history(p, EVERY_NAME, "/x"), kErrAttrNotForType);
}

TEST_F(UiTest, TextBoxLines) {
  const int p = load_every();
  ASSERT_EQ(append_text_box_line(p, EVERY_LOG, "third"), 0);
  ASSERT_EQ(append_text_box_line(p, EVERY_LOG, "fourth\nfifth"), 0);
  int lines = 0;
  std::string line;
  EXPECT_EQ(get_ctrl_attr(p, EVERY_LOG, kAttrNumLines, &lines), 0);
  // The panel brings two lines of its own, "third" adds one, and the newline in "fourth\nfifth"
  // makes that call add two: 2 + 1 + 2 = 5.
  EXPECT_EQ(lines, 5);
  EXPECT_EQ(get_text_box_line(p, EVERY_LOG, 4, &line), 0);
  EXPECT_EQ(line, "fifth");
  EXPECT_EQ(get_text_box_line(p, EVERY_LOG, 5, &line), kErrIndexRange);
  ASSERT_EQ(reset_text_box(p, EVERY_LOG, ""), 0);
  EXPECT_EQ(get_ctrl_attr(p, EVERY_LOG, kAttrNumLines, &lines), 0);
  // Resetting with an empty text leaves no lines at all, not a single empty one.
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(append_text_box_line(p, EVERY_NAME, "x"), kErrAttrNotForType);
}

TEST_F(UiTest, TextMessagesSizeToTheirText) {
  const int p = load_every();
  const struct {
    const char* name;
    int point_size;
    const char* text;
    int width, height;
  } kCases[] = {
      {"one_line", 12, "Ready", 35, 16},
      {"widest_line_counts", 12, "ab\nabcdef\nabc", 42, 48},
      {"larger_font", 24, "abc", 42, 28},
      {"empty", 12, "", 0, 16},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The size is set before the text, so the row measures its text at its own size and not at the
    // one left by the row before.
    ASSERT_EQ(set_ctrl_attr(p, EVERY_STATUS, kAttrTextPointSize, c.point_size), 0);
    ASSERT_EQ(set_ctrl_val(p, EVERY_STATUS, std::string(c.text)), 0);
    int w = 0, h = 0;
    EXPECT_EQ(get_ctrl_attr(p, EVERY_STATUS, kAttrWidth, &w), 0);
    EXPECT_EQ(get_ctrl_attr(p, EVERY_STATUS, kAttrHeight, &h), 0);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
  // Without sizing the control keeps its size.
  ASSERT_EQ(set_ctrl_attr(p, EVERY_STATUS, kAttrSizeToText, 0), 0);
  ASSERT_EQ(set_ctrl_attr(p, EVERY_STATUS, kAttrWidth, 300), 0);
  ASSERT_EQ(set_ctrl_val(p, EVERY_STATUS, std::string("x")), 0);
  int w = 0;
  EXPECT_EQ(get_ctrl_attr(p, EVERY_STATUS, kAttrWidth, &w), 0);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(set_ctrl_attr(p, EVERY_NAME, kAttrSizeToText, 1), kErrAttrNotForType);
}

// A text message has no label beside it: its label is its text, whichever of the two is set,
// and it sizes to it; a panel file's label is the text it starts with.
TEST_F(UiTest, ATextMessagesLabelIsTheTextItShows) {
  const int p = load_every();
  // Reads the text both ways and checks that they agree, so every use below also tests that value
  // and label are one.
  const auto text = [&] {
    std::string v, label;
    EXPECT_EQ(get_ctrl_val(p, EVERY_STATUS, &v), 0);
    EXPECT_EQ(get_ctrl_attr(p, EVERY_STATUS, kAttrLabelText, &label), 0);
    EXPECT_EQ(v, label);
    return v;
  };
  EXPECT_EQ(text(), "Ready");   // the file gives it as its value
  ASSERT_EQ(set_ctrl_attr(p, EVERY_STATUS, kAttrLabelText, std::string("Saving results")), 0);
  EXPECT_EQ(text(), "Saving results");
  int w = 0;
  ASSERT_EQ(get_ctrl_attr(p, EVERY_STATUS, kAttrWidth, &w), 0);
  // Setting the label has to size the control as setting the value does; text_width gives the
  // width expected at size 12.
  EXPECT_EQ(w, text_width("Saving results", 12));
  ASSERT_EQ(set_ctrl_val(p, EVERY_STATUS, std::string("Done")), 0);
  EXPECT_EQ(text(), "Done");
  const int made = new_ctrl(p, ControlType::kTextMessage, "Photon files", 300, 300);
  std::string v;
  ASSERT_EQ(get_ctrl_val(p, made, &v), 0);
  EXPECT_EQ(v, "Photon files");
  const int copy = duplicate_ctrl(p, made, p, "Data file", 320, 300);
  ASSERT_EQ(get_ctrl_val(p, copy, &v), 0);
  // The label given for the copy replaces the copied text too, because for this type both are the
  // same.
  EXPECT_EQ(v, "Data file");
  // A label in the file is the text too.
  const int warn = load_panel(0, "every_control.uir", WARN);
  ASSERT_GT(warn, 0);
  ASSERT_EQ(get_ctrl_val(warn, WARN_NOTE, &v), 0);
  EXPECT_EQ(v, "The file exists.");
}

TEST_F(UiTest, DuplicatesGetConsecutiveIds) {
  const int p = load_every();
  const int dest = new_panel(0, "Statistics", 0, 0, 200, 300);
  ASSERT_GT(dest, 0);
  ASSERT_EQ(set_ctrl_val(p, EVERY_LEVEL, 2.5), 0);
  std::vector<int> ids;
  for (int row = 0; row < 4; ++row) {
    // Copies are placed 20 apart, so row 2 belongs at 20 * 2 = 40, which is checked below as its
    // top.
    const int id = duplicate_ctrl(p, EVERY_LEVEL, dest, "Row " + std::to_string(row), 20 * row, 10);
    ASSERT_GT(id, 0);
    ids.push_back(id);
  }
  // The ids of copies made one after another on the same panel have no gaps, so code may reach the
  // rows by counting on from the first id.
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1);
  // Each copy carries the template's settings and value, its own label and place.
  double value = 0, max = 0;
  int top = 0;
  // constant starts as "x", so the empty result below proves that the call wrote it: a copy does
  // not take over the constant name of its template.
  std::string label, constant = "x";
  EXPECT_EQ(get_ctrl_val(dest, ids[2], &value), 0);
  EXPECT_EQ(get_ctrl_attr(dest, ids[2], kAttrMaxValue, &max), 0);
  EXPECT_EQ(get_ctrl_attr(dest, ids[2], kAttrTop, &top), 0);
  EXPECT_EQ(get_ctrl_attr(dest, ids[2], kAttrLabelText, &label), 0);
  EXPECT_EQ(get_ctrl_attr(dest, ids[2], kAttrConstantName, &constant), 0);
  EXPECT_DOUBLE_EQ(value, 2.5);
  EXPECT_DOUBLE_EQ(max, 5.0);
  EXPECT_EQ(top, 40);
  EXPECT_EQ(label, "Row 2");
  EXPECT_EQ(constant, "");
  // Copies onto the template's own panel follow its highest id.
  EXPECT_EQ(duplicate_ctrl(p, EVERY_MODE, p, "Mode 2", 0, 0), EVERY_FIFO_USE + 1);
  EXPECT_EQ(duplicate_ctrl(p, 99, dest, "x", 0, 0), kErrBadControl);
  EXPECT_EQ(duplicate_ctrl(p, EVERY_MODE, dest + 40, "x", 0, 0), kErrBadPanel);
  // Discarding a copy leaves the others.
  ASSERT_EQ(discard_ctrl(dest, ids[1]), 0);
  EXPECT_FALSE(ctrl_exists(dest, ids[1]));
  EXPECT_TRUE(ctrl_exists(dest, ids[2]));
  // The id is not filled again by the discard, so a second discard finds no control.
  EXPECT_EQ(discard_ctrl(dest, ids[1]), kErrBadControl);
}

TEST_F(UiTest, NewControlsAndBoundingRectangles) {
  const int p = new_panel(0, "P", 0, 0, 200, 300);
  const int a = new_ctrl(p, ControlType::kString, "Name", 40, 10);
  const int b = new_ctrl(p, ControlType::kTimer, "", 0, 0);
  // Ids count from 1 on a new panel, whatever the type of the control.
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(new_ctrl(p, static_cast<ControlType>(0), "", 0, 0), kErrBadArgument);
  EXPECT_EQ(new_ctrl(p + 9, ControlType::kLed, "", 0, 0), kErrBadPanel);
  ASSERT_EQ(set_ctrl_attr(p, a, kAttrWidth, 20), 0);
  Rect r;
  ASSERT_EQ(get_ctrl_bounding_rect(p, a, &r), 0);
  // The label (15 high above the control, 7 pixels a character) widens and heightens the box.
  EXPECT_EQ(r.top, 25);
  EXPECT_EQ(r.left, 10);
  // The control is 20 high and the label 15, so the box is 35 high and begins at 40 - 15 = 25.
  // "Name" takes 4 * 7 = 28 across, more than the control's own 20, so the label sets the width.
  EXPECT_EQ(r.height, 35);
  EXPECT_EQ(r.width, 28);
  // A hidden label no longer counts, and the box shrinks back to the control: top 40 and width 20.
  ASSERT_EQ(set_ctrl_attr(p, a, kAttrLabelVisible, 0), 0);
  ASSERT_EQ(get_ctrl_bounding_rect(p, a, &r), 0);
  EXPECT_EQ(r.top, 40);
  EXPECT_EQ(r.width, 20);
}

TEST_F(UiTest, InputModeStopsTheOperatorButKeepsDimming) {
  const int p = new_panel(0, "p", 0, 0, 100, 100);
  const int a = new_ctrl(p, ControlType::kNumeric, "a", 0, 0);
  const int b = new_ctrl(p, ControlType::kNumeric, "b", 20, 0);
  ASSERT_EQ(set_ctrl_attr(p, b, kAttrDimmed, 1), kOk);
  // The control number -1 stands for all controls of the panel.
  ASSERT_EQ(set_input_mode(p, -1, 0), kOk);
  int mode = -1;
  ASSERT_EQ(get_input_mode(p, a, &mode), kOk);
  EXPECT_EQ(mode, 0);
  // The operator's change is refused while the mode is 0, although the control is not dimmed by
  // the program.
  EXPECT_EQ(operate_value(p, a, 2.0), kErrNotOperable);
  EXPECT_EQ(set_ctrl_val(p, a, 3.0), kOk);  // the program still writes it
  ASSERT_EQ(set_input_mode(p, -1, 1), kOk);
  EXPECT_EQ(operate_value(p, a, 2.0), kOk);
  int dimmed = 0;
  ASSERT_EQ(get_ctrl_attr(p, b, kAttrDimmed, &dimmed), kOk);
  EXPECT_EQ(dimmed, 1);  // dimmed on purpose stays dimmed
  ASSERT_EQ(set_input_mode(p, a, 0), kOk);
  ASSERT_EQ(get_input_mode(p, b, &mode), kOk);
  // Switching a alone leaves b at 1. b is still dimmed at this point, so the mode reported is the
  // input mode and not a reading of the dimmed state.
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(set_input_mode(p + 100, -1, 0), kErrBadPanel);
  EXPECT_EQ(get_input_mode(p, a, nullptr), kErrBadArgument);
}

TEST_F(UiTest, CheckMarksOfListBoxes) {
  const int p = load_every();
  // the operator reaches the marks only in check mode
  EXPECT_EQ(operate_check(p, EVERY_FILES, 1), kErrNotOperable);
  ASSERT_EQ(set_ctrl_attr(p, EVERY_FILES, kAttrCheckMode, 1), kOk);
  EXPECT_EQ(set_ctrl_attr(p, EVERY_MODE, kAttrCheckMode, 1), kErrAttrNotForType);
  // Empties the recorder so that the comparison below sees only what the tick itself sends.
  ui_test::g_rec.calls.clear();
  EXPECT_EQ(operate_check(p, EVERY_FILES, 1), 0);
  bool c = false;
  ASSERT_EQ(is_list_item_checked(p, EVERY_FILES, 1, &c), kOk);
  EXPECT_TRUE(c);
  int index = -1;
  (void)get_ctrl_index(p, EVERY_FILES, &index);
  // Ticking an item also chooses it, and the operator's action sends exactly one commit event.
  EXPECT_EQ(index, 1);
  EXPECT_EQ(ui_test::events_of(p, EVERY_FILES), (std::vector<int>{kEventCommit}));
  // replacing keeps the mark, inserting in front moves it with its item
  ASSERT_EQ(replace_list_item(p, EVERY_FILES, 1, "c.wfx", std::string("c")), kOk);
  ASSERT_EQ(insert_list_item(p, EVERY_FILES, 0, "z.wfx", std::string("z")), kOk);
  ASSERT_EQ(is_list_item_checked(p, EVERY_FILES, 2, &c), kOk);
  EXPECT_TRUE(c);
  ASSERT_EQ(is_list_item_checked(p, EVERY_FILES, 0, &c), kOk);
  EXPECT_FALSE(c);
  // A second tick on a marked item takes the mark away. The item is at 2 by now, because of the
  // insert in front of it.
  EXPECT_EQ(operate_check(p, EVERY_FILES, 2), 0);
  ASSERT_EQ(is_list_item_checked(p, EVERY_FILES, 2, &c), kOk);
  EXPECT_FALSE(c);
  // Two files from the panel and one inserted make three items, so 3 is just past the end.
  EXPECT_EQ(check_list_item(p, EVERY_FILES, 3, true), kErrIndexRange);
  EXPECT_EQ(is_list_item_checked(p, EVERY_FILES, 0, nullptr), kErrBadArgument);
  EXPECT_EQ(check_list_item(p, EVERY_MODE, 0, true), kErrAttrNotForType);  // a ring has no marks
}

}  // namespace

namespace {

// A label's text size follows the control's until it is set of its own; the label's width
// follows the label's size.
TEST_F(UiTest, LabelTextSizeFollowsTheControlsUntilSet) {
  const int p = new_panel(0, "Labels", 0, 0, 200, 300);
  const int c = new_ctrl(p, ControlType::kNumeric, "Page", 10, 100);
  ASSERT_GT(c, 0);
  // The order matters: once the second row has given the label a size of its own, nothing here
  // makes it follow the control again. "Page" has 4 characters, 14 wide at size 24 and 7 wide at
  // size 12, hence 56 and 28.
  const struct {
    const char* name;
    int text_size, label_size;  // label_size 0: not set
    int want_size, want_width;
  } kCases[] = {{"follows the text", 24, 0, 24, 56}, {"its own", 24, 12, 12, 28}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(set_ctrl_attr(p, c, kAttrTextPointSize, k.text_size), 0);
    // For 0 the call is left out altogether; setting 0 would be a setting too, not the absence of
    // one.
    if (k.label_size > 0) {
      ASSERT_EQ(set_ctrl_attr(p, c, kAttrLabelPointSize, k.label_size), 0);
    }
    int size = 0, width = 0;
    EXPECT_EQ(get_ctrl_attr(p, c, kAttrLabelPointSize, &size), 0);
    EXPECT_EQ(get_ctrl_attr(p, c, kAttrLabelWidth, &width), 0);
    EXPECT_EQ(size, k.want_size);
    EXPECT_EQ(width, k.want_width);
  }
}

TEST_F(UiTest, OneAttributeIsSetOnAListOfControls) {
  const int p = new_panel(0, "List", 0, 0, 200, 300);
  const int a = new_ctrl(p, ControlType::kNumeric, "a", 10, 10);
  const int b = new_ctrl(p, ControlType::kString, "b", 40, 10);
  // an unknown control in the list is reported, the others still take the value
  EXPECT_EQ(set_attribute_for_ctrls(p, kAttrTextPointSize, 17, {a, 999, b}), kErrBadControl);
  // b stands behind the unknown 999 in the list, so its new size shows that the walk goes on past
  // the error.
  for (const int c : {a, b}) {
    int size = 0;
    EXPECT_EQ(get_ctrl_attr(p, c, kAttrTextPointSize, &size), 0);
    EXPECT_EQ(size, 17);
  }
  // An empty list is no error, and nothing is set.
  EXPECT_EQ(set_attribute_for_ctrls(p, kAttrTextPointSize, 9, {}), 0);
}

}  // namespace

/*
 * Checks how values and file controls are presented on the panels: number format and precision,
 * the FPGA warning, the detector list and the dimming of the file controls. Each test sets the
 * globals that the function under test reads, calls it and then reads the result back from the
 * simulated user interface. The format tests use a bare panel with one numeric control; the others
 * use the warning popups, a small panel file or the System Parameters panel.
 */
#include "app/panels/value_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/measure/measure_state.h"
#include "app/params/system_setter.h"
#include "common/fpga_config.h"
#include "tests/app/panels/spar_fixture.h"
#include "tests/support/temp_dir.h"

namespace panels_test {
namespace {

namespace ui = plat::ui;
using tpxm::spar_panel;

class ValueFormat : public SparTest {
 protected:
  // The base case comes first, then a panel with one numeric control that the format tests write
  // to.
  void start_case() override {
    SparTest::start_case();
    panel = ui::new_panel(0, "values", 0, 0, 200, 300);
    ctrl = ui::new_ctrl(panel, ui::ControlType::kNumeric, "v", 10, 10);
  }
  int format() const { return attr_of(ui::kAttrFormat); }
  int precision() const { return attr_of(ui::kAttrPrecision); }
  int attr_of(int a) const {
    // Starts at -1 so that a failed read is not mistaken for a real attribute value of 0.
    int v = -1;
    EXPECT_EQ(ui::get_ctrl_attr(panel, ctrl, a, &v), 0);
    return v;
  }
  double shown_value() const {
    double v = 0;
    EXPECT_EQ(ui::get_ctrl_val(panel, ctrl, &v), 0);
    return v;
  }
  int panel = 0;
  int ctrl = 0;
};

TEST_F(ValueFormat, PhotonCountsSwitchToScientificAtTenMillion) {
  // SetPhotVal is given a control but no panel, so spar_panel has to point to the test panel.
  spar_panel = panel;
  // From 10000000 on, the precision is the number of decimals the mantissa needs, up to 5: 1.23e7
  // takes 2, while 123456789 would take 8 and gets 5. The count is read as unsigned, so -1 shows
  // as 4294967295.
  const struct {
    int32_t count;
    int format;
    int precision;
    double shown;
  } kCases[] = {
      {9999999, ui::kFormatFloating, 0, 9999999.0},
      {10000000, ui::kFormatScientific, 0, 10000000.0},
      {12300000, ui::kFormatScientific, 2, 12300000.0},
      {123456789, ui::kFormatScientific, 5, 123456789.0},
      {-1, ui::kFormatScientific, 5, 4294967295.0},  // unsigned: 4.29497e9
      {0, ui::kFormatFloating, 0, 0.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.count);
    tpxm::SetPhotVal(c.count, ctrl);
    EXPECT_EQ(format(), c.format);
    EXPECT_EQ(precision(), c.precision);
    EXPECT_EQ(shown_value(), c.shown);
  }
}

TEST_F(ValueFormat, PrecisionFollowsTheMagnitudeWithExtraDigits) {
  // The precision is a base set by the magnitude plus the extra digits: 250 has base 1 and with 2
  // extra gives 3, 0.005 has base 5 and gives 7. The sign plays no part. A negative extra counts
  // as 0, so 5.0 with -3 keeps its base of 3, and an extra of 9 gives 7, the same as 4 would. Zero
  // has a precision of 1, and the scientific rows have base 3.
  const struct {
    float value;
    int extra;
    int format;
    int precision;
  } kCases[] = {
      {0.0f, 2, ui::kFormatFloating, 1},          {5.0f, 2, ui::kFormatFloating, 5},
      {250.0f, 2, ui::kFormatFloating, 3},        {12345.0f, 2, ui::kFormatScientific, 5},
      {0.00005f, 2, ui::kFormatScientific, 5},    {-250.0f, 2, ui::kFormatFloating, 3},
      {1000.0f, 2, ui::kFormatFloating, 2},       {0.05f, 2, ui::kFormatFloating, 6},
      {0.005f, 2, ui::kFormatFloating, 7},        {50.0f, 2, ui::kFormatFloating, 4},
      {5.0f, -3, ui::kFormatFloating, 3},         {5.0f, 9, ui::kFormatFloating, 7},
      {12345.0f, 9, ui::kFormatScientific, 7},    {12345.0f, -1, ui::kFormatScientific, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.value) + " extra " + std::to_string(c.extra));
    tpxm::SetCtrlValPrecEx(panel, ctrl, c.value, c.extra);
    EXPECT_EQ(format(), c.format);
    EXPECT_EQ(precision(), c.precision);
    EXPECT_EQ(shown_value(), static_cast<double>(c.value));
  }
}

// Code -100 is handed back to the caller without a popup, and 0 means there is nothing to report.
// Other codes show the warning and return 0; -105 adds the library's own text, while the positive
// 40 gets the plain sentence.
TEST_F(ValueFormat, FpgaWarningNamesTheConfigurationError) {
  char err105[121] = {};
  ASSERT_EQ(qd::Xget_error_string(-105, err105, 120), 0);
  const struct {
    int16_t mode_err;
    int result;
    std::string text;  // empty: no popup
  } kCases[] = {
      {-100, -100, ""},
      {0, 0, ""},
      {-105, 0,
       "Xilinx not configured - reduced TPX functionality\n Error -105 - " + std::string(err105)},
      {40, 0, "Xilinx not configured - reduced TPX functionality"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode_err);
    // shown() keeps the popups of earlier rows, so each row compares against the count taken just
    // before its call.
    const size_t before = responder_.shown().size();
    tpxm::mode_err = c.mode_err;
    EXPECT_EQ(tpxm::display_xilinx_error(), c.result);
    if (c.text.empty()) {
      EXPECT_EQ(responder_.shown().size(), before);
      continue;
    }
    ASSERT_EQ(responder_.shown().size(), before + 1);
    EXPECT_EQ(responder_.shown().back().title, "Warning");
    EXPECT_EQ(responder_.shown().back().text, c.text);
  }
  tpxm::mode_err = 0;
}

// The type is the number after the # in the file name, and the list runs downwards, 205 before
// 101. An extension in capitals still makes a file eligible, but the label loses a lower-case
// ".bit" only. The ring is loaded with an entry "old", so the comparison also shows that the list
// is emptied before it is filled.
TEST_F(ValueFormat, DetectorListShowsTheHighestTypeFirst) {
  // The bit files beside the library's parameter file; the second has no lower-case ".bit".
  qd_test::write_bytes(dir_.file("cool#101.bit"), "bits");
  qd_test::write_bytes(dir_.file("FAST#205.BIT"), "bits");
  simulate(194);
  const std::string file = dir_.file("special.uir");
  qd_test::write_bytes(file,
                       "[[panel]]\nname = \"SPECPAR\"\nnumber = 1\n"
                       "  [[panel.control]]\n  name = \"DET\"\n  id = 20\n  type = \"ring\"\n"
                       "  items = [{ label = \"old\", value = 7 }]\n");
  tpxm::specpara_panel = ui::load_panel(0, file, 1);
  ASSERT_GT(tpxm::specpara_panel, 0);
  tpxm::fill_detector_list();
  int n = 0;
  ASSERT_EQ(ui::get_num_list_items(tpxm::specpara_panel, tpxm::kSpecialDetectorList, &n), 0);
  std::vector<std::string> got;
  for (int i = 0; i < n; ++i) {
    std::string l;
    ui::Value v;
    (void)ui::get_label_from_index(tpxm::specpara_panel, tpxm::kSpecialDetectorList, i, &l);
    (void)ui::get_value_from_index(tpxm::specpara_panel, tpxm::kSpecialDetectorList, i, &v);
    // std::get<int> throws if the ring holds another type, so the detector types have to be stored
    // as int.
    got.push_back(l + "=" + std::to_string(std::get<int>(v)));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"FAST#205.BIT=205", "cool#101=101"}));
}

// The file controls of the System Parameters panel by the auto-save setting.
TEST_F(ValueFormat, FileControlsDimByTheAutoSaveSetting) {
  open(184, 0);
  // In the histogram rows the file controls need auto-save on, a mode other than 1 and no user
  // break. In the FIFO rows saved photons are enough: 16 in mode 11, or 32 in mode 13, turns
  // photon saving off, and then the auto-save bit decides, so 16 dims them and 17 = 16 + 1 does
  // not. The limit controls need both photon saving and a limited disk space.
  const struct {
    const char* name;
    int mode;
    int asave;
    int status;
    int disk_limited;
    bool file_dimmed;
    int photon_dimmed;  // -1: the photon controls are not touched (hidden in histogram modes)
    bool limit_dimmed;
  } kCases[] = {
      {"histogram_autosave_on", 0, 1, 100, 0, false, -1, false},
      {"oscilloscope_mode", 1, 1, 100, 0, true, -1, false},
      {"autosave_off", 0, 0, 100, 0, true, -1, false},
      {"user_break", 0, 1, 700, 0, true, -1, false},
      {"fifo_photons_saved", 11, 0, 100, 1, false, 0, false},
      {"fifo_photons_off_autosave_off", 11, 16, 100, 1, true, 1, true},
      {"fifo_photons_off_autosave_on", 11, 17, 100, 1, false, 1, true},
      {"fifo_without_disk_limit", 11, 0, 100, 0, false, 0, true},
      {"fifo_image_bit_5", 13, 32, 100, 1, true, 1, true},
      {"fifo_image_bit_4_is_not_its_bit", 13, 16, 100, 1, false, 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    set_mode(c.mode);
    set_sp(tpxm::SP_ASAVE, c.asave);
    tpxm::system_status = static_cast<int16_t>(c.status);
    tpxm::disk_space_limited = c.disk_limited;
    // All photon controls start out dimmed, so a control that ends up enabled was changed by the
    // call, and in the histogram modes one still dimmed was left alone.
    for (int ctrl : {SPAR_PH_BUF, SPAR_DLIM, SPAR_PHOT_F, SPAR_FIF_FNO, SPAR_PHOT_TITLE,
                     SPAR_PHOT_NOTE})
      (void)ui::set_ctrl_attr(spar_panel, ctrl, ui::kAttrDimmed, 1);
    tpxm::dim_spar_file_controls();
    for (int ctrl : {SPAR_FILE_TITLE, SPAR_FILE_NAME, SPAR_FILE_HIST})
      EXPECT_EQ(dimmed(ctrl), c.file_dimmed) << ctrl;
    if (c.photon_dimmed < 0) {
      EXPECT_TRUE(dimmed(SPAR_PH_BUF));  // untouched
      continue;
    }
    for (int ctrl : {SPAR_PH_BUF, SPAR_PHOT_F, SPAR_PHOT_TITLE, SPAR_PHOT_NOTE})
      EXPECT_EQ(dimmed(ctrl), c.photon_dimmed != 0) << ctrl;
    for (int ctrl : {SPAR_DLIM, SPAR_FIF_FNO}) EXPECT_EQ(dimmed(ctrl), c.limit_dimmed) << ctrl;
  }
  tpxm::system_status = 100;
}

}  // namespace
}  // namespace panels_test

// Display axes per measurement mode: the decimals of a value, the 3D data flag and 3D mode of
// each operation mode, the titles and step axis, the X axis of each kind (time with the ADC
// zoom, ADC channels, pixel time, pixels, step times, wavelengths, device steps), the point
// widths, the displayed range and the label precisions.
#include "app/measure/display_axes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/datadisplay/display_mode.h"
#include "app/display/graph_windows.h"
#include "app/display/trace3d.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/settings_defaults.h"
#include "app/params/system_setter.h"
#include "app/scanner/step_device.h"
#include "tests/app/measure/measure_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// The sign does not matter, and values close to a whole number need no decimals, as 12.004 and
// 0.999 show. 0.0025 needs four. The last two rows fix the behaviour for tiny values: 1e-16 gives
// 16, but 1e-20 gives 15.
TEST(GetPrecision, DecimalsAValueNeeds) {
  struct Row {
    double x;
    int want;
  };
  const Row rows[] = {{12.5, 1},   {0.25, 2},   {3.0, 0},   {12.004, 0}, {0.999, 0},
                      {-12.5, 1},  {-0.25, 2},  {-3.0, 0},  {-12.004, 0}, {-0.999, 0},
                      {0.0, 0},    {0.1, 1},    {0.05, 2},  {2.5e-3, 4}, {1e-16, 16}, {1e-20, 15}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.x);
    EXPECT_EQ(get_precision(r.x), r.want);
  }
}

// Points the main graph window at a style, a 3D trace and scales owned by the fixture, so a test
// sets the inputs there, calls check_measure_mode() and reads the resulting axis back from the
// same window.
class DisplayAxesTest : public MeasureTest {
 protected:
  void start_case() override {
    MeasureTest::start_case();
    // A global that the camera test changes; it is cleared here and in TearDown() so that the
    // other tests keep the time axis.
    x_scale_194adc = 0;
    graph_window& w = grdata[kMainGraph];
    w.style3d = &style_;
    w.trace3d = &trace_;
    w.scale16 = fake_scale(0);
    w.scale32 = fake_scale(1);
    w.scale3d = fake_scale(2);
    calc_gr = &w;
    // These defaults give a time range of 50 ns / 2 = 25 ns over 256 channels and sequences of
    // four steps. Most expected values below are worked out from them.
    put_f(SP_TAC_R, 50e-9);
    put_i(SP_TAC_G, 2);
    put_i(SP_ADC_RE, 256);
    first_disp_point = 0;
    last_disp_point = 255;
    no_of_steps = 4;
  }
  void TearDown() override {
    x_scale_194adc = 0;
    MeasureTest::TearDown();
  }
  // Gives three distinct addresses for the window's scales. They serve for comparing pointers;
  // there is no scale_par behind them, so nothing may read through them.
  scale_par* fake_scale(int i) { return reinterpret_cast<scale_par*>(&scales_[i]); }
  // A failed ASSERT leaves this helper but not the calling test, which then goes on with the old
  // parameter value.
  static void put_i(int16_t id, int32_t v) {
    ASSERT_EQ(set_parameter(syst_params, id, value_of(v)), 0);
  }
  static void put_f(int16_t id, float v) {
    parameter_value p{};
    p.f = v;
    ASSERT_EQ(set_parameter(syst_params, id, p), 0);
  }
  static graph_window& w() { return grdata[kMainGraph]; }
  // Makes a string of the label, so that EXPECT_EQ compares the characters and not the addresses.
  static std::string text(const char* s) { return s; }
  // Installs a step device with the given unit, of which at most four characters are copied
  // without a terminator; the memset supplies the zeros after a shorter one. Table tests undo this
  // with step_device_reset() and SP_EXTST 0, or the next row would still see the device.
  void device(const char* unit) {
    std::memset(&device_, 0, sizeof device_);
    std::memcpy(device_.unit, unit, std::min<size_t>(std::strlen(unit), 4));
    step_device = &device_;
    put_i(SP_EXTST, 1);
  }
  style3d_par style_{};
  trace3d trace_{};
  MTRdevicedata device_{};
  int scales_[3] = {};
};

// The result of check_measure_mode() selects the X axis: 1 is the time axis, 2 and 3 are X and Y
// pixels, 4 to 6 are step times, wavelengths and device steps. Section 1 of the 3D modes 3, 4 and
// 5 gives the same kinds 4, 5 and 6 as the 2D modes 6, 7 and 8.
TEST_F(DisplayAxesTest, ModesGiveTheDataSetTheirThreeDModeTitlesAndAxisKind) {
  struct Row {
    int32_t mode;
    int16_t fifo, scan_mod, scan;
    int mode3d, sect;
    int want_disp3d, want_mode3d, want_k;
    const char* title2;  // curve axis
    const char* title3;  // section axis ("" not written)
  };
  // Some modes force the 3D mode and others keep it: mode 3 turns 0 into 3 and mode 12 turns 3
  // into 0, while mode 2 leaves 2 as it is.
  const Row rows[] = {
      {0, 0, 0, 0, 2, 0, 0, 2, 1, "Rout.Chan. Y", ""},
      {1, 0, 0, 0, 1, 0, 0, 1, 1, "Rout.Chan. Y", ""},
      {15, 0, 0, 0, 3, 0, 0, 3, 1, "Rout.Chan. Y", ""},
      {3, 0, 0, 0, 0, 0, 1, 3, 1, "Step", "Time [sec]"},
      {3, 0, 0, 0, 2, 1, 1, 3, 4, "Step", "Time [sec]"},
      {4, 0, 0, 0, 1, 1, 1, 3, 5, "Step", "Wave Length [nm]"},
      {5, 0, 0, 0, 0, 1, 1, 3, 6, "Step", "Step"},
      {6, 0, 0, 0, 1, 0, 0, 1, 4, "Rout.Chan. Y", ""},
      {7, 0, 0, 0, 1, 0, 0, 1, 5, "Rout.Chan. Y", ""},
      {8, 0, 0, 0, 1, 0, 0, 1, 6, "Rout.Chan. Y", ""},
      {12, 0, 0, 0, 3, 0, 1, 0, 1, "Image Pix. X", "Image Pix. X"},
      {13, 2, 0, 0, 3, 1, 1, 0, 2, "Image Pix. X", ""},
      {13, 2, 0, 0, 1, 1, 1, 1, 3, "Image Pix. Y", ""},
      {2, 2, 0, 0, 3, 0, 0, 3, 1, "Rout.Chan. Y", ""},
      {14, 2, 0, 0, 0, 0, 0, 0, 1, "Rout.Chan. Y", ""},
      {9, 0, 0, 0, 0, 0, 1, 3, 1, "Step", "Time [sec]"},
      {14, 0, 1, 0, 1, 1, 1, 3, 4, "Step", "Time [sec]"},
      {10, 0, 0, 0, 1, 0, 1, 1, 0, "Rout.Chan. Y", ""},
      {11, 0, 0, 0, 3, 0, 1, 3, 0, "Rout.Chan. Y", ""},
      {9, 0, 1, 1, 3, 0, 1, 0, 1, "Scan Pixel X", "Scan Pixel X"},
      {10, 0, 1, 1, 1, 2, 1, 1, 1, "Scan Pixel Y", "Scan Pixel Y"},
      {2, 0, 0, 0, 0, 1, 1, 0, 2, "Rout.Chan. X", ""},
      {2, 0, 0, 0, 2, 0, 1, 2, 2, "Rout.Chan. Y", "Rout.Chan. Y"},
      {2, 0, 0, 0, 2, 1, 1, 2, 3, "Rout.Chan. Y", ""},
      {2, 0, 0, 0, 2, 2, 1, 2, 2, "Rout.Chan. Y", "Rout.Chan. Y"},
      {2, 0, 0, 0, 2, 3, 1, 2, 1, "Rout.Chan. Y", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << " fifo " << r.fifo << " 3D "
                                    << r.mode3d << " section " << r.sect);
    meas_mode = r.mode;
    fifo_mode = r.fifo;
    scan_module = r.scan_mod;
    scan_mode = r.scan;
    section = r.sect;
    style_.mode3d = r.mode3d;
    // Cleared for each row, because an expected empty title means that the call wrote none; a
    // title left by the row before would hide that.
    w().y3d_label = {};
    EXPECT_EQ(check_measure_mode(), r.want_k);
    EXPECT_EQ(disp3d, r.want_disp3d);
    EXPECT_EQ(style_.mode3d, r.want_mode3d);
    EXPECT_EQ(text(w().z3d_label.data()), r.title2);
    EXPECT_EQ(text(w().y3d_label.data()), r.title3);
    EXPECT_EQ(w().kind, r.want_disp3d);
    // The 3D scale takes precedence over the FIFO choice: mode 13 with fifo 2 uses scale3d, while
    // mode 2 with fifo 2 has no 3D data and uses scale32.
    EXPECT_EQ(w().scale, r.want_disp3d != 0 ? w().scale3d
                         : r.fifo != 0      ? w().scale32
                                            : w().scale16);
  }
}

// Mode 3 changes the main window's 3D mode from 0 to 3, and the other window follows from 1 to 3.
// In the second part the change from 3 to 0 goes to the display parameters, and the other window
// keeps its 3.
TEST_F(DisplayAxesTest, AChangedThreeDModeGoesToAllGraphWindowsOrTheDisplaySet) {
  style3d_par other{};
  other.mode3d = 1;
  grdata[kFirstGraphWindow].style3d = &other;
  meas_mode = 3;
  style_.mode3d = 0;
  check_measure_mode();
  EXPECT_EQ(other.mode3d, 3);

  // without a window record the display set keeps the mode
  w().style3d = nullptr;
  ASSERT_EQ(set_parameter(disp_params, DI_3DMODE, value_of(int32_t{3})), 0);
  meas_mode = 12;
  check_measure_mode();
  EXPECT_EQ(read_parameter(disp_params, DI_3DMODE).i, 0);
  EXPECT_EQ(other.mode3d, 3);
}

// Four repetitions of 0.5 s end at 2.0, and eight pages of 0.25 s also end at 2.0. The wavelength
// axis ends at 400 + 4 * 2.5 = 410, but the step device's at 400 + 3 * 2.5 = 407.5, the position
// of its fourth step.
TEST_F(DisplayAxesTest, StepAxisByMode) {
  struct Row {
    int32_t mode;
    int mode3d;
    bool device;
    double want_first, want_last;
  };
  rep_time = 0.5f;
  col_time = 0.25f;
  max_page = 8;
  ncx = 16;
  ncy = 4;
  img_x = 32;
  img_y = 24;
  put_f(SP_WL_STA, 400.0f);
  put_f(SP_WL_STE, 2.5f);
  const Row rows[] = {
      {3, 0, false, 0.5, 2.0},      {4, 0, false, 400.0, 410.0},
      {5, 0, false, 1.0, 4.0},      {5, 0, true, 400.0, 407.5},
      {9, 0, false, 0.25, 2.0},     {2, 0, false, 1.0, 16.0},
      {2, 1, false, 1.0, 4.0},      {2, 2, false, 1.0, 4.0},
      {12, 0, false, 1.0, 32.0},    {12, 1, false, 1.0, 24.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.mode << " " << r.mode3d << " " << r.device);
    meas_mode = r.mode;
    style_.mode3d = r.mode3d;
    if (r.device) device("nm");
    check_measure_mode();
    EXPECT_DOUBLE_EQ(w().y_first, r.want_first);
    EXPECT_DOUBLE_EQ(w().y_last, r.want_last);
    if (r.mode == 5) {
      EXPECT_EQ(text(w().y3d_label.data()), r.device ? "nm" : "Step");
    }
    // Takes the device away again before the next row; it is harmless for the rows that installed
    // none.
    step_device_reset();
    put_i(SP_EXTST, 0);
  }
}

TEST_F(DisplayAxesTest, TimeAxisWithoutAndWithTheAdcZoom) {
  // The parameter is stored as a float, so the expected range starts from the same float widened
  // to double; the double 50e-9 would differ slightly.
  const double range = static_cast<double>(50e-9f) / 2;  // SP_TAC_R / SP_TAC_G
  const double span4 = range / 4.0;
  const double span16 = range / 16.0;
  struct Row {
    int16_t zoom;
    float factor;
    int32_t position;
    double want_first, want_last;
  };
  // In nanoseconds: factor 4 shows 6.25 of 25, and position 2 gives 3.125 to 9.375. Position 15
  // would start at 23.4375 and run past the end, so the window becomes 18.75 to 25. Factor 16
  // shows 1.5625, and position 15 just fits. With the zoom off, position 3 has no effect.
  const Row rows[] = {
      {0, 1.0f, 3, 0.0, range},
      {1, 4.0f, 2, span4 / 2.0, span4 * 1.5},       // steps of a quarter span
      {1, 4.0f, 15, range - span4, range},          // moved back to the end of the range
      {1, 16.0f, 3, 3 * span16, 4 * span16},        // steps of a whole span
      {1, 16.0f, 15, 15 * span16, range},
  };
  meas_mode = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.factor << " " << r.position);
    zoom_on = r.zoom;
    zoom_factor = r.factor;
    // The position is in the low four bits. The extra bit 0x10 checks that the rest of the
    // parameter is masked off: 0x13 must count as 3, not 19.
    put_i(SP_ADC_ZOOM, 0x10 | r.position);
    EXPECT_EQ(check_measure_mode(), 1);
    EXPECT_EQ(text(w().x_label.data()), "Time [ns]");
    EXPECT_EQ(w().x_exp, -9);
    EXPECT_DOUBLE_EQ(w().x_mult, 1e9);
    EXPECT_EQ(w().points, 256);
    // EXPECT_NEAR takes absolute tolerances, so they have to be tiny next to axis values of about
    // 1e-8 s.
    EXPECT_NEAR(w().x_first, r.want_first, 1e-18);
    EXPECT_NEAR(w().x_last, r.want_last, 1e-18);
    // The step divides by the 255 intervals between 256 points, whereas the width in picoseconds
    // divides by the 256 channels and uses the end of the axis, not its length: 25 ns gives
    // 97.65625 ps.
    EXPECT_NEAR(w().x_step, (r.want_last - r.want_first) / 255.0, 1e-21);
    EXPECT_NEAR(w().ps_per_point, 1e12 * r.want_last / 256.0, 1e-6);
  }
}

// One point has no interval and zero points have no width, so both divisions must be skipped and
// give 0. With no points the displayed range also collapses to 0, although the last point was set
// to 7.
TEST_F(DisplayAxesTest, FewerThanTwoPointsAndNoPoints) {
  put_i(SP_ADC_RE, 1);
  first_disp_point = 0;
  last_disp_point = 0;
  check_measure_mode();
  EXPECT_EQ(w().points, 1);
  EXPECT_EQ(w().x_last, 0.0);
  EXPECT_EQ(w().x_step, 0.0);
  EXPECT_EQ(w().disp_points, 1);

  put_i(SP_ADC_RE, 0);
  last_disp_point = 7;
  check_measure_mode();
  EXPECT_EQ(w().points, 0);
  EXPECT_EQ(w().x_step, 0.0);
  EXPECT_EQ(w().ps_per_point, 0.0);
  EXPECT_EQ(w().disp_points, 0);
  EXPECT_EQ(first_disp_point, 0);
  EXPECT_EQ(last_disp_point, 0);
  EXPECT_TRUE(std::isfinite(w().x_disp_last));
}

// The 256 channels are centred on zero, from -128 to 127, in steps of exactly one channel. The 2
// in the title is the value of x_scale_194adc.
TEST_F(DisplayAxesTest, CameraAdcAxisShowsChannelsAroundZero) {
  x_scale_194adc = 2;
  meas_mode = 0;
  check_measure_mode();
  EXPECT_EQ(text(w().x_label.data()), "ADC2");
  EXPECT_EQ(w().x_first, -128.0);
  EXPECT_EQ(w().x_last, 127.0);
  EXPECT_EQ(w().x_exp, 0);
  EXPECT_EQ(w().x_prec, 0);
  EXPECT_EQ(w().x_step, 1.0);
}

TEST_F(DisplayAxesTest, FifoImagePixelTimeUsesTheMacroTimeClock) {
  meas_mode = 13;
  fifo_mode = 2;
  fifo_image_mode = 1;
  image_mode = -1;
  style_.mode3d = 0;
  trace_.mcs_source = 1;
  MIMGpar.time_bins = 100;
  MIMGpar.bin_clocks = 4;
  put_i(SP_MTCLK, 0);
  float period = 0.0f;
  // The clock period is read back and not written out, so the test holds for whatever clock the
  // module reports. The check for a positive value keeps the comparison of the axis end from
  // passing as 0 == 0.
  get_MT_clock(0, act_mod, nullptr, &period);
  ASSERT_GT(period, 0.0f);
  EXPECT_EQ(check_measure_mode(), 1);
  // The two escapes are the UTF-8 bytes of the micro sign. The letter s can follow directly
  // because it is no hexadecimal digit and so ends the escape.
  EXPECT_EQ(text(w().x_label.data()), "Time [\xC2\xB5s]");
  EXPECT_EQ(text(w().x3d_label.data()), "Time [\xC2\xB5s]");
  EXPECT_EQ(w().x_exp, -6);
  EXPECT_EQ(w().points, 100);
  EXPECT_DOUBLE_EQ(w().x_first, 0.0);
  // Each of the 100 bins lasts 4 clock periods, so the axis ends at 400 periods.
  EXPECT_DOUBLE_EQ(w().x_last, static_cast<double>(period) * 4 * 100);

  // without the image flag the time axis is the TAC's
  trace_.mcs_source = 0;
  check_measure_mode();
  EXPECT_EQ(text(w().x_label.data()), "Time [ns]");
  EXPECT_EQ(text(w().x3d_label.data()), "Time [ns]");
  EXPECT_EQ(w().points, 256);
}

// Pixels are numbered from 1, so the last X value equals the number of points. The differing
// sizes, 16 by 4, 32 by 24 and 64 by 48, show which count was taken.
TEST_F(DisplayAxesTest, PixelAxes) {
  struct Row {
    int32_t mode;
    int16_t scan, fifo_image;
    int mode3d, sect;
    const char* title;
    int32_t points;
  };
  ncx = 16;
  ncy = 4;
  scan_x = 64;
  scan_y = 48;
  img_x = 32;
  img_y = 24;
  const Row rows[] = {{2, 0, 0, 0, 1, "Rout.Chan. X", 16},  {2, 0, 0, 1, 1, "Rout.Chan. Y", 4},
                      {12, 0, 0, 0, 1, "Image Pix. X", 32}, {12, 0, 0, 2, 1, "Image Pix. Y", 24},
                      {13, 0, 1, 2, 2, "Image Pix. X", 32}};
  scan_module = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.mode << " " << r.mode3d << " " << r.sect);
    meas_mode = r.mode;
    scan_mode = r.scan;
    fifo_image_mode = r.fifo_image;
    style_.mode3d = r.mode3d;
    section = r.sect;
    // The limits are wider than the longest axis here, so they cannot shorten it.
    trace_.first_curve = 0;
    trace_.last_curve = 1000;
    trace_.first_point = 0;
    trace_.last_point = 1000;
    check_measure_mode();
    EXPECT_EQ(text(w().x_label.data()), r.title);
    EXPECT_EQ(w().points, r.points);
    EXPECT_EQ(w().x_first, 1.0);
    EXPECT_EQ(w().x_last, r.points);
    EXPECT_EQ(w().x_step, 1.0);
    EXPECT_EQ(w().x_prec, 0);
  }
  // a scan
  meas_mode = 10;
  scan_mode = 1;
  fifo_image_mode = 0;
  style_.mode3d = 0;
  section = 1;
  check_measure_mode();
  EXPECT_EQ(text(w().x_label.data()), "Scan Pixel X");
  EXPECT_EQ(w().points, 64);
}

TEST_F(DisplayAxesTest, SequenceAxesAndTheirPrecisions) {
  struct Row {
    int32_t mode;
    const char* unit;  // null: no step device
    float start, step;
    const char* title;
    double want_first, want_last, want_width;
    int want_prec;
  };
  rep_time = 0.5f;
  // Four points have three intervals, so 400 to 410 nm gives a width of 10 / 3, which needs two
  // decimals. The device rows end at the fourth step: 400 + 3 * 2 = 406 and 400 + 3 * 0.5 = 401.5.
  const Row rows[] = {
      {6, nullptr, 400.0f, 2.5f, "Time [sec]", 0.5, 2.0, 0.5, 1},
      {7, nullptr, 400.0f, 2.5f, "Wave Length [nm]", 400.0, 410.0, 10.0 / 3.0, 2},
      {8, nullptr, 400.0f, 2.5f, "Step", 1.0, 4.0, 1.0, 0},
      {8, "nm", 400.0f, 2.0f, "nm", 400.0, 406.0, 2.0, 0},       // whole numbers
      {8, "mm", 400.0f, 0.5f, "mm", 400.0, 401.5, 0.5, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.mode << " " << r.title);
    meas_mode = r.mode;
    put_f(SP_WL_STA, r.start);
    put_f(SP_WL_STE, r.step);
    if (r.unit != nullptr) device(r.unit);
    first_disp_point = 0;
    last_disp_point = 3;
    check_measure_mode();
    EXPECT_EQ(text(w().x_label.data()), r.title);
    EXPECT_EQ(w().points, 4);
    EXPECT_EQ(w().x_exp, 0);
    EXPECT_DOUBLE_EQ(w().x_first, r.want_first);
    EXPECT_DOUBLE_EQ(w().x_last, r.want_last);
    EXPECT_DOUBLE_EQ(w().x_step, r.want_width);
    EXPECT_EQ(w().x_prec, r.want_prec);
    EXPECT_EQ(w().y_prec, r.want_prec);
    step_device_reset();
    put_i(SP_EXTST, 0);
  }
}

TEST_F(DisplayAxesTest, TimeLabelPrecisionFollowsTheDisplayedRange) {
  struct Row {
    int32_t channels;
    float tac;
    int32_t last_shown;
    int16_t evt;
    int want;
  };
  // The fixture's gain of 2 halves the TAC range, so 50 ns becomes 25 ns and 300 ns becomes 150
  // ns. In the second row the 49 intervals shown of 255 cover 49 * 25 / 255 = 4.80 ns, and the
  // shorter range brings a second decimal.
  const Row rows[] = {
      {256, 50e-9f, 255, 0, 1},   // 25 ns / 10 = 2.5 ns
      {256, 50e-9f, 49, 0, 2},    // 4.80 ns / 20 = 0.240 ns
      {64, 300e-9f, 63, 0, 1},    // 150 ns / 20 = 7.5 ns
      {64, 300e-9f, 63, 136, 0},  // an EVT module shows 100 ns or more without decimals
      {64, 300e-9f, 0, 0, 0},     // one point: nothing to divide
  };
  meas_mode = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.channels << " " << r.last_shown << " " << r.evt);
    put_i(SP_ADC_RE, r.channels);
    put_f(SP_TAC_R, r.tac);
    evt_module = r.evt;
    first_disp_point = 0;
    last_disp_point = r.last_shown;
    check_measure_mode();
    EXPECT_EQ(w().x_prec, r.want);
  }
}

TEST_F(DisplayAxesTest, StepAxisPrecisionOfThreeDSequences) {
  rep_time = 0.25f;
  meas_mode = 3;
  no_of_steps = 5;  // 0.25 .. 1.25 in steps of 0.25
  check_measure_mode();
  EXPECT_EQ(w().y_prec, 2);
  // A single step has no interval to derive the decimals from, so the precision must fall back to
  // 0.
  no_of_steps = 1;
  check_measure_mode();
  EXPECT_EQ(w().y_prec, 0);
  // image modes keep integer steps
  meas_mode = 12;
  image_mode = 1;
  img_x = 3;
  check_measure_mode();
  EXPECT_EQ(w().y_prec, 0);
}

TEST_F(DisplayAxesTest, DisplayedRangeBySection) {
  meas_mode = 2;
  // Equal sizes give the X and the Y pixel axis 16 points each, so the expected limits do not
  // depend on which of them a section shows.
  ncx = ncy = 16;
  style_.mode3d = 2;  // image: X pixels along the sections 0 and 2, Y pixels along 1
  struct Row {
    int sect;
    uint32_t first_curve, last_curve;
    uint16_t first_point, last_point;
    int32_t want_first, want_last;
    bool globals;  // first_disp_point and last_disp_point follow
  };
  // Indices count from 0 and pixels from 1: curves 2 to 9 are shown as pixels 3 to 10, which is 8
  // points. Last curve 100 is cut to index 15, giving pixels 4 to 16.
  const Row rows[] = {
      {1, 2, 9, 4, 6, 2, 9, true},     // the section along the curves: its curves
      {1, 3, 100, 4, 6, 3, 15, true},  // limited to the points of the axis
      {2, 2, 9, 4, 6, 4, 6, true},     // the other section: the points shown
      {0, 2, 9, 4, 6, 4, 6, false},    // the 3D display itself
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.sect << " " << r.first_curve << " " << r.last_curve);
    section = r.sect;
    trace_.first_curve = r.first_curve;
    trace_.last_curve = r.last_curve;
    trace_.first_point = r.first_point;
    trace_.last_point = r.last_point;
    first_disp_point = 100;
    last_disp_point = 200;
    // The scale limits start partly outside the range: -5 has to move up to the first pixel shown,
    // while 7 stays unless the last pixel shown lies below it.
    scale_x_min = -5.0;
    scale_x_max = 7.0;
    check_measure_mode();
    EXPECT_EQ(w().x_disp_first, 1.0 + r.want_first);
    EXPECT_EQ(w().x_disp_last, 1.0 + r.want_last);
    EXPECT_EQ(w().disp_points, r.want_last - r.want_first + 1);
    if (r.globals) {
      EXPECT_EQ(first_disp_point, r.want_first);
      EXPECT_EQ(last_disp_point, r.want_last);
      EXPECT_EQ(scale_x_min, 1.0 + r.want_first);  // moved inside
      EXPECT_EQ(scale_x_max, std::min(7.0, 1.0 + r.want_last));
    } else {
      EXPECT_EQ(first_disp_point, 100);
      EXPECT_EQ(last_disp_point, 200);
    }
  }
  // section 3: the whole time axis
  section = 3;
  first_disp_point = 100;
  last_disp_point = 200;
  check_measure_mode();
  EXPECT_EQ(w().points, 256);
  EXPECT_EQ(first_disp_point, 0);
  EXPECT_EQ(last_disp_point, 255);
  EXPECT_EQ(w().disp_points, 256);
}

// Out-of-range limits are pulled to the axis ends. The old scale of 1 to 2 lies far beyond an axis
// that ends at 25e-9 s, so both of its limits must move to the axis.
TEST_F(DisplayAxesTest, TwoDDisplayLimitsTheShownPoints) {
  meas_mode = 0;
  first_disp_point = -5;
  last_disp_point = 1000;
  scale_x_min = 1.0;
  scale_x_max = 2.0;
  check_measure_mode();
  EXPECT_EQ(first_disp_point, 0);
  EXPECT_EQ(last_disp_point, 255);
  EXPECT_EQ(w().disp_points, 256);
  EXPECT_EQ(scale_x_min, 0.0);
  EXPECT_DOUBLE_EQ(scale_x_max, w().x_last);

  // The first point is limited to 255, and the last, now before it, is raised to the same point,
  // so the range keeps at least one point and never runs backwards.
  first_disp_point = 300;
  last_disp_point = 10;
  check_measure_mode();
  EXPECT_EQ(first_disp_point, 255);
  EXPECT_EQ(last_disp_point, 255);
  EXPECT_EQ(w().disp_points, 1);
}

}  // namespace
}  // namespace tpxm_test

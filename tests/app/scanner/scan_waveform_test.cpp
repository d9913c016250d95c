// The scan waveform: the pure curve computation against worked examples and invariants over
// random parameters, the point-clock encoding, and on the virtual card the loaded registers and
// banks, starting, stopping and parking.
#include "app/scanner/scan_waveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "app/scanner/scan_controller_adjust.h"
#include "app/scanner/scan_controller_hardware.h"
#include "app/scanner/scan_controller_library.h"
#include "app/scanner/scan_controller_params.h"
#include "common/alloc.h"
#include "tests/app/scanner/scan_module_fixture.h"

namespace {

using namespace tpxm;

// The values are positional, so they must keep the order of the fields of RSX_Adjust_Para. The
// worked numbers below rest on them: a minimum line time of 2.4 ms and a flyback of 0.75 ms at
// zoom 1, and a DAC step of 2, which with 512 pixels gives 32 points per pixel.
RSX_Adjust_Para hardware_defaults() {
  return RSX_Adjust_Para{0.0024, 0.0004, 1.0, 0.00075, 0.00015, 1.2, 130, 2, 1, 10};
}

// Point i of the computed X curve (ramp, then flyback) as loaded, with the offset.
int32_t ramp_code(const ScanCurve& c, int32_t i) {
  // The loaded curve is the computed one rotated so that computed point x_turn comes first, and
  // this undoes the rotation. With 10 points and x_turn 9, ramp point 0 sits at index 1 and point
  // 9 at index 0. Adding n before the remainder keeps the index from going negative.
  const auto n = static_cast<int32_t>(c.x.size());
  return c.x[static_cast<size_t>((n - c.x_turn + i) % n)];
}

// The top two bits of the code choose the unit and the lower 14 bits count it. The cases show
// units of 50 ns, 2 us, 100 us and 5 ms: 1 ms is 500 counts of 2 us, and 2 s is 400 counts of 5
// ms. The ends are limited too: 1 ns becomes 2 counts, or 100 ns, and 100 s becomes 16383 counts,
// or 81.915 s.
TEST(ScanCurve, PointClockTakesTheUnitOfItsRange) {
  const struct {
    double t;
    // Lengthening adds one count, so 1 us goes from 20 to 21 counts, but a count already at 16383
    // stays there.
    int16_t lengthen;
    uint16_t code;
    // The time the code really stands for, which the function writes back over the requested one.
    double encoded;
  } cases[] = {
      {0.1, 0, 0x8000 | 1000, 0.1},       {1e-3, 0, 0x4000 | 500, 1e-3},   {1e-6, 0, 20, 1e-6},
      {100.0, 0, 0xC000 | 16383, 81.915}, {1e-6, 1, 21, 1.05e-6},         {2.0, 0, 0xC000 | 400, 2.0},
      {1e-9, 0, 2, 1e-7},                 {100.0, 1, 0xC000 | 16383, 81.915},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.t) + (c.lengthen != 0 ? " lengthened" : ""));
    // A copy, because the call changes its argument and the table is const.
    double t = c.t;
    uint16_t code = 0;
    rsx_limit_scan_value(&t, &code, c.lengthen);
    EXPECT_EQ(code, c.code);
    EXPECT_NEAR(t, c.encoded, c.encoded * 1e-12);
  }
}

TEST(ScanCurve, FrameOf512PixelsAtZoom1) {
  const RSXdata par = rsx_sim::default_record();
  ScanCurve c;
  ASSERT_EQ(rsx_compute_scan_curve(par, hardware_defaults(), &c), 0);
  // 512 pixels of 32 points. At 2 codes a point they cover 32768 codes, half of the 16-bit range,
  // which leaves room on both sides for offsets and flyback.
  EXPECT_EQ(c.ramp_points, 16384);
  EXPECT_EQ(c.info.points_per_pixel, 32);
  EXPECT_EQ(c.info.pixels_per_line, 512);
  EXPECT_EQ(c.info.lines_per_frame, 512);
  EXPECT_FLOAT_EQ(c.par.zoom_factor, 1.0f);
  // the ramp runs from -16384 to +16382 around the centre
  EXPECT_EQ(ramp_code(c, 0), 32768 - 16384);
  // The last point is 16383 steps of 2 above the first: -16384 + 32766 = 16382.
  EXPECT_EQ(ramp_code(c, 16383), 32768 + 16382);
  EXPECT_EQ(c.x_center, 32768);
  // The register holds two less than the number of points, here 32 - 2.
  EXPECT_EQ(c.regs.points_per_pixel, 30);
  // The length register holds the index of the last point, not the number of points.
  EXPECT_EQ(c.regs.x_length, c.x.size() - 1);
  EXPECT_EQ(c.x.size(), static_cast<size_t>(c.ramp_points + c.flyback_points));
}

TEST(ScanCurve, LargeStepKeepsTheZoomAtOneAndTakesTwoPointsPerPixel) {
  for (float zoom : {1.0f, 1.05f}) {   // from 1.05 a step of 0.1 would pass below 1
    SCOPED_TRACE(zoom);
    RSXdata par = rsx_sim::default_record();
    par.frame_size = 11;
    par.zoom_factor = zoom;
    RSX_Adjust_Para adj = hardware_defaults();
    // 32768 / 10 rounds to 3277 points, which over 2048 pixels is 1.6 points each and rounds to 2.
    // The ramp then spans 4096 * 10 = 40960 codes, more than the nominal 32768, and is still
    // accepted.
    adj.dac_step = 10;
    ScanCurve c;
    ASSERT_EQ(rsx_compute_scan_curve(par, adj, &c), 0);
    EXPECT_EQ(c.info.points_per_pixel, 2);
    EXPECT_EQ(c.ramp_points, 4096);
    EXPECT_FLOAT_EQ(c.par.zoom_factor, 1.0f);
    for (int32_t i = 0; i + 1 < c.ramp_points; ++i) ASSERT_EQ(ramp_code(c, i + 1) - ramp_code(c, i), 10);
  }
}

TEST(ScanCurve, FastScanRateTakesOneAndAHalfMinimumLineTimes) {
  // One request lies below 3.6 ms and one far above it. Both must give the same result, because at
  // this scan rate the line time follows from the minimum of 2.4 ms times 1.5 and not from the
  // request.
  for (float line_time : {0.0032f, 0.5f}) {
    SCOPED_TRACE(line_time);
    RSXdata par = rsx_sim::default_record();
    par.line_time = line_time;
    ScanCurve c;
    ASSERT_EQ(rsx_compute_scan_curve(par, hardware_defaults(), &c), 0);
    // 3.6 ms less the 0.75 ms flyback over 512 pixels of 32 points, in 50 ns counts
    double want = (0.0036 - 0.00075) / 512 / 32;
    uint16_t code = 0;
    // Replaces the ideal point time by the one the clock can realise. The checks below compare
    // with that, so the line period is the sum of realised point times and need not be exactly 3.6
    // ms.
    rsx_limit_scan_value(&want, &code, 0);
    EXPECT_DOUBLE_EQ(c.info.point_time, want);
    EXPECT_EQ(c.regs.point_clock, code);
    EXPECT_DOUBLE_EQ(c.info.line_period, c.ramp_points * want + c.info.flyback_time);
    EXPECT_FLOAT_EQ(c.par.line_time, static_cast<float>(c.info.line_period));
    EXPECT_DOUBLE_EQ(c.info.flyback_time, c.flyback_points * want);
  }
}

TEST(ScanCurve, SlowScanRateReachesTheMinimumLineTime) {
  RSXdata par = rsx_sim::default_record();
  par.scan_rate = 1;
  par.line_time = 0.01f;
  ScanCurve c;
  ASSERT_EQ(rsx_compute_scan_curve(par, hardware_defaults(), &c), 0);
  // The unary plus passes the macro a temporary value instead of a reference to the field. A field
  // of a packed struct could not be bound to a reference.
  EXPECT_GE(+c.info.line_period, 0.0024);
  // The period can only come near 10 ms: one 50 ns count more or less over 16384 ramp points
  // already changes it by 0.82 ms. Rounding to the nearest count stays within the 5 %.
  EXPECT_NEAR(c.info.line_period, 0.01, 0.01 * 0.05);
  EXPECT_DOUBLE_EQ(+c.info.pixel_time, 32 * c.info.point_time);
}

TEST(ScanCurve, OffsetIsLimitedToTheRoomTheZoomLeaves) {
  const struct {
    float zoom, offset, kept;
  } cases[] = {{1.0f, 30.0f, 0.0f}, {2.0f, 80.0f, 50.0f}, {2.0f, -80.0f, -50.0f}, {4.0f, 10.0f, 10.0f}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.zoom) + " " + std::to_string(k.offset));
    RSXdata par = rsx_sim::default_record();
    par.zoom_factor = k.zoom;
    par.offset_x = par.offset_y = k.offset;
    ScanCurve c;
    ASSERT_EQ(rsx_compute_scan_curve(par, hardware_defaults(), &c), 0);
    EXPECT_FLOAT_EQ(c.par.offset_x, k.kept);
    EXPECT_FLOAT_EQ(c.par.offset_y, k.kept);
    // 100 % is 16384 codes, and the cast drops the fraction towards zero. An offset of 50 gives
    // 32768 + 8192 = 40960, and 10 gives 32768 + 1638 = 34406.
    EXPECT_EQ(c.x_center, 32768 + static_cast<int>(k.kept * 0.01f * 16384));
  }
}

TEST(ScanCurve, LineScanHasOneLineAndNoReturn) {
  RSXdata par = rsx_sim::default_record();
  par.scan_type = 1;
  ScanCurve c;
  ASSERT_EQ(rsx_compute_scan_curve(par, hardware_defaults(), &c), 0);
  EXPECT_EQ(c.info.lines_per_frame, 1);
  EXPECT_EQ(c.y_return_points, 0);
  // The single entry is the constant Y position of the line. Without return points the frame takes
  // exactly one line period.
  EXPECT_EQ(c.y.size(), 1u);
  EXPECT_DOUBLE_EQ(c.info.frame_flyback_time, 0.0);
  EXPECT_DOUBLE_EQ(c.info.frame_time, c.info.line_period);
}

TEST(ScanCurve, ReturnIsShortenedToFitTheBank) {
  RSXdata par = rsx_sim::default_record();
  RSX_Adjust_Para adj = hardware_defaults();
  adj.frame_flyback_lines = 1000;
  ScanCurve c;
  ASSERT_EQ(rsx_compute_scan_curve(par, adj, &c), 0);
  EXPECT_EQ(c.y.size(), static_cast<size_t>(kRsxBankPoints));
  // The 512 lines are kept whole and only the return gives way, so it gets what they leave of the
  // bank.
  EXPECT_EQ(c.y_return_points, kRsxBankPoints - 512);
  adj.frame_flyback_lines = -3;   // not limited by the adjust functions: no return at all
  ASSERT_EQ(rsx_compute_scan_curve(par, adj, &c), 0);
  EXPECT_EQ(c.y.size(), 512u);
}

TEST(ScanCurve, WorkMemoryThatCannotBeHadGivesTheMemoryError) {
  struct Refuse {
    // True means refuse, so each allocation that asks the seam fails.
    static bool all(std::string_view, size_t, void*) { return true; }
  };
  const auto old = qd::alloc_test::set_seam({&Refuse::all, nullptr});
  ScanCurve c;
  // An EXPECT and not an ASSERT, so that a failure still reaches the line that puts the old seam
  // back for the tests that follow.
  EXPECT_EQ(rsx_compute_scan_curve(rsx_sim::default_record(), hardware_defaults(), &c), kRsxErrMemory);
  qd::alloc_test::set_seam(old);
}

TEST(ScanCurve, InvariantsHoldForRandomParametersWithinTheLimits) {
  // The fixed seed makes each run repeatable from its number. All draws share this one generator,
  // so adding, removing or reordering a draw changes the parameters of everything after it.
  std::mt19937 rng(149150);
  const auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int run = 0; run < 300; ++run) {
    RSX_Adjust_Para adj{};
    adj.min_line_time_z1 = uni(0.0001, 0.01);
    // The upper bound is the value just drawn for zoom 1, so the time at maximum zoom does not
    // exceed it. The flyback times below are drawn in the same way.
    adj.min_line_time_zmax = uni(0.0001, adj.min_line_time_z1);
    adj.max_line_time = uni(0.01, 10.0);
    adj.flyback_time_z1 = uni(0.0001, 0.002);
    adj.flyback_time_zmax = uni(0.0001, adj.flyback_time_z1);
    adj.phase_exponent = uni(1.0, 2.0);
    adj.phase_delay = static_cast<uint16_t>(pick(0, 1000));
    // About a quarter of the runs draw from steps up to 1024, to reach the refusal below. The
    // others stay at 16 or less, where most curves can be computed.
    adj.dac_step = static_cast<uint16_t>(pick(0, 3) == 0 ? pick(1, 1024) : pick(1, 16));
    adj.frame_flyback_lines = static_cast<int16_t>(pick(0, 4));
    adj.max_zoom = static_cast<int16_t>(pick(10, 32));
    RSXdata par = rsx_sim::default_record();
    par.frame_size = static_cast<int16_t>(pick(4, 11));
    par.scan_type = static_cast<int16_t>(pick(0, 1));
    par.scan_rate = static_cast<int16_t>(pick(0, 1));
    par.zoom_factor = static_cast<float>(uni(1.0, adj.max_zoom));
    par.line_time = static_cast<float>(uni(0.0001, 2.0));
    // Drawn over the full range whatever the zoom, so many offsets exceed the room the zoom leaves
    // and have to be cut.
    par.offset_x = static_cast<float>(uni(-100, 100));
    par.offset_y = static_cast<float>(uni(-100, 100));
    par.multiplex = static_cast<uint16_t>(pick(0, 65535));
    SCOPED_TRACE("run " + std::to_string(run) + " frame_size " + std::to_string(par.frame_size) + " S " +
                 std::to_string(adj.dac_step) + " zoom " + std::to_string(par.zoom_factor) + " offset " +
                 std::to_string(par.offset_x) + "/" + std::to_string(par.offset_y) + " type " + std::to_string(par.scan_type));
    ScanCurve c;
    const int16_t rc = rsx_compute_scan_curve(par, adj, &c);
    const int32_t s = adj.dac_step;
    // a step too large for two points per pixel at zoom 1 makes a ramp wider than the DAC range:
    // refused, with nothing computed to load
    const int64_t n = int64_t{1} << par.frame_size;
    // Repeats the choice of points per pixel, with at least 2. For 2048 pixels and a step of 1024,
    // 32 / 2048 rounds to 0 and becomes 2, a ramp of 2 * 2048 * 1024 = 4194304 codes.
    const int64_t m = std::max<int64_t>(2, std::llround(std::llround(32768.0 / s) / static_cast<double>(n)));
    // A ramp wider than 32768 may be refused but need not be: the 40960 codes of step 10 at 2048
    // pixels are accepted. An accepted curve goes through all the checks below, and any other
    // error fails the run.
    if (m * n * s > 32768 && rc == kRsxErrParValue) continue;
    ASSERT_EQ(rc, 0);
    const auto lx = static_cast<int32_t>(c.x.size());
    ASSERT_EQ(lx, c.ramp_points + c.flyback_points);
    ASSERT_LE(lx, kRsxBankPoints);
    // the ramp rises with slope S and the flyback leaves it with the same slope
    const int32_t k = c.ramp_points, p = c.flyback_points;
    // The last pass compares the final ramp point with the first flyback point, so the slope must
    // go on across the join. That needs at least one flyback point, or the index would wrap to the
    // ramp's start.
    for (int32_t i = 0; i < k; ++i) ASSERT_EQ(ramp_code(c, i + 1) - ramp_code(c, i), s) << i;
    // a flyback of enough points ends one step below the ramp's start, as the ramp's slope goes on
    if (p >= 2 && static_cast<int64_t>(p) * p * p >= 40 * static_cast<int64_t>(k + p)) {
      EXPECT_LE(std::abs(ramp_code(c, k + p - 1) - (ramp_code(c, 0) - s)), 2 * s);
    }
    // the loaded curve starts at the flyback's lowest point when that lies below the ramp's
    // start, else at the flyback's last point
    const int32_t lowest = *std::min_element(c.x.begin(), c.x.end());
    EXPECT_EQ(c.x_first, c.x[0]);
    if (lowest < ramp_code(c, 0)) {
      EXPECT_EQ(c.x[0], lowest);
      // The turning point belongs to the flyback, so the ramp is not split by the rotation.
      EXPECT_GE(c.x_turn, k);
    } else {
      // Only the last flyback point moves to the front, and the ramp starts at index 1.
      EXPECT_EQ(c.x_turn, lx - 1);
    }
    // the Y curve: lines and return in one bank, the return ending on the first line
    const auto ly = static_cast<int32_t>(c.y.size());
    EXPECT_EQ(ly, c.info.lines_per_frame + c.y_return_points);
    EXPECT_LE(ly, kRsxBankPoints);
    if (c.y_return_points > 0) {
      EXPECT_EQ(c.y[0], c.y[1]);   // the return's end, then the first line
    }
    EXPECT_GE(+c.par.zoom_factor, 1.0f);
    EXPECT_LE(+c.par.zoom_factor, static_cast<float>(adj.max_zoom));
    EXPECT_GT(+c.info.point_time, 0.0);
    EXPECT_LE(std::abs(c.info.phase_shift), lx / 2);
    // The ramp's end may lie past the end of the curve, but by no more than the latency.
    EXPECT_LE(c.regs.x_ramp_end, lx + c.latency);
  }
}

class ScanOnCard : public rsx_sim::ScanModule {
 protected:
  // The base fixture has to be set up before the card can be opened.
  void SetUp() override {
    rsx_sim::ScanModule::SetUp();
    open_card();
  }
  // Computes from the library's present records. Preparing writes realised values such as the line
  // time back into them, so a full comparison needs this call before RSX_prepare_scan_curve.
  ScanCurve expected() {
    ScanCurve c;
    EXPECT_EQ(rsx_compute_scan_curve(rsx_lib.rsx[0], rsx_lib.rsx_adj[0], &c), 0);
    return c;
  }
  // Reads the start bit from the card's control register, so it shows what reached the card and
  // not what the library believes.
  bool scanning() { return (card().reg(0x02) & kRsxStartBit) != 0; }
};

TEST_F(ScanOnCard, LoadedRegistersAndBanksAreTheComputedCurve) {
  // The two versions lie on either side of the change in the multiplex period checked below.
  for (uint16_t version : {uint16_t{263}, uint16_t{264}}) {
    SCOPED_TRACE(version);
    rsx_lib.rsx_version[0] = version;
    ASSERT_EQ(RSX_set_parameter(0, kRsxParOffsetX, 0.0f), 0);
    const ScanCurve c = expected();
    ASSERT_EQ(RSX_prepare_scan_curve(0), 0);
    EXPECT_EQ(card().reg(kRsxRegPointClock), c.regs.point_clock);
    EXPECT_EQ(card().reg(kRsxRegPointsPerPixel), c.regs.points_per_pixel);
    EXPECT_EQ(card().reg(kRsxRegXLength), c.regs.x_length);
    EXPECT_EQ(card().reg(kRsxRegXPhase), c.regs.x_phase);
    EXPECT_EQ(card().reg(kRsxRegXRampStart), c.regs.x_ramp_start);
    EXPECT_EQ(card().reg(kRsxRegXRampEnd), c.regs.x_ramp_end);
    EXPECT_EQ(card().reg(kRsxRegYLength), c.regs.y_length);
    EXPECT_EQ(card().reg(kRsxRegYRampStart), c.regs.y_ramp_start);
    // The same Y ramp start goes into two registers, and both must be written.
    EXPECT_EQ(card().reg(kRsxRegYRampStart2), c.regs.y_ramp_start);
    EXPECT_EQ(card().reg(kRsxRegYRampEnd), c.regs.y_ramp_end);
    // the period as the curve has it on older firmware, requantised by the multiplex setting on
    // newer: half a pixel of 32 points either way
    EXPECT_EQ(card().reg(kRsxRegMultiplexPeriod), version > 263 ? 14 : c.regs.multiplex_period);
    EXPECT_EQ(c.regs.multiplex_period, 15);
    // Addresses count bytes and a point is a 16-bit word, hence 2 * i. The Y curve is laid out the
    // same way from kRsxYBank on.
    for (size_t i = 0; i < c.x.size(); ++i) ASSERT_EQ(curve_word(static_cast<uint32_t>(2 * i)), c.x[i]) << i;
    for (size_t i = 0; i < c.y.size(); ++i) ASSERT_EQ(curve_word(kRsxYBank + static_cast<uint32_t>(2 * i)), c.y[i]) << i;
    EXPECT_NE(card().reg(0x02) & kRsxCurveStrobe, 0);
    RSXScanInfo info{};
    ASSERT_EQ(RSX_get_scan_info(0, &info), 0);
    EXPECT_EQ(info.curve_valid, 1);
    EXPECT_EQ(info.points_per_pixel, 32);
    EXPECT_DOUBLE_EQ(rsx_lib.rsx_priv[0].point_time, c.info.point_time);
    EXPECT_FLOAT_EQ(rsx_lib.rsx[0].line_time, c.par.line_time);
  }
}

TEST_F(ScanOnCard, CurveBeyondTheDacRangeIsRefusedAndNothingLoaded) {
  RSX_Adjust_Para a{};
  ASSERT_EQ(RSX_get_adjust_parameters(0, &a, 0), 0);
  a.dac_step = 1024;   // two points per pixel of 2048 pixels: a ramp of 4 million codes
  ASSERT_EQ(RSX_set_adjust_parameters(0, &a, 0), 0);
  ASSERT_EQ(RSX_set_parameter(0, kRsxParFrameSize, 11), 0);
  // Cleared only after the settings are made, so that any write found below comes from the refused
  // preparation.
  plat::pci::sim::clear_log();
  EXPECT_EQ(RSX_prepare_scan_curve(0), kRsxErrParValue);
  EXPECT_EQ(rsx_lib.rsx_err, kRsxErrParValue);
  EXPECT_TRUE(plat::pci::sim::ops(plat::pci::sim::OpKind::kSpaceWrite).empty());
  EXPECT_TRUE(plat::pci::sim::ops(plat::pci::sim::OpKind::kPortWrite).empty());
  EXPECT_EQ(rsx_lib.sc_info[0].curve_valid, 0);
  // A start prepares an invalid curve first. That fails again here, and the caller gets the start
  // error instead of the parameter error.
  EXPECT_EQ(RSX_start_scan(0), kRsxErrStart);
  EXPECT_FALSE(scanning());
}

TEST_F(ScanOnCard, StartStopAndTheirRefusals) {
  uint16_t state = 0;
  ASSERT_EQ(RSX_start_scan(0), 0);   // prepares the out-of-date curve first
  EXPECT_EQ(rsx_lib.sc_info[0].curve_valid, 1);
  EXPECT_TRUE(scanning());
  ASSERT_EQ(RSX_test_state(0, &state), 0);
  EXPECT_EQ(state & 1, 1);
  const uint16_t control = card().reg(0x02);
  EXPECT_EQ(RSX_start_scan(0), kRsxErrStart);
  EXPECT_EQ(rsx_lib.rsx_err, kRsxErrStart);
  // The refused second start must leave the running scan's control register as it was.
  EXPECT_EQ(card().reg(0x02), control);
  // preparing while scanning stops and starts again
  ASSERT_EQ(RSX_set_parameter(0, kRsxParFrameSize, 8), 0);
  ASSERT_EQ(RSX_prepare_scan_curve(0), 0);
  EXPECT_TRUE(scanning());
  EXPECT_EQ(card().reg(kRsxRegPointsPerPixel), expected().regs.points_per_pixel);
  ASSERT_EQ(RSX_stop_scan(0), 0);
  EXPECT_FALSE(scanning());
  ASSERT_EQ(RSX_test_state(0, &state), 0);
  EXPECT_EQ(state & 1, 0);
  // a card whose status keeps showing the scan
  ASSERT_EQ(RSX_start_scan(0), 0);
  // Holds the running bit of the status register at 1, so the stop is not confirmed. It comes last
  // because the bit stays stuck for whatever follows.
  card().stick_bit(0x04, 0x1, true);
  EXPECT_EQ(RSX_stop_scan(0), kRsxErrStop);
  EXPECT_EQ(rsx_lib.rsx_err, kRsxErrStop);
}

TEST_F(ScanOnCard, StartThatTheCardDoesNotConfirmIsRefused) {
  // Both low status bits are held at 0, so the card does not report a running scan after the
  // start.
  card().stick_bit(0x04, 0x3, false);
  EXPECT_EQ(RSX_start_scan(0), kRsxErrStart);
}

TEST_F(ScanOnCard, ParkingStopsTheScanAndPutsTheBeamWhereAsked) {
  ASSERT_EQ(RSX_set_parameter(0, kRsxParZoomFactor, 2.0f), 0);
  ASSERT_EQ(RSX_set_parameter(0, kRsxParOffsetX, 10.0f), 0);
  ASSERT_EQ(RSX_start_scan(0), 0);
  // Read after the start, which has prepared the curve and so set the centres, and before parking,
  // to compare with what parking writes.
  const uint16_t x_centre = rsx_lib.rsx_priv[0].x_center, y_centre = rsx_lib.rsx_priv[0].y_center;
  // at the centre of the scan area
  ASSERT_EQ(RSX_park_beam(0, 1, 1, nullptr, nullptr), 0);
  EXPECT_FALSE(scanning());
  EXPECT_EQ(curve_word(0), x_centre);
  EXPECT_EQ(curve_word(kRsxYBank), y_centre);
  // The offset is worked back from the whole DAC code: 10 % is 1638 codes, and 1638 / 16384 is
  // 9.998 %, hence the tolerance.
  EXPECT_NEAR(rsx_lib.rsx[0].park_offs_x, 10.0f, 0.01f);
  EXPECT_EQ(rsx_lib.sc_info[0].curve_valid, 0);
  EXPECT_EQ(rsx_lib.rsx[0].park_center & kRsxParkedBit, kRsxParkedBit);
  EXPECT_EQ(card().reg(0x02) & kRsxCurveStrobe, 0);
  // at given offsets, limited
  float x = 150.0f, y = -25.0f;
  ASSERT_EQ(RSX_park_beam(0, 1, 0, &x, &y), 0);
  // Park offsets are limited to 100 whatever the zoom, while at zoom 2 a scan offset would be cut
  // to 50. So x becomes 16384 codes, and -25 % in y becomes -4096.
  EXPECT_FLOAT_EQ(rsx_lib.rsx[0].park_offs_x, 100.0f);
  EXPECT_EQ(curve_word(0), 32768 + 16384);
  EXPECT_EQ(curve_word(kRsxYBank), 32768 - 4096);
  // preparing a parked beam parks it again
  ASSERT_EQ(RSX_prepare_scan_curve(0), 0);
  EXPECT_EQ(curve_word(0), 32768 + 16384);
  EXPECT_EQ(card().reg(0x02) & kRsxCurveStrobe, 0);
  // release: the curve is prepared again and a start runs it
  ASSERT_EQ(RSX_park_beam(0, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(rsx_lib.rsx[0].park_center & kRsxParkedBit, 0);
  EXPECT_EQ(rsx_lib.sc_info[0].curve_valid, 1);
  // Parking had overwritten the first word of the bank, so the release must load the curve again
  // before a scan can run.
  EXPECT_EQ(curve_word(0), expected().x[0]);
  ASSERT_EQ(RSX_start_scan(0), 0);
  EXPECT_TRUE(scanning());
  // a release of a free beam does nothing
  EXPECT_EQ(RSX_park_beam(0, 0, 0, nullptr, nullptr), 0);
  EXPECT_TRUE(scanning());
}

TEST_F(ScanOnCard, ParkingAtTheCentreBeforeAnyCurveTakesTheCentreOfTheParameters) {
  ASSERT_EQ(RSX_set_parameter(0, kRsxParZoomFactor, 2.0f), 0);
  ASSERT_EQ(RSX_set_parameter(0, kRsxParOffsetX, -20.0f), 0);
  ASSERT_EQ(RSX_park_beam(0, 1, 1, nullptr, nullptr), 0);
  // No curve has set a centre yet, so it comes from the parameters: 20 % of 16384 is 3276.8, cut
  // to 3276. The offset read back is then -19.995, within the tolerance below.
  EXPECT_EQ(curve_word(0), 32768 - 3276);
  EXPECT_EQ(curve_word(kRsxYBank), 32768);
  EXPECT_NEAR(rsx_lib.rsx[0].park_offs_x, -20.0f, 0.01f);
}

TEST_F(ScanOnCard, SimulationComputesAndTouchesNoCard) {
  take_module(kRsxSimulation);
  // Counted after the switch to simulation, because opening the card has already filled the log.
  // The comparison at the end covers the whole log and not just the writes.
  const size_t ops = plat::pci::sim::log().size();
  ASSERT_EQ(RSX_prepare_scan_curve(0), 0);
  EXPECT_EQ(rsx_lib.sc_info[0].curve_valid, 1);
  EXPECT_EQ(rsx_lib.sc_info[0].points_per_pixel, 32);
  // the multiplex period follows the clock of the curve
  EXPECT_EQ(rsx_lib.rsx[0].multiplex, 20000);
  ASSERT_EQ(RSX_start_scan(0), 0);
  EXPECT_EQ(RSX_start_scan(0), kRsxErrStart);
  uint16_t state = 0;
  ASSERT_EQ(RSX_test_state(0, &state), 0);
  EXPECT_EQ(state, 1);
  ASSERT_EQ(RSX_park_beam(0, 1, 1, nullptr, nullptr), 0);
  ASSERT_EQ(RSX_test_state(0, &state), 0);
  // The running bit is gone and the parked state has taken its place, so parking ends a simulated
  // scan as well.
  EXPECT_EQ(state, 2 | kRsxParkedBit);
  ASSERT_EQ(RSX_stop_scan(0), 0);
  EXPECT_EQ(plat::pci::sim::log().size(), ops);
}

TEST_F(ScanOnCard, ChecksOfModuleAndRecord) {
  RSXScanInfo info{};
  EXPECT_EQ(RSX_get_scan_info(4, &info), kRsxErrModNo);
  // Module 1 is a valid number without an active controller. Reading the scan info accepts it,
  // while preparing, starting, parking and testing the state refuse it. Numbers outside the range,
  // 4 and -1, give the module number error.
  EXPECT_EQ(RSX_get_scan_info(1, &info), 0);   // no active check
  EXPECT_EQ(RSX_get_scan_info(0, nullptr), kRsxErrParValue);
  EXPECT_EQ(RSX_prepare_scan_curve(1), kRsxErrNotActive);
  EXPECT_EQ(RSX_start_scan(1), kRsxErrNotActive);
  EXPECT_EQ(RSX_stop_scan(-1), kRsxErrModNo);
  EXPECT_EQ(RSX_park_beam(1, 1, 1, nullptr, nullptr), kRsxErrNotActive);
  uint16_t state = 0;
  EXPECT_EQ(RSX_test_state(1, &state), kRsxErrNotActive);
}

}  // namespace

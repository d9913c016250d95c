// The scan controller's parameters on the virtual card: each id's limit and stored value with
// the register bits and DAC codes it gives, the multiplex period requantised on either
// firmware, the whole-record calls, all-module settings, ids outside the table and the
// simulation mode.
#include "app/scanner/scan_controller_params.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "app/scanner/scan_controller_adjust.h"
#include "app/scanner/scan_controller_hardware.h"
#include "app/scanner/scan_controller_library.h"
#include "tests/app/scanner/scan_module_fixture.h"

namespace {

using namespace tpxm;

// Sets parameters of module 0 on a virtual card and checks where each value ends up: in the record
// read back, in the curve_valid flag, and in the card's registers or DAC channels. The tests
// prepare rsx_lib and the card's registers directly, then go through the public set and get calls.
// The two largest tables take the module anew for each row, so a row starts from the default
// record. Order matters between parameters, because the zoom sets the minimum that a later line
// time is limited by.
constexpr uint32_t kControl = 0x02;

class ScanParams : public rsx_sim::ScanModule {
 protected:
  float get(int16_t id) {
    // Lies outside the range of the parameters read here, so a get that reports success without
    // writing its result is noticed.
    float v = -12345.0f;
    EXPECT_EQ(RSX_get_parameter(0, id, &v), 0);
    return v;
  }
  std::array<uint16_t, 16> registers() {
    std::array<uint16_t, 16> r{};
    // Registers are 16 bits wide at even offsets, so the sixteen values cover 0x00 to 0x1e, the
    // multiplex period included.
    for (uint32_t i = 0; i < r.size(); ++i) r[i] = card().reg(2 * i);
    return r;
  }
};

TEST_F(ScanParams, EachIdIsLimitedStoredAndWrittenToItsRegister) {
  struct Case {
    const char* name;
    int16_t id;
    float value;
    // Values are mostly limited to a range, but the frame counter wraps at 16 bits: 70000 - 65536
    // = 4464. Only a 0 is raised to 1. A NaN line time ends at the minimum, as a value below it
    // does.
    float stored;
    // Depends on the stored value and not on the one passed in: frame size 9.9 is stored as 9 and
    // zoom 0.5 as 1.0, both the defaults, so the curve stays valid. The line times do change the
    // record here, but leave the curve alone because the scan type is 0.
    bool reshapes;         // the scan curve goes out of date
    // Laser bits 0 and 1 go to control bits 8 and 9, and laser bit 8 goes to control bit 10, so
    // 0x103 gives 0x0700. The scan polarity sits three bits wide from bit 5: 2 gives 0x0040.
    uint32_t reg = 0;      // a register and the bits of it the value gives
    uint16_t mask = 0;
    uint16_t bits = 0;
  };
  const Case cases[] = {
      {"frame_size 2", kRsxParFrameSize, 2, 4, true},
      {"frame_size 12", kRsxParFrameSize, 12, 11, true},
      {"frame_size 9.9 truncated", kRsxParFrameSize, 9.9f, 9, false},
      {"lasers_active 0x1FF", kRsxParLasersActive, 0x1FF, 0x103, false, kControl, 0x0700, 0x0700},
      {"lasers_active laser 2", kRsxParLasersActive, 2, 2, false, kControl, 0x0700, 0x0200},
      {"lasers_active bit 8", kRsxParLasersActive, 0x100, 0x100, false, kControl, 0x0700, 0x0400},
      {"limit_scan 5", kRsxParLimitScan, 5, 1, false, kControl, 0x0002, 0x0002},
      {"limit_scan -3", kRsxParLimitScan, -3, 0, false, kControl, 0x0002, 0x0000},
      {"frame_counter 0", kRsxParFrameCounter, 0, 1, false, kRsxRegFrameCount, 0xFFFF, 1},
      {"frame_counter 70000", kRsxParFrameCounter, 70000, 4464, false, kRsxRegFrameCount, 0xFFFF, 4464},
      {"frame_counter 65535", kRsxParFrameCounter, 65535, 65535, false, kRsxRegFrameCount, 0xFFFF, 65535},
      {"scan_polar 9", kRsxParScanPolar, 9, 7, false, kControl, 0x00E0, 0x00E0},
      {"scan_polar 2", kRsxParScanPolar, 2, 2, false, kControl, 0x00E0, 0x0040},
      {"scan_type 3", kRsxParScanType, 3, 1, true},
      {"line_time below the minimum", kRsxParLineTime, 0.001f, 0.0024f, false},
      {"line_time above the adjust value", kRsxParLineTime, 5.0f, 1.0f, false},
      {"line_time NaN", kRsxParLineTime, NAN, 0.0024f, false},
      {"scan_rate 2", kRsxParScanRate, 2, 1, true},
      {"zoom_factor 0.5", kRsxParZoomFactor, 0.5f, 1.0f, false},
      {"zoom_factor 12", kRsxParZoomFactor, 12.0f, 10.0f, true},
      {"offset_x 150", kRsxParOffsetX, 150, 100, true},
      {"offset_y -150", kRsxParOffsetY, -150, -100, true},
      {"park_offs_x 50 keeps the curve", kRsxParParkOffsX, 50, 50, false},
      {"park_offs_y -101", kRsxParParkOffsY, -101, -100, false},
      {"park_center 3", kRsxParParkCenter, 3, 1, false},
      {"l1_power 50", kRsxParL1Power, 50, 50, false},
      {"l1_power 150", kRsxParL1Power, 150, 100, false},
      {"l2_power -5", kRsxParL2Power, -5, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    take_module(kRsxHardware);
    card().set_reg(kControl, kRsxInUseBit);   // a bit of the card's own that every write keeps
    // Marked valid in each row, so a 0 afterwards comes from this one call.
    rsx_lib.sc_info[0].curve_valid = 1;
    ASSERT_EQ(RSX_set_parameter(0, c.id, c.value), 0);
    EXPECT_FLOAT_EQ(get(c.id), c.stored);
    EXPECT_EQ(rsx_lib.sc_info[0].curve_valid, c.reshapes ? 0 : 1);
    EXPECT_EQ(card().reg(c.reg) & c.mask, c.bits);   // no register: mask 0
    // A set must change only its own bits of the control word; writing the whole word from the
    // record would lose the in-use bit.
    EXPECT_EQ(card().reg(kControl) & kRsxInUseBit, kRsxInUseBit);
    // A set leaves the library's current-module pointers on the module it addressed.
    EXPECT_EQ(rsx_lib.rsx_data, &rsx_lib.rsx[0]);
    EXPECT_EQ(rsx_lib.rsx_priv_data, &rsx_lib.rsx_priv[0]);
  }
}

TEST_F(ScanParams, LaserPowerGivesItsDacCode) {
  // The code is the percentage of 255 without the fraction: 50 % is 127.5 and gives 127, 20 %
  // gives 51. The limit to 100 comes before the conversion, so 150 gives 255 and does not overflow
  // the 8 bits.
  const struct {
    int16_t id;
    float percent;
    size_t dac;
    uint8_t code;
  } cases[] = {{kRsxParL1Power, 50, 8, 127}, {kRsxParL1Power, 100, 8, 255}, {kRsxParL2Power, 100, 10, 255},
               {kRsxParL2Power, 0, 10, 0},    {kRsxParL1Power, 150, 8, 255}, {kRsxParL2Power, 20, 10, 51}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " at " + std::to_string(c.percent));
    ASSERT_EQ(RSX_set_parameter(0, c.id, c.percent), 0);
    EXPECT_EQ(card().dac(c.dac), c.code);
  }
}

TEST_F(ScanParams, ZoomMovesTheMinimumLineTimeAndTheFlyback) {
  ASSERT_EQ(RSX_set_parameter(0, kRsxParZoomFactor, 4.0f), 0);
  // At zoom 4 the minimum is 0.0004 + 0.0005 = 0.0009 s, and the flyback is 0.00015 + 0.00015 =
  // 0.0003 s. Only the second term of each shrinks with the zoom.
  EXPECT_DOUBLE_EQ(rsx_lib.rsx_priv[0].min_line_time, 0.0004 + 0.002 / 4);
  EXPECT_DOUBLE_EQ(rsx_lib.sc_info[0].flyback_time, 0.00015 + 0.0006 / 4);
  // the line time is limited by the minimum of the zoom in force
  ASSERT_EQ(RSX_set_parameter(0, kRsxParLineTime, 0.0001f), 0);
  EXPECT_FLOAT_EQ(get(kRsxParLineTime), 0.0009f);
  // a line-scan line time reshapes the curve, a frame-scan one does not
  rsx_lib.sc_info[0].curve_valid = 1;
  ASSERT_EQ(RSX_set_parameter(0, kRsxParLineTime, 0.5f), 0);
  EXPECT_EQ(rsx_lib.sc_info[0].curve_valid, 1);
  ASSERT_EQ(RSX_set_parameter(0, kRsxParScanType, 1), 0);
  // The change of scan type has itself put the curve out of date, so it is marked valid again
  // before the line time is tried.
  rsx_lib.sc_info[0].curve_valid = 1;
  ASSERT_EQ(RSX_set_parameter(0, kRsxParLineTime, 0.25f), 0);
  EXPECT_EQ(rsx_lib.sc_info[0].curve_valid, 0);
  // in simulation the largest zoom is 32
  take_module(kRsxSimulation);
  ASSERT_EQ(RSX_set_parameter(0, kRsxParZoomFactor, 40.0f), 0);
  EXPECT_FLOAT_EQ(get(kRsxParZoomFactor), 32.0f);
}

TEST_F(ScanParams, MinimumLineTimeAboveTheLargestLineTimeIsTheOnlyLineTime) {
  RSX_Adjust_Para a{};
  // Read first, so that the adjust values not changed below keep what they were.
  ASSERT_EQ(RSX_get_adjust_parameters(0, &a, 0), 0);
  // With both ends equal the minimum is 1.0 at every zoom, a hundred times the maximum set next.
  a.min_line_time_z1 = a.min_line_time_zmax = 1.0;
  a.max_line_time = 0.01;
  ASSERT_EQ(RSX_set_adjust_parameters(0, &a, 0), 0);
  ASSERT_EQ(RSX_set_parameter(0, kRsxParZoomFactor, 2.0f), 0);   // the minimum follows the adjust values
  // One value below both limits, one between them and one above both: the minimum wins each time.
  for (float t : {0.001f, 0.5f, 3.0f}) {
    SCOPED_TRACE(t);
    ASSERT_EQ(RSX_set_parameter(0, kRsxParLineTime, t), 0);
    EXPECT_FLOAT_EQ(get(kRsxParLineTime), 1.0f);
  }
}

TEST_F(ScanParams, ParkCenterKeepsTheParkedBitOfTheStateWord) {
  // Bit 0 is set in the state word as well, to show that only the parked bit is taken over:
  // setting 0 must not store a 1.
  rsx_lib.rsx_priv[0].scan_state = kRsxParkedBit | 0x1;
  ASSERT_EQ(RSX_set_parameter(0, kRsxParParkCenter, 0), 0);
  EXPECT_EQ(rsx_lib.rsx[0].park_center, kRsxParkedBit);
  ASSERT_EQ(RSX_set_parameter(0, kRsxParParkCenter, 0x13), 0);
  EXPECT_EQ(rsx_lib.rsx[0].park_center, kRsxParkedBit | 1);
}

TEST_F(ScanParams, MultiplexPeriodIsRequantisedToWholeCurvePoints) {
  struct Case {
    const char* name;
    int16_t mode;
    uint16_t version;
    // A whole pixel is 10000 in the value's upper 14 bits, so 5000 at Q = 32 is 16 curve points.
    uint16_t points_per_pixel;   // Q: in hardware from register 0x18, in simulation the scan info
    float value;
    // The lower two bits are the mode, the rest the period. 5100 is 16.32 points, which rounds to
    // the 16 in force; as the value rose, 17 is taken, and 17 * 10000 / 32 = 5312.5 is stored as
    // 5313. Likewise 4900 falls to 15 points, stored as 4688.
    uint16_t stored;
    // Holds the points less 2: 16 points give 14, and the least period of two points gives 0. The
    // value 70000 is limited to 65535, period 16383, which is 52 points and gives 50.
    int32_t period_register;     // register 0x1e afterwards
    uint16_t control_mode;       // control bits 12-13
  };
  constexpr int32_t kUntouched = 0x1234;
  const Case cases[] = {
      {"half a pixel", kRsxHardware, 264, 32, 20000, 20000, 14, 0},
      {"mode bits", kRsxHardware, 264, 32, 20001, 20001, 14, 0x1000},
      {"a rise rounding would swallow", kRsxHardware, 264, 32, 5100 << 2, 5313 << 2, 15, 0},
      {"a fall rounding would swallow", kRsxHardware, 264, 32, 4900 << 2, 4688 << 2, 13, 0},
      {"at least two points", kRsxHardware, 264, 32, 0, 625 << 2, 0, 0},
      {"the largest value", kRsxHardware, 264, 32, 70000, 16250 << 2 | 3, 50, 0x3000},
      {"older firmware has a fixed period", kRsxHardware, 263, 32, 5100 << 2, 20000, kUntouched, 0},
      {"older firmware keeps the mode", kRsxHardware, 263, 32, (5100 << 2) | 2, 20002, kUntouched, 0x2000},
      {"simulation without a clock keeps the limited value", kRsxSimulation, 264, 0, 5100 << 2, 5100 << 2,
       kUntouched, 0},
      {"simulation with the clock of its curve", kRsxSimulation, 264, 32, 5100 << 2, 5313 << 2, kUntouched, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    take_module(c.mode);
    // Must follow take_module, which sets the version from the card's specification.
    rsx_lib.rsx_version[0] = c.version;
    card().set_reg(kControl, 0);
    card().set_reg(kRsxRegPointsPerPixel, static_cast<uint16_t>(c.points_per_pixel - 2));
    // the period in force: the stored half pixel, and on newer firmware 16 points in the card
    card().set_reg(kRsxRegMultiplexPeriod, c.version > 263 && c.mode == kRsxHardware ? 14 : kUntouched);
    // Zero in hardware mode, so there Q can only come from the card's register.
    rsx_lib.sc_info[0].points_per_pixel = c.mode == kRsxSimulation ? c.points_per_pixel : 0;
    ASSERT_EQ(RSX_set_parameter(0, kRsxParMultiplex, c.value), 0);
    EXPECT_EQ(rsx_lib.rsx[0].multiplex, c.stored);
    EXPECT_EQ(card().reg(kRsxRegMultiplexPeriod), c.period_register);
    EXPECT_EQ(card().reg(kControl) & 0x3000, c.control_mode);
  }
}

TEST_F(ScanParams, WholeRecordAppliesTheZoomBeforeTheLineTime) {
  RSXdata d = rsx_sim::default_record();
  d.active = 0;   // not applied
  d.zoom_factor = 10.0f;
  // The minimum is 0.0006 at zoom 10 but 0.0024 at zoom 1; with the line time applied first,
  // 0.0024 would be stored.
  d.line_time = 0.0007f;   // above the minimum of zoom 10, below that of zoom 1
  d.frame_size = 20;
  d.l2_power = 100.0f;
  // A leftover error, to show that a successful call clears it.
  rsx_lib.rsx_err = -99;
  ASSERT_EQ(RSX_set_parameters(0, &d), 0);
  EXPECT_EQ(rsx_lib.rsx_err, 0);
  RSXdata back{};
  ASSERT_EQ(RSX_get_parameters(0, &back), 0);
  EXPECT_EQ(back.active, 1);
  EXPECT_FLOAT_EQ(back.zoom_factor, 10.0f);
  EXPECT_FLOAT_EQ(back.line_time, 0.0007f);
  EXPECT_EQ(back.frame_size, 11);
  EXPECT_EQ(card().dac(10), 255);
  // the module's own record may be passed back in
  ASSERT_EQ(RSX_set_parameters(0, &rsx_lib.rsx[0]), 0);
  EXPECT_FLOAT_EQ(rsx_lib.rsx[0].line_time, 0.0007f);

  EXPECT_EQ(RSX_set_parameters(0, nullptr), kRsxErrParValue);
  EXPECT_EQ(RSX_get_parameters(0, nullptr), kRsxErrParValue);
  EXPECT_EQ(rsx_lib.rsx_err, kRsxErrParValue);
}

TEST_F(ScanParams, AllModulesTakeTheValueAndNoneActiveIsAnError) {
  rsx_lib.rsx[2] = rsx_sim::default_record();
  rsx_lib.rsx[2].active = 1;
  // take_module gives limits to module 0 only, so module 2 needs its own before a set can use
  // them.
  rsx_default_adjust_parameters(2);
  rsx_lib.rsx_priv[2].reg_base = spec_.port_base;   // the same card serves both here
  // The count is kept apart from the active flags, so a test that changes the flags sets it as
  // well.
  rsx_lib.rsx_active_count = 2;
  ASSERT_EQ(RSX_set_parameter(-1, kRsxParZoomFactor, 2.0f), 0);
  EXPECT_FLOAT_EQ(rsx_lib.rsx[0].zoom_factor, 2.0f);
  EXPECT_FLOAT_EQ(rsx_lib.rsx[2].zoom_factor, 2.0f);
  // Modules are handled in rising order, so the pointer ends on the last active one.
  EXPECT_EQ(rsx_lib.rsx_data, &rsx_lib.rsx[2]);
  EXPECT_EQ(RSX_set_parameter(-1, 0, 1.0f), kRsxErrParId);

  rsx_lib.rsx[0].active = rsx_lib.rsx[2].active = 0;
  rsx_lib.rsx_active_count = 0;
  EXPECT_EQ(RSX_set_parameter(-1, kRsxParZoomFactor, 2.0f), kRsxErrNoActive);
  EXPECT_EQ(rsx_lib.rsx_err, kRsxErrNoActive);
  EXPECT_EQ(RSX_set_parameter(-2, kRsxParZoomFactor, 2.0f), kRsxErrModNo);
}

TEST_F(ScanParams, IdsOutsideTheTableAndModuleChecks) {
  // 0 and 18 are the nearest ids on either side of the valid range 1 to 17.
  for (int16_t id : {int16_t{0}, int16_t{18}, int16_t{-1}}) {
    SCOPED_TRACE(id);
    float v = 7.0f;
    rsx_lib.rsx_err = 0;
    EXPECT_EQ(RSX_get_parameter(0, id, &v), kRsxErrParId);
    EXPECT_EQ(rsx_lib.rsx_err, kRsxErrParId);
    EXPECT_FLOAT_EQ(v, 7.0f);
    rsx_lib.rsx_err = 0;
    EXPECT_EQ(RSX_set_parameter(0, id, 1.0f), kRsxErrParId);
    EXPECT_EQ(rsx_lib.rsx_err, kRsxErrParId);
  }
  // A null target is accepted and gives 0, unlike the null record of the whole-record calls.
  EXPECT_EQ(RSX_get_parameter(0, kRsxParZoomFactor, nullptr), 0);
  float v = 0;
  RSXdata d{};
  EXPECT_EQ(RSX_get_parameter(4, kRsxParZoomFactor, &v), kRsxErrModNo);
  EXPECT_EQ(RSX_get_parameter(1, kRsxParZoomFactor, &v), kRsxErrNotActive);
  EXPECT_EQ(RSX_set_parameter(1, kRsxParZoomFactor, 1.0f), kRsxErrNotActive);
  EXPECT_EQ(RSX_set_parameters(1, &d), kRsxErrNotActive);
  // -1 addresses all modules only when setting; a get refuses it as a module number.
  EXPECT_EQ(RSX_get_parameters(-1, &d), kRsxErrModNo);
  // unsigned fields come back unsigned
  ASSERT_EQ(RSX_set_parameter(0, kRsxParFrameCounter, 65535), 0);
  EXPECT_FLOAT_EQ(get(kRsxParFrameCounter), 65535.0f);
}

TEST_F(ScanParams, SimulationStoresWithoutTouchingTheCard) {
  take_module(kRsxSimulation);
  const auto before = registers();
  // Loads are counted because loading a DAC with the code it already holds would not show in its
  // value.
  const size_t loads = card().dac_loads().size();
  // The loop relies on the ids being consecutive from the frame size to the second laser's power.
  for (int16_t id = kRsxParFrameSize; id <= kRsxParL2Power; ++id) {
    SCOPED_TRACE(id);
    ASSERT_EQ(RSX_set_parameter(0, id, 3.0f), 0);
  }
  EXPECT_EQ(registers(), before);
  EXPECT_EQ(card().dac_loads().size(), loads);
  EXPECT_EQ(rsx_lib.rsx[0].frame_counter, 3);
  EXPECT_FLOAT_EQ(rsx_lib.rsx[0].l2_power, 3.0f);
}

}  // namespace

// The histogram windows' parameter defaults, the repairs of loaded blocks and the stored trace
// selections reaching the trace table.
#include "app/datadisplay/histogram_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "app/datafiles/data_file_state.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/measure/fit_settings.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/shell/program_start.h"
#include "tests/app/support/fresh_program.h"

namespace {

using namespace tpxm;

// Returns a reference into HSTpar, so the rows below change the very blocks that verifyHSTpar()
// works on.
hst_par_block& block(int k) { return HSTpar[static_cast<size_t>(k)]; }
const scale_par& scale(int k) { return block(k).disp; }
// Takes a function so that a row of a table can change several fields of one scale inside a single
// expression.
void edit_scale(int k, const std::function<void(scale_par&)>& f) { f(block(k).disp); }
// The histogram windows' traces come after two other groups of kTracesPerKind in the table, hence
// k + 2. Trace 1 of window 0 is at 2 * kTracesPerKind + 1.
trace_2d& hst_trace(int k, int j) { return traces[static_cast<size_t>((k + 2) * kTracesPerKind + j)]; }

class HistogramParameters : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  // The work is in a static function because the table tests have to repeat it for each row, not
  // just once per test.
  void SetUp() override { start_case(); }
  // What each case starts from beside the state after load; a row that needs the state after
  // load takes a FreshProgram of its own and calls it.
  static void start_case() {
    FITset = FitSettings{};
    // A revision recent enough that the checks keep the FCS points code; 841, used in a row below,
    // resets it.
    file_soft_revision = 921;
    // Makes 16 the limit for curve numbers, so the 17 in the descriptor rows is out of range.
    max_curve = 16;
    act_mod = 0;
    // With one active module the checks put act_mod into the descriptors; tests that need the
    // stored module numbers raise this count.
    no_of_active_tpx = 1;
    mod_active[0] = 1;
    // Without this the checks switch MCS-TA off, and its other repairs could not be seen with the
    // window enabled.
    MCSTA_possible = 1;
    init_hst_par_defaults();
  }
};

TEST_F(HistogramParameters, DefaultsPerKind) {
  struct Case {
    int kind;
    int32_t flags;
    float time;
    // A scale value is either a count or a floating-point number, depending on the window kind.
    // Reading it through the wrong accessor would not give the stored value.
    double y_max, log_y_min;  // counts for MCS and MCS-TA
    int32_t log_x;
    double x_min, x_max;
  };
  const Case cases[] = {
      {kHstFcs, 3, 1.0f, 5.0, 0.001, 1, 0.001, 1000.0},
      {kHstFida, 1, 10.0f, 1.0, 1e-8, 0, 0.0, 100.0},
      {kHstFilda, 1, 10.0f, 1.0, 1e-8, 0, 0.001, 10.0},
      {kHstMcs, 1, 1.0f, 65535, 1, 0, 0.0, 1000.0},
      {kHstMcsta, 1, 1.0f, 65535, 1, 0, 2.5e-8, 2.5e-8},  // code A 0: one point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const scale_par& s = scale(c.kind);
    EXPECT_EQ(block(c.kind).enable, c.flags);
    EXPECT_FLOAT_EQ(block(c.kind).time_par, c.time);
    // MCS and MCS-TA hold their Y limits as counts with a full scale of 65535, the other kinds as
    // floating-point values. The X range is read as floating point for all kinds.
    if (c.kind == kHstMcs || c.kind == kHstMcsta) {
      EXPECT_EQ(s.maxcnt.count(), c.y_max);
      EXPECT_EQ(s.lbline.count(), c.log_y_min);
      EXPECT_EQ(s.count_ceiling.count(), 65535u);
    } else {
      EXPECT_DOUBLE_EQ(s.maxcnt.value(), c.y_max);
      EXPECT_DOUBLE_EQ(s.lbline.value(), c.log_y_min);
    }
    EXPECT_EQ(s.x_log, c.log_x);
    EXPECT_DOUBLE_EQ(s.x_first.value(), c.x_min);
    EXPECT_DOUBLE_EQ(s.x_last.value(), c.x_max);
    EXPECT_EQ(s.grid, 6);
    EXPECT_EQ(s.point_freq, 1);
    EXPECT_EQ(s.size_style, 2);
    EXPECT_EQ(s.back_color, 0xFFFFFF);
    EXPECT_EQ(s.grid_color, 0xC0C0C0);
  }
  // the defaults pass the checks unchanged, apart from the full scales the checks set
  verifyHSTpar();
  EXPECT_EQ(block(kHstFcs).enable, 3);
  EXPECT_DOUBLE_EQ(scale(kHstFcs).x_last.value(), 1000.0);
  EXPECT_EQ(block(kHstFcs).mode, 3);  // code 0: the next multiple of tau_bin 3
}

TEST_F(HistogramParameters, DefaultMcstaRangeFollowsItsPoints) {
  // The points code A sits from bit 3 upwards and means 4^A points. Here A is 4, so the range ends
  // at 256 * 2.5e-8 = 6.4e-6; with A 0 it is one point, as in the table above.
  block(kHstMcsta).mode = 4 << 3;  // 4^4 points
  // The defaults take the points code already in the block, so it has to be set before this call.
  init_hst_par_defaults();
  EXPECT_DOUBLE_EQ(scale(kHstMcsta).x_last.value(), 2.5e-8 * 256);
}

// What a loaded block holds, and what the checks make of it.
TEST_F(HistogramParameters, RepairsLoadedFields) {
  // in() spoils a block or a global, then the checks run, and out() tells what must have become of
  // it.
  struct Case {
    const char* name;
    std::function<void()> in;
    std::function<void()> out;
  };
  // The code is rounded up to a multiple of tau_bin: 7 with 3 gives 9, and 0 gives 3. For 32767
  // with 3 the next multiple, 32769, no longer fits in 15 bits, so the smallest multiple from 15
  // up is taken: 15 for 3, 16 for 4, 18 for 6. Bit 0x8000 is kept apart from this.
  auto fcs_code = [](uint16_t in, int tau, uint16_t out) {
    // The arguments are captured by value because the functions run long after this call has
    // returned.
    return Case{"FCS points code", [=] { block(kHstFcs).mode = in; tau_bin = tau; },
                [=] { EXPECT_EQ(block(kHstFcs).mode, out) << in << " tau " << tau; }};
  };
  const Case cases[] = {
      fcs_code(0, 3, 3),
      fcs_code(7, 3, 9),
      fcs_code(30, 3, 30),
      fcs_code(32767, 3, 15),
      fcs_code(32767, 4, 16),
      fcs_code(32767, 5, 15),
      fcs_code(32767, 6, 18),
      fcs_code(0x8000 | 7, 3, 0x8000 | 9),
      fcs_code(0x8000 | 32767, 3, 0x8000 | 15),
      {"old revision resets the points code",
       [] { file_soft_revision = 841; block(kHstFcs).mode = 0x8000 | 30; },
       [] { EXPECT_EQ(block(kHstFcs).mode, 15); }},
      {"FCS flags keep bits 0, 1 and 5", [] { block(kHstFcs).enable = 0xFF; },
       [] { EXPECT_EQ(block(kHstFcs).enable, 0x23); }},
      {"FCS time outside the correlation bounds", [] { block(kHstFcs).time_par = 50000.0f; },
       [] {
         // An impossible time goes back to the default instead of the nearest bound, and the X
         // maximum has to fit the repaired time.
         EXPECT_FLOAT_EQ(block(kHstFcs).time_par, 1.0f);
         EXPECT_DOUBLE_EQ(scale(kHstFcs).x_last.value(), 1000.0);
       }},
      {"FCS X maximum beyond the time", [] { edit_scale(kHstFcs, [](auto& s) { s.x_last.set_value(2000); }); },
       [] { EXPECT_DOUBLE_EQ(scale(kHstFcs).x_last.value(), 1000.0); }},
      {"FCS log Y maximum too small",
       [] { edit_scale(kHstFcs, [](auto& s) { s.log_y = 1; s.maxcnt.set_value(0.0025); }); },
       [] {
         // A maximum of 0.0025 is too small only for a logarithmic axis; the next row keeps the
         // same value on a linear one.
         EXPECT_DOUBLE_EQ(scale(kHstFcs).maxcnt.value(), 5.0);
         EXPECT_DOUBLE_EQ(scale(kHstFcs).count_ceiling.value(), 500.0);
       }},
      {"FCS linear Y keeps a small maximum",
       [] { edit_scale(kHstFcs, [](auto& s) { s.log_y = 0; s.maxcnt.set_value(0.0025); s.bline.set_value(0.01); }); },
       [] {
         EXPECT_DOUBLE_EQ(scale(kHstFcs).maxcnt.value(), 0.0025);
         // The lower limit of 0.01 was above the kept maximum of 0.0025, so it is the limit that
         // gives way.
         EXPECT_NEAR(scale(kHstFcs).bline.value(), 0.0005, 1e-12);
       }},
      {"FCS log X minimum",
       [] { edit_scale(kHstFcs, [](auto& s) { s.x_first.set_value(0.0); s.x_last.set_value(100); }); },
       [] { EXPECT_DOUBLE_EQ(scale(kHstFcs).x_first.value(), 0.001); }},
      {"display fields clamped",
       [] {
         edit_scale(kHstFida, [](auto& s) {
           s.grid = 40; s.point_freq = 0; s.reserved = 5; s.point_style = -1;
           s.back_color = 0x1000000; s.axis_rev = 9; s.log_y = 7;
         });
       },
       [] {
         // Most fields go to the nearest bound, such as 40 to 30 for the grid and 9 to 3 for the
         // reversed axes, while reserved is set to 0.
         const scale_par& s = scale(kHstFida);
         EXPECT_EQ(s.grid, 30);
         EXPECT_EQ(s.point_freq, 1);
         EXPECT_EQ(s.reserved, 0);
         EXPECT_EQ(s.point_style, 0);
         EXPECT_EQ(s.back_color, 0xFFFFFF);
         EXPECT_EQ(s.axis_rev, 3);
         EXPECT_EQ(s.log_y, 1);
       }},
      {"a value that is no number", [] { edit_scale(kHstFida, [](auto& s) { s.x_first.set_value(std::nan("")); }); },
       [] { EXPECT_DOUBLE_EQ(scale(kHstFida).x_first.value(), 0.0); }},
      {"FIDA X range", [] { edit_scale(kHstFida, [](auto& s) { s.x_last.set_value(1); s.x_first.set_value(500); }); },
       [] {
         // The maximum is repaired first, from 1 to 100. The minimum of 500 is then held against
         // the new maximum and ends one below it, at 99.
         EXPECT_DOUBLE_EQ(scale(kHstFida).x_last.value(), 100.0);
         EXPECT_DOUBLE_EQ(scale(kHstFida).x_first.value(), 99.0);
       }},
      {"FIDA time and flags", [] { block(kHstFida).time_par = 0; block(kHstFida).enable = 4; },
       [] {
         EXPECT_FLOAT_EQ(block(kHstFida).time_par, 10.0f);
         // Flags of 4 come back as 1, not as 0, so the window is switched on again. The FCS flags
         // above are only masked: 0xFF becomes 0x23.
         EXPECT_EQ(block(kHstFida).enable, 1);
       }},
      {"FILDA with an empty time axis keeps its range",
       [] { edit_scale(kHstFilda, [](auto& s) { s.x_last.set_value(-4); s.x_first.set_value(9); }); },
       [] {
         // With no main time axis to compare against, even a reversed range such as 9 to -4 is
         // left as loaded.
         EXPECT_DOUBLE_EQ(scale(kHstFilda).x_last.value(), -4);
         EXPECT_DOUBLE_EQ(scale(kHstFilda).x_first.value(), 9);
       }},
      {"FILDA against the main time axis",
       [] {
         // The axis ends at 50 * 1, so the maximum of 80 is cut to 50. A logarithmic axis cannot
         // start at 0, so the minimum becomes one point, 50 / 1000 = 0.05.
         active_gr->x_last = 50;
         active_gr->x_mult = 1;
         active_gr->points = 1000;
         edit_scale(kHstFilda, [](auto& s) { s.x_log = 1; s.x_last.set_value(80); s.x_first.set_value(0); });
       },
       [] {
         EXPECT_DOUBLE_EQ(scale(kHstFilda).x_last.value(), 50.0);
         EXPECT_DOUBLE_EQ(scale(kHstFilda).x_first.value(), 0.05);
       }},
      {"MCS counts above the full scale with MCS on",
       [] { edit_scale(kHstMcs, [](auto& s) { s.maxcnt.set_count(100000); }); },
       [] {
         // While MCS is on, a larger maximum raises the full scale with it. With MCS off, as in
         // the next row, the full scale stays at 65535 and the maximum is cut down to it.
         EXPECT_EQ(scale(kHstMcs).count_ceiling.count(), 100000u);
         EXPECT_EQ(scale(kHstMcs).maxcnt.count(), 100000u);
       }},
      {"MCS counts above the full scale with MCS off",
       [] {
         block(kHstMcs).enable = 0;
         edit_scale(kHstMcs, [](auto& s) { s.maxcnt.set_count(100000); });
       },
       [] {
         EXPECT_EQ(scale(kHstMcs).count_ceiling.count(), 65535u);
         EXPECT_EQ(scale(kHstMcs).maxcnt.count(), 65535u);
       }},
      {"MCS log minimum 0",
       [] { edit_scale(kHstMcs, [](auto& s) { s.maxcnt.set_count(3); s.lbline.set_count(0); }); },
       [] { EXPECT_EQ(scale(kHstMcs).lbline.count(), 1u); }},
      {"MCS with the smallest maximum",
       [] {
         edit_scale(kHstMcs, [](auto& s) {
           s.maxcnt.set_count(2); s.lbline.set_count(5); s.bline.set_count(5);
         });
       },
       [] {
         // Both limits of 5 lie above the maximum of 2. The linear one may fall to 0, but the
         // logarithmic one stops at 1.
         EXPECT_EQ(scale(kHstMcs).bline.count(), 0u);
         EXPECT_EQ(scale(kHstMcs).lbline.count(), 1u);
       }},
      {"MCS time", [] { block(kHstMcs).time_par = 800; },
       [] { EXPECT_FLOAT_EQ(block(kHstMcs).time_par, 1.0f); }},
      {"MCS-TA not possible", [] { MCSTA_possible = 0; },
       [] { EXPECT_EQ(block(kHstMcsta).enable, 0); }},
      {"EVT module: FILDA off, MCS-TA at 25 ns",
       [] { evt_module = 136; block(kHstMcsta).mode = 0; },
       [] {
         EXPECT_EQ(block(kHstFilda).enable, 0);
         // The clock multiplier is split: the bits of mode from 8 up count 65536 each, and
         // mode_ext adds the rest. 0x26 with 1 gives 1, hence 25e-6; in the next row 0x0226 with 3
         // gives 2 * 65536 + 3 = 131075.
         EXPECT_EQ(block(kHstMcsta).mode, 0x26);
         EXPECT_EQ(block(kHstMcsta).mode_ext, 1);
         EXPECT_FLOAT_EQ(block(kHstMcsta).time_par, 25e-6f);
       }},
      {"MCS-TA multiplier from both codes",
       [] { evt_module = 121; block(kHstMcsta).mode = 0x0226; block(kHstMcsta).mode_ext = 3; },
       [] { EXPECT_FLOAT_EQ(block(kHstMcsta).time_par, 25e-6f * (2 * 65536 + 3)); }},
      {"MCS-TA on a TPX module: one macro-time clock", [] { block(kHstMcsta).mode = 0; },
       [] {
         float period = 0;
         // The expected time is read from the program itself, because it depends on the module's
         // clock; the factor 1000 brings the period to the unit of time_par.
         get_MT_clock(0, act_mod, nullptr, &period);
         EXPECT_FLOAT_EQ(block(kHstMcsta).time_par, period * 1000.0f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows change globals such as tau_bin, evt_module and the main graph's axis, so each one gets
    // its own state after load. start_case() has to come after it, or its settings would be lost.
    const tpxm_test::FreshProgram fresh_row;
    start_case();
    c.in();
    verifyHSTpar();
    c.out();
  }
}

// A second run of the checks changes nothing, whatever the blocks held.
TEST_F(HistogramParameters, ChecksAreIdempotent) {
  for (int tau = 2; tau <= 10; ++tau) {
    for (uint8_t seed : {0x00, 0x37, 0xA5, 0xFF}) {
      for (bool full_code : {false, true}) {  // the FCS points code past 15 bits
        SCOPED_TRACE(testing::Message() << "tau_bin " << tau << " seed " << static_cast<int>(seed)
                                        << (full_code ? " code 0x7FFF" : ""));
        const tpxm_test::FreshProgram fresh_row;
        start_case();
        tau_bin = tau;
        for (auto& b : HSTpar) {
          auto* bytes = reinterpret_cast<uint8_t*>(&b);
          // Fills the block with a byte pattern that differs from field to field: seed 0 gives 0,
          // 37, 74 and so on, wrapping at 256. This reaches odd flags, ranges and floating-point
          // values that no row lists.
          for (size_t i = 0; i < sizeof b; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 37);
        }
        // Set after the fill, which would overwrite it. A fallback that was not itself a multiple
        // of tau_bin would be moved by the second run, such as 15 with 4 becoming 16.
        if (full_code) block(kHstFcs).mode = 0x7FFF;
        verifyHSTpar();
        const auto once = HSTpar;
        verifyHSTpar();
        // Compares bytes, not values, so a field that the second run alters in any bit is found,
        // whatever its type.
        EXPECT_EQ(std::memcmp(&once, &HSTpar, sizeof once), 0);
      }
    }
  }
}

// The stored descriptors reach the trace table; a field out of range takes the main window's
// trace (the template) and is written back.
TEST_F(HistogramParameters, DescriptorsLoadTheTraceTable) {
  struct Case {
    const char* name;
    hst_trace_setting in;
    hst_trace_setting out;  // the descriptor afterwards; the trace holds the same
  };
  // the template: main-window trace 1
  const hst_trace_setting templ{1, 2, 5, 0, 0, 0xABCDEF, 64};
  // The fields are active, module, curve, curve2, module2, color and points. Each bad field is
  // replaced alone: in the fourth row the color 0x10 survives while the rest comes from the
  // template. Module 1 is a valid number but inactive, so it becomes 0, the first active module,
  // not the template's 2.
  const Case cases[] = {
      {"a valid descriptor stays", {1, 0, 3, 4, 2, 0x123456, 128}, {1, 0, 3, 4, 2, 0x123456, 128}},
      {"an empty descriptor takes the template", {0, 0, 0, 0, 0, 0, -1}, {1, 0, 5, 5, 0, 0xABCDEF, 64}},
      {"an inactive descriptor stays inactive", {0, 0, 3, 3, 0, 0x10, 8}, {0, 0, 3, 3, 0, 0x10, 8}},
      {"bad flag, module, curves and points", {5, 7, 17, -1, 9, 0x10, -5}, {1, 2, 5, 5, 2, 0x10, 64}},
      {"an inactive module becomes the first active", {1, 1, 3, 3, 3, 0x10, 8}, {1, 0, 3, 3, 0, 0x10, 8}},
  };
  // The count has to be above 1, or act_mod would replace the stored module numbers. Modules 0 and
  // 2 are active and leave 1 as the inactive one.
  no_of_active_tpx = 2;
  mod_active[0] = 1;
  mod_active[2] = 1;
  // The template is the main-window trace with the same index as the descriptor, so trace[1] of
  // each window falls back to traces[1].
  trace_2d& t0 = traces[1];
  t0.active = templ.active;
  t0.module = templ.module;
  t0.curve = templ.curve;
  t0.colour = templ.color;
  t0.npoints = templ.points;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same descriptor goes into every histogram window, since the repair must not depend on
    // the window kind.
    for (int k = 0; k < kNoOfHistWindows; ++k) block(k).trace[1] = c.in;
    verifyHSTpar();
    for (int k = 0; k < kNoOfHistWindows; ++k) {
      SCOPED_TRACE(k);
      const hst_trace_setting& d = block(k).trace[1];
      EXPECT_EQ(std::memcmp(&d, &c.out, sizeof d), 0)
          << d.active << " " << d.module << " " << d.curve << " " << d.curve2 << " " << d.module2
          << " " << d.color << " " << d.points;
      // The trace table must hold the repaired values, not the loaded ones; curve2 and module2
      // arrive there as cross_chan and cross_module.
      const trace_2d& t = hst_trace(k, 1);
      EXPECT_EQ(t.active, c.out.active);
      EXPECT_EQ(t.module, c.out.module);
      EXPECT_EQ(t.curve, c.out.curve);
      EXPECT_EQ(t.cross_chan, c.out.curve2);
      EXPECT_EQ(t.cross_module, c.out.module2);
      EXPECT_EQ(t.colour, c.out.color);
      EXPECT_EQ(t.npoints, c.out.points);
    }
  }
}

// start_case() leaves one module active, so both stored numbers, 1 and 0, give way to act_mod, in
// the descriptor as well as in the trace table.
TEST_F(HistogramParameters, OneActiveModuleTakesTheActiveModule) {
  act_mod = 3;
  block(kHstFcs).trace[0] = {1, 1, 2, 2, 0, 0x10, 8};
  verifyHSTpar();
  EXPECT_EQ(block(kHstFcs).trace[0].module, 3);
  EXPECT_EQ(block(kHstFcs).trace[0].module2, 3);
  EXPECT_EQ(hst_trace(kHstFcs, 0).module, 3);
}

TEST_F(HistogramParameters, FitFlagsOnlyOnFcsTraces) {
  // One bit per trace: 0b101 selects traces 0 and 2 of the FCS window, and the MCS traces with the
  // same numbers must stay without a fit.
  FITset.trace_mask = 0b101;
  verifyHSTpar();
  for (int j = 0; j < kTracesPerKind; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(hst_trace(kHstFcs, j).fit_on, j == 0 || j == 2 ? 1 : 0);
    EXPECT_EQ(hst_trace(kHstMcs, j).fit_on, 0);
  }
}

}  // namespace

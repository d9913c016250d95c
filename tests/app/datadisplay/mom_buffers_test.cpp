// The moment windows' defaults, the repairs of loaded records with the moment traces they load,
// and the frame buffers of the moments measurement.
#include "app/datadisplay/mom_buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "app/datafiles/meas_info.h"
#include "app/display/traces.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/parameter_sets_fixture.h"

namespace {

using namespace tpxm;

// The moment windows follow seven earlier kinds in the table, so window w owns the block of
// kTracesPerKind entries starting at (7 + w) * kTracesPerKind. Trace 2 of M1, for example, is
// entry 8 * kTracesPerKind + 2.
trace_2d& mom_trace(int w, int t) { return traces[static_cast<size_t>((7 + w) * kTracesPerKind + t)]; }

// Base of the moment tests. SetUp runs after fresh_ is constructed, so start_case writes on top of
// the load state. Tests then damage a record or the trace table, run check_twice and compare both
// the record and the trace table with the expected repair.
class MomentParameters : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override { start_case(); }
  // What each case starts from beside the state after load; a row that needs the state after
  // load takes a FreshProgram of its own and calls it.
  static void start_case() {
    // One step is the value the moments-mode test expects to find untouched when the mode is off.
    no_of_steps = 1;
    tpxm_test::create_program_parameter_sets();
    // The parameter sets have to exist before this, since set_adc stores into syst_params. With
    // 4096 points the time window grid is 16 points wide, which the gate rows rely on.
    set_adc(4096);
    act_mod = 0;
    mod_active[0] = 1;
    no_of_active_tpx = 1;
    // the main window's traces: the defaults of the moment traces
    for (int t = 0; t < kTracesPerKind; ++t) {
      // Activity, colour and point count depend on the slot: slot 3 is active, has colour 0x100003
      // and 13 points. A moment trace that takes its defaults from the wrong slot therefore shows
      // up.
      traces[static_cast<size_t>(t)].active = static_cast<int16_t>(t % 2);
      traces[static_cast<size_t>(t)].colour = 0x100000 + t;
      traces[static_cast<size_t>(t)].module = 0;
      traces[static_cast<size_t>(t)].npoints = 10 + t;
    }
    init_mom_par_defaults();
  }

  // The ASSERT needs a function returning void, and its failure leaves this helper only, so the
  // calling test carries on and fails in its later comparisons.
  static void set_adc(int points) {
    parameter_value v{};
    v.i = points;
    ASSERT_EQ(set_parameter(syst_params, SP_ADC_RE, v), 0);
  }
  // The checks twice: the second run changes neither the records nor the moment traces.
  static void check_twice() {
    // The first run may repair whatever the test has put in. From here on the state has to be a
    // fixed point: a repair whose result the next run would repair again fails the test.
    verifyMOMpar();
    std::vector<uint8_t> once(sizeof MOMpar);
    // The records are compared as raw bytes, so a change in any field counts, including fields
    // that no row names.
    std::memcpy(once.data(), MOMpar, sizeof MOMpar);
    // The copy starts at the first moment trace and runs to the end of the table, so entry i of
    // the copy belongs to entry 7 * kTracesPerKind + i of the table.
    std::vector<trace_2d> traces_once(traces.begin() + 7 * kTracesPerKind, traces.end());
    const int steps_once = no_of_steps;
    verifyMOMpar();
    EXPECT_EQ(std::memcmp(once.data(), MOMpar, sizeof MOMpar), 0) << "a second check changed a record";
    for (size_t i = 0; i < traces_once.size(); ++i) {
      const trace_2d& a = traces_once[i];
      const trace_2d& b = traces[7 * kTracesPerKind + i];
      // Six fields are compared one by one. fit_on is not among them; the tests that care about it
      // check it on their own.
      EXPECT_TRUE(a.active == b.active && a.module == b.module && a.curve == b.curve &&
                  a.t_win == b.t_win && a.colour == b.colour && a.npoints == b.npoints)
          << "a second check changed moment trace " << i;
    }
    EXPECT_EQ(no_of_steps, steps_once);
  }
};

template <typename T>
void put(std::vector<uint8_t>* rec, size_t at, T v) {
  // The template argument fixes how many bytes are written, and memcpy allows any offset without
  // regard to alignment. Nothing checks the range: at plus the size of T must stay within the
  // vector, as 208 + 4 does within 348.
  std::memcpy(rec->data() + at, &v, sizeof v);
}

TEST_F(MomentParameters, DefaultsSitAtTheirOffsets) {
  // zeroed records, then the defaults: every byte as the stored layout has it
  mom_buffers_reset();
  // SetUp has already filled the records, hence the reset before this call. Bytes the defaults do
  // not write must then read 0, which is what the zero-filled expectation demands.
  init_mom_par_defaults();
  for (int w = 0; w < 3; ++w) {
    SCOPED_TRACE(w);
    std::vector<uint8_t> want(348, 0);
    // The first word differs too: M0 starts with bits 0 and 1 set, the other two windows with bit
    // 0 alone.
    put<int32_t>(&want, 0, w == 0 ? 3 : 1);
    put<float>(&want, 8, 1.0f);
    if (w == 0) {
      // M0 keeps its limits as 4-byte counts where M1 and M2 keep 8-byte doubles at the same
      // offsets. Bytes 36 to 39 and 44 to 47 must therefore stay 0 in the M0 record.
      put<uint32_t>(&want, 32, 65535);
      put<uint32_t>(&want, 40, 1);
      put<uint32_t>(&want, 120, 65535);
      put<int16_t>(&want, 128, 1);
      put<int16_t>(&want, 130, 1);
      // This is the ADC resolution set in start_case. The fields at 120 to 132 are filled for M0
      // alone and stay 0 in the other two records.
      put<uint32_t>(&want, 132, 4096);
    } else {
      put<double>(&want, 32, 65535.0);
      put<double>(&want, 40, 1e-8);
    }
    put<int32_t>(&want, 60, 6);
    put<int32_t>(&want, 76, 1);
    put<int32_t>(&want, 80, 2);
    put<int32_t>(&want, 84, 0xC0C0C0);
    put<int32_t>(&want, 88, 0xFFFFFF);
    put<double>(&want, 108, 1000.0);
    put<int32_t>(&want, 208, 128);
    std::vector<uint8_t> have(348);
    std::memcpy(have.data(), &MOMpar[w], 348);
    // Comparing byte by byte names the offset of each difference, which a single memcmp over the
    // record would not.
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(have[i], want[i]) << "byte " << i;
  }
}

// What a loaded record holds, and what the checks make of it.
TEST_F(MomentParameters, RepairsLoadedFields) {
  // A row is a pair of actions around check_twice: in spoils the records, out states what the
  // repair must have left. std::function lets the rows built by the helpers below carry their own
  // numbers.
  struct Case {
    const char* name;
    std::function<void()> in;
    std::function<void()> out;
  };
  auto step_time = [](float in, float out) {
    // The captures are copies because the row outlives the call that builds it; references to in
    // and out would dangle. The rows show 0.01 and 700 accepted as they are, while 0.005 and 700.5
    // fall back to 1.0 instead of moving to the nearest limit.
    return Case{"step time", [=] { MOMpar[0].step_time = MOMpar[1].step_time = in; },
                [=] {
                  EXPECT_FLOAT_EQ(MOMpar[0].step_time, out) << in;
                  EXPECT_FLOAT_EQ(MOMpar[1].step_time, out) << in;
                }};
  };
  auto step_count = [](int32_t in, int32_t out) {
    // Unlike the step time, a step count out of range moves to the nearest limit: 5 becomes 8, and
    // 65536 and 70000 become 65535. Two windows are set so that the repair is seen to reach beyond
    // M0.
    return Case{"step count", [=] { MOMpar[0].step_count = MOMpar[2].step_count = in; },
                [=] {
                  EXPECT_EQ(MOMpar[0].step_count, out) << in;
                  EXPECT_EQ(MOMpar[2].step_count, out) << in;
                }};
  };
  auto gate = [](int adc, uint32_t first, uint32_t last, uint32_t first_out, uint32_t last_out) {
    // The window ends snap outwards to a grid of adc / 256 points. At 4096 the grid is 16, so 100
    // goes down to 96 and 200 goes up to 207, the last point of its cell. At 256 the grid is 1 and
    // both stay.
    return Case{"time window",
                [=] {
                  set_adc(adc);
                  MOMpar[0].gate_points[0][0] = first;
                  MOMpar[0].gate_points[0][1] = last;
                },
                [=] {
                  EXPECT_EQ(MOMpar[0].gate_length, static_cast<uint32_t>(adc));
                  EXPECT_EQ(MOMpar[0].gate_points[0][0], first_out) << first << " at " << adc;
                  EXPECT_EQ(MOMpar[0].gate_points[0][1], last_out) << last << " at " << adc;
                }};
  };
  const Case cases[] = {
      step_time(0.005f, 1.0f),
      step_time(0.01f, 0.01f),
      step_time(700.0f, 700.0f),
      step_time(700.5f, 1.0f),
      step_count(5, 8),
      step_count(70000, 65535),
      step_count(65536, 65535),
      {"M0 maximum above the counts without M0 on",
       [] {
         // With bit 1 clear the ceiling returns to 65535 and the maximum of 100000 is cut to it.
         // The next row sets bit 1, and there the ceiling rises to 100000 instead.
         MOMpar[0].flags = 0;
         MOMpar[0].scale.maxcnt.set_count(100000);
       },
       [] {
         EXPECT_EQ(MOMpar[0].scale.maxcnt.count(), 65535u);
         EXPECT_EQ(MOMpar[0].scale.count_ceiling.count(), 65535u);
       }},
      {"M0 maximum above the counts with M0 on",
       [] {
         MOMpar[0].flags = 2;
         MOMpar[0].scale.maxcnt.set_count(100000);
       },
       [] {
         EXPECT_EQ(MOMpar[0].scale.maxcnt.count(), 100000u);
         EXPECT_EQ(MOMpar[0].scale.count_ceiling.count(), 100000u);
       }},
      {"M0 minima below the maximum", [] {
         MOMpar[0].scale.maxcnt.set_count(2);
         // A bline of 7 lies above the maximum of 2 and goes back to 0. For lbline the row accepts
         // either 0 or 1.
         MOMpar[0].scale.bline.set_count(7);
         MOMpar[0].scale.lbline.set_count(0);
       },
       [] {
         EXPECT_EQ(MOMpar[0].scale.bline.count(), 0u);
         EXPECT_LE(MOMpar[0].scale.lbline.count(), 1u);
       }},
      {"M0 flags keep bits 0 and 1", [] { MOMpar[0].flags = 0xFF; }, [] { EXPECT_EQ(MOMpar[0].flags, 3); }},
      {"M1 maximum 2: the log minimum stays above 0",
       [] {
         // With a maximum of 2, both minima of 1 are reset, but to different values: bline to 0,
         // lbline to 0.001, because a logarithmic axis cannot begin at 0.
         MOMpar[1].scale.maxcnt.set_value(2.0);
         MOMpar[1].scale.bline.set_value(1.0);
         MOMpar[1].scale.lbline.set_value(1.0);
       },
       [] {
         EXPECT_DOUBLE_EQ(MOMpar[1].scale.maxcnt.value(), 2.0);
         EXPECT_DOUBLE_EQ(MOMpar[1].scale.bline.value(), 0.0);
         EXPECT_DOUBLE_EQ(MOMpar[1].scale.lbline.value(), 0.001);
       }},
      {"M2 maximum above the full scale with M2 on",
       [] { MOMpar[2].scale.maxcnt.set_value(1e6); },
       [] {
         // The ceiling follows the stored maximum while M2 is on, so 1e6 survives. With flags 0 in
         // the next row both fall back to 65535.
         EXPECT_DOUBLE_EQ(MOMpar[2].scale.count_ceiling.value(), 1e6);
         EXPECT_DOUBLE_EQ(MOMpar[2].scale.maxcnt.value(), 1e6);
       }},
      {"M2 maximum above the full scale with M2 off",
       [] {
         MOMpar[2].flags = 0;
         MOMpar[2].scale.maxcnt.set_value(1e6);
       },
       [] {
         EXPECT_DOUBLE_EQ(MOMpar[2].scale.count_ceiling.value(), 65535.0);
         EXPECT_DOUBLE_EQ(MOMpar[2].scale.maxcnt.value(), 65535.0);
       }},
      {"X range", [] {
         // The end of the axis lies before its start. The end is the one repaired, to 100, and the
         // start of 50 stays because it is below the new end.
         MOMpar[1].scale.x_last.set_value(1.0);
         MOMpar[1].scale.x_first.set_value(50.0);
       },
       [] {
         EXPECT_DOUBLE_EQ(MOMpar[1].scale.x_last.value(), 100.0);
         EXPECT_DOUBLE_EQ(MOMpar[1].scale.x_first.value(), 50.0);
       }},
      {"display settings", [] {
         // The values lie just outside their ranges, and most move to the nearest limit: 31 to 30,
         // 0x1000000 to 0xFFFFFF, -1 to 0. The exception is reserved, where 2 becomes 0.
         MOMpar[2].scale.grid = 31;
         MOMpar[2].scale.reserved = 2;
         MOMpar[2].scale.point_freq = 0;
         MOMpar[2].scale.back_color = 0x1000000;
         MOMpar[2].scale.axis_rev = -1;
       },
       [] {
         EXPECT_EQ(MOMpar[2].scale.grid, 30);
         EXPECT_EQ(MOMpar[2].scale.reserved, 0);
         EXPECT_EQ(MOMpar[2].scale.point_freq, 1);
         EXPECT_EQ(MOMpar[2].scale.back_color, 0xFFFFFF);
         EXPECT_EQ(MOMpar[2].scale.axis_rev, 0);
       }},
      gate(4096, 100, 200, 96, 207),
      gate(256, 100, 200, 100, 200),
      gate(4096, 0, 5000, 0, 4095),
      gate(4096, 5000, 5000, 4080, 4095),  // a first point beyond the axis on the grid
      {"number of time windows", [] {
         MOMpar[0].gate_count = 9;
         MOMpar[0].gate_even = 3;
       },
       [] {
         EXPECT_EQ(MOMpar[0].gate_count, 8);
         EXPECT_EQ(MOMpar[0].gate_even, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows alter global state, so each one gets the state after load again. start_case must follow
    // it, otherwise the parameter sets and main-window traces the repairs draw on would be
    // missing.
    const tpxm_test::FreshProgram fresh_row;
    start_case();
    c.in();
    check_twice();
    c.out();
  }
}

// The settings reach the trace table; a setting out of range takes the main window's trace in
// its slot and is written back.
TEST_F(MomentParameters, SettingsLoadTheMomentTraces) {
  struct Case {
    const char* name;
    int active_modules;  // 1: module 0 only; 2: modules 0 and 2
    MomTraceSetting in;
    MomTraceSetting out;
  };
  // main-window trace 3: active, colour 0x100003, module 2, 13 points
  const Case cases[] = {
      {"a valid setting stays", 2, {1, 2, 5, 1, 0x123456, 40}, {1, 2, 5, 1, 0x123456, 40}},
      {"an empty setting takes the main window's trace", 1, {0, 0, 0, 0, 0, -1}, {1, 0, 1, 1, 0x100003, 13}},
      {"module 7 takes the main window's trace's module", 2, {1, 7, 3, 1, 0x10, 8}, {1, 2, 3, 1, 0x10, 8}},
      {"an inactive module moves to the first active", 2, {1, 1, 3, 1, 0x10, 8}, {1, 0, 3, 1, 0x10, 8}},
      {"one module in use takes the current module", 1, {1, 3, 3, 1, 0x10, 8}, {1, 0, 3, 1, 0x10, 8}},
      {"bad flag, channel, gate and points", 1, {4, 0, 17, 2, 0x10, -5}, {1, 0, 1, 1, 0x10, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tpxm_test::FreshProgram fresh_row;
    start_case();
    // start_case gives the main traces module 0, so this has to come after it. A module number of
    // 2 in the result can then be traced to the main window's trace, as in the row with module 7.
    traces[3].module = 2;
    if (c.active_modules == 2) {
      // The flag and the count describe the same thing and must agree. With two modules in use a
      // valid but inactive module 1 moves to module 0; with one in use the current module is
      // taken.
      mod_active[2] = 1;
      no_of_active_tpx = 2;
    }
    MOMpar[0].trace[3] = c.in;
    check_twice();
    const MomTraceSetting& s = MOMpar[0].trace[3];
    EXPECT_EQ(s.active, c.out.active);
    EXPECT_EQ(s.module, c.out.module);
    EXPECT_EQ(s.rchan, c.out.rchan);
    EXPECT_EQ(s.gate, c.out.gate);
    EXPECT_EQ(s.color, c.out.color);
    EXPECT_EQ(s.points, c.out.points);
    // The same six values are expected in the record and in the trace table, where rchan is called
    // curve and gate is called t_win. A repair written to one side alone fails.
    const trace_2d& t = mom_trace(0, 3);
    EXPECT_EQ(t.active, c.out.active);
    EXPECT_EQ(t.module, c.out.module);
    EXPECT_EQ(t.curve, c.out.rchan);
    EXPECT_EQ(t.t_win, c.out.gate);
    EXPECT_EQ(t.colour, c.out.color);
    EXPECT_EQ(t.npoints, c.out.points);
    EXPECT_EQ(t.fit_on, 0);
  }
}

TEST_F(MomentParameters, TracesFromTheDefaultsFollowTheMainWindow) {
  // A mark left on a trace by hand, so that the check of fit_on below proves loading clears it.
  mom_trace(1, 2).fit_on = 1;
  check_twice();
  for (int w = 0; w < 3; ++w) {
    for (int t = 0; t < kTracesPerKind; ++t) {
      SCOPED_TRACE(testing::Message() << "M" << w << " trace " << t);
      const trace_2d& tr = mom_trace(w, t);
      EXPECT_EQ(tr.active, t % 2);
      EXPECT_EQ(tr.colour, 0x100000 + t);
      EXPECT_EQ(tr.curve, 1);
      EXPECT_EQ(tr.t_win, 1);  // M1 and M2 have no time windows: gate 1
      // A count of 0 is valid and is kept, so the main window's 10 + t does not appear here. It
      // takes a negative count, as in the test above, to bring that in.
      EXPECT_EQ(tr.npoints, 0);
      EXPECT_EQ(tr.fit_on, 0);
    }
  }
}

// In the moments mode the step count of M0 becomes the measurement's, in the current
// description of every active module; the current step stays inside it.
TEST_F(MomentParameters, MomentsModeTakesTheStepCount) {
  struct Case {
    int16_t mode;
    int32_t step_count;
    int32_t step;
    int steps_out, step_out;
  };
  const Case cases[] = {
      {1, 16, 20, 16, 15},
      {1, 16, 3, 16, 3},
      {1, 4, 3, 8, 3},  // at least 8 steps
      {0, 16, 20, 1, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " count " << c.step_count << " step " << c.step);
    const tpxm_test::FreshProgram fresh_row;
    start_case();
    mod_active[1] = 1;
    no_of_active_tpx = 2;
    // Module 2 gets a description although it is not active. The mark of 77 written next must
    // survive, which shows that the step count goes to active modules alone.
    for (int m = 0; m < 3; ++m) ASSERT_EQ(allocate_meas_info(m), 0);
    put_meas_info_u16(m_cur_meas_info[2], mi::kSteps, 77);
    moments_mode = c.mode;
    steps = c.step;
    MOMpar[0].step_count = c.step_count;
    check_twice();
    EXPECT_EQ(no_of_steps, c.steps_out);
    EXPECT_EQ(steps, c.step_out);
    // With the mode off nothing is written, so the step entry of a new description is still 0.
    // no_of_steps likewise keeps the 1 from start_case, and a current step of 20 is left standing.
    const uint16_t want = c.mode != 0 ? static_cast<uint16_t>(c.steps_out) : 0;
    EXPECT_EQ(get_meas_info_u16(m_cur_meas_info[0], mi::kSteps), want);
    EXPECT_EQ(get_meas_info_u16(m_cur_meas_info[1], mi::kSteps), want);
    EXPECT_EQ(get_meas_info_u16(m_cur_meas_info[2], mi::kSteps), 77);  // not active
  }
}

class MomentFrames : public MomentParameters {};

TEST_F(MomentFrames, SizedByChannelsStepsAndCounters) {
  struct Case {
    int32_t flags;
    int channels, steps;
    uint64_t bytes;
  };
  // The size is channels * steps * words * 4 bytes. Bit 1 of the flags selects 13 words (52 bytes)
  // per channel and step, otherwise 5 words (20 bytes): 16 * 128 * 20 is 40960 bytes.
  const Case cases[] = {
      {3, 16, 128, 16 * 128 * 52},
      {1, 16, 128, 16 * 128 * 20},
      {3, 1, 8, 8 * 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    MOMpar[0].flags = c.flags;
    ncx = c.channels;
    no_of_steps = c.steps;
    // The argument 1 forces a new frame, so the rows can follow one another without a fresh
    // program between them.
    allocate_mom_buffer(1);
    ASSERT_NE(mom_frame[0], nullptr);
    EXPECT_EQ(mom_frame_words[0] * 4, c.bytes);
    EXPECT_EQ(mbuf_cfg.words_per_chan, (c.flags & 2) != 0 ? 13 : 5);
    EXPECT_EQ(mom_frame_in_layout(0), mom_frame[0]);
    // zero-filled: the last word is there and 0
    EXPECT_EQ(mom_frame[0][mom_frame_words[0] - 1], 0u);
  }
}

TEST_F(MomentFrames, KeptWithoutTheForceFlagUnlessTheLayoutChanged) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool made_anew;
  };
  // The second row also raises ncx to 4, yet its frame is kept: frames in use are not replaced
  // without the force flag, even when the layout no longer fits.
  const Case cases[] = {
      {"nothing changed", [] {}, false},
      {"frames in use", [] { mbuf_cfg.frames_in_use = 1; ncx = 4; }, false},
      {"more channels", [] { ncx = 4; }, true},
      {"more steps", [] { no_of_steps = 16; }, true},
      {"counters switched", [] { MOMpar[0].flags = 1; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tpxm_test::FreshProgram fresh_row;
    start_case();
    ncx = 2;
    no_of_steps = 8;
    allocate_mom_buffer(1);
    ASSERT_NE(mom_frame[0], nullptr);
    // The mark tells old from new, because a new frame is zero-filled. Comparing pointers would
    // not do, as an allocator may hand out the same address again.
    mom_frame[0][0] = 7;
    c.change();
    allocate_mom_buffer(0);
    ASSERT_NE(mom_frame[0], nullptr);
    EXPECT_EQ(mom_frame[0][0], c.made_anew ? 0u : 7u);
    // The first allocation has 2 * 8 * 13 = 208 words. Four channels make 416, and flags of 1 drop
    // the words to 5 and make 80. The cast makes the product 64 bits wide.
    EXPECT_EQ(mom_frame_words[0], c.made_anew ? uint64_t(ncx) * no_of_steps * mbuf_cfg.words_per_chan
                                              : 2u * 8u * 13u);
  }
}

// A module that is not active keeps its frame and the size it was made with; a reader of the
// present layout does not take it.
TEST_F(MomentFrames, InactiveModulesKeepTheirOwn) {
  mod_active[1] = 1;
  ncx = 2;
  no_of_steps = 8;
  allocate_mom_buffer(1);
  uint32_t* kept = mom_frame[1];
  ASSERT_NE(kept, nullptr);
  kept[0] = 9;
  // From here module 1 is skipped even by a forced allocation, while module 0 grows to 2 * 64 * 13
  // = 1664 words. The old 208 words of module 1 no longer match, so mom_frame_in_layout returns
  // null for it.
  mod_active[1] = 0;
  no_of_steps = 64;
  allocate_mom_buffer(1);
  EXPECT_EQ(mom_frame[1], kept);
  EXPECT_EQ(kept[0], 9u);
  EXPECT_EQ(mom_frame_words[1], 2u * 8u * 13u);
  EXPECT_EQ(mom_frame_words[0], 2u * 64u * 13u);
  EXPECT_EQ(mom_frame_in_layout(1), nullptr);
  EXPECT_EQ(mom_frame_in_layout(0), mom_frame[0]);
}

TEST_F(MomentFrames, NoFrameForAnEmptyLayout) {
  // Neither count may lead to an allocation. The negative one matters because -1 turned into an
  // unsigned size would be enormous.
  for (int channels : {0, -1}) {
    SCOPED_TRACE(channels);
    ncx = channels;
    no_of_steps = 8;
    allocate_mom_buffer(1);
    EXPECT_EQ(mom_frame[0], nullptr);
    EXPECT_EQ(mom_frame_words[0], 0u);
    EXPECT_EQ(mom_frame_in_layout(0), nullptr);
  }
}

}  // namespace

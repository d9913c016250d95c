// Applying a measurement description: which parameters reach the system-parameter setter, with
// which values and in which order, by revision, module types and mode; and what follows them.
#include "app/datafiles/measure_para.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/setter_cases_front_end.h"
#include "app/params/tpx_par_ids.h"
#include "app/scanner/step_device.h"
#include "mtr/mtr_capi.h"
#include "mtr/mtr_library.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/support/mtr_config.h"
#include "tests/app/support/system_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// The setter's calls from outside (nested set-dependent calls are the setter's own business).
struct Logged {
  int id;
  double value;
  int mask;  // dig_flags_mask at the call
  // Lets whole logs be compared as vectors, including the mask each call was made under.
  bool operator==(const Logged&) const = default;
};
std::vector<Logged> g_log;
// Setter cases now running inside one another; 0 means that the next call comes from outside the
// setter.
int g_depth = 0;
// The case that logging_case passes each call on to, indexed by parameter id.
std::array<SetterCase, kNoOfSystParameters> g_inner{};

double number_of(int id, const parameter_value& v) {
  // The value carries no type of its own, so the member to read is chosen by the parameter's type
  // in the table. Float values widen to double exactly, which is why expectations written with an
  // f suffix can be compared with EXPECT_EQ.
  switch (parameter_type(syst_params, static_cast<int16_t>(id))) {
    case 'F': return v.f;
    case 'C': return v.c;
    default: return v.i;
  }
}

void logging_case(SetterCall& c) {
  // Logged before the inner case runs, so the entry holds the value as it was requested, not as
  // the setter may adjust it.
  if (g_depth == 0) g_log.push_back({c.id, number_of(c.id, c.value), dig_flags_mask});
  // Raised around the inner case so that calls it makes to other parameters run but are not
  // logged.
  ++g_depth;
  g_inner[static_cast<size_t>(c.id)](c);
  --g_depth;
}

// Inner case that only stores the value, for tests that need it to arrive as the description gives
// it.
void store_case(SetterCall& c) { sp_store(c, static_cast<int16_t>(c.id), c.value); }

// The mode that the mode case would bring into force, without its effects on the modules.
int g_mode_flags = 0;  // 1 moments, 2 flow
// Stores the mode and sets the moments and flow flags from g_mode_flags, so a test chooses them
// independently of the mode number in the description.
void mode_case(SetterCall& c) {
  sp_store(c, SP_MODE, c.value);
  meas_mode = c.value.i & 0xF;
  moments_mode = (g_mode_flags & 1) != 0 ? 1 : 0;
  flow_mode = (g_mode_flags & 2) != 0 ? 1 : 0;
}

std::vector<int> ids_of(const std::vector<Logged>& log) {
  std::vector<int> out;
  for (const Logged& l : log) out.push_back(l.id);
  return out;
}

double value_at(const std::vector<Logged>& log, int id, int nth = 0) {
  // Only matching entries lower nth, because the id is tested first. If there is no such entry the
  // result is NaN, which equals nothing, so a comparison with an expected value fails instead of
  // matching a stray zero.
  for (const Logged& l : log)
    if (l.id == id && nth-- == 0) return l.value;
  return std::numeric_limits<double>::quiet_NaN();
}

bool has(const std::vector<Logged>& log, int id) {
  for (const Logged& l : log)
    if (l.id == id) return true;
  return false;
}

// The calls expected for a 184 description on a 184 program outside moments and flow mode, in
// their order. At revision 480 these are the whole log; trigger and scan group follow for newer
// files.
const std::vector<int> kAlways = {
    SP_MODE,   SP_ACCUM,  SP_CFD_LL, SP_CFD_LH,  SP_CFD_ZC, SP_CFD_HF,  SP_SYN_ZC,
    SP_SYN_FD, SP_SYN_HF, SP_SYN_FQ, SP_TAC_R,   SP_TAC_G,  SP_TAC_OF,  SP_TAC_LL,
    SP_TAC_LH, SP_ADC_RE, SP_ADC_ZOOM, SP_OFFSET, SP_EAL_DE, SP_NCX,    SP_NCY,
    SP_PAGE,   SP_COL_T,  SP_REP_T,  SP_STOPT,   SP_OVERFL, SP_DITH,    SP_INCR,
    SP_STEPS,  SP_CYCLES, SP_EXTST,  SP_MEM_BANK, SP_DTCOMP};
// Sent as one block after the trigger, so that kAlways, SP_TRIGGER and this list together make up
// the full sequence.
const std::vector<int> kScanGroup = {
    SP_SCAN_X, SP_SCAN_Y, SP_POL_L,   SP_POL_F,  SP_POL_P, SP_LDIV,  SP_FLB_Y,   SP_FLB_X,
    SP_BORD_U, SP_BORD_L, SP_PIX_T,   SP_PIX_CLK, SP_SCAN_RX, SP_SCAN_RY, SP_EPX_DIV, SP_IMG_X,
    SP_IMG_Y,  SP_IMG_RX, SP_IMG_RY,  SP_XY_GAIN, SP_ADC_DE, SP_DET_TYP};

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class MeasurePara : public SystemTest {
 protected:
  void start_case() override {
    SystemTest::start_case();
    // One 184 module in slot 0 is the default program; tests that need other types or more slots
    // call program() again.
    program(184, {0});
    g_log.clear();
    g_depth = 0;
    g_mode_flags = 0;
    reset_display_calls();
    // Limits for the correlation time. The 0.5 in description() lies inside them, so it is taken
    // over unless a test changes it.
    min_cortime = 0.1f;
    max_cortime = 1000.0f;
  }
  void TearDown() override {
    SystemTest::TearDown();
  }
  // The program runs `type` modules in `slots`; every setter call is logged from here on.
  void program(int16_t type, std::initializer_list<int> slots) {
    use_slots(type, slots);
    // program() may run several times in a test. Without this reset the second run would get
    // logging_case back as the former case, store it in g_inner, and the first setter call would
    // then recurse without end.
    system_parameter_setter_reset();  // the built-in cases are the ones the log wraps
    for (int id = 0; id < kNoOfSystParameters; ++id) g_inner[static_cast<size_t>(id)] = set_setter_case(id, &logging_case);
  }
  // Swaps the case behind the log, so the calls stay logged. It has to come after program(), which
  // fills g_inner anew.
  static void replace_case(int id, SetterCase c) { g_inner[static_cast<size_t>(id)] = c; }

  // A description of module type `type` whose every field holds a value of its own.
  static meas_info_block description(int type = 184) {
    // Fields not set below stay zero, among them external stepping and the master clock, which
    // their own tests fill in.
    meas_info_block d{};
    put_meas_info_u16(&d, mi::kModuleType, static_cast<uint16_t>(type));
    put_meas_info_u16(&d, mi::kMode, 0);
    put_meas_info_i16(&d, mi::kAccumulate, 1);
    put_meas_info_f32(&d, mi::kCfdLimitLow, -20.0f);
    put_meas_info_f32(&d, mi::kCfdLimitHigh, 70.0f);
    put_meas_info_f32(&d, mi::kCfdZcLevel, 3.0f);
    put_meas_info_f32(&d, mi::kCfdHoldoff, 6.0f);
    put_meas_info_f32(&d, mi::kSyncZcLevel, -4.0f);
    put_meas_info_i16(&d, mi::kSyncFreqDiv, 2);
    put_meas_info_f32(&d, mi::kSyncHoldoff, 5.0f);
    put_meas_info_f32(&d, mi::kSyncThreshold, -30.0f);
    put_meas_info_f32(&d, mi::kTacRange, 5e-8f);
    put_meas_info_i16(&d, mi::kTacGain, 2);
    put_meas_info_f32(&d, mi::kTacOffset, 11.0f);
    put_meas_info_f32(&d, mi::kTacLimitLow, 12.0f);
    put_meas_info_f32(&d, mi::kTacLimitHigh, 88.0f);
    put_meas_info_i16(&d, mi::kAdcResolution, 1024);
    put_meas_info_i32(&d, mi::kAdcZoom, 0);
    put_meas_info_f32(&d, mi::kOffset, 1.5f);
    put_meas_info_i16(&d, mi::kExtLatchDelay, 5);
    put_meas_info_i16(&d, mi::kRoutingX, 2);
    put_meas_info_i16(&d, mi::kRoutingY, 1);
    put_meas_info_u16(&d, mi::kFirstPage, 1);
    put_meas_info_f32(&d, mi::kCollectTime, 2.5f);
    put_meas_info_f32(&d, mi::kRepeatTime, 3.5f);
    put_meas_info_i16(&d, mi::kStopOnTime, 1);
    put_meas_info_char(&d, mi::kStopOnOvfl, 2);
    put_meas_info_i16(&d, mi::kDitherRange, 1);
    put_meas_info_i16(&d, mi::kCountIncr, 1);
    put_meas_info_u16(&d, mi::kSteps, 4);
    put_meas_info_i32(&d, mi::kCycles, 6);
    put_meas_info_i16(&d, mi::kMemBank, 0);
    put_meas_info_i16(&d, mi::kDeadTimeComp, 1);
    put_meas_info_i16(&d, mi::kTrigger, 0x12);
    put_meas_info_i16(&d, mi::kFifoType, 1);
    put_meas_info_i32(&d, mi::kScanSizeX, 64);
    put_meas_info_i32(&d, mi::kImgSizeY, 32);
    put_meas_info_f32(&d, mi::kPixelTime, 1e-5f);
    put_meas_info_i16(&d, mi::kDetectorType, 7);
    // All bits are set, so a test can see which ones are let through: 0x23 reaches the FCS
    // settings.
    put_meas_info_u16(&d, mi::kCalcFlags, 0xFFFF);
    put_meas_info_f32(&d, mi::kCorrTime, 0.5f);
    return d;
  }
  static void apply(meas_info_block d, int revision) {
    // Each application starts with an empty log, so tests may look at the calls of this one alone.
    g_log.clear();
    set_measure_para(&d, kMeasInfoLength, revision);
  }
};

TEST_F(MeasurePara, EveryFieldInOrderWithItsValue) {
  meas_info_block d = description();
  put_meas_info_i16(&d, mi::kAdcResolution, 0);  // 65536 points
  apply(d, 0);
  // Compares the whole sequence, so a missing, extra or moved call fails, not only a wrong value.
  EXPECT_EQ(ids_of(g_log), kAlways + std::vector<int>{SP_TRIGGER} + kScanGroup);
  const struct {
    int id;
    double value;
  } values[] = {{SP_ACCUM, 1},      {SP_CFD_LL, -20},    {SP_SYN_FD, 2},      {SP_SYN_FQ, -30},
                {SP_TAC_R, 5e-8f},  {SP_ADC_RE, 65536},  {SP_EAL_DE, 5},      {SP_NCX, 2},
                {SP_COL_T, 2.5},    {SP_OVERFL, 2},      {SP_STEPS, 4},       {SP_CYCLES, 6},
                {SP_TRIGGER, 0x12}, {SP_SCAN_X, 64},     {SP_IMG_Y, 32},      {SP_PIX_T, 1e-5f},
                {SP_DET_TYP, 7}};
  for (const auto& v : values) {
    SCOPED_TRACE(v.id);
    EXPECT_EQ(value_at(g_log, v.id), v.value);
  }
  EXPECT_EQ(para_changed & 1, 1);
  // the caller's record is read once, into a copy
  EXPECT_EQ(get_meas_info_i16(&d, mi::kAdcResolution), 0);
}

// A description whose floats are no numbers (as a damaged file or a peer's "Data_Info" may
// bring) leaves those parameters as the last good description set them.
TEST_F(MeasurePara, NonFiniteFloatsLeaveTheParametersAsTheyWere) {
  const struct {
    int field;
    int16_t id;
  } floats[] = {{mi::kOffset, SP_OFFSET},         {mi::kCollectTime, SP_COL_T},
                {mi::kCfdLimitLow, SP_CFD_LL},    {mi::kSyncThreshold, SP_SYN_FQ},
                {mi::kTacRange, SP_TAC_R},        {mi::kPixelTime, SP_PIX_T},
                {mi::kRepeatTime, SP_REP_T}};
  apply(description(), 0);
  // The baseline is read back from the parameter table, not taken from the description, because
  // the setter may have adjusted a value while storing it.
  std::vector<float> good;
  for (const auto& f : floats) good.push_back(read_parameter(syst_params, f.id).f);
  // The offset also has a value derived from it, which must not move either when the float is
  // refused.
  const uint16_t offset_before = offset_value;
  // One baseline serves both passes, because a refused float changes nothing that the next pass
  // compares.
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(bad);
    meas_info_block d = description();
    for (const auto& f : floats) put_meas_info_f32(&d, f.field, bad);
    apply(d, 0);
    for (size_t k = 0; k < std::size(floats); ++k) {
      SCOPED_TRACE(floats[k].id);
      EXPECT_EQ(read_parameter(syst_params, floats[k].id).f, good[k]);
    }
    EXPECT_EQ(offset_value, offset_before);
  }
}

TEST_F(MeasurePara, GroupsOfOlderFilesByRevision) {
  // Each group has its own first revision: 500 brings the trigger, 501 the scan group, and 810 is
  // seen to set the FCS values as well. Revision 0 is not treated as older than these but gets all
  // groups.
  const struct {
    int revision;
    bool trigger, scan, fcs;
  } cases[] = {{480, false, false, false}, {500, true, false, false}, {501, true, true, false},
               {810, true, true, true},    {0, true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.revision);
    // Start values that no description here produces, so settings left alone can be told from
    // settings written again.
    HSTpar[kHstFcs].enable = 0x7F;
    HSTpar[kHstFcs].time_par = 77.0f;
    apply(description(), c.revision);
    std::vector<int> want = kAlways;
    if (c.trigger) want.push_back(SP_TRIGGER);
    if (c.scan) want = want + kScanGroup;
    EXPECT_EQ(ids_of(g_log), want);
    // The description has all flag bits set, and 0x23 is what remains of them.
    EXPECT_EQ(HSTpar[kHstFcs].enable, c.fcs ? 0x23 : 0x7F);
    EXPECT_EQ(HSTpar[kHstFcs].time_par, c.fcs ? 0.5f : 77.0f);
  }
}

TEST_F(MeasurePara, ModuleTypesDecideTriggerFifoTypeAndScanGroup) {
  // The trigger follows the described type: 184, 112 and 116 bring it, 130 does not. The scan
  // group comes with program 184 even for a 130 description, and on program 164 only with the 116
  // among these cases. The FIFO type goes with the trigger here, but a 184 description on a 184
  // program sends none, as the full sequence tested above shows.
  const struct {
    const char* name;
    int16_t program;
    int desc;
    bool trigger, fifo_type, scan;
  } cases[] = {
      {"older program, newer description", 164, 184, true, true, false},
      {"description of an older module", 164, 130, false, false, false},
      {"description of the 112", 164, 112, true, true, false},
      {"special description", 164, 116, true, true, true},
      {"scanning program", 184, 130, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    program(c.program, {0});
    apply(description(c.desc), 0);
    EXPECT_EQ(has(g_log, SP_TRIGGER), c.trigger);
    EXPECT_EQ(has(g_log, SP_FIF_TYP), c.fifo_type);
    EXPECT_EQ(has(g_log, SP_SCAN_X), c.scan);
    EXPECT_EQ(has(g_log, SP_DET_TYP), c.scan);
  }
}

TEST_F(MeasurePara, StepsInMomentsAndFlowMode) {
  // The flags set through g_mode_flags take effect only when SP_MODE is applied, so the mode case
  // has to be in place first.
  replace_case(SP_MODE, &mode_case);
  const struct {
    int described;
    int current;
    int no_of_steps;
    int step;
  } cases[] = {{4, 20, 8, 7}, {0, 20, 8, 7}, {16, 20, 16, 15}, {16, 3, 16, 3}};
  g_mode_flags = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.described);
    meas_info_block d = description();
    put_meas_info_u16(&d, mi::kMode, 15);
    put_meas_info_u16(&d, mi::kSteps, static_cast<uint16_t>(c.described));
    // Set before the description is applied, because the limiting works on the step in force at
    // that time.
    steps = c.current;
    apply(d, 0);
    EXPECT_EQ(no_of_steps, c.no_of_steps);
    EXPECT_EQ(MOMpar[0].step_count, c.no_of_steps);
    EXPECT_EQ(steps, c.step);
    // In moments mode the steps go to no_of_steps and the moments settings and never reach the
    // setter, while the cycles are still sent unchanged.
    EXPECT_FALSE(has(g_log, SP_STEPS));
    EXPECT_EQ(value_at(g_log, SP_CYCLES), 6);
  }
  // Flow mode shifts the meaning of two fields: 9 steps and 6 cycles become 9 cycles, 1 step and 6
  // flow cycles.
  g_mode_flags = 2;
  meas_info_block d = description();
  put_meas_info_u16(&d, mi::kSteps, 9);
  apply(d, 0);
  const std::vector<int> ids = ids_of(g_log);
  const auto at = std::find(ids.begin(), ids.end(), SP_CYCLES) - ids.begin();
  // Guards the three reads that follow: it fails when SP_CYCLES is missing or fewer than two calls
  // come after it.
  ASSERT_LT(static_cast<size_t>(at) + 2, ids.size());
  EXPECT_EQ((std::vector<int>{ids[at], ids[at + 1], ids[at + 2]}),
            (std::vector<int>{SP_CYCLES, SP_STEPS, SP_FCYCLES}));
  EXPECT_EQ(g_log[at].value, 9);      // the steps become the cycles
  EXPECT_EQ(g_log[at + 1].value, 1);  // one step
  EXPECT_EQ(g_log[at + 2].value, 6);  // the accumulation cycles become the flow cycles
  // The accumulation cycles must not be sent as SP_CYCLES a second time, which would overwrite the
  // value taken from the steps.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), SP_CYCLES), 1);
}

TEST_F(MeasurePara, MemoryBankIsKeptInModeTenOnTpxModules) {
  replace_case(SP_MODE, &mode_case);
  meas_info_block d = description();
  put_meas_info_u16(&d, mi::kMode, 10);
  // In mode 10 the bank in the description is not sent at all; the same description in mode 9
  // sends it again.
  apply(d, 0);
  EXPECT_FALSE(has(g_log, SP_MEM_BANK));
  put_meas_info_u16(&d, mi::kMode, 9);
  apply(d, 0);
  EXPECT_TRUE(has(g_log, SP_MEM_BANK));
}

TEST_F(MeasurePara, CorrelationTimeOutsideTheRangeGivesTheDefaults) {
  const struct {
    float corr;
    int32_t flags;
    float time;
  } cases[] = {{0.5f, 0x23, 0.5f},
               {0.1f, 0x23, 0.1f},
               {1000.0f, 0x23, 1000.0f},
               {5000.0f, 3, 1.0f},
               {0.05f, 3, 1.0f},
               {std::numeric_limits<float>::quiet_NaN(), 3, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.corr);
    meas_info_block d = description();
    put_meas_info_f32(&d, mi::kCorrTime, c.corr);
    put_meas_info_u16(&d, mi::kCalcFlags, 0x21);  // decay and image, not FCS
    apply(d, 0);
    // The flags column only tells the two outcomes apart. When the time is accepted, the described
    // 0x21 passes unchanged, since both bits are within 0x23; otherwise the default 3 replaces it.
    EXPECT_EQ(HSTpar[kHstFcs].enable, c.flags == 0x23 ? 0x21 : 3);
    EXPECT_EQ(HSTpar[kHstFcs].time_par, c.time);
  }
}

TEST_F(MeasurePara, StepMotorDeviceFollowsExternalStepping) {
  replace_case(SP_EXTST, &store_case);  // the stored value as the description gives it
  const struct {
    int ext;
    int was_used;
    bool held_after;     // the controller is initialised after the description was applied
    bool reinitialised;  // the 3D windows re-derive the stepping axis
  } cases[] = {
      {1, 0, true, true},
      {1, 1, true, true},
      {0, 1, false, true},
      {0, 0, false, false},
  };
  const std::string cfg = tpxm_test::write_mtr_config(dir_);
  parameter_value file{};
  // One byte less than the buffer is copied, and the buffer starts zeroed, so the path stays
  // NUL-terminated.
  std::strncpy(file.s, cfg.c_str(), sizeof file.s - 1);
  ASSERT_EQ(set_parameter(prog_params, PR_MTR_FN, file), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ext << " " << c.was_used);
    reset_display_calls();
    // Each case starts with an uninitialised controller; otherwise the marker left by the case
    // before would decide the check below.
    mtr::library_reset();
    // When the motor counts as used, the controller is really initialised, so the case with
    // stepping switched off can show that it is released.
    if (c.was_used != 0) {
      ASSERT_EQ(MTR_init(cfg.c_str()), 0);
    }
    mtr_was_used = c.was_used;
    meas_info_block d = description();
    put_meas_info_i16(&d, mi::kExtStepping, static_cast<int16_t>(c.ext));
    apply(d, 0);
    EXPECT_EQ(mtrdata.init_marker == MTR_INIT_MARKER, c.held_after);
    EXPECT_EQ(mtr_was_used, c.held_after ? 1 : 0);
    // The windows are told once when stepping is on or has just been given up. With stepping off
    // before and after, nothing is called.
    EXPECT_EQ(display_calls.log, c.reinitialised ? std::vector<std::string>{"check_all_measure_mode()"}
                                                 : std::vector<std::string>{});
    EXPECT_EQ(can_init_mtr, 0);
  }
}

TEST_F(MeasurePara, MasterClockBitsByProgramModuleType) {
  replace_case(SP_MST_CLK, &store_case);
  const struct {
    const char* name;
    int16_t type;
    std::initializer_list<int> slots;
    int revision;
    std::vector<Logged> want;  // the SP_MST_CLK calls
  } cases[] = {
      {"116, two modules", 116, {0, 1}, 0, {{SP_MST_CLK, 0x11, 1}, {SP_MST_CLK, 0x13, 2}}},
      {"116, two modules, older file", 116, {0, 1}, 500, {{SP_MST_CLK, 0x12, 2}}},
      {"114, two modules", 114, {0, 1}, 0, {{SP_MST_CLK, 0x11, 1}}},
      {"116, one module", 116, {0}, 0, {{SP_MST_CLK, 0x12, 2}}},
      {"184, two modules", 184, {0, 1}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    program(c.type, c.slots);
    // Needed again in each pass, because program() has just put the built-in case back behind the
    // log.
    replace_case(SP_MST_CLK, &store_case);
    parameter_value v{};
    v.i = 0x10;  // a bit no description changes
    // Written straight into the parameter table, so this preparation does not appear in the log.
    ASSERT_EQ(set_parameter(syst_params, SP_MST_CLK, v), 0);
    meas_info_block d = description(c.type);
    put_meas_info_i16(&d, mi::kMasterClock, 3);
    apply(d, c.revision);
    std::vector<Logged> got;
    for (const Logged& l : g_log)
      if (l.id == SP_MST_CLK) got.push_back(l);
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(MeasurePara, ObserverSeesTheCopyAndANullDescriptionDoesNothing) {
  // Static because the observer is a lambda without captures and can reach only variables that
  // outlive the call.
  static std::vector<int> seen;
  seen.clear();
  const auto old = set_measure_para_observer([](const uint8_t* bytes, int16_t length, int revision) {
    // The field is stored low byte first, so its first byte alone gives the delay of 5.
    seen = {bytes[mi::kExtLatchDelay], length, revision};
  });
  meas_info_block d = description();
  // Called directly instead of through apply(), which fixes the length. The observer gets the 600
  // as passed in, although the record has only 512 bytes.
  set_measure_para(&d, 600, 810);
  EXPECT_EQ(seen, (std::vector<int>{5, 600, 810}));
  // Cleared after the valid call, so that an entry found below could only come from the null
  // description.
  g_log.clear();
  set_measure_para(nullptr, 512, 0);
  EXPECT_TRUE(g_log.empty());
  (void)set_measure_para_observer(old);
}

}  // namespace
}  // namespace tpxm_test

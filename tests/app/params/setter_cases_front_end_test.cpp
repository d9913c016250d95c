// Front-end, timing and stop cases of the system-parameter setter over simulated modules: the
// TAC range in nanoseconds, the routing word after a sync divider change, the stop on overflow
// and on time with their saved copies, the times and what the modules made of them, the offset
// scales, the routing masks, dead-time compensation in flow mode and the photon-file limit.
#include "app/params/setter_cases_front_end.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/datafiles/meas_info.h"
#include "app/measure/scan_time.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/tpx_par_ids.h"
#include "tests/app/support/system_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Readers for the cases below, one per stored type. Many cases compare the store with what the
// modules report rather than with the value passed, since a module may round or refuse it.
// cur_meas_info_no often starts above 0 because the setter has to bring it back to 0.
class FrontEndCasesTest : public SystemTest {
 protected:
  void start_case() override {
    SystemTest::start_case();
  }
  static int32_t sp_i(int16_t id) { return read_parameter(syst_params, id).i; }
  static float sp_f(int16_t id) { return read_parameter(syst_params, id).f; }
  static char sp_c(int16_t id) { return read_parameter(syst_params, id).c; }
  static int16_t mi_i16(int offset) { return get_meas_info_i16(cur_meas_info, offset); }
};

TEST_F(FrontEndCasesTest, TacRangeTravelsInNanosecondsAndTheTimeAxisFollows) {
  use_slots(164, {0});
  ASSERT_EQ(TPX_set_parameter(-1, TAC_RANGE, 100.0f), 0);
  cur_meas_info_no = 2;
  ASSERT_EQ(set_system_parameter(SP_TAC_R, value_of(5e-8f)), 0);
  // 5e-8 s goes to the module as 50 ns and comes back divided by 1e9. The start at 100 ns makes
  // sure the 50 comes from this call.
  const float ns = lib_value(0, TAC_RANGE);
  EXPECT_NEAR(ns, 50.0f, 0.01f);
  EXPECT_FLOAT_EQ(sp_f(SP_TAC_R), ns / 1e9f);
  EXPECT_FLOAT_EQ(get_meas_info_f32(cur_meas_info, mi::kTacRange), sp_f(SP_TAC_R));
  EXPECT_EQ(cur_meas_info_no, 0);
  const float gain = static_cast<float>(sp_i(SP_TAC_G));
  // Channel width is range over gain and channel count: 50 ns at gain 1 and 1024 channels give
  // 48.8 ps, and a tenth of the range, below, gives 5 ns.
  EXPECT_FLOAT_EQ(sp_f(SP_TAC_TC), sp_f(SP_TAC_R) / gain / static_cast<float>(sp_i(SP_ADC_RE)));
  EXPECT_FLOAT_EQ(sp_f(SP_TAC_TD), sp_f(SP_TAC_R) / (10.0f * gain));
}

TEST_F(FrontEndCasesTest, TacGainIsAppliedMirroredAndRedrawsTheTimeAxis) {
  use_slots(164, {0, 1});
  ASSERT_EQ(set_system_parameter(SP_TAC_G, value_of(int32_t{4})), 0);
  // Reads the second module, as a setter that served only the first would otherwise go unnoticed.
  EXPECT_EQ(lib_value(1, TAC_GAIN), 4.0f);
  EXPECT_EQ(sp_i(SP_TAC_G), 4);
  EXPECT_EQ(get_meas_info_i16(m_meas_info[1][0], mi::kTacGain), 4);
  EXPECT_FLOAT_EQ(sp_f(SP_TAC_TD), sp_f(SP_TAC_R) / 40.0f);
}

TEST_F(FrontEndCasesTest, SyncDividerBringsBackTheRoutingWordOfTheModule) {
  use_slots(136, {0});
  for (int32_t div : {4, 1}) {
    SCOPED_TRACE(div);
    ASSERT_EQ(set_system_parameter(SP_SYN_FD, value_of(div)), 0);
    EXPECT_EQ(sp_i(SP_SYN_FD), div);
    const auto word = static_cast<int32_t>(lib_value(0, ROUTING_MODE));
    // Bits 2 and 3 of the routing word carry the divider: 4 gives (4 / 2) << 2 = 8 and 1 gives 0.
    // The setter must therefore renew the stored word as well, or it would keep the old divider
    // bits.
    EXPECT_EQ(word & 0xC, (div / 2) << 2);
    EXPECT_EQ(sp_i(SP_ROUT), word);
  }
  // outside the list: the module set refuses it and the divider the module keeps is stored
  ASSERT_EQ(set_system_parameter(SP_SYN_FD, value_of(int32_t{3})), 0);
  EXPECT_EQ(sp_i(SP_SYN_FD), 1);
  EXPECT_EQ(lib_value(0, SYNC_FREQ_DIV), 1.0f);
}

TEST_F(FrontEndCasesTest, ForwardedAndAppliedIdsStoreWhatTheModuleTook) {
  use_slots(164, {0});
  ASSERT_EQ(set_system_parameter(SP_CFD_LL, value_of(20.0f)), 0);
  EXPECT_FLOAT_EQ(sp_f(SP_CFD_LL), read_parameter(mod_par[0], MP_CFD_LL).f);
  EXPECT_NEAR(sp_f(SP_CFD_LL), 20.0f, 0.5f);  // as the module's DAC steps allow
  struct Row {
    int16_t sp_id, lib_id;
    int offset;
    int32_t value;
  };
  for (const Row r : {Row{SP_EAL_DE, EXT_LATCH_DELAY, mi::kExtLatchDelay, 77},
                      Row{SP_INCR, COUNT_INCR, mi::kCountIncr, 9},
                      Row{SP_DITH, DITHER_RANGE, mi::kDitherRange, 64}}) {
    SCOPED_TRACE(r.sp_id);
    cur_meas_info_no = 1;
    ASSERT_EQ(set_system_parameter(r.sp_id, value_of(r.value)), 0);
    EXPECT_EQ(cur_meas_info_no, 0);
    EXPECT_EQ(lib_value(0, r.lib_id), static_cast<float>(r.value));
    EXPECT_EQ(sp_i(r.sp_id), r.value);
    EXPECT_EQ(mi_i16(r.offset), r.value);
  }
}

// A start, a letter and the expected results: the letter stored, the value sent to the modules,
// two flags and the return code. Stored and sent are separate: in the FIFO mode 'S' is stored
// while 0 is sent.
struct OverflowRow {
  const char* name;
  int slots;
  int32_t meas_mode;
  int16_t fifo_mode;
  char letter;
  char stored;
  float sent;
  int32_t correct, stop_all;
  int16_t result;
};

class OverflowTest : public FrontEndCasesTest,
                     public ::testing::WithParamInterface<OverflowRow> {};

TEST_P(OverflowTest, LetterModeAndModulesDecideWhatIsStoredAndSent) {
  const OverflowRow& r = GetParam();
  if (r.slots == 1)
    use_slots(164, {0});
  else
    use_slots(164, {0, 1});
  // the letter as before: "C" in mode 0
  ASSERT_EQ(set_system_parameter(SP_OVERFL, value_of('C')), 0);
  meas_mode = r.meas_mode;
  fifo_mode = r.fifo_mode;
  // These opposites of the expected values are set after the call with 'C', because that call
  // writes the same variables and the module itself.
  correct = 1 - r.correct;
  stop_all_on_ovfl = 1 - r.stop_all;
  ASSERT_EQ(TPX_set_parameter(-1, STOP_ON_OVFL, 1.0f - r.sent), 0);
  // A refused letter returns -1, yet the setter runs through with the old one: the row with 'X'
  // expects the flags and the module value of 'C'.
  EXPECT_EQ(set_system_parameter(SP_OVERFL, value_of(r.letter)), r.result);
  EXPECT_EQ(sp_c(SP_OVERFL), r.stored);
  EXPECT_EQ(lib_value(0, STOP_ON_OVFL), r.sent);
  EXPECT_EQ(correct, r.correct);
  EXPECT_EQ(stop_all_on_ovfl, r.stop_all);
  EXPECT_EQ(saved_overflow, r.stored);
  EXPECT_EQ(get_meas_info_char(m_meas_info[0][0], mi::kStopOnOvfl), r.stored);
}

// 'A' stays only with two modules and becomes 'S' with one. 'C' stays in mode 0 and becomes 'S' in
// mode 2 and in the FIFO mode.
INSTANTIATE_TEST_SUITE_P(
    Rows, OverflowTest,
    ::testing::Values(OverflowRow{"AllWithOneModule", 1, 0, 0, 'A', 'S', 1, 0, 0, 0},
                      OverflowRow{"AllWithTwoModules", 2, 0, 0, 'A', 'A', 1, 0, 1, 0},
                      OverflowRow{"CorrectInMode0", 1, 0, 0, 'C', 'C', 1, 1, 0, 0},
                      OverflowRow{"CorrectInMode2", 1, 2, 0, 'C', 'S', 1, 0, 0, 0},
                      OverflowRow{"CorrectInAFifoMode", 1, 10, 2, 'C', 'S', 0, 0, 0, 0},
                      OverflowRow{"None", 2, 0, 0, 'N', 'N', 0, 0, 0, 0},
                      // refused: the old letter "C" goes on
                      OverflowRow{"OutsideTheList", 1, 0, 0, 'X', 'C', 1, 1, 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

struct StopRow {
  const char* name;
  int32_t meas_mode, flow_mode;
  int16_t fifo_mode, stopt_possible;
  int32_t value, stored;
};

class StopOnTimeTest : public FrontEndCasesTest, public ::testing::WithParamInterface<StopRow> {};

TEST_P(StopOnTimeTest, ModeDecidesWhatIsStoredSentAndSaved) {
  const StopRow& r = GetParam();
  use_slots(164, {0});
  meas_mode = r.meas_mode;
  flow_mode = r.flow_mode;
  fifo_mode = r.fifo_mode;
  fifo_stopt_possible = r.stopt_possible;
  // Copy and module start at the opposite of the expected value, so both must be written by the
  // call, even where the value passed is overridden.
  saved_stop_on_time = 1 - r.stored;
  ASSERT_EQ(TPX_set_parameter(-1, STOP_ON_TIME, static_cast<float>(1 - r.stored)), 0);
  cur_meas_info_no = 1;
  ASSERT_EQ(set_system_parameter(SP_STOPT, value_of(r.value)), 0);
  EXPECT_EQ(sp_i(SP_STOPT), r.stored);
  EXPECT_EQ(stop_on_time, r.stored);
  EXPECT_EQ(saved_stop_on_time, r.stored);
  EXPECT_EQ(lib_value(0, STOP_ON_TIME), static_cast<float>(r.stored));
  EXPECT_EQ(cur_meas_info_no, 0);
  EXPECT_EQ(mi_i16(mi::kStopOnTime), r.stored);
}

// Mode 9 and a flow measurement force a passed 0 to 1; a FIFO mode without stop on time forces a
// passed 1 to 0. The other two rows store the value as passed.
INSTANTIATE_TEST_SUITE_P(
    Rows, StopOnTimeTest,
    ::testing::Values(StopRow{"Mode9", 9, 0, 0, 0, 0, 1},
                      StopRow{"FlowMeasurement", 5, 1, 0, 0, 0, 1},
                      StopRow{"FifoWithoutStopOnTime", 10, 0, 2, 0, 1, 0},
                      StopRow{"FifoWithStopOnTime", 10, 0, 2, 1, 1, 1},
                      StopRow{"SingleModeOff", 0, 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrontEndCasesTest, CollectionTimeTakesTheRepeatTimeTheModuleLengthenedIt) {
  use_slots(164, {0});
  // A repeat time of 0.5 s is shorter than the collection time of 2 s set next, so the second call
  // has to move both.
  ASSERT_EQ(set_system_parameter(SP_REP_T, value_of(0.5f)), 0);
  EXPECT_FLOAT_EQ(rep_time, lib_value(0, REPEAT_TIME));
  EXPECT_FLOAT_EQ(sp_f(SP_REP_T), rep_time);
  cur_meas_info_no = 1;
  ASSERT_EQ(set_system_parameter(SP_COL_T, value_of(2.0f)), 0);
  EXPECT_EQ(cur_meas_info_no, 0);
  EXPECT_FLOAT_EQ(col_time, lib_value(0, COLLECT_TIME));
  EXPECT_NEAR(col_time, 2.0f, 1e-3f);
  EXPECT_FLOAT_EQ(sp_f(SP_COL_T), col_time);
  EXPECT_FLOAT_EQ(scan_time, col_time);
  // the repeat time may not be shorter than the collection time
  EXPECT_GE(rep_time, col_time);
  // rep_time has to follow the module after a call that named only the collection time; otherwise
  // it would still say 0.5 while the module repeats at 2 or more.
  EXPECT_FLOAT_EQ(rep_time, lib_value(0, REPEAT_TIME));
  EXPECT_FLOAT_EQ(sp_f(SP_REP_T), rep_time);
  EXPECT_FLOAT_EQ(get_meas_info_f32(cur_meas_info, mi::kCollectTime), col_time);
  EXPECT_FLOAT_EQ(get_meas_info_f32(cur_meas_info, mi::kRepeatTime), rep_time);
}

TEST_F(FrontEndCasesTest, DisplayTimeReachesTheModulesOnlyOutsideTheFifoModes) {
  use_slots(164, {0});
  ASSERT_EQ(set_system_parameter(SP_DIS_T, value_of(3.0f)), 0);
  EXPECT_FLOAT_EQ(lib_value(0, DISPLAY_TIME), dis_time);
  EXPECT_NEAR(dis_time, 3.0f, 0.01f);
  EXPECT_FLOAT_EQ(sp_f(SP_DIS_T), dis_time);
  // Set only now, so the module holds the 3 s from before. In the FIFO mode 0.7 is kept as passed,
  // since no module rounds it.
  fifo_mode = 2;
  const float module_had = lib_value(0, DISPLAY_TIME);
  ASSERT_EQ(set_system_parameter(SP_DIS_T, value_of(0.7f)), 0);
  EXPECT_FLOAT_EQ(dis_time, 0.7f);
  EXPECT_FLOAT_EQ(sp_f(SP_DIS_T), 0.7f);
  EXPECT_FLOAT_EQ(lib_value(0, DISPLAY_TIME), module_had);
}

TEST_F(FrontEndCasesTest, RepeatFlagFollowsTheStore) {
  ASSERT_EQ(set_system_parameter(SP_REPEAT, value_of(int32_t{1})), 0);
  EXPECT_EQ(repeat, 1);
  ASSERT_EQ(set_system_parameter(SP_REPEAT, value_of(int32_t{0})), 0);
  EXPECT_EQ(repeat, 0);
}

TEST_F(FrontEndCasesTest, OffsetScalesToTheFullScaleOfTheModuleFamily) {
  struct Row {
    int16_t evt;
    float value;
    uint16_t tpx_scaled;
    uint32_t evt_scaled;
    float stored;
  };
  // Full scale is 65535 for one family and 4294967295 for the EVT modules, and fractions are
  // dropped: half of 65535 is 32767.5 and gives 32767. The EVT half, 2147483647, cannot come from
  // float arithmetic, where 4294967295 rounds to 4294967296 and its half is 2147483648.
  for (const Row r : {Row{0, 100.0f, 65535, 0, 100.0f}, Row{0, 50.0f, 32767, 0, 50.0f},
                      Row{136, 100.0f, 0, 4294967295u, 100.0f},
                      Row{136, 50.0f, 0, 2147483647u, 50.0f},
                      // limited to the table's range; the description records the stored offset
                      Row{0, 150.0f, 65535, 0, 100.0f}}) {
    SCOPED_TRACE(r.value);
    evt_module = r.evt;
    offset_value = 0;
    evt_offset_value = 0;
    cur_meas_info_no = 1;
    ASSERT_EQ(set_system_parameter(SP_OFFSET, value_of(r.value)), 0);
    EXPECT_EQ(cur_meas_info_no, 0);
    EXPECT_EQ(offset_value, r.tpx_scaled);
    EXPECT_EQ(evt_offset_value, r.evt_scaled);
    EXPECT_FLOAT_EQ(sp_f(SP_OFFSET), r.stored);
    EXPECT_FLOAT_EQ(get_meas_info_f32(cur_meas_info, mi::kOffset), r.stored);
  }
}

TEST_F(FrontEndCasesTest, RoutingWordOfAnEvtModuleKeepsTheMultiPhotonBit) {
  use_slots(136, {0});
  ASSERT_EQ(set_system_parameter(SP_ROUT, value_of(int32_t{0x1234})), 0);
  const auto word = static_cast<int32_t>(lib_value(0, ROUTING_MODE));
  EXPECT_EQ(word & 0xF0F0, 0x1030);  // 0x0200 is not sent
  EXPECT_EQ(multi_photon, 0x1000);
  EXPECT_EQ(sp_i(SP_ROUT), word);
}

TEST_F(FrontEndCasesTest, RoutingWordOfATpxModuleIsItsHighByte) {
  use_slots(164, {0});
  ASSERT_EQ(set_system_parameter(SP_ROUT, value_of(int32_t{0x1234})), 0);
  const auto word = static_cast<int32_t>(lib_value(0, ROUTING_MODE));
  // 0x1234 & 0xFF00 = 0x1200. The bit 0x1000 is sent, but multi_photon stays 0 for this family.
  EXPECT_EQ(word, 0x1200);
  EXPECT_EQ(multi_photon, 0);
  EXPECT_EQ(sp_i(SP_ROUT), word);
}

TEST_F(FrontEndCasesTest, DeadTimeCompensationIsOffInFlowMeasurements) {
  use_slots(164, {0});
  // Flow mode comes second, after compensation has been turned on, so the same 1 has to switch it
  // off: 1 - 1 = 0.
  for (int32_t flow : {0, 1}) {
    SCOPED_TRACE(flow);
    flow_mode = flow;
    cur_meas_info_no = 1;
    ASSERT_EQ(set_system_parameter(SP_DTCOMP, value_of(int32_t{1})), 0);
    const auto took = static_cast<int32_t>(lib_value(0, DEAD_TIME_COMP));
    EXPECT_EQ(took, 1 - flow);
    EXPECT_EQ(sp_i(SP_DTCOMP), took);
    EXPECT_EQ(mi_i16(mi::kDeadTimeComp), took);
    EXPECT_EQ(cur_meas_info_no, 0);
  }
}

TEST_F(FrontEndCasesTest, DiskLimitIsWholeRecordsAndSizesThePhotonFilesWhenLimited) {
  fifo_mode = 2;
  bytes_per_frame = 6;
  fifo_files = 1;
  const uint32_t before = read_parameter(syst_params, SP_PHOT_F).u;
  ASSERT_EQ(set_system_parameter(SP_DLIM, value_of(int32_t{20480})), 0);
  // The limit comes in units of 1024 bytes: 20480 * 1024 = 20971520, and 3495253 whole records of
  // 6 bytes are 20971518, hence the 2.
  EXPECT_EQ(disk_limit, 20480u * 1024u - 2u);
  EXPECT_EQ(disk_limit % 6, 0u);
  EXPECT_EQ(read_parameter(syst_params, SP_PHOT_F).u, before);  // no limit: unchanged

  disk_space_limited = 1;
  // Setting the flag sizes nothing by itself; the limit is passed again so that the setter works
  // out 20971518 / 6 = 3495253 photons.
  ASSERT_EQ(set_system_parameter(SP_DLIM, value_of(int32_t{20480})), 0);
  EXPECT_EQ(read_parameter(syst_params, SP_PHOT_F).u, disk_limit / 6);
  EXPECT_EQ(phot_per_file, static_cast<int32_t>(disk_limit / 6));
  // the largest limit still fits 32 bits
  ASSERT_EQ(set_system_parameter(SP_DLIM, value_of(int32_t{5000000})), 0);
  // 5000000 units would be 5120000000 bytes, more than 4294967295. Limited to 4096000 they are
  // 4194304000, and whole records bring that to 4194303996.
  EXPECT_EQ(sp_i(SP_DLIM), 4096000);
  EXPECT_EQ(disk_limit, 4096000u * 1024u / 6u * 6u);
}

TEST_F(FrontEndCasesTest, TacEnableHoldIsStoredOnlyWithSimulatedModules) {
  const float before = sp_f(SP_TAC_EH);
  // With hardware set to 1 the call returns 0 and drops the value, so the return code does not
  // tell whether it was stored.
  hardware = 1;
  EXPECT_EQ(set_system_parameter(SP_TAC_EH, value_of(100.0f)), 0);
  EXPECT_FLOAT_EQ(sp_f(SP_TAC_EH), before);
  hardware = 0;
  EXPECT_EQ(set_system_parameter(SP_TAC_EH, value_of(100.0f)), 0);
  EXPECT_FLOAT_EQ(sp_f(SP_TAC_EH), 100.0f);
}

TEST_F(FrontEndCasesTest, IdsWithoutCaseStoreTheValueAsPassed) {
  struct Row {
    int16_t id;
    double value, stored;
  };
  // 9000 is the one value that changes: the store limits it to 4096.
  for (const Row r : {Row{SP_WL_STA, 17, 17}, Row{SP_WL_STO, 9000, 4096}, Row{SP_WL_STE, 2.5, 2.5},
                      Row{SP_EN_INT, 0, 0}, Row{SP_TAC_TC, 1e-11, 1e-11}, Row{SP_DAES, 0, 0},
                      Row{SP_DAEC, 1, 1}, Row{SP_PH_BUF, 8192, 8192}}) {
    SCOPED_TRACE(r.id);
    // Integer and float parameters share the table, so each double is converted to the type its
    // parameter has.
    const char type = parameter_type(syst_params, r.id);
    ASSERT_EQ(set_system_parameter(r.id, sp_value_of_type(type, r.value)), 0);
    // Compared as floats, because 1e-11 read from a float differs from the double 1e-11 in the
    // table.
    EXPECT_FLOAT_EQ(static_cast<float>(sp_number(r.id)), static_cast<float>(r.stored));
  }
}

}  // namespace
}  // namespace tpxm_test

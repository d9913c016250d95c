// The system-parameter setter's frame: id checks, ids without a case, the finish's precedence
// of results, the time axis with and without ADC zoom, the description mirror, nested
// set-dependent calls and read-backs over simulated modules.
#include "app/params/system_parameter_setter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/params/setter_cases_front_end.h"
#include "app/params/tpx_par_ids.h"
#include "tests/app/support/system_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Cases the tests plug into the table, built from the common steps as the real cases are.
std::vector<std::string> g_log;

std::string axis_text(float tc, size_t reports) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "tc=%.4e reports=%zu", static_cast<double>(tc), reports);
  return buf;
}

class SetterFrameTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    g_log.clear();
  }
  static float sp_f(int16_t id) { return read_parameter(syst_params, id).f; }
  static int32_t sp_i(int16_t id) { return read_parameter(syst_params, id).i; }
  static void put(int16_t id, double v) {
    ASSERT_EQ(set_parameter(syst_params, id, sp_value_of_type(parameter_type(syst_params, id), v)),
              0);
  }
};

TEST_F(SetterFrameTest, IdsOutsideTheSetAreReportedAndReturnTheIdError) {
  for (int id : {-1, 97}) {
    SCOPED_TRACE(id);
    ReportRecorder rec;
    EXPECT_EQ(set_system_parameter(id, value_of(int32_t{5})), -3);
    expect_reports(rec, {{"PARMST_PIDNTFND", {"set_system_parameter", std::to_string(id), "0"},
                          "", 0, 1}});
  }
}

TEST_F(SetterFrameTest, IdsWithoutCaseStoreAndTheTwoWithoutAnyStoreNothing) {
  ReportRecorder rec;
  EXPECT_EQ(set_system_parameter(SP_FLB_X, value_of(int32_t{7})), 0);
  EXPECT_EQ(sp_i(SP_FLB_X), 7);
  EXPECT_EQ(set_system_parameter(SP_WL_STO, value_of(5000.0f)), 0);  // limited silently
  EXPECT_EQ(sp_f(SP_WL_STO), 4096.0f);
  const int scf = read_parameter_index(syst_params, SP_SCF);
  const int32_t pix = sp_i(SP_PIX);
  EXPECT_EQ(set_system_parameter(SP_SCF, value_of(int32_t{2048})), 0);
  EXPECT_EQ(set_system_parameter(SP_PIX, value_of(int32_t{3})), 0);
  EXPECT_EQ(read_parameter_index(syst_params, SP_SCF), scf);
  EXPECT_EQ(sp_i(SP_PIX), pix);
  EXPECT_EQ(rec.ids(), std::vector<std::string>{});
}

// A value that is no number (a NaN or an infinity, as a damaged description or setup may hold)
// is refused for every float parameter before any case runs: stored value, module setting and
// derived values stay as they were.
TEST_F(SetterFrameTest, NonFiniteFloatsAreRefusedAndTheOldValueKept) {
  use_slots(116, {0});
  const float kNonFinite[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
  int floats = 0;
  for (int16_t id = 0; id < kNoOfSystParameters; ++id) {
    const char type = parameter_type(syst_params, id);
    if (type != 'F' && type != 'D') continue;
    ++floats;
    for (const float bad : kNonFinite) {
      SCOPED_TRACE(testing::Message() << "id " << id << " value " << bad);
      const parameter_value before = read_parameter(syst_params, id);
      const uint16_t offset_before = offset_value;
      parameter_value v{};
      if (type == 'F') v.f = bad;
      else v.d = static_cast<double>(bad);
      EXPECT_EQ(set_system_parameter(id, v), -1);
      const parameter_value after = read_parameter(syst_params, id);
      EXPECT_EQ(std::memcmp(&before, &after, type == 'F' ? sizeof(float) : sizeof(double)), 0);
      EXPECT_EQ(offset_value, offset_before);
    }
  }
  EXPECT_GT(floats, 0);
  // the offset itself still takes a number
  EXPECT_EQ(set_system_parameter(SP_OFFSET, value_of(10.0f)), 0);
  EXPECT_EQ(sp_f(SP_OFFSET), 10.0f);
}

TEST_F(SetterFrameTest, TheCallersValueIsNeverChanged) {
  set_setter_case(SP_STEPS, [](SetterCall& c) {
    c.value.i = 99;
    sp_store(c, SP_STEPS, c.value);
  });
  const parameter_value v = value_of(int32_t{3});
  EXPECT_EQ(set_system_parameter(SP_STEPS, v), 0);
  EXPECT_EQ(v.i, 3);
  EXPECT_EQ(sp_i(SP_STEPS), 99);
}

// No module in the library: every library call fails.
TEST_F(SetterFrameTest, FailedLibraryCallIsReportedOnceAndReturnedAfterGoodStores) {
  put(SP_COL_T, 2.0);
  set_setter_case(SP_COL_T, [](SetterCall& c) {
    sp_store(c, SP_STEPS, value_of(int32_t{4}));
    sp_apply_to_all_modules(c, COLLECT_TIME, c.value.f, SP_COL_T);
  });
  ReportRecorder rec;
  const int16_t r = set_system_parameter(SP_COL_T, value_of(5.0f));
  EXPECT_LT(r, 0);
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].id, "");  // the library's own text
  EXPECT_FALSE(rec.reports[0].text.empty());
  EXPECT_EQ(sp_i(SP_STEPS), 4);
  EXPECT_EQ(sp_f(SP_COL_T), 2.0f);  // the read-back failed: the stored value stays
}

TEST_F(SetterFrameTest, AStoreErrorWinsOverTheLibraryError) {
  set_setter_case(SP_COL_T, [](SetterCall& c) {
    sp_apply_to_all_modules(c, COLLECT_TIME, c.value.f, SP_COL_T);
    sp_store(c, SP_SYN_FD, value_of(int32_t{3}));
  });
  ReportRecorder rec;
  EXPECT_EQ(set_system_parameter(SP_COL_T, value_of(5.0f)), -1);
  EXPECT_EQ(rec.reports.size(), 2u);  // the refused value and the library's text
}

TEST_F(SetterFrameTest, ApplyToAllModulesStoresWhatTheSelectedModuleTook) {
  use_slots(116, {0, 1});
  set_setter_case(SP_COL_T, [](SetterCall& c) {
    sp_apply_to_all_modules(c, COLLECT_TIME, c.value.f, SP_COL_T);
  });
  EXPECT_EQ(set_system_parameter(SP_COL_T, value_of(3.0f)), 0);
  EXPECT_FLOAT_EQ(lib_value(0, COLLECT_TIME), 3.0f);
  EXPECT_FLOAT_EQ(lib_value(1, COLLECT_TIME), 3.0f);
  EXPECT_FLOAT_EQ(sp_f(SP_COL_T), 3.0f);
  // an integer id takes the read-back truncated
  set_setter_case(SP_TAC_G, [](SetterCall& c) {
    sp_apply_to_all_modules(c, TAC_GAIN, static_cast<float>(c.value.i), SP_TAC_G);
  });
  EXPECT_EQ(set_system_parameter(SP_TAC_G, value_of(int32_t{5})), 0);
  EXPECT_EQ(sp_i(SP_TAC_G), static_cast<int32_t>(lib_value(0, TAC_GAIN)));
}

TEST_F(SetterFrameTest, ReadBackFromASlotTheLibraryRefusesKeepsTheStoredValue) {
  simulate(116);  // module 0 only
  act_mod = 3;    // no module there: the library refuses the read
  put(SP_COL_T, 2.0);
  set_setter_case(SP_COL_T, [](SetterCall& c) {
    sp_apply_to_all_modules(c, COLLECT_TIME, c.value.f, SP_COL_T);
  });
  ReportRecorder rec;
  EXPECT_EQ(set_system_parameter(SP_COL_T, value_of(7.0f)), 0);
  EXPECT_FLOAT_EQ(lib_value(0, COLLECT_TIME), 7.0f);
  EXPECT_EQ(sp_f(SP_COL_T), 2.0f);
  EXPECT_TRUE(rec.reports.empty());
}

TEST_F(SetterFrameTest, MemoryRequestReturnsTheConfigurationResultAfterARefusedStore) {
  const struct {
    const char* name;
    bool module;     // a module is in use
    int32_t adc;     // no_of_adc_bits
    int16_t result;  // 1: any error but the refused store's
    size_t reports;
  } kCases[] = {
      {"configured", true, 8, 0, 1},
      // the module refuses the resolution and keeps its layout: the refusal is the result
      {"refused_by_the_module", true, 13, -14, 2},
      {"no_module", false, 8, 1, 2},  // the library refuses every configuration
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.module) {
      use_slots(116, {0});
    } else {
      tpx::close();
    }
    no_of_adc_bits = c.adc;
    no_of_routing_bits = 0;
    set_setter_case(SP_STEPS, [](SetterCall& call) {
      sp_store(call, SP_SYN_FD, value_of(int32_t{3}));  // refused: -1
      sp_request(call, SetterRequest::kReconfigureMemory);
      sp_request(call, SetterRequest::kReconfigureMemory);  // carried out once
    });
    ReportRecorder rec;
    const int16_t r = set_system_parameter(SP_STEPS, value_of(int32_t{2}));
    if (c.result == 1) {
      EXPECT_LT(r, 0);
      EXPECT_NE(r, -1);
    } else {
      EXPECT_EQ(r, c.result);
    }
    EXPECT_EQ(rec.reports.size(), c.reports);  // the refused value, the configuration once
  }
}

struct ZoomCase {
  const char* name;
  int16_t new_adc;
  int32_t adc_bits;
  int32_t zoom;
  float factor;
  int16_t on;
  int32_t mirrored;  // -7: the field is not written
};

class ZoomTest : public SetterFrameTest, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P(ZoomTest, TimePerChannelFollowsTheZoom) {
  const ZoomCase& k = GetParam();
  new_adc_module = k.new_adc;
  no_of_adc_bits = k.adc_bits;
  no_of_active_tpx = 1;
  put_meas_info_i32(cur_meas_info, mi::kAdcZoom, -7);
  put(SP_TAC_R, 5e-8);
  put(SP_TAC_G, 2);
  put(SP_ADC_RE, 1 << k.adc_bits);
  put(SP_ADC_ZOOM, k.zoom);
  set_setter_case(SP_STEPS, [](SetterCall& c) {
    sp_request(c, SetterRequest::kTimePerChannel);
  });
  EXPECT_EQ(set_system_parameter(SP_STEPS, value_of(int32_t{2})), 0);
  EXPECT_EQ(zoom_factor, k.factor);
  EXPECT_EQ(zoom_on, k.on);
  EXPECT_EQ(get_meas_info_i32(cur_meas_info, mi::kAdcZoom), k.mirrored);
  EXPECT_FLOAT_EQ(sp_f(SP_TAC_TC), static_cast<float>(5e-8 / 2 / (1 << k.adc_bits) / k.factor));
}

INSTANTIATE_TEST_SUITE_P(
    Zoom, ZoomTest,
    ::testing::Values(ZoomCase{"bits10_zoomed", 1, 10, 0x13, 4.0f, 1, 0x13},
                      ZoomCase{"bits8_zoomed", 1, 8, 0x10, 16.0f, 1, 0x10},
                      ZoomCase{"bits12_off", 1, 12, 0x10, 1.0f, 0, 0},
                      ZoomCase{"no_zoom_bit", 1, 10, 0x0F, 1.0f, 0, 0},
                      ZoomCase{"no_zoom_adc", 0, 10, 0x10, 1.0f, 0, -7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetterFrameTest, AnEvtModuleCountsTheGainAsOne) {
  evt_module = 121;
  put(SP_TAC_R, 1e-7);
  put(SP_TAC_G, 4);
  put(SP_ADC_RE, 1024);
  set_setter_case(SP_STEPS, [](SetterCall& c) {
    sp_request(c, SetterRequest::kTimePerDivision);
  });
  EXPECT_EQ(set_system_parameter(SP_STEPS, value_of(int32_t{2})), 0);
  EXPECT_FLOAT_EQ(sp_f(SP_TAC_TC), 1e-7f / 1024);
  EXPECT_FLOAT_EQ(sp_f(SP_TAC_TD), 1e-8f);
}

TEST_F(SetterFrameTest, NoTimeChannelsLeaveTheTimePerChannel) {
  put(SP_TAC_TC, 3e-11);
  put(SP_ADC_RE, 0);
  ASSERT_EQ(sp_i(SP_ADC_RE), 0);
  set_setter_case(SP_STEPS, [](SetterCall& c) {
    sp_request(c, SetterRequest::kTimePerChannel);
  });
  EXPECT_EQ(set_system_parameter(SP_STEPS, value_of(int32_t{2})), 0);
  EXPECT_FLOAT_EQ(sp_f(SP_TAC_TC), 3e-11f);
}

TEST_F(SetterFrameTest, MirrorWritesTheCurrentDescriptionOfEveryActiveModule) {
  mod_active = {1, 0, 1, 0};
  no_of_active_tpx = 2;
  cur_meas_info_no = 2;
  for (int s : {0, 1, 2}) ASSERT_NE(new_meas_info_block(s, 2), nullptr);
  sp_mirror_i16(mi::kTrigger, 0x1234);
  EXPECT_EQ(get_meas_info_i16(m_meas_info[0][2], mi::kTrigger), 0x1234);
  EXPECT_EQ(get_meas_info_i16(m_meas_info[2][2], mi::kTrigger), 0x1234);
  EXPECT_EQ(get_meas_info_i16(m_meas_info[1][2], mi::kTrigger), 0);
  EXPECT_EQ(get_meas_info_i16(m_meas_info[0][0], mi::kTrigger), 0);
  free_meas_info(2);  // a slot without descriptions is passed over
  sp_mirror_f32(mi::kCollectTime, 1.5f);
  EXPECT_EQ(get_meas_info_f32(m_meas_info[0][2], mi::kCollectTime), 1.5f);
  // one module: the current description only
  no_of_active_tpx = 1;
  sp_reset_description_index();
  EXPECT_EQ(cur_meas_info_no, 0);
  sp_mirror_char(mi::kStopOnOvfl, 'S');
  EXPECT_EQ(get_meas_info_char(cur_meas_info, mi::kStopOnOvfl), 'S');
  EXPECT_EQ(get_meas_info_char(m_meas_info[0][2], mi::kStopOnOvfl), 0);
}

// The outer case sets a dependent parameter whose case fails a store, keeps a library error and
// asks for the time axis; all of it is settled before the outer case goes on.
TEST_F(SetterFrameTest, ADependentCallCompletesWithItsFinishBeforeTheOuterCaseGoesOn) {
  put(SP_TAC_R, 5e-8);
  put(SP_TAC_G, 1);
  put(SP_ADC_RE, 256);
  put(SP_TAC_TC, 1e-11);
  static ReportRecorder* rec = nullptr;
  set_setter_case(SP_STEPS, [](SetterCall& c) {
    g_log.push_back("outer start");
    sp_set_dependent(SP_TAC_G, value_of(int32_t{4}));
    g_log.push_back("outer after " + axis_text(read_parameter(syst_params, SP_TAC_TC).f,
                                               rec->reports.size()));
    sp_store(c, SP_STEPS, c.value);
  });
  set_setter_case(SP_TAC_G, [](SetterCall& c) {
    g_log.push_back("inner");
    sp_store(c, SP_TAC_G, c.value);
    sp_store(c, SP_SYN_FD, value_of(int32_t{3}));  // refused
    sp_apply_to_all_modules(c, TAC_GAIN, 4.0f, SP_TAC_G);  // no module: fails
    sp_request(c, SetterRequest::kTimePerChannel);
  });
  ReportRecorder r;
  rec = &r;
  EXPECT_EQ(set_system_parameter(SP_STEPS, value_of(int32_t{9})), 0);
  rec = nullptr;
  EXPECT_EQ(g_log, (std::vector<std::string>{
                       "outer start", "inner",
                       "outer after " + axis_text(static_cast<float>(5e-8 / 4 / 256), 2)}));
  EXPECT_EQ(r.reports.size(), 2u);  // nothing more from the outer finish
  EXPECT_EQ(sp_i(SP_STEPS), 9);
}

TEST_F(SetterFrameTest, ForwardToTheActiveModuleStoresWhatItsSetHolds) {
  use_slots(116, {0, 1});
  act_mod = 1;
  set_setter_case(SP_CFD_ZC, [](SetterCall& c) {
    sp_forward_to_active_module(c, MP_CFD_ZC, c.value, SP_CFD_ZC);
  });
  EXPECT_EQ(set_system_parameter(SP_CFD_ZC, value_of(-12.0f)), 0);
  EXPECT_FLOAT_EQ(read_parameter(mod_par[1], MP_CFD_ZC).f, lib_value(1, CFD_ZC_LEVEL));
  EXPECT_FLOAT_EQ(sp_f(SP_CFD_ZC), read_parameter(mod_par[1], MP_CFD_ZC).f);
  EXPECT_NEAR(sp_f(SP_CFD_ZC), -12.0f, 0.2f);  // as the module's DAC steps allow
}

TEST_F(SetterFrameTest, LibraryModeAndSetOnAllModulesKeepTheirErrorsOutOfTheResult) {
  set_setter_case(SP_STEPS, [](SetterCall& c) {
    sp_set_library_mode(3);
    sp_set_on_all_modules(COLLECT_TIME, 1.0f);
    sp_store(c, SP_STEPS, c.value);
  });
  ReportRecorder rec;
  EXPECT_EQ(set_system_parameter(SP_STEPS, value_of(int32_t{3})), 0);
  EXPECT_NE(mode_err, 0);  // no module: the panels report it later
  EXPECT_TRUE(rec.reports.empty());
}

TEST_F(SetterFrameTest, NumbersTakeTheirParameterTypeWithinRange) {
  EXPECT_EQ(sp_value_of_type('I', -3.9).i, -3);
  EXPECT_EQ(sp_value_of_type('I', 1e20).i, INT32_MAX);
  EXPECT_EQ(sp_value_of_type('U', -5.0).u, 0u);
  EXPECT_EQ(sp_value_of_type('I', std::nan("")).i, 0);
  EXPECT_EQ(sp_value_of_type('C', 'S').c, 'S');
  EXPECT_EQ(sp_value_of_type('F', 0.25).f, 0.25f);
  EXPECT_EQ(set_setter_case(97, nullptr), nullptr);
}

}  // namespace
}  // namespace tpxm_test

// System initialisation through the module library: the mode the command line forces, the
// properties and limits per module type in simulation, and on virtual cards where FPGA
// versions or module states must differ; the copy of the modules' settings into the sets and
// descriptions, the early ends of the first call and EEPROM failures.
#include "app/measure/system_init.h"

#include <gtest/gtest.h>

#include <string>

#include "app/params/tpx_par_ids.h"
#include "tests/app/support/system_fixture.h"
#include "tpxlib/card_lock.h"
#include "tpxlib/module_eeprom.h"
#include "tpxlib/sim/tpx_models.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Checks init_system against simulated modules and virtual PCI cards by comparing the program's
// globals, parameter records and measurement descriptions with what the module library holds. A
// test sets the command-line switch globals or adds cards and reloads the library, then makes the
// first call with a parameter file; a later call with nullptr reads the modules again without a
// file. The switches and cards must be in place before the first call, because that call decides
// the mode and finds the modules. Results land in program-wide state, so the fixture renews it
// around each test.
class SystemInitTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    // Done after the base SetUp and before a test adds cards, so that card locks taken during the
    // test go to its own temporary directory.
    tpx::set_lock_dir(locks_.path());
    // The cache belongs to the library, not to the fixture, so serials read in an earlier test of
    // the same process would otherwise carry over.
    tpx::clear_serial_cache();
  }
  void TearDown() override {
    SystemTest::TearDown();
    // Reset only after the base TearDown, so that whatever it shuts down still works with the
    // directory the test used.
    tpx::set_lock_dir("");
  }
  // The first call over a parameter file with these lines.
  int16_t first_call(const std::string& base, const std::string& module = "") {
    // The path stays in a local string because init_system takes a bare pointer, which must remain
    // valid for the whole call.
    const std::string path = ini(base, module);
    return init_system(path.c_str());
  }
  // A fresh library over the virtual cards added since the last one.
  static void reload_library() {
    // Closing comes before detaching, and attaching last, so the library starts again with the
    // cards now on the virtual bus. Call it after the card() calls and before first_call().
    tpx::close();
    tpx::library_detach();
    tpx::library_attach();
  }
  static tpx_sim::VirtualModule card(int16_t type, uint32_t slot, uint16_t version,
                                     const std::string& serial = "", bool in_use = false) {
    tpx_sim::ModuleSpec s;
    s.type = type;
    s.slot = slot;
    s.version = version;
    s.serial = serial;
    s.in_use = in_use;
    // The returned handle gives access to the card's parts, such as its EEPROM; tests that only
    // need the card to be present drop it.
    return tpx_sim::add_module(s);
  }
  static std::string library_text(int16_t code) {
    // Zero-filled, so the function still returns a valid string if the lookup fails: EXPECT_EQ
    // records the failure but does not leave the function.
    char text[1000] = {};
    EXPECT_EQ(TPX_get_error_string(code, text, sizeof text), 0);
    return text;
  }
  // These give the live records, so the tests can check the min and max limits that initialisation
  // wrote, not just the values. The slot of mp_rec counts from 0.
  static const parameter_record& sp_rec(int16_t id) { return *syst_params->records[id]; }
  static const parameter_record& mp_rec(int slot, int16_t id) { return *mod_par[slot]->records[id]; }

  // Destroyed with the fixture object, which happens after TearDown, so the directory exists for
  // as long as the library may use it.
  qd_test::TempDir locks_;
};

// One row: the switch values set before the call, then the library's force settings and the
// modules expected after it. Rows are filled by position, so a new field must be added at the same
// place in every row.
struct ForceCase {
  const char* name;
  int16_t sim, mver, hard, n, first, raw;
  int16_t sim_count, hard_count, skip, variant, raw_read, forced_after;
  int16_t type;    // module type in use afterwards, 0: none
  int16_t active;  // modules in use afterwards
};

// The parameter interface supplies GetParam(), while the SystemInitTest base still gives each row
// its own SetUp and TearDown.
class ForceModeTest : public SystemInitTest, public ::testing::WithParamInterface<ForceCase> {};

// The parameter file asks for one simulated 112; the command line may override it.
TEST_P(ForceModeTest, CommandLineSwitchesForceTheModeInTheirOrder) {
  const ForceCase& k = GetParam();
  sim_switch = k.sim;
  sim_mver_switch = k.mver;
  hard_switch = k.hard;
  sim_mod_no = k.n;
  first_mod_no = k.first;
  raw_switch = k.raw;
  (void)first_call("SIMULATION = 112\r\nPCI_CARD_NO = 0\r\n");
  // The return value of the call is not checked, since the rows end differently: the hardware rows
  // leave no module in use.
  EXPECT_EQ(tpx::force.sim_count, k.sim_count);
  EXPECT_EQ(tpx::force.hard_count, k.hard_count);
  EXPECT_EQ(tpx::force.skip_count, k.skip);
  EXPECT_EQ(tpx::force.evt_variant, k.variant);
  EXPECT_EQ(tpx::force.raw_read, k.raw_read);
  EXPECT_EQ(tpx::force.forced_type, k.forced_after);
  EXPECT_EQ(no_of_active_tpx, k.active);
  // Without a module in use there is no type to compare, so rows with type 0 check the count
  // alone.
  if (k.type != 0) {
    EXPECT_EQ(module_type, k.type);
  }
}

// The skip count is the first module number less one: 1 gives 0, and 0 (not given) gives -1. A
// hardware row without a number allows 4 modules, with 2 it allows 2. A number alone fills both
// counts, so 3 turns the file's one 112 into three, while 5 is treated as not given. Where both
// modes are asked for, simulation wins and the forced type stays 0.
INSTANTIATE_TEST_SUITE_P(
    Switches, ForceModeTest,
    ::testing::Values(
        //         name            sim mver hard  n first raw | sim hard skip var raw forced type act
        ForceCase{"none",            0, 0,    0,  0, 0, 0,      0, 0, -1, 0, 0, 0,   112, 1},
        ForceCase{"simulation",    116, 0,    0,  0, 0, 0,      1, 0, -1, 0, 0, 0,   116, 1},
        ForceCase{"sim_variant",   121, 2,    0,  2, 1, 0,      2, 0,  0, 2, 0, 0,   121, 2},
        ForceCase{"sim_over_hard", 116, 0,  184,  0, 0, 1,      1, 0, -1, 0, 1, 0,   116, 1},
        ForceCase{"hardware",        0, 0,  184,  0, 0, 0,      0, 4, -1, 0, 0, 184, 0,   0},
        ForceCase{"hardware_two",    0, 0,  184,  2, 0, 0,      0, 2, -1, 0, 0, 184, 0,   0},
        ForceCase{"count_only",      0, 0,    0,  3, 0, 0,      3, 3, -1, 0, 0, 0,   112, 3},
        ForceCase{"count_not_given", 0, 0,    0,  5, 0, 0,      0, 0, -1, 0, 0, 0,   112, 1},
        ForceCase{"raw_only",        0, 0,    0,  0, 0, 1,      0, 0, -1, 0, 1, 0,   112, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// One row: the module type and simulated variant to set, then the expected property globals and
// upper limits. The many int16_t fields are filled by position, so swapped values would compile
// without complaint.
struct TypeCase {
  const char* name;
  int16_t type, variant;
  int16_t new_family, scan, new_adc, fifo, stopt, serdac, big_mem, master, m116, m118, mcsta,
      fimg, evt, version, dither, dither_active, hard_hist;
  int32_t mode_max, syn_fd_last, flyback_max;
  uint16_t words;
};

class TypePropertiesTest : public SystemInitTest,
                           public ::testing::WithParamInterface<TypeCase> {};

TEST_P(TypePropertiesTest, OneSimulatedModuleGivesTheTypesProperties) {
  const TypeCase& k = GetParam();
  // Overrides the 112 in the parameter file, so a row of another type also shows that the switch
  // has priority.
  sim_switch = k.type;
  sim_mver_switch = k.variant;
  ASSERT_EQ(first_call("SIMULATION = 112\r\n"), 0);
  EXPECT_EQ(module_type, k.type);
  EXPECT_EQ(tpx_new_family, k.new_family);
  EXPECT_EQ(scan_module, k.scan);
  EXPECT_EQ(new_adc_module, k.new_adc);
  EXPECT_EQ(fifo_module, k.fifo);
  EXPECT_EQ(fifo_stopt_possible, k.stopt);
  EXPECT_EQ(long_serdac, k.serdac);
  EXPECT_EQ(big_mem_module, k.big_mem);
  EXPECT_EQ(master_trig_possible, k.master);
  EXPECT_EQ(module_116, k.m116);
  EXPECT_EQ(module_118, k.m118);
  EXPECT_EQ(MCSTA_possible, k.mcsta);
  EXPECT_EQ(fifo_image_module, k.fimg);
  EXPECT_EQ(evt_module, k.evt);
  EXPECT_EQ(mod_version, k.version);
  EXPECT_EQ(evt_dither, k.dither);
  EXPECT_EQ(evt_dither_active, k.dither_active);
  EXPECT_EQ(evt_hard_hist, k.hard_hist);
  EXPECT_EQ(words_per_frame, k.words);
  EXPECT_EQ(sp_rec(SP_MODE).max.i, k.mode_max);
  EXPECT_EQ(sp_rec(SP_SYN_FD).max.i, k.syn_fd_last);
  // The same limit must reach the system set and the set of slot 0; a change that updates one of
  // them alone fails here.
  EXPECT_EQ(mp_rec(0, MP_SYN_FD).max.i, k.syn_fd_last);
  EXPECT_EQ(sp_rec(SP_FLB_Y).max.i, k.flyback_max);
  EXPECT_EQ(sp_rec(SP_BORD_L).max.i, k.flyback_max);
  EXPECT_EQ(system_status, 100);
  EXPECT_EQ(act_mod, 0);
}

// Some columns are not plain flags: evt_dither and evt_hard_hist hold the module type or 0, so a
// 121 gives 121 in one or the other depending on its variant. The version is not simply the
// variant either: a 136 with variant 1 expects 3. The flyback limit is 65535 for the 184 and 194
// and 255 for the other rows.
INSTANTIATE_TEST_SUITE_P(
    Types, TypePropertiesTest,
    ::testing::Values(
        //       name  type var  nf sc na fi st sd bm ms 16 18 mc fm evt ver di da hh  mode fd flb w
        TypeCase{"t116", 116, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 14, 4, 255, 1},
        TypeCase{"t118", 118, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 15, 4, 255, 1},
        TypeCase{"t113", 113, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 14, 4, 255, 1},
        TypeCase{"t114", 114, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 13, 2, 255, 1},
        TypeCase{"t112", 112, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 2, 255, 1},
        TypeCase{"t184", 184, 0, 1, 1, 1, 1, 1, 0, 4, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 13, 4, 65535,
                 1},
        TypeCase{"t194", 194, 0, 1, 1, 1, 1, 1, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 4, 65535,
                 1},
        TypeCase{"t164", 164, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 4, 255, 1},
        TypeCase{"t172", 172, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11, 4, 255, 1},
        TypeCase{"t121_dither", 121, 1, 1, 0, 0, 1, 1, 0, 2, 0, 0, 0, 0, 1, 121, 1, 121, 1, 0,
                 141, 4, 255, 2},
        TypeCase{"t121_hist", 121, 2, 1, 0, 0, 1, 1, 0, 2, 0, 0, 0, 0, 1, 121, 2, 0, 0, 121, 141,
                 4, 255, 2},
        TypeCase{"t136_addon", 136, 1, 1, 0, 0, 1, 1, 0, 2, 0, 0, 0, 0, 1, 136, 3, 0, 0, 0, 4237,
                 4, 255, 2},
        TypeCase{"t136_plain", 136, 0, 1, 0, 0, 1, 1, 0, 2, 0, 0, 0, 0, 1, 136, 0, 0, 0, 0, 4237,
                 4, 255, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs all types in one test body, so it has to renew the fixture itself between rows.
TEST_F(SystemInitTest, MainPanelSelectorGroupFollowsTheType) {
  const struct {
    int16_t type;
    int16_t x30;
  } kRows[] = {{112, 1}, {113, 1}, {114, 1}, {116, 1}, {118, 1}, {166, 1}, {174, 1},
               {184, 1}, {194, 1}, {121, 1}, {136, 1}, {164, 0}, {172, 0}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.type);
    // The framework has already called SetUp once, so each round first tears that state down and
    // then builds a new one. The last SetUp is matched by the framework's own TearDown.
    TearDown();
    SetUp();
    // Preset to the opposite of the expected value, so a call that leaves the global untouched
    // fails: a 112 expects 1 and starts from 0.
    tpx_x30 = static_cast<int16_t>(1 - r.x30);
    sim_switch = r.type;
    ASSERT_EQ(first_call("SIMULATION = 112\r\n"), 0);
    EXPECT_EQ(tpx_x30, r.x30);
  }
}

struct LimitCase {
  const char* name;
  int16_t type;
  float cfd_ll_min, cfd_ll_max, cfd_lh_min, cfd_zc_min, cfd_zc_max, syn_fq_min, tac_r_min,
      tac_r_max, tac_of_min;
};

class TypeLimitsTest : public SystemInitTest, public ::testing::WithParamInterface<LimitCase> {};

// CFD_LL and CFD_LH are compared in both sets; the other limits are checked in one set each.
TEST_P(TypeLimitsTest, LimitsOfTheFamilyAreWrittenIntoBothSets) {
  const LimitCase& k = GetParam();
  sim_switch = k.type;
  ASSERT_EQ(first_call("SIMULATION = 112\r\n"), 0);
  EXPECT_EQ(sp_rec(SP_CFD_LL).min.f, k.cfd_ll_min);
  EXPECT_EQ(sp_rec(SP_CFD_LL).max.f, k.cfd_ll_max);
  EXPECT_EQ(mp_rec(0, MP_CFD_LL).min.f, k.cfd_ll_min);
  EXPECT_EQ(mp_rec(0, MP_CFD_LL).max.f, k.cfd_ll_max);
  EXPECT_EQ(sp_rec(SP_CFD_LH).min.f, k.cfd_lh_min);
  EXPECT_EQ(mp_rec(0, MP_CFD_LH).min.f, k.cfd_lh_min);
  EXPECT_EQ(sp_rec(SP_CFD_ZC).min.f, k.cfd_zc_min);
  EXPECT_EQ(sp_rec(SP_CFD_ZC).max.f, k.cfd_zc_max);
  EXPECT_EQ(mp_rec(0, MP_SYN_FQ).min.f, k.syn_fq_min);
  // The TAC range limits are small fractions that a float cannot hold exactly, so they are
  // compared with a tolerance of a few last places. The other limits are whole numbers and must
  // match exactly.
  EXPECT_FLOAT_EQ(sp_rec(SP_TAC_R).min.f, k.tac_r_min);
  EXPECT_FLOAT_EQ(sp_rec(SP_TAC_R).max.f, k.tac_r_max);
  EXPECT_EQ(mp_rec(0, MP_TAC_OF).min.f, k.tac_of_min);
}

INSTANTIATE_TEST_SUITE_P(
    Families, TypeLimitsTest,
    ::testing::Values(
        // the new family keeps the definition tables' CFD_LH, SYN_FQ and TAC_OF limits
        LimitCase{"evt", 136, -510, 0, -510, -510, 0, -96, 4.11525e-11f, 0.011f, -100},
        LimitCase{"new_family", 116, -500, 0, 5, -96, 96, -500, 5e-08f, 5e-06f, 0},
        LimitCase{"older", 164, 5, 80, 5, -10, 10, -500, 5e-08f, 5e-06f, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemInitTest, SettingsAreCopiedIntoSetsAndDescription) {
  ASSERT_EQ(first_call("SIMULATION = 116\r\nPCI_CARD_NO = 0\r\n",
                       "STOP_ON_OVFL = 1\r\nADC_RESOLUTION = 12\r\nCOLLECT_TIME = 2.5\r\n"
                       "TAC_RANGE = 50\r\nSCAN_BORDERS = 196612\r\nLINE_COMPRESSION = 8\r\n"),
            0);
  EXPECT_EQ(read_parameter(syst_params, SP_OVERFL).c, 'S');
  EXPECT_EQ(get_meas_info_char(m_cur_meas_info[0], mi::kStopOnOvfl), 'S');
  // The file gives the resolution in bits, but the set and the description hold the number of
  // channels: 12 becomes 2^12 = 4096. The bit count itself is kept in no_of_adc_bits.
  EXPECT_EQ(read_parameter(syst_params, SP_ADC_RE).i, 4096);
  EXPECT_EQ(get_meas_info_i16(m_cur_meas_info[0], mi::kAdcResolution), 4096);
  EXPECT_EQ(no_of_adc_bits, 12);
  EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_COL_T).f, 2.5f);
  EXPECT_FLOAT_EQ(col_time, 2.5f);
  EXPECT_FLOAT_EQ(get_meas_info_f32(m_cur_meas_info[0], mi::kCollectTime), 2.5f);
  // the library holds nanoseconds (as its steps allow), the program seconds
  const float tac_range = lib_value(0, TAC_RANGE) * 1e-9f;
  // 50 ns is 5e-8 s; the margin of 0.1 ns allows for the library's rounding to its own steps. The
  // comparisons after it use the library's actual value instead of 50.
  EXPECT_NEAR(tac_range, 5e-8f, 1e-10f);
  EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_TAC_R).f, tac_range);
  EXPECT_FLOAT_EQ(get_meas_info_f32(m_cur_meas_info[0], mi::kTacRange), tac_range);
  // Both borders share one word: 196612 = 3 * 65536 + 4, so the upper border is 3 and the lower
  // one 4.
  EXPECT_EQ(read_parameter(syst_params, SP_BORD_U).i, 3);  // the high half
  EXPECT_EQ(read_parameter(syst_params, SP_BORD_L).i, 4);
  // The compression is stored as a power of two: 8 = 2^3 gives 3.
  EXPECT_EQ(read_parameter(syst_params, SP_LDIV).i, 3);
  // One byte more than the stored name length, for the terminating zero.
  char name[mi::kModelNameLength + 1];
  get_meas_info_text(m_cur_meas_info[0], mi::kModelName, mi::kModelNameLength, name);
  EXPECT_STREQ(name, "TPX-116");
  EXPECT_STREQ(module_type_text, "TPX-116");
  EXPECT_EQ(get_meas_info_i16(m_cur_meas_info[0], mi::kModuleType), 116);
  // Compares pointers: the current description must be slot 0's own, not a copy of it.
  EXPECT_EQ(cur_meas_info, m_cur_meas_info[0]);
  EXPECT_EQ(read_parameter(mod_par[0], MP_SYN_FD).i,
            static_cast<int32_t>(lib_value(0, SYNC_FREQ_DIV)));
  EXPECT_FALSE(spec_fname[0].empty());  // the file names are prepared
}

TEST_F(SystemInitTest, FirstSettingsComeFromTheFirstModuleEachFromTheLast) {
  sim_switch = 116;
  sim_mod_no = 2;
  ASSERT_EQ(first_call("SIMULATION = 116\r\n"), 0);
  ASSERT_EQ(no_of_active_tpx, 2);
  ASSERT_EQ(TPX_set_parameter(0, COLLECT_TIME, 1.0f), 0);
  ASSERT_EQ(TPX_set_parameter(1, COLLECT_TIME, 5.0f), 0);
  ASSERT_EQ(TPX_set_parameter(0, CFD_LIMIT_LOW, -10.0f), 0);
  ASSERT_EQ(TPX_set_parameter(1, CFD_LIMIT_LOW, -30.0f), 0);
  // A later call needs no file. It reads back the values just set in the library, where the two
  // modules now differ on purpose.
  ASSERT_EQ(init_system(nullptr), 0);
  // The collection time is written once per module, so the last one, 5 s, remains in the system
  // set. The CFD limit below keeps the first module's value there, and each module's own value
  // goes into its own set.
  EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_COL_T).f, 5.0f);
  EXPECT_FLOAT_EQ(col_time, 5.0f);
  EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_CFD_LL).f, lib_value(0, CFD_LIMIT_LOW));
  EXPECT_FLOAT_EQ(read_parameter(mod_par[1], MP_CFD_LL).f, lib_value(1, CFD_LIMIT_LOW));
  EXPECT_FLOAT_EQ(get_meas_info_f32(m_cur_meas_info[0], mi::kCollectTime), 1.0f);
  EXPECT_FLOAT_EQ(get_meas_info_f32(m_cur_meas_info[1], mi::kCollectTime), 5.0f);
  // with two modules the selected module's name skips the slot prefix
  EXPECT_STREQ(module_type_txt[0].data(), "M1  TPX-116");
  EXPECT_STREQ(module_type_text, "TPX-116");
  EXPECT_EQ(act_mod, 0);
}

TEST_F(SystemInitTest, TriggerWordWithBothMasterBitsMakesTheSlotTriggerMaster) {
  // 12289 is 0x3001: both master bits (0x3000) plus 1 in the low 12 bits. The system set keeps the
  // low part only, while the module's set and the description keep the whole word.
  ASSERT_EQ(first_call("SIMULATION = 116\r\nPCI_CARD_NO = 0\r\n", "TRIGGER = 12289\r\n"), 0);
  ASSERT_EQ(master_trig_possible, 1);
  // 0 is the slot number of the master here, not a flag for "none".
  EXPECT_EQ(trig_master, 0);
  EXPECT_EQ(trigger_master, 0);
  EXPECT_EQ(read_parameter(syst_params, SP_TRIGGER).i, 0x001);  // low 12 bits
  EXPECT_EQ(read_parameter(mod_par[0], MP_TRIGGER).i, 0x3001);
  EXPECT_EQ(get_meas_info_i16(m_cur_meas_info[0], mi::kTrigger), 0x3001);
}

TEST_F(SystemInitTest, ParameterFileErrorEndsTheFirstCallAfterOneReport) {
  // A count that no module search produced, so the last check can tell that the failed call left
  // it alone.
  no_of_active_tpx = 3;
  const std::string path = dir_.file("tpxm.ini");
  qd_test::write_bytes(path, "NOT A PARAMETER FILE\r\n");
  ReportRecorder rec;
  EXPECT_EQ(init_system(path.c_str()), -2);
  // Must stop the test when it fails, because the next line reads the first report.
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].text, library_text(-2));
  EXPECT_EQ(no_of_active_tpx, 3);
}

TEST_F(SystemInitTest, SecondCallWithoutModulesInUseLeavesTheNamesAlone) {
  // The state after a start that found no usable module, set by hand; the call must still succeed
  // and reach status 100.
  mod_active.fill(0);
  no_of_active_tpx = 0;
  act_mod = -1;
  EXPECT_EQ(init_system(nullptr), 0);
  EXPECT_EQ(system_status, 100);
  EXPECT_TRUE(spec_fname[0].empty());
}

// The photon files' size limit follows its parameter, as a setup or the operator left it.
TEST_F(SystemInitTest, SizeLimitFollowsItsParameter) {
  for (const int32_t on : {1, 0}) {
    SCOPED_TRACE(on);
    parameter_value v{};
    v.i = on;
    ASSERT_EQ(set_parameter(syst_params, SP_EN_DLIM, v), 0);
    // Starts from the opposite value, so the check passes only if the call really takes the value
    // over from the parameter.
    disk_space_limited = 1 - on;
    EXPECT_EQ(init_system(nullptr), 0);
    EXPECT_EQ(disk_space_limited, on);
  }
}

// Virtual cards: a 112 pair of different FPGA versions, a 112 beside a 114.
TEST_F(SystemInitTest, MasterTriggeringNeedsEveryModuleToHaveIt) {
  // Empties the virtual bus first, so that the cards added below are the only ones the reloaded
  // library can find.
  plat::pci::sim::reset();
  card(112, 1, 0x300);
  card(112, 2, 0x200);
  reload_library();
  (void)first_call("SIMULATION = 0\r\n");
  ASSERT_EQ(no_of_active_tpx, 2);
  EXPECT_EQ(fpga_version[0], 0x300);
  EXPECT_EQ(fpga_version[1], 0x200);
  // The pair still counts as new 112 modules, yet the one with 0x200 rules out master triggering
  // for both. In the next test a 112 with 0x300 works alone and the property is 1.
  EXPECT_EQ(new_112_module, 1);
  EXPECT_EQ(master_trig_possible, 0);
}

TEST_F(SystemInitTest, AModuleOfAnotherTypeIsTakenOutOfUse) {
  plat::pci::sim::reset();
  card(112, 1, 0x300);
  card(114, 2, 0x200);
  reload_library();
  (void)first_call("SIMULATION = 0\r\n");
  EXPECT_EQ(total_no_of_tpx, 2);
  // The 112 in the first slot sets the type and the 114 is dropped, though it still counts in the
  // total. The properties are then those of the modules left in use.
  EXPECT_EQ(no_of_active_tpx, 1);
  EXPECT_EQ(mod_active[0], 1);
  EXPECT_EQ(mod_active[1], 0);
  EXPECT_EQ(module_type, 112);
  EXPECT_EQ(master_trig_possible, 1);  // the 112 alone, FPGA 0x300
  EXPECT_STREQ(module_type_text, "TPX-112");
}

TEST_F(SystemInitTest, AModuleFoundButNotInitialisedEndsTheFirstCall) {
  plat::pci::sim::reset();
  card(116, 1, 0x300);
  card(116, 2, 0x300, "", true);  // held by another program
  reload_library();
  const int16_t r = first_call("SIMULATION = 0\r\n");
  // One card is usable, but the call still fails and selects no module, so act_mod stays at -1.
  EXPECT_EQ(r, -1);
  EXPECT_EQ(total_no_of_tpx, 2);
  EXPECT_EQ(no_of_active_tpx, 1);
  EXPECT_EQ(mod_active[1], 0);
  EXPECT_STREQ(module_type_txt[1].data(), "TPX-116");  // the survey's name
  EXPECT_EQ(act_mod, -1);
}

TEST_F(SystemInitTest, EepromFailureLeavesAnEmptySerialWithOneReport) {
  plat::pci::sim::reset();
  tpx_sim::VirtualModule m = card(184, 1, 0x300, "A1");
  reload_library();
  ASSERT_EQ(first_call("SIMULATION = 0\r\n"), 0);
  EXPECT_STREQ(module_serial_no[0].data(), "A1");
  EXPECT_EQ(sync_div_val[0], 1);  // a 184
  ASSERT_NE(m.module_eeprom, nullptr);
  // A reference into the card's own memory, so the changes below reach the next read without
  // reloading the library.
  auto& image = m.module_eeprom->eeprom();
  image[100] = 0x33;  // neither the extension nor the basic part checks any more
  // Flipping a bit changes the byte whatever it held before.
  image[20] ^= 1;
  ReportRecorder rec;
  EXPECT_EQ(init_system(nullptr), 0);  // the memory configuration ran after the read
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].text, library_text(-6));
  // The serial "A1" from the first call must not survive a failed read, while the divider value
  // found earlier stays as it was.
  EXPECT_STREQ(module_serial_no[0].data(), "");
  EXPECT_EQ(sync_div_val[0], 1);
}

}  // namespace
}  // namespace tpxm_test

// Photon-file, FIFO-format, module-option, master-clock and EVT channel cases of the
// system-parameter setter over simulated modules, and the EVT input map of the FIFO-image mode.
#include "app/params/setter_cases_fifo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/datafiles/meas_info.h"
#include "app/display/traces.h"
#include "app/measure/measurement_file_names.h"
#include "app/params/tpx_par_ids.h"
#include "tests/app/support/system_fixture.h"
#include "tpxlib/tpx_library.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Shorthand for the cases below, which set globals and simulated modules, call
// set_system_parameter and then compare the store, the globals, the modules and the description.
// put writes the store directly, past the setter under test, so a starting value brings none of
// the setter's side effects with it.
class FifoCasesTest : public SystemTest {
 protected:
  void start_case() override {
    SystemTest::start_case();
  }
  static int32_t sp_i(int16_t id) { return read_parameter(syst_params, id).i; }
  static uint32_t sp_u(int16_t id) { return read_parameter(syst_params, id).u; }
  static void put(int16_t id, int32_t v) {
    ASSERT_EQ(set_parameter(syst_params, id, value_of(v)), 0);
  }
  static int16_t mi_i16(int offset) { return get_meas_info_i16(cur_meas_info, offset); }
};

// One module and choice, up to value, and the results expected from it, from stored on. The choice
// stored and the format used are separate: type 184 is passed 1, stores 0 and runs in fifo_mode 5.
struct FormatRow {
  const char* name;
  int16_t type, version, hard_hist, scan;
  int32_t meas_mode, value;
  int32_t stored;
  int16_t fifo_mode, fifo_type;
  int32_t ncx;
  uint16_t bytes;
  uint32_t ov_base;
  float library_mode;  // -1: the mode is not set
};

class FifoFormatTest : public FifoCasesTest, public ::testing::WithParamInterface<FormatRow> {};

TEST_P(FifoFormatTest, ModuleTypeAndChoiceSelectTheRecordFormat) {
  const FormatRow& r = GetParam();
  use_slots(r.type, {0});
  mod_version = r.version;
  evt_hard_hist = r.hard_hist;
  scan_module = r.scan;
  meas_mode = r.meas_mode;
  master_trig_possible = 1;
  put(SP_NCX, 300);
  // Read before the call: for the EVT rows, marked -1, the module must still have this mode
  // afterwards.
  const float mode_before = lib_value(0, MODE);
  // A start other than 0 shows that the setter itself brings the number back to 0.
  cur_meas_info_no = 1;
  traces[0].active = 1;  // re-pointed at its buffer: to be read again
  traces[0].valid = 1;
  ASSERT_EQ(set_system_parameter(SP_FIF_TYP, value_of(r.value)), 0);
  EXPECT_EQ(sp_i(SP_FIF_TYP), r.stored);
  EXPECT_EQ(cur_meas_info_no, 0);
  EXPECT_EQ(fifo_mode, r.fifo_mode);
  EXPECT_EQ(fifo_type, r.fifo_type);
  EXPECT_EQ(ncx, r.ncx);
  EXPECT_EQ(ncy, 1);
  EXPECT_EQ(bytes_per_frame, r.bytes);
  EXPECT_EQ(words_per_frame, r.bytes / 2);
  EXPECT_EQ(ov_base, r.ov_base);
  EXPECT_EQ(sp_i(SP_NCX), r.ncx);  // 300 is more than the format has
  EXPECT_EQ(lib_value(0, MODE), r.library_mode < 0 ? mode_before : r.library_mode);
  EXPECT_EQ(mode_err, 0);
  EXPECT_EQ(no_of_adc_bits, static_cast<int32_t>(lib_value(0, ADC_RESOLUTION)));
  // The module counts in bits, the store in channels: 10 bits would be stored as 1 << 10 = 1024.
  EXPECT_EQ(sp_i(SP_ADC_RE), 1 << no_of_adc_bits);
  EXPECT_EQ(traces[0].valid, 0);
  traces_reset();
  EXPECT_EQ(mi_i16(mi::kFifoType), r.stored);
  EXPECT_EQ(mi_i16(mi::kRoutingX), r.ncx);
  EXPECT_EQ(mi_i16(mi::kRoutingY), 1);
  EXPECT_EQ(mi_i16(mi::kAdcResolution), sp_i(SP_ADC_RE));
}

// The two 164 rows differ only in the value passed: 1 gives 256 channels in 6 bytes with overflow
// base 16777216, 0 gives 8 channels in 4 bytes with 131072. The 184 and the 194 are passed 1 as
// well and end in format 5 instead. With hardware histograms the 136 still has fifo_mode 8, but
// its fifo_type is 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, FifoFormatTest,
    ::testing::Values(
        FormatRow{"Wide164", 164, 0, 0, 0, 10, 1, 1, 2, 2, 256, 6, 1u << 24, 2},
        FormatRow{"Narrow164", 164, 0, 0, 0, 10, 0, 0, 3, 3, 8, 4, 1u << 17, 3},
        FormatRow{"Type184HasNoChoice", 184, 0, 0, 0, 10, 1, 0, 5, 5, 16, 4, 4096, 1},
        FormatRow{"Type194InMode11OfAScanModule", 194, 0, 0, 1, 11, 1, 0, 5, 5, 16, 4, 4096, 1},
        // the 136 lies within the types that keep the choice; the EVT module's mode is not
        // set here, and without dither the overflow base is halved
        FormatRow{"Evt136AddOn", 136, 3, 0, 0, 10, 1, 1, 8, 8, 6, 4, kOvBasePlain, -1},
        FormatRow{"Evt136HardwareHistograms", 136, 3, 136, 0, 10, 0, 0, 8, 0, 6, 4,
                  kOvBasePlain, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FifoCasesTest, FifoTypeInTheImageModeAndOnScanModulesIsOnlyStored) {
  // FIFO image: stored, nothing else
  use_slots(164, {0});
  meas_mode = 13;
  // 7 and the 55 below are markers: a setter that went on to choose a format would overwrite them.
  fifo_mode = 7;
  put_meas_info_i16(cur_meas_info, mi::kFifoType, 55);
  ASSERT_EQ(set_system_parameter(SP_FIF_TYP, value_of(int32_t{1})), 0);
  EXPECT_EQ(sp_i(SP_FIF_TYP), 1);
  EXPECT_EQ(fifo_mode, 7);
  EXPECT_EQ(mi_i16(mi::kFifoType), 55);
  // a scan module outside mode 11 with the new ADC: stored, nothing else
  scan_module = 1;
  meas_mode = 10;
  ASSERT_EQ(set_system_parameter(SP_FIF_TYP, value_of(int32_t{0})), 0);
  EXPECT_EQ(sp_i(SP_FIF_TYP), 0);
  EXPECT_EQ(fifo_mode, 7);
}

TEST_F(FifoCasesTest, FifoTypeInAHistogramModeEndsThePhotonStream) {
  // a module with the new ADC goes back to library mode 0
  use_slots(184, {0});
  // Starts as if a photon format were still in use, with the library mode 1 that type 184 gets for
  // it, so that both returns to 0 can be seen.
  fifo_mode = 5;
  meas_mode = 0;
  ASSERT_EQ(TPX_set_parameter(-1, MODE, 1.0f), 0);
  ASSERT_EQ(set_system_parameter(SP_FIF_TYP, value_of(int32_t{1})), 0);
  EXPECT_EQ(fifo_mode, 0);
  EXPECT_EQ(fifo_type, 0);
  EXPECT_EQ(lib_value(0, MODE), 0.0f);
  EXPECT_EQ(mi_i16(mi::kFifoType), 0);
}

TEST_F(FifoCasesTest, SizeLimitFollowsItsValueAndRenewsTheFileNames) {
  use_slots(164, {0});
  base_spec_fname = dir_.file("run");
  fifo_mode = 2;
  bytes_per_frame = 6;
  fifo_files = 1;
  disk_limit = 600000;
  disk_space_limited = 0;
  ASSERT_EQ(single_phot_file, 0);
  ASSERT_EQ(set_system_parameter(SP_EN_DLIM, value_of(int32_t{1})), 0);
  EXPECT_EQ(sp_i(SP_EN_DLIM), 1);
  EXPECT_EQ(disk_space_limited, 1);
  // 600000 bytes in 6-byte records make 600000 / 6 = 100000 photons for the one file.
  EXPECT_EQ(sp_u(SP_PHOT_F), 100000u);
  EXPECT_EQ(phot_per_file, 100000);
  // one limited photon file: its name has no file number
  EXPECT_EQ(single_phot_file, 1);
  EXPECT_EQ(fifo_tpx_name[0], dir_.file("run") + ".tpx");
  // turned off again, the files are numbered and no longer cut
  ASSERT_EQ(set_system_parameter(SP_EN_DLIM, value_of(int32_t{0})), 0);
  EXPECT_EQ(sp_i(SP_EN_DLIM), 0);
  EXPECT_EQ(disk_space_limited, 0);
  EXPECT_EQ(single_phot_file, 0);
  EXPECT_NE(fifo_tpx_name[0], dir_.file("run") + ".tpx");
}

TEST_F(FifoCasesTest, EvtModulesWriteOnePhotonFile) {
  use_slots(136, {0});
  // Five files are cut to one without an error code: the call returns 0, so a caller has to read
  // the store to learn the count used.
  ASSERT_EQ(set_system_parameter(SP_FIF_FNO, value_of(int32_t{5})), 0);
  EXPECT_EQ(sp_i(SP_FIF_FNO), 1);
  EXPECT_EQ(fifo_files, 1);
}

TEST_F(FifoCasesTest, PhotonFilesAreSizedFromTheLimitRecordAndFileCount) {
  struct Row {
    int32_t files;
    uint32_t photons;
  };
  use_slots(164, {0});
  base_spec_fname = dir_.file("run");
  fifo_mode = 3;
  disk_space_limited = 1;
  disk_limit = 614400;
  bytes_per_frame = 4;
  // 5120 is below the table's smallest file
  for (const Row r : {Row{3, 51200}, Row{30, 8192}, Row{1, 153600}}) {
    SCOPED_TRACE(r.files);
    ASSERT_EQ(set_system_parameter(SP_FIF_FNO, value_of(r.files)), 0);
    EXPECT_EQ(fifo_files, r.files);
    EXPECT_EQ(sp_u(SP_PHOT_F), r.photons);
    EXPECT_EQ(phot_per_file, static_cast<int32_t>(r.photons));
    EXPECT_EQ(single_phot_file, r.files == 1 ? 1 : 0);
  }
  // photons per file: the limit decides, and without it the value as passed
  ASSERT_EQ(set_system_parameter(SP_PHOT_F, value_of(uint32_t{99999})), 0);
  EXPECT_EQ(sp_u(SP_PHOT_F), 153600u);
  disk_space_limited = 0;
  ASSERT_EQ(set_system_parameter(SP_PHOT_F, value_of(uint32_t{99999})), 0);
  EXPECT_EQ(sp_u(SP_PHOT_F), 99999u);
  EXPECT_EQ(phot_per_file, 99999);
}

TEST_F(FifoCasesTest, FlowCyclesGoIntoTheCycleFields) {
  no_of_cycles = 7;
  no_of_steps = 3;
  for (int32_t flow : {1, 0}) {
    SCOPED_TRACE(flow);
    flow_mode = flow;
    ASSERT_EQ(set_system_parameter(SP_FCYCLES, value_of(uint32_t{12})), 0);
    EXPECT_EQ(flow_accu_cycles, 12);
    // In flow mode the description's two counters shift by one place: the flow cycles, 12, stand
    // as cycles and no_of_cycles, 7, as steps. Without it they are 7 and 3, while flow_accu_cycles
    // takes the 12 in both passes.
    EXPECT_EQ(get_meas_info_i32(cur_meas_info, mi::kCycles), flow != 0 ? 12 : 7);
    EXPECT_EQ(mi_i16(mi::kSteps), flow != 0 ? 7 : 3);
  }
}

TEST_F(FifoCasesTest, MasterClockMaskChoosesWhatIsApplied) {
  use_slots(164, {0, 1});
  tpx::master_clk_disabled = 0;
  put(SP_MST_CLK, 0);
  // no mask: only the description
  ASSERT_EQ(set_system_parameter(SP_MST_CLK, value_of(int32_t{3})), 0);
  EXPECT_EQ(sp_i(SP_MST_CLK), 0);
  EXPECT_EQ(get_meas_info_i16(m_meas_info[1][0], mi::kMasterClock), 0);
  // bit 0: the selected module becomes master
  dig_flags_mask = 1;
  ASSERT_EQ(set_system_parameter(SP_MST_CLK, value_of(int32_t{1})), 0);
  // The call uses the mask up, so each later step has to set it again before its own call.
  EXPECT_EQ(dig_flags_mask, 0);
  EXPECT_EQ(lib_value(0, MASTER_CLOCK), 1.0f);
  EXPECT_EQ(sp_i(SP_MST_CLK), 1);
  EXPECT_EQ(master_clock_disabled, 0);
  EXPECT_EQ(get_meas_info_i16(m_meas_info[0][0], mi::kMasterClock), 1);
  // bit 1 unchanged: nothing is stored
  dig_flags_mask = 2;
  ASSERT_EQ(set_system_parameter(SP_MST_CLK, value_of(int32_t{0})), 0);
  EXPECT_EQ(sp_i(SP_MST_CLK), 1);
  // bit 1 changed on a module other than the 116: stored, flow mode and names stay
  flow_mode = 0;
  first_file_no = 1;
  dig_flags_mask = 2;
  ASSERT_EQ(set_system_parameter(SP_MST_CLK, value_of(int32_t{2})), 0);
  // Only bit 1 is taken from the value, and bit 0 stays from the earlier step: 1 | 2 = 3.
  EXPECT_EQ(sp_i(SP_MST_CLK), 3);
  EXPECT_EQ(flow_mode, 0);
  EXPECT_EQ(first_file_no, 1);
  // a disabled master clock reads back 2: bit 0 clear
  tpx::master_clk_disabled = 1;
  dig_flags_mask = 1;
  ASSERT_EQ(set_system_parameter(SP_MST_CLK, value_of(int32_t{1})), 0);
  EXPECT_EQ(lib_value(0, MASTER_CLOCK), 2.0f);
  EXPECT_EQ(master_clock_disabled, 1);
  // Bit 1 lies outside mask 1 and stays, while bit 0 goes: the earlier 3 becomes 2, although 1 was
  // passed.
  EXPECT_EQ(sp_i(SP_MST_CLK), 2);
}

TEST_F(FifoCasesTest, FlowBitOfTheType116InAScanModeSwitchesFlowModeAndFileNumbers) {
  use_slots(116, {0});
  base_spec_fname = dir_.file("run");
  no_of_cycles = 3;
  scan_mode = 1;
  meas_mode = 10;
  first_file_no = 1;
  put(SP_MST_CLK, 0);
  dig_flags_mask = 2;
  ASSERT_EQ(set_system_parameter(SP_MST_CLK, value_of(int32_t{2})), 0);
  EXPECT_EQ(flow_mode, 1);
  int16_t seq = -1;
  ASSERT_EQ(TPX_get_sequencer_state(0, &seq), 0);
  EXPECT_NE(seq & 1, 0);
  EXPECT_EQ(first_file_no, 0);
  // Flow mode numbers the files from 0, so the prepared name ends in _c0 although first_file_no
  // was 1.
  EXPECT_EQ(spec_filename, dir_.file("run") + "_c0.wfx");
  EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kMasterClock), 2);
  EXPECT_EQ(get_meas_info_i32(cur_meas_info, mi::kCycles), flow_accu_cycles);

  mem_bank = 1;
  dig_flags_mask = 2;
  ASSERT_EQ(set_system_parameter(SP_MST_CLK, value_of(int32_t{0})), 0);
  // Clearing the bit has to undo the whole change: flow mode, sequencer bit 0 and the numbering,
  // which starts at 1 again.
  EXPECT_EQ(flow_mode, 0);
  ASSERT_EQ(TPX_get_sequencer_state(0, &seq), 0);
  EXPECT_EQ(seq & 1, 0);
  EXPECT_EQ(first_file_no, 1);
  EXPECT_EQ(spec_filename, dir_.file("run") + "_c1.wfx");
  // the bank is set again without the sequencer: what the module allows
  EXPECT_EQ(sp_i(SP_MEM_BANK), static_cast<int32_t>(lib_value(0, MEM_BANK)));
  EXPECT_EQ(sp_i(SP_MST_CLK), 0);
}

TEST_F(FifoCasesTest, DetectorTypeOfAnEvtModuleInTheImageMapMode) {
  use_slots(136, {0});
  evt_mode = 0x40;
  evt_dither = 136;
  struct Row {
    int32_t meas_mode, value, sent;
  };
  // The same 4 is sent as 2 in mode 13 and as 6 in mode 10, while 2 is sent as 0. The row with 0
  // comes last, after two with dither on, so it also shows dither being switched off again.
  for (const Row r : {Row{13, 4, 2}, Row{10, 4, 6}, Row{10, 2, 0}}) {
    SCOPED_TRACE(r.value);
    meas_mode = r.meas_mode;
    cur_meas_info_no = 1;
    ASSERT_EQ(set_system_parameter(SP_DET_TYP, value_of(r.value)), 0);
    EXPECT_EQ(cur_meas_info_no, 0);
    const auto took = static_cast<int32_t>(lib_value(0, DETECTOR_TYPE));
    // 6 is binary 110: only bits 1 and 2 are compared here, and the checks below expect dither
    // when either of them is set.
    EXPECT_EQ(took & 6, r.sent);
    EXPECT_EQ(sp_i(SP_DET_TYP), took);
    EXPECT_EQ(mi_i16(mi::kDetectorType), took);
    EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_TAC_EH).f, lib_value(0, TAC_ENABLE_HOLD));
    EXPECT_EQ(evt_dither_active, (took & 6) != 0 ? 1 : 0);
    EXPECT_EQ(ov_base, (took & 6) != 0 ? kOvBaseDither : kOvBasePlain);
  }
}

TEST_F(FifoCasesTest, DetectorTypeOfATpxModuleOtherThanThe194IsOnlyStored) {
  use_slots(164, {0});
  const float module_had = lib_value(0, DETECTOR_TYPE);
  ASSERT_EQ(set_system_parameter(SP_DET_TYP, value_of(int32_t{44})), 0);
  EXPECT_EQ(sp_i(SP_DET_TYP), 44);
  EXPECT_EQ(lib_value(0, DETECTOR_TYPE), module_had);
}

TEST_F(FifoCasesTest, ChannelEnablesKeepTheInputsTheModeNeeds) {
  use_slots(136, {0});
  struct Row {
    int16_t hard_hist;
    int32_t evt_mode, det, want_bits;
  };
  // Each row asks for inputs 0 and 1, word 0x3, and names the bits the mode adds: 0xC00C0 is bits
  // 6, 7, 18 and 19. With 12 bits per TDC, bits 19 and 21 are inputs 7 and 9 of TDC 1.
  for (const Row r : {Row{136, 0, 0, 0xC00C0}, Row{0, 0x40, 4, 1 << 19}, Row{0, 0x40, 2, 1 << 21},
                      Row{0, 0, 4, 0}}) {
    SCOPED_TRACE(r.want_bits);
    evt_hard_hist = r.hard_hist;
    evt_mode = r.evt_mode;
    put(SP_DET_TYP, r.det);
    ASSERT_EQ(set_system_parameter(SP_CH_EN, value_of(int32_t{0x3})), 0);
    EXPECT_EQ(sp_i(SP_CH_EN), read_parameter(mod_par[0], MP_CH_EN).i);
    EXPECT_EQ(sp_i(SP_CH_EN) & (0x3 | r.want_bits), 0x3 | r.want_bits);
    // Where the mode needs no input, the word must come back exactly as passed, with no bit added.
    if (r.want_bits == 0) {
      EXPECT_EQ(sp_i(SP_CH_EN), 0x3);
    }
  }
}

TEST_F(FifoCasesTest, AutosaveSelectionAndNamesPerMode) {
  struct Row {
    const char* name;
    int32_t meas_mode;
    int16_t fifo_mode, fifo_image_mode, incr_page;
    int32_t value, autosave, fifo_autosave;
    const char* file;  // the autosave name prepared, "" none
  };
  use_slots(164, {0});
  no_of_cycles = 3;
  first_file_no = 0;
  // The low four bits carry the selection, 3 of 0x13, and the bits above decide on photon files.
  // In mode 10 the value 0x23 turns them on and 0x13 off; in the image mode 13 it is the other way
  // round. A plain single measurement drops the selection to 0 but still prepares a name.
  for (const Row r : {Row{"single mode saves nothing", 0, 0, 0, 0, 0x13, 0, 0, "_c1.wfx"},
                      Row{"stepping pages", 0, 0, 0, 1, 0x13, 3, 0, "_c1.wfx"},
                      Row{"scan mode", 9, 0, 0, 0, 0x13, 3, 0, "_c0.wfx"},
                      Row{"photon files off", 10, 2, 0, 0, 0x13, 3, 0, ""},
                      Row{"photon files on", 10, 2, 0, 0, 0x23, 3, 1, ""},
                      Row{"image photon files off", 13, 2, 1, 0, 0x23, 3, 0, ""},
                      Row{"image photon files on", 13, 2, 1, 0, 0x13, 3, 1, ""}}) {
    SCOPED_TRACE(r.name);
    base_spec_fname = dir_.file("run");
    spec_filename.clear();
    meas_mode = r.meas_mode;
    fifo_mode = r.fifo_mode;
    fifo_image_mode = r.fifo_image_mode;
    incr_page_address = r.incr_page;
    // Set to the opposite of the expected value, so that the setter has to write it.
    fifo_autosave = 1 - r.fifo_autosave;
    ASSERT_EQ(set_system_parameter(SP_ASAVE, value_of(r.value)), 0);
    EXPECT_EQ(sp_i(SP_ASAVE), r.value);
    EXPECT_EQ(autosave, r.autosave);
    EXPECT_EQ(fifo_autosave, r.fifo_autosave);
    EXPECT_EQ(spec_filename, *r.file != 0 ? dir_.file("run") + r.file : "");
  }
  // the time-interval traces of the 2D display save too
  meas_mode = 0;
  // Without page steps mode 0 would give 0, as in the first row; D2_disp_mode 2 is what lets 0x15
  // & 0xF = 5 through.
  incr_page_address = 0;
  D2_disp_mode = 2;
  ASSERT_EQ(set_system_parameter(SP_ASAVE, value_of(int32_t{0x15})), 0);
  EXPECT_EQ(autosave, 5);
}

// Module set-up and the expected map. mem_bank picks the TDCs: 2 the first, 4 the second, 6 both,
// 1 none. The 20 slots are ten per TDC, inputs 8 and 9 first and then inputs 0 to 7, so input 3 of
// TDC 0 is slot 5 and input 0 of TDC 1 is slot 12.
struct MapRow {
  const char* name;
  int32_t evt_mode, mem_bank, det, enables, f1, f2;
  int32_t count;
  std::array<int16_t, kEvtInputSlots> frame;
};

constexpr int16_t N = -1;

class EvtInputMapTest : public FifoCasesTest, public ::testing::WithParamInterface<MapRow> {};

TEST_P(EvtInputMapTest, EnabledInputsWithoutFunctionGetChannelsInOrder) {
  const MapRow& r = GetParam();
  give_module_sets();
  act_mod = 0;
  evt_mode = r.evt_mode;
  put(SP_MEM_BANK, r.mem_bank);
  put(SP_DET_TYP, r.det);
  put(SP_CH_EN, r.enables);
  ASSERT_EQ(set_parameter(mod_par[0], MP_CH_F1, value_of(r.f1)), 0);
  ASSERT_EQ(set_parameter(mod_par[0], MP_CH_F2, value_of(r.f2)), 0);
  // A filled map shows two things: slots without a channel are really written with -1, and a mode
  // below 64 leaves the old numbers standing.
  evt_inp_frame.fill(7);
  // The count is at least 1: the rows without any channel also return 1, so the count alone cannot
  // tell an empty map from one with a single channel.
  EXPECT_EQ(prepare_evt_inp_frame(), r.count);
  EXPECT_EQ(evt_inp_frame, r.frame);
}

// Numbers run on from TDC 0 to TDC 1 without gaps. In the last row each TDC loses one input of
// eight to another function, so the first takes channels 0 to 6, the second 7 to 13, and the count
// is 14.
INSTANTIATE_TEST_SUITE_P(
    Rows, EvtInputMapTest,
    ::testing::Values(
        MapRow{"SixteenChannels", 0x40, 6, 6, 0xFFFFFF, 0, 0, 16,
               {N, N, 0, 1, 2, 3, 4, 5, 6, 7, N, N, 8, 9, 10, 11, 12, 13, 14, 15}},
        MapRow{"NoQualifyingInput", 0x40, 6, 6, 0, 0, 0, 1,
               {N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N}},
        // below 64 the map is not touched
        MapRow{"NoEvtImageMode", 0x20, 6, 6, 0xFFFFFF, 0, 0, 1,
               {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
        // TDC 1 on inputs 8 and 9: its input 8 alone
        MapRow{"MapModeWithoutTdc1Inputs0To7", 0x40, 6, 2, 0xFFFFFF, 0, 0, 1,
               {N, N, N, N, N, N, N, N, N, N, 0, N, N, N, N, N, N, N, N, N}},
        MapRow{"OneTdcInputs8And9", 0x80, 4, 0, 0x300 << 12, 0, 0, 2,
               {N, N, N, N, N, N, N, N, N, N, 0, 1, N, N, N, N, N, N, N, N}},
        MapRow{"OneTdcInputs0To7", 0x40, 2, 6, 0xFFFFFF, 0, 0, 8,
               {N, N, 0, 1, 2, 3, 4, 5, 6, 7, N, N, N, N, N, N, N, N, N, N}},
        MapRow{"NoTdcSelected", 0x40, 1, 6, 0xFFFFFF, 0, 0, 1,
               {N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N}},
        // input 3 of TDC 0 and input 0 of TDC 1 have other functions
        MapRow{"OtherFunctionsTakeNoChannel", 0x40, 6, 6, 0xFFFFFF, 1 << 9, 2, 14,
               {N, N, 0, 1, 2, N, 3, 4, 5, 6, N, N, N, 7, 8, 9, 10, 11, 12, 13}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FifoCasesTest, TriggerKeepsOnlyTheSharedBitsWhenModulesCanBeMaster) {
  use_slots(164, {0, 1});
  master_trig_possible = 1;
  ASSERT_EQ(set_system_parameter(SP_TRIGGER, value_of(int32_t{0x3002})), 0);  // module 0 is master
  const int32_t module_word = read_parameter(mod_par[0], MP_TRIGGER).i;
  // Makes sure the module really holds bits above the low twelve; otherwise the next check would
  // pass without any cut.
  ASSERT_NE(module_word & ~0xFFF, 0);
  EXPECT_EQ(sp_i(SP_TRIGGER), module_word & 0xFFF);
}

TEST_F(FifoCasesTest, AdcOptionsOfThe194AreAppliedAndMirrored) {
  use_slots(194, {0});
  struct Row {
    int16_t id, lib_id;
    int offset;
    int32_t meas_mode, value, x_scale;
  };
  // The axis type becomes the scale in mode 1, where 3 gives 3, but in mode 2 type 2 gives scale
  // 0. The first row's scale is not compared.
  for (const Row r : {Row{SP_ADC_DE, ADC_SAMPLE_DELAY, mi::kAdcSampleDelay, 0, 4, 0},
                      Row{SP_X_AXIS, X_AXIS_TYPE, mi::kXAxisType, 1, 3, 3},
                      Row{SP_X_AXIS, X_AXIS_TYPE, mi::kXAxisType, 2, 2, 0}}) {
    SCOPED_TRACE(r.id);
    meas_mode = r.meas_mode;
    x_scale_194adc = 9;
    cur_meas_info_no = 1;
    ASSERT_EQ(set_system_parameter(r.id, value_of(r.value)), 0);
    EXPECT_EQ(cur_meas_info_no, 0);
    EXPECT_EQ(lib_value(0, r.lib_id), static_cast<float>(r.value));
    EXPECT_EQ(sp_i(r.id), r.value);
    EXPECT_EQ(mi_i16(r.offset), r.value);
    if (r.id == SP_X_AXIS) {
      EXPECT_EQ(x_scale_194adc, r.x_scale);
    }
  }
}

TEST_F(FifoCasesTest, ModuleOptionsOfOtherTypesAreOnlyStored) {
  use_slots(164, {0});
  for (const int16_t id : {SP_ADC_DE, SP_X_AXIS, SP_MTCLK}) {
    SCOPED_TRACE(id);
    // A marker again: the 2 may reach the store, but not the description.
    put_meas_info_i16(cur_meas_info, mi::kAdcSampleDelay, 55);
    ASSERT_EQ(set_system_parameter(id, value_of(int32_t{2})), 0);
    EXPECT_EQ(sp_i(id), 2);
    EXPECT_EQ(mi_i16(mi::kAdcSampleDelay), 55);
  }
  EXPECT_EQ(lib_value(0, ADC_SAMPLE_DELAY), 0.0f);
  EXPECT_EQ(lib_value(0, X_AXIS_TYPE), 0.0f);
}

TEST_F(FifoCasesTest, MacroTimeClockAddSelectAndZoomReachTheModules) {
  use_slots(184, {0});
  ASSERT_EQ(set_system_parameter(SP_MTCLK, value_of(int32_t{1})), 0);
  EXPECT_EQ(sp_i(SP_MTCLK), static_cast<int32_t>(lib_value(0, MACRO_TIME_CLK)));
  ASSERT_EQ(set_system_parameter(SP_ADD_SEL, value_of(int32_t{1})), 0);
  EXPECT_EQ(lib_value(0, ADD_SELECT), 1.0f);
  EXPECT_EQ(sp_i(SP_ADD_SEL), 1);
  // the zoom redraws the time axis: a quarter of the channel width at 10 ADC bits
  no_of_adc_bits = 10;
  put(SP_ADC_RE, 1024);
  ASSERT_EQ(set_system_parameter(SP_ADC_ZOOM, value_of(int32_t{0x13})), 0);
  EXPECT_EQ(lib_value(0, ADC_ZOOM), 19.0f);
  EXPECT_EQ(sp_i(SP_ADC_ZOOM), 0x13);
  const float r = read_parameter(syst_params, SP_TAC_R).f;
  const auto g = static_cast<float>(sp_i(SP_TAC_G));
  // With a range of 50 ns and gain 1, a channel is 5e-8 / 1024 = 48.8 ps wide, and 12.2 ps with
  // this zoom. The time of a tenth of the range, below, gets no zoom factor.
  EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_TAC_TC).f, r / g / 1024.0f / 4.0f);
  EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_TAC_TD).f, r / (10.0f * g));
}

TEST_F(FifoCasesTest, ChannelWordsGoToTheSelectedModule) {
  use_slots(136, {0});
  for (const int16_t id : {SP_CH_SL, SP_CH_F1, SP_CH_F2}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(set_system_parameter(id, value_of(int32_t{0x41})), 0);
    EXPECT_EQ(sp_i(id), 0x41);
  }
  EXPECT_EQ(read_parameter(mod_par[0], MP_CH_F2).i, 0x41);
  EXPECT_EQ(lib_value(0, CHAN_SLOPE), static_cast<float>(0x41));
}

}  // namespace
}  // namespace tpxm_test

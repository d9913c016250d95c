// Scan and image geometry cases of the system-parameter setter over simulated modules: the
// packed flyback, border and polarity words of a scan module, pixel time and clock, scan size
// and routing with the page and step fit, the scan windows, the camera module's image and the
// image limits of the FIFO-image mode.
#include "app/params/setter_cases_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/datafiles/meas_info.h"
#include "app/display/graph_windows.h"
#include "app/measure/meas_layout.h"
#include "app/measure/memory_config.h"
#include "app/params/tpx_par_ids.h"
#include "app/shell/program_start.h"
#include "platform/clock/clock.h"
#include "platform/pci/sim.h"
#include "tests/support/temp_dir.h"
#include "tpxlib/card_lock.h"
#include "tpxlib/sim/tpx_models.h"
#include "tpxlib/tpx_library.h"
#include "tests/app/support/window_records.h"
#include "tests/app/support/report_recorder.h"
#include "tests/app/support/system_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Holds the set-up that the scan, image and window cases share. The main graph's style pointer is
// aimed at a member of this object, so it is valid only while the test object lives.
class ScanCasesTest : public SystemTest {
 protected:
  void start_case() override {
    SystemTest::start_case();
    graph_shown = {};
    grdata[kMainGraph].style3d = &graph_shown;
  }
  // One module of `type` in slot 0, its memory configured at 8 ADC bits.
  void module(int16_t type) {
    use_slots(type, {0});
    ASSERT_EQ(TPX_set_parameter(-1, ADC_RESOLUTION, 8.0f), 0);
    no_of_adc_bits = 8;
    (void)configure_memory();
  }
  // A scan module with a scan of 64 x 32 pixels: a single line or column has no flyback.
  // `virtual_card`: a TPX-184 on the simulated bus, driven in hardware mode.
  void scan_184(bool virtual_card = false) {
    if (virtual_card)
      virtual_184();
    else
      module(184);
    scan_module = 1;
    ASSERT_EQ(TPX_set_parameter(-1, SCAN_SIZE_X, 64.0f), 0);
    ASSERT_EQ(TPX_set_parameter(-1, SCAN_SIZE_Y, 32.0f), 0);
  }
  void virtual_184() {
    // The library is closed and detached before the simulated bus is reset, and the card must be
    // on the bus before the library attaches and TPX_init() looks for it. The lock directory and
    // the fake clock are also in place by then.
    tpx::close();
    tpx::library_detach();
    plat::pci::sim::reset();
    tpx::set_lock_dir(locks_.path());
    clock_.emplace(1000.0, 0.0001);
    tpx_sim::ModuleSpec spec;
    spec.type = 184;
    spec.slot = 1;
    (void)tpx_sim::add_module(spec);
    tpx::library_attach();
    std::string path = ini("SIMULATION = 0\r\n");
    ASSERT_EQ(TPX_init(path.data()), 0);
    ASSERT_EQ(TPX_test_id(0), 184);
    // Without this check a fall back to simulation would go unnoticed, and both variants of the
    // suite would test the same path.
    ASSERT_EQ(TPX_get_mode(), 0);  // hardware
    // From here on the program's globals are filled by hand to describe one active module at index
    // 0, because this path does not go through use_slots() as module() does.
    ASSERT_EQ(TPX_get_module_info(0, &mod_info[0]), 0);
    mod_active.fill(0);
    mod_active[0] = 1;
    no_of_active_tpx = 1;
    act_mod = 0;
    hardware = 1;
    set_type_properties(184);
    give_module_sets();
    ASSERT_EQ(TPX_set_parameter(-1, ADC_RESOLUTION, 8.0f), 0);
    no_of_adc_bits = 8;
    (void)configure_memory();
  }
  void TearDown() override {
    SystemTest::TearDown();
    tpx::set_lock_dir("");
    clock_.reset();
  }
  static int32_t sp_i(int16_t id) { return read_parameter(syst_params, id).i; }
  static int16_t set(int16_t id, int32_t v) { return set_system_parameter(id, value_of(v)); }
  // Writes the table directly and skips the setter, so a case can prepare an entry without
  // triggering the fitting that the setter does.
  static void put(int16_t id, int32_t v) {
    ASSERT_EQ(set_parameter(syst_params, id, value_of(v)), 0);
  }
  // The library passes packed words as floats, which hold whole numbers exactly up to 2^24. A word
  // is therefore exact as long as its upper half is below 256.
  static uint32_t word(int16_t lib_id) { return static_cast<uint32_t>(lib_value(0, lib_id)); }
  static int32_t info_i32(int offset) { return get_meas_info_i32(cur_meas_info, offset); }
  static int16_t info_i16(int offset) { return get_meas_info_i16(cur_meas_info, offset); }
  style3d_par graph_shown{};
  qd_test::TempDir locks_;
  std::optional<plat::clock::FakeClock> clock_;
};

// The scan settings of a scan module, simulated by the library or as a virtual card.
class ScanModuleTest : public ScanCasesTest, public testing::WithParamInterface<bool> {
 protected:
  // The suite parameter picks the path: false is the library's own simulation, true the card on
  // the simulated bus.
  void scan_module_184() { scan_184(GetParam()); }
};

// X sits in the low 16 bits of the flyback word and Y in the high ones, so a change to one half
// must carry the other along. flbx_orig keeps the full 70000, while table and description follow
// the module, which receives 70000 - 65536 = 4464.
TEST_P(ScanModuleTest, FlybackStoresWhatTheModuleKeepsAndRemembersTheRequest) {
  scan_module_184();
  ASSERT_EQ(TPX_set_parameter(-1, SCAN_FLYBACK, static_cast<float>((3 << 16) | 5)), 0);
  cur_meas_info_no = 2;
  EXPECT_EQ(set(SP_FLB_X, 70000), 0);
  EXPECT_EQ(flbx_orig, 70000);
  EXPECT_EQ(cur_meas_info_no, 0);
  const uint32_t after_70000 = word(SCAN_FLYBACK);
  EXPECT_EQ(after_70000 >> 16, 3u);  // the Y half stays
  EXPECT_EQ(sp_i(SP_FLB_X), static_cast<int32_t>(after_70000 & 0xFFFF));
  EXPECT_EQ(info_i32(mi::kFlybackX), sp_i(SP_FLB_X));
  // 70000 reached the module as its low 16 bits
  EXPECT_EQ(set(SP_FLB_X, 4464), 0);
  EXPECT_EQ(word(SCAN_FLYBACK), after_70000);

  EXPECT_EQ(set(SP_FLB_Y, 2), 0);
  EXPECT_EQ(flby_orig, 2);
  const uint32_t w = word(SCAN_FLYBACK);
  EXPECT_EQ(w & 0xFFFF, after_70000 & 0xFFFF);  // the X half stays
  EXPECT_EQ(sp_i(SP_FLB_Y), static_cast<int32_t>(w >> 16));
  EXPECT_EQ(info_i32(mi::kFlybackY), sp_i(SP_FLB_Y));
}

// Unlike the flyback, a border is stored as sent, cut to 16 bits. The first row makes the word
// 4464 * 2^16, between 2^28 and 2^29, where neighbouring floats lie 32 apart, so the lower 9
// cannot survive. Later rows work on the word the row before left.
TEST_P(ScanModuleTest, BordersAreStoredAsRequestedInTheirHalfOfTheWord) {
  scan_module_184();
  ASSERT_EQ(TPX_set_parameter(-1, SCAN_BORDERS, static_cast<float>((7 << 16) | 9)), 0);
  struct Row {
    int16_t id;
    int32_t value, want_stored;
    int field;
    bool other_half_kept;
  };
  // The word travels as a float: with an upper half of 256 or more its low bits are lost.
  const Row rows[] = {{SP_BORD_U, 70000, 4464, mi::kBorderUpper, false},
                      {SP_BORD_U, 40, 40, mi::kBorderUpper, true},
                      {SP_BORD_L, 12, 12, mi::kBorderLower, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    const uint32_t before = word(SCAN_BORDERS);
    EXPECT_EQ(set(r.id, r.value), 0);
    EXPECT_EQ(sp_i(r.id), r.want_stored);
    EXPECT_EQ(info_i32(r.field), r.want_stored);
    const uint32_t after = word(SCAN_BORDERS);
    if (!r.other_half_kept) continue;
    if (r.id == SP_BORD_U) {
      EXPECT_EQ(after, (before & 0xFFFF) | (40u << 16));
    } else {
      EXPECT_EQ(after, (before & 0xFFFF0000u) | 12u);
    }
  }
}

// Bit 2 has the value 4, so 3 becomes 7 and 7 becomes 3. Bits 0 and 1 share the word and must come
// through unchanged.
TEST_P(ScanModuleTest, PixelPolarityTouchesOnlyBitTwo) {
  scan_module_184();
  struct Row {
    int word, value, want_word;
  };
  const Row rows[] = {{0x0003, 1, 0x0007}, {0x0007, 0, 0x0003}, {0x0000, 1, 0x0004},
                      {0x0004, 0, 0x0000}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.word);
    ASSERT_EQ(TPX_set_parameter(-1, SCAN_POLARITY, static_cast<float>(r.word)), 0);
    EXPECT_EQ(set(SP_POL_P, r.value), 0);
    EXPECT_EQ(static_cast<int>(word(SCAN_POLARITY)), r.want_word);
    EXPECT_EQ(sp_i(SP_POL_P), r.value);
    EXPECT_EQ(info_i16(mi::kPixelPolarity), r.value);
  }
}

// The three settings reach the table, where the 9s add up to 27, but the remembered flyback
// request stays 0 and the description number stays 2.
TEST_F(ScanCasesTest, WithoutAScanModuleTheScanSettingsOnlyStore) {
  module(164);
  ASSERT_EQ(TPX_set_parameter(-1, SCAN_FLYBACK, 5.0f), 0);
  cur_meas_info_no = 2;
  EXPECT_EQ(set(SP_FLB_X, 9), 0);
  EXPECT_EQ(set(SP_BORD_L, 9), 0);
  EXPECT_EQ(set(SP_EPX_DIV, 9), 0);
  EXPECT_EQ(sp_i(SP_FLB_X) + sp_i(SP_BORD_L) + sp_i(SP_EPX_DIV), 27);
  EXPECT_EQ(flbx_orig, 0);
  EXPECT_EQ(cur_meas_info_no, 2);
}

TEST_P(ScanModuleTest, PixelTimeIsReadBackFromTheModule) {
  scan_module_184();
  parameter_value v{};
  v.f = 2.5e-6f;
  EXPECT_EQ(set_system_parameter(SP_PIX_T, v), 0);
  EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_PIX_T).f, lib_value(0, PIXEL_TIME));
  EXPECT_FLOAT_EQ(get_meas_info_f32(cur_meas_info, mi::kPixelTime), lib_value(0, PIXEL_TIME));
}

// The store comes before the library's refusal is returned, so a negative result does not mean
// that the table kept its old value. The failure is also reported once, with severity E.
TEST_F(ScanCasesTest, ALibraryRefusalIsReportedAndReturnedAfterTheStore) {
  scan_module = 1;  // but no module in the library
  ReportRecorder rec;
  const int16_t result = set(SP_BORD_L, 12);
  EXPECT_LT(result, 0);
  EXPECT_EQ(sp_i(SP_BORD_L), 12);
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].severity, 'E');
}

TEST_F(ScanCasesTest, PixelTimeOfTheFifoImageModeIsKeptAsRequested) {
  module(164);  // no scan module: the module may keep another pixel time
  fifo_image_mode = 1;
  parameter_value v{};
  v.f = 3.75e-6f;
  (void)set_system_parameter(SP_PIX_T, v);
  EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_PIX_T).f, 3.75e-6f);
  EXPECT_FLOAT_EQ(get_meas_info_f32(cur_meas_info, mi::kPixelTime), 3.75e-6f);
}

// The clock is a 16-bit field in the description and the divider a 32-bit one, so they need
// different readers. Both hold what the module returns, not the request.
TEST_P(ScanModuleTest, PixelClockAndDividerStoreTheModulesValue) {
  scan_module_184();
  EXPECT_EQ(set(SP_PIX_CLK, 1), 0);
  EXPECT_EQ(sp_i(SP_PIX_CLK), static_cast<int32_t>(lib_value(0, PIXEL_CLOCK)));
  EXPECT_EQ(info_i16(mi::kPixelClock), sp_i(SP_PIX_CLK));
  EXPECT_EQ(set(SP_EPX_DIV, 12), 0);
  EXPECT_EQ(sp_i(SP_EPX_DIV), static_cast<int32_t>(lib_value(0, EXT_PIXCLK_DIV)));
  EXPECT_EQ(info_i32(mi::kExtPixclkDiv), sp_i(SP_EPX_DIV));
}

// No scan mode is set, so 48 reaches the table while the module keeps its size and the description
// number its 2.
TEST_P(ScanModuleTest, ScanSizeOutsideTheScanModesOnlyStores) {
  scan_module_184();
  const float module_x = lib_value(0, SCAN_SIZE_X);
  cur_meas_info_no = 2;
  EXPECT_EQ(set(SP_SCAN_X, 48), 0);
  EXPECT_EQ(sp_i(SP_SCAN_X), 48);
  EXPECT_EQ(lib_value(0, SCAN_SIZE_X), module_x);
  EXPECT_EQ(cur_meas_info_no, 2);
}

TEST_P(ScanModuleTest, ScanSizeGoesToTheModuleAndTheMemory) {
  scan_module_184();
  meas_mode = 10;
  scan_mode = 1;
  put(SP_PAGE, 1);
  EXPECT_EQ(set(SP_SCAN_X, 64), 0);
  EXPECT_EQ(set(SP_SCAN_Y, 32), 0);
  EXPECT_EQ(scan_x, static_cast<int32_t>(lib_value(0, SCAN_SIZE_X)));
  EXPECT_EQ(scan_y, static_cast<int32_t>(lib_value(0, SCAN_SIZE_Y)));
  EXPECT_EQ(sp_i(SP_SCAN_X), scan_x);
  EXPECT_EQ(sp_i(SP_SCAN_Y), scan_y);
  EXPECT_EQ(no_of_scanning_bits, find_no_of_bits(1, scan_x, scan_y));
  EXPECT_EQ(sp_i(SP_FLB_Y), static_cast<int32_t>(word(SCAN_FLYBACK) >> 16));
  EXPECT_EQ(info_i32(mi::kScanSizeX), scan_x);
  EXPECT_EQ(info_i32(mi::kScanSizeY), scan_y);
  EXPECT_EQ(info_i16(mi::kFirstPage), meas_page);
}

TEST_P(ScanModuleTest, ANewScanSizeFitsTheStepsIntoThePages) {
  scan_module_184();
  meas_mode = 10;
  scan_mode = 1;
  // 2^14 routing blocks of 256 points leave four pages of the module's memory
  no_of_routing_bits = 14;
  const int32_t size = 16;
  put(SP_PAGE, 3);
  no_of_steps = 5;
  steps = 4;
  EXPECT_EQ(set(SP_SCAN_Y, size), 0);
  // Four pages with the first at 3 leave 4 - 3 + 1 = 2, so 5 steps drop to 2, and steps goes from
  // 4 to 1, one below the count. The page itself is not moved.
  ASSERT_EQ(max_page, 4);
  EXPECT_EQ(meas_page, 3);
  EXPECT_EQ(sp_i(SP_STEPS), 2);
  EXPECT_EQ(no_of_steps, 2);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(info_i16(mi::kSteps), 2);
  // a flow measurement counts cycles in the step field: it is left alone
  flow_mode = 1;
  put_meas_info_i16(cur_meas_info, mi::kSteps, 9);
  // Raised to 5 again so that a fit would be needed; without the flow exception the 9 would be
  // overwritten.
  no_of_steps = 5;
  (void)set(SP_SCAN_Y, size);
  EXPECT_EQ(info_i16(mi::kSteps), 9);
}

// The module's routing value is stored in both cases, but it becomes the channel count only with
// scan_rout_mode set; otherwise the count stays at 1.
TEST_P(ScanModuleTest, ScanRoutingSetsTheChannelsOnlyWithScanRouting) {
  scan_module_184();
  meas_mode = 10;
  scan_mode = 1;
  put(SP_PAGE, 1);
  struct Row {
    int16_t id;
    int16_t rout_mode;
    int32_t value;
  };
  const Row rows[] = {{SP_SCAN_RX, 0, 4}, {SP_SCAN_RX, 1, 4}, {SP_SCAN_RY, 1, 2},
                      {SP_SCAN_RY, 0, 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.id << " " << r.rout_mode);
    scan_rout_mode = r.rout_mode;
    // Reset for each row, since a 4 left from the row before would hide a missing or unwanted
    // write.
    ncx = ncy = 1;
    const bool x = r.id == SP_SCAN_RX;
    EXPECT_EQ(set(r.id, r.value), 0);
    const int32_t module_value =
        static_cast<int32_t>(lib_value(0, x ? SCAN_ROUT_X : SCAN_ROUT_Y));
    EXPECT_EQ(sp_i(r.id), module_value);
    EXPECT_EQ(x ? ncx : ncy, r.rout_mode != 0 ? module_value : 1);
    EXPECT_EQ(no_of_routing_bits, find_no_of_bits(0, ncx, ncy));
    EXPECT_EQ(info_i32(x ? mi::kScanRoutX : mi::kScanRoutY), module_value);
    EXPECT_EQ(info_i16(x ? mi::kRoutingX : mi::kRoutingY), x ? ncx : ncy);
  }
  // outside the scan modes the value is only stored
  scan_mode = 0;
  const float module_x = lib_value(0, SCAN_ROUT_X);
  EXPECT_EQ(set(SP_SCAN_RX, 8), 0);
  EXPECT_EQ(sp_i(SP_SCAN_RX), 8);
  EXPECT_EQ(lib_value(0, SCAN_ROUT_X), module_x);
}

// testing::Bool() runs each TEST_P of the suite twice, and the lambda names the two runs.
// GoogleTest needs these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(SimulatedAndVirtualCard, ScanModuleTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) {
                           return i.param ? "VirtualCard" : "Simulated";
                         });

// A new count of 2 pulls a selected window 5 down to 2 and leaves 1 alone. The selection lives in
// the active graph's 3D style; with no active graph the display parameters hold it, so both places
// are tried.
TEST_F(ScanCasesTest, ScanWindowCountsLimitTheShownWindow) {
  struct Row {
    int16_t id;
    int axis;
    int16_t display_id;
    int32_t style3d_par::*selection;
  };
  const Row rows[] = {{SP_SXWIN_N, 3, DI_SXWIN, &style3d_par::sxwin},
                      {SP_SYWIN_N, 4, DI_SYWIN, &style3d_par::sywin}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    active_gr = &grdata[kMainGraph];
    graph_shown.*r.selection = 5;
    mark_window_records();
    EXPECT_EQ(set(r.id, 2), 0);
    EXPECT_EQ(graph_shown.*r.selection, 2);
    EXPECT_EQ(updated_windows(), (std::vector<int>{r.axis}));
    EXPECT_EQ(wind[static_cast<size_t>(r.axis)].count, 2);
    graph_shown.*r.selection = 1;
    EXPECT_EQ(set(r.id, 2), 0);
    EXPECT_EQ(graph_shown.*r.selection, 1);

    active_gr = nullptr;
    ASSERT_EQ(set_parameter(disp_params, r.display_id, value_of(int32_t{5})), 0);
    EXPECT_EQ(set(r.id, 2), 0);
    EXPECT_EQ(read_parameter(disp_params, r.display_id).i, 2);
    ASSERT_EQ(set_parameter(disp_params, r.display_id, value_of(int32_t{1})), 0);
    EXPECT_EQ(set(r.id, 2), 0);
    EXPECT_EQ(read_parameter(disp_params, r.display_id).i, 1);
  }
  mark_window_records();
  EXPECT_EQ(set(SP_SX_EQU, 0), 0);
  EXPECT_EQ(set(SP_SY_EQU, 0), 0);
  EXPECT_EQ(sp_i(SP_SX_EQU) + sp_i(SP_SY_EQU), 0);
  EXPECT_EQ(updated_windows(), (std::vector<int>{3, 4}));
}

// The gain is read back from the module's parameters and is at most 4, so a request for 7 cannot
// be stored as it is. With module 164 the description's gain is left alone, shown by the 0
// surviving a request for 2.
TEST_F(ScanCasesTest, XyGainOfTheCameraModuleGoesIntoTheDescription) {
  module(194);
  for (int32_t gain : {3, 7}) {
    SCOPED_TRACE(gain);
    cur_meas_info_no = 2;
    EXPECT_EQ(set(SP_XY_GAIN, gain), 0);
    // the description records the gain the module uses, not the one asked for
    const int32_t held = read_parameter(mod_par[0], MP_XY_GAIN).i;
    EXPECT_LE(held, 4);
    EXPECT_EQ(sp_i(SP_XY_GAIN), held);
    EXPECT_EQ(info_i16(mi::kXyGain), held);
    EXPECT_EQ(cur_meas_info_no, 0);
  }

  module(164);
  put_meas_info_i16(cur_meas_info, mi::kXyGain, 0);
  (void)set(SP_XY_GAIN, 2);
  EXPECT_EQ(info_i16(mi::kXyGain), 0);
}

// In this mode setting the width settles the whole image: both sizes are taken from the module,
// and table, globals, bit count and description must all follow.
TEST_F(ScanCasesTest, CameraModuleImageSizeComesFromTheModule) {
  module(194);
  meas_mode = 12;
  put(SP_PAGE, 1);
  EXPECT_EQ(set(SP_IMG_X, 64), 0);
  EXPECT_EQ(img_x, static_cast<int32_t>(lib_value(0, IMG_SIZE_X)));
  EXPECT_EQ(img_y, static_cast<int32_t>(lib_value(0, IMG_SIZE_Y)));
  EXPECT_EQ(sp_i(SP_IMG_X), img_x);
  EXPECT_EQ(sp_i(SP_IMG_Y), img_y);
  EXPECT_EQ(no_of_image_bits, find_no_of_bits(2, img_x, img_y));
  EXPECT_EQ(info_i32(mi::kImgSizeX), img_x);
  EXPECT_EQ(info_i32(mi::kImgSizeY), img_y);
  EXPECT_EQ(info_i16(mi::kFirstPage), meas_page);

  // the height goes with the width: on its own nothing is stored
  const int32_t height = sp_i(SP_IMG_Y);
  // Adding 7 makes the request differ from the stored height, so a store would show.
  EXPECT_EQ(set(SP_IMG_Y, height + 7), 0);
  EXPECT_EQ(sp_i(SP_IMG_Y), height);

  // image routing of the camera module
  EXPECT_EQ(set(SP_IMG_RX, 2), 0);
  const int32_t r = static_cast<int32_t>(lib_value(0, IMG_ROUT_X));
  EXPECT_EQ(sp_i(SP_IMG_RX), r);
  EXPECT_EQ(ncx, r);
  EXPECT_EQ(info_i32(mi::kImgRoutX), r);
  EXPECT_EQ(info_i16(mi::kRoutingX), r);
}

// The table takes 40 while img_x stays 1: outside the image modes the working size does not follow
// the table.
TEST_F(ScanCasesTest, ImageSizeOfOtherModulesOutsideTheImageModesOnlyStores) {
  module(164);
  EXPECT_EQ(set(SP_IMG_X, 40), 0);
  EXPECT_EQ(set(SP_IMG_Y, 30), 0);
  EXPECT_EQ(set(SP_IMG_RX, 3), 0);
  EXPECT_EQ(set(SP_IMG_RY, 3), 0);
  EXPECT_EQ(sp_i(SP_IMG_X), 40);
  EXPECT_EQ(sp_i(SP_IMG_Y), 30);
  EXPECT_EQ(sp_i(SP_IMG_RX), 3);
  EXPECT_EQ(sp_i(SP_IMG_RY), 3);
  EXPECT_EQ(img_x, 1);
}

// Puts module 164 into FIFO-image mode, where channels, routing and pixels share a bank of
// img_bank_length. The cases choose the bank size to force or avoid a cut.
class FifoImageTest : public ScanCasesTest {
 protected:
  void start_case() override {
    ScanCasesTest::start_case();
    module(164);
    meas_mode = 13;
    fifo_image_mode = 1;
    image_mode = -1;
    fifo_mode = 2;
  }
};

// The size left is the bank divided by 2 to the sum of the other bits. With the other side at 16,
// 2^20 / 2^(8 + 2 + 4) is 64 and the request just fits. In the last row 16 + 8 + 16 = 40 exceeds
// the bank's 26 bits, and the result is held at 1 instead of falling to 0.
TEST_F(FifoImageTest, ImageWidthAndHeightFitTheBank) {
  struct Row {
    int16_t id;
    int32_t bank, adc_bits, rout_bits, other, value, want;
  };
  const Row rows[] = {
      {SP_IMG_X, 1 << 20, 8, 2, 256, 64, 4},    // 2^20 / 2^(8 + 2 + 8)
      {SP_IMG_Y, 1 << 20, 8, 2, 256, 64, 4},
      {SP_IMG_X, 1 << 20, 8, 2, 16, 64, 64},    // room enough
      {SP_IMG_X, 1 << 26, 16, 8, 65536, 64, 1},  // an exponent of 40: no room, one pixel
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.id << " " << r.other);
    img_bank_length = r.bank;
    no_of_adc_bits = r.adc_bits;
    no_of_routing_bits = r.rout_bits;
    // The other side goes straight into the table, since the setter would fit it to the bank
    // first.
    put(r.id == SP_IMG_X ? SP_IMG_Y : SP_IMG_X, r.other);
    EXPECT_EQ(set(r.id, r.value), 0);
    const int32_t size = r.id == SP_IMG_X ? img_x : img_y;
    EXPECT_EQ(size, r.want);
    EXPECT_EQ(sp_i(r.id), r.want);
    EXPECT_EQ(info_i32(r.id == SP_IMG_X ? mi::kImgSizeX : mi::kImgSizeY), r.want);
    EXPECT_EQ(no_of_image_bits, find_no_of_bits(3, img_x, img_y));
  }
}

TEST_F(FifoImageTest, TpxImageRoutingFitsTheBankAndTheRoutingRowIsOne) {
  img_bank_length = 1 << 20;
  no_of_adc_bits = 8;
  no_of_image_bits = 10;
  EXPECT_EQ(set(SP_IMG_RX, 16), 0);
  EXPECT_EQ(ncx, 4);  // 2^20 / 2^(8 + 10)
  EXPECT_EQ(sp_i(SP_IMG_RX), 4);
  EXPECT_EQ(info_i32(mi::kImgRoutX), 4);
  EXPECT_EQ(info_i16(mi::kRoutingX), 4);
  EXPECT_EQ(no_of_routing_bits, find_no_of_bits(0, ncx, ncy));

  ncy = 4;
  EXPECT_EQ(set(SP_IMG_RY, 8), 0);
  EXPECT_EQ(ncy, 1);
  EXPECT_EQ(sp_i(SP_IMG_RY), 1);
  EXPECT_EQ(info_i32(mi::kImgRoutY), 1);
  EXPECT_EQ(info_i16(mi::kRoutingY), 1);
}

// Here the image gives way, not the routing. 512 x 512 is 18 bits, but 20 - 12 leaves 8, split
// into 4 + 4. At 11 ADC bits 9 are left, split into 5 + 4, so the width gets 32 and the height 16.
// An 8 x 8 image needs 6 and is left alone.
TEST_F(FifoImageTest, EvtImageRoutingSplitsAnImageThatNoLongerFits) {
  module(136);
  evt_mode = 0;  // no qualifying input: one channel, whatever is passed
  img_bank_length = 1 << 20;
  no_of_adc_bits = 12;
  put(SP_IMG_X, 512);
  put(SP_IMG_Y, 512);
  img_x = img_y = 512;
  no_of_image_bits = 18;
  EXPECT_EQ(set(SP_IMG_RX, 5), 0);
  EXPECT_EQ(ncx, 1);
  EXPECT_EQ(sp_i(SP_IMG_RX), 1);
  // 2^20 / 2^12 leaves 2^8 pixels: 16 x 16
  EXPECT_EQ(img_x, 16);
  EXPECT_EQ(img_y, 16);
  EXPECT_EQ(sp_i(SP_IMG_X), 16);
  EXPECT_EQ(sp_i(SP_IMG_Y), 16);
  EXPECT_EQ(no_of_image_bits, find_no_of_bits(3, img_x, img_y));

  // an odd exponent gives the width the larger half
  no_of_adc_bits = 11;
  // The first call shrank the image, so table, globals and bit count are put back to 512 x 512
  // before the second split.
  put(SP_IMG_X, 512);
  put(SP_IMG_Y, 512);
  img_x = img_y = 512;
  no_of_image_bits = 18;
  EXPECT_EQ(set(SP_IMG_RX, 5), 0);
  EXPECT_EQ(img_x, 32);
  EXPECT_EQ(img_y, 16);

  // an image that fits keeps its size
  put(SP_IMG_X, 8);
  put(SP_IMG_Y, 8);
  img_x = img_y = 8;
  no_of_image_bits = 6;
  EXPECT_EQ(set(SP_IMG_RX, 5), 0);
  EXPECT_EQ(img_x, 8);
  EXPECT_EQ(img_y, 8);
}

}  // namespace
}  // namespace tpxm_test

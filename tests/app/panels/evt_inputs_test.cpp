// The EVT input configuration on the parameter sets of simulated EVT modules: channel numbers
// both ways, the single reference of Multiscaler mode, the scan clocks of FIFO image mode, the
// special-channel word each module gets, its hardware-histogram bits, the whole set-up per
// mode and the sub-mode rings of the EVT System Parameters panel.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/display/traces.h"
#include "app/measure/module_version.h"
#include "app/panels/evt_inputs.h"
#include "app/panels/spar_panel.h"
#include "app/params/parameter_sets.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"
#include "tests/app/support/system_fixture.h"
#include "uir/tpx_spar.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// Enable bits of both TDCs: bits 0..9 for the ten inputs of the first and bits 12..21 for those of
// the second. Bits 10 and 11 belong to no input, so an input's bit is 12 * tdc + index.
constexpr uint32_t kAllInputs = 0x3FF3FF;

// A function word with `code` at each of the channel indices.
uint32_t codes(std::initializer_list<std::pair<int, int>> at) {
  uint32_t w = 0;
  // Three bits per channel, so ten channels fill bits 0..29 and a code must stay below 8 or it
  // runs into the next channel. Example: {{1, 1}, {3, 1}} gives (1 << 3) | (1 << 9) = 0x208.
  for (auto [index, code] : at) w |= uint32_t(code) << (3 * index);
  return w;
}

// Gives the tests one simulated EVT-136 in slot 0. A test writes the input words with `inputs`,
// sets the mode globals, runs the function under test, and then looks in three places: the
// parameter set (`mod_word`), the library (`lib_word`) and the panel controls (`reset_rings`).
class EvtInputsTest : public SystemTest {
 protected:
  void start_case() override {
    SystemTest::start_case();
    ui::reset();
    use_slots(136, {0});
  }
  void TearDown() override {
    ui::reset();
    // The UI reset takes the panels away, so their handles are cleared too; a stale handle would
    // reach the next test through these globals.
    inpconf_panel = spar_panel = 0;
    SystemTest::TearDown();
  }
  static void sys(int16_t id, int32_t v) {
    parameter_value p{};
    p.i = v;
    ASSERT_EQ(set_parameter(syst_params, id, p), 0) << id;
  }
  // The words are unsigned but travel through the signed member `i`; `mod_word` casts back, so the
  // bit pattern survives, bit 31 included.
  static void mod(int m, int16_t id, uint32_t v) {
    parameter_value p{};
    p.i = static_cast<int32_t>(v);
    ASSERT_EQ(set_parameter(mod_par[size_t(m)], id, p), 0) << id;
  }
  static uint32_t mod_word(int m, int16_t id) {
    return static_cast<uint32_t>(read_parameter(mod_par[size_t(m)], id).i);
  }
  // The input configuration of module 0: input types, function words, enable and edge words.
  static void inputs(int32_t det, uint32_t f1, uint32_t f2, uint32_t en = kAllInputs,
                     uint32_t sl = 0) {
    // The function and enable words mean little without the input type: it decides whether the TTL
    // or the CFD inputs of a TDC are considered.
    sys(SP_DET_TYP, det);
    mod(0, MP_CH_F1, f1);
    mod(0, MP_CH_F2, f2);
    mod(0, MP_CH_EN, en);
    mod(0, MP_CH_SL, sl);
  }
  // The input configuration panel with a function ring per channel, each showing `shown`.
  static void panel_rings(int shown) {
    // Plain numeric controls are enough here, because just their values matter. Their handles go
    // into `inpconf_func_ctrls`, the table through which the code under test reaches the controls.
    inpconf_panel = ui::new_panel(0, "Inputs Configuration", 0, 0, 400, 400);
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 10; ++i) {
        const int c = ui::new_ctrl(inpconf_panel, ui::ControlType::kNumeric, "", 20 * i, 100 * t);
        inpconf_func_ctrls[size_t(t)][size_t(i)] = c;
        (void)ui::set_ctrl_val(inpconf_panel, c, shown);
      }
  }
  // Channels (as "tdc:index") whose panel ring shows 0.
  static std::vector<std::string> reset_rings() {
    std::vector<std::string> out;
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 10; ++i) {
        // Starts at -1, so a control that cannot be read is not mistaken for one that was reset to
        // 0.
        int v = -1;
        (void)ui::get_ctrl_val(inpconf_panel, inpconf_func_ctrls[size_t(t)][size_t(i)], &v);
        if (v == 0) out.push_back(std::to_string(t) + ":" + std::to_string(i));
      }
    // The order is first TDC before second, then rising index; the expected lists in the case
    // tables have to follow it.
    return out;
  }
  // Reads the word back from the library, which shows that a composed word was really handed over
  // and not just computed.
  static uint32_t lib_word(int16_t m) {
    uint32_t w = 0;
    EXPECT_EQ(TPX_get_word_parameter(m, CHAN_SPEC_NO, &w), 0);
    return w;
  }
};

using Strings = std::vector<std::string>;

// On each TDC the CFD inputs, index 8 and 9, come first as numbers 0 and 1, followed by TTL index
// 0..7 as 2..9; the second TDC adds 10. So index 3 on the second TDC is 10 + 2 + 3 = 15.
TEST(EvtChannelNumbers, EveryInputBothWays) {
  const struct {
    int tdc, index, number;
    bool ttl;
  } rows[] = {
      {0, 8, 0, false},  {0, 9, 1, false},  {0, 0, 2, true},   {0, 1, 3, true},
      {0, 2, 4, true},   {0, 3, 5, true},   {0, 4, 6, true},   {0, 5, 7, true},
      {0, 6, 8, true},   {0, 7, 9, true},   {1, 8, 10, false}, {1, 9, 11, false},
      {1, 0, 12, true},  {1, 1, 13, true},  {1, 2, 14, true},  {1, 3, 15, true},
      {1, 4, 16, true},  {1, 5, 17, true},  {1, 6, 18, true},  {1, 7, 19, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.number);
    EXPECT_EQ(evt_channel_number(r.tdc, r.index), r.number);
    const evt_input in = evt_input_of(r.number);
    EXPECT_EQ(in.tdc, r.tdc);
    EXPECT_EQ(in.index, r.index);
    EXPECT_EQ(in.ttl, r.ttl);
  }
}

// Unpaired, a number stands for one input: 12 is index 0 of the second TDC, bit 12. Paired,
// consecutive TTL numbers stand for pairs of inputs and the pair's lower bit counts: 15 is the
// fourth pair of the second TDC, bit 12 + 2 * 3 = 18. CFD numbers such as 11 keep their own bit.
TEST(EvtChannelNumbers, EnableBitOfEveryNumberAndOfThePairs) {
  const struct {
    int number;
    bool paired;
    int bit;  // in the CHAN_ENABLE layout
  } rows[] = {
      {0, false, 8},   {1, false, 9},   {2, false, 0},   {9, false, 7},   {10, false, 20},
      {11, false, 21}, {12, false, 12}, {19, false, 19}, {2, true, 0},    {3, true, 2},
      {4, true, 4},    {5, true, 6},    {12, true, 12},  {15, true, 18},  {11, true, 21},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.number) + (r.paired ? " paired" : ""));
    // Checked from both sides: the bit alone is enough, and with every other input enabled its
    // absence still gives 0.
    EXPECT_EQ(evt_channel_bit(1u << r.bit, r.number, r.paired), 1);
    EXPECT_EQ(evt_channel_bit(kAllInputs & ~(1u << r.bit), r.number, r.paired), 0);
  }
  // -1 stands for no channel and must read as disabled even when all inputs are on.
  EXPECT_EQ(evt_channel_bit(kAllInputs, -1, false), 0);
}

// `shift` and `tdc2` name the channel the operator has just chosen: `shift` is the channel's bit
// position in the function word, 3 * index, and `tdc2` picks the TDC. Both are -1 when nothing was
// chosen and the first reference found counts.
struct RefCase {
  const char* name;
  int32_t evt_mode, hard_hist, dither, det;
  uint32_t f1, f2, en;
  int shift, tdc2;
  int result;
  uint32_t f1_after, f2_after;
  Strings rings_reset;  // with a panel whose rings all show "Reference"
};
// GoogleTest finds this by the type's namespace and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const RefCase& c, std::ostream* os) { *os << c.name; }

class CheckRefChNo : public EvtInputsTest, public ::testing::WithParamInterface<RefCase> {};

TEST_P(CheckRefChNo, OneReferencePerModule) {
  const RefCase& c = GetParam();
  evt_mode = c.evt_mode;
  evt_hard_hist = static_cast<int16_t>(c.hard_hist);
  evt_dither = static_cast<int16_t>(c.dither);
  // 77 is no valid channel number. It is also the expected result in the modes where the function
  // does nothing, which shows that it then hands back the current value.
  ref_ch_no = 77;
  inputs(c.det, c.f1, c.f2, c.en);
  panel_rings(1);
  EXPECT_EQ(check_ref_ch_no(0, c.shift, c.tdc2), c.result);
  EXPECT_EQ(mod_word(0, MP_CH_F1), c.f1_after);
  EXPECT_EQ(mod_word(0, MP_CH_F2), c.f2_after);
  // Rings are reset just in cases with a chosen channel. When the function looks for the first
  // reference itself, it drops the others from the words but leaves the panel alone.
  EXPECT_EQ(reset_rings(), c.rings_reset);
  // The new reference comes back as the result; storing it in the global is left to the caller.
  EXPECT_EQ(ref_ch_no, 77);
}

constexpr int32_t kMs = 0x80;
// References on index 1 and 3 of the first TDC, which are channel numbers 3 and 5; the lower one
// is expected to stay.
const uint32_t kRefs13 = codes({{1, 1}, {3, 1}});

// In "chosen_tdc2_ttl3_wins", shift 9 is index 3, so the result is 10 + 2 + 3 = 15, and the
// references on 0:0 and 1:6 go. A chosen input that is disabled gives -1 but keeps its code. In
// "paired_tdc2_pair_7_6", shift 21 is index 7, in the fourth pair: number 12 + 3 = 15, enabled by
// bit 18. Both inputs of a pair keep their code. CFD inputs are not paired even with the add-on
// active, so there a single reference stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckRefChNo,
    ::testing::Values(
        RefCase{"two_refs_first_stays", kMs, 0, 0, 6, kRefs13, 0, kAllInputs, -1, -1, 3,
                codes({{1, 1}}), 0, {}},
        RefCase{"tdc1_before_tdc2", kMs, 0, 0, 6, codes({{5, 1}}), codes({{0, 1}}), kAllInputs,
                -1, -1, 7, codes({{5, 1}}), 0, {}},
        RefCase{"chosen_tdc2_ttl3_wins", kMs, 0, 0, 6, codes({{0, 1}}), codes({{3, 1}, {6, 1}}),
                kAllInputs, 9, 1, 15, 0, codes({{3, 1}}), {"0:0", "1:6"}},
        RefCase{"chosen_but_disabled", kMs, 0, 0, 6, 0, codes({{3, 1}}), kAllInputs & ~(1u << 15),
                9, 1, -1, 0, codes({{3, 1}}), {}},
        RefCase{"cfd_code_outside_ttl_range", kMs, 0, 0, 6, codes({{8, 1}}), 0, kAllInputs, -1,
                -1, -1, codes({{8, 1}}), 0, {}},
        RefCase{"cfd_inputs", kMs, 0, 0, 0, codes({{9, 1}}), 0, 1u << 9, -1, -1, 1,
                codes({{9, 1}}), 0, {}},
        RefCase{"cfd_input_disabled", kMs, 0, 0, 0, codes({{9, 1}}), 0, 1u << 8, -1, -1, -1,
                codes({{9, 1}}), 0, {}},
        RefCase{"none", kMs, 0, 0, 6, codes({{2, 3}}), 0, kAllInputs, -1, -1, -1,
                codes({{2, 3}}), 0, {}},
        RefCase{"tcspc_changes_nothing", 0x40, 0, 0, 6, kRefs13, 0, kAllInputs, 3, 0, 77,
                kRefs13, 0, {}},
        RefCase{"hardware_histograms_change_nothing", 0x1080, 136, 136, 6, kRefs13, 0,
                kAllInputs, 3, 0, 77, kRefs13, 0, {}},
        RefCase{"paired_chosen_pair_4", kMs, 0, 136, 6, codes({{0, 1}, {1, 1}, {4, 1}, {5, 1}}),
                0, 1u << 4, 12, 0, 4, codes({{4, 1}, {5, 1}}), 0, {"0:0", "0:1"}},
        RefCase{"paired_tdc2_pair_7_6", kMs, 0, 136, 6, 0, codes({{6, 1}, {7, 1}}), 1u << 18, 21,
                1, 15, 0, codes({{6, 1}, {7, 1}}), {}},
        RefCase{"paired_first_pair_found", kMs, 0, 136, 6,
                codes({{2, 1}, {3, 1}, {4, 1}, {5, 1}}), 0, 1u << 2, -1, -1, 3,
                codes({{2, 1}, {3, 1}}), 0, {}},
        RefCase{"paired_cfd_inputs_unpaired", kMs, 0, 136, 0, codes({{8, 1}}), codes({{9, 1}}),
                kAllInputs, -1, -1, 0, codes({{8, 1}}), 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// `code` is the function just chosen: 2 for the frame, 3 for the line and 4 for the pixel clock,
// which are also the codes in the function words. `clk` and `slope` hold the expected channel and
// edge in that same order.
struct ClockCase {
  const char* name;
  int16_t fifo_image, dither;
  int32_t det;
  uint32_t f1, f2, en, sl;
  int code, shift, tdc2;
  std::array<int16_t, 3> clk, slope;
  uint32_t f1_after, f2_after;
  Strings rings_reset;  // with a panel whose rings all show "Frame Clk"
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class CheckScanClocks : public EvtInputsTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(CheckScanClocks, OneClockOfEachKind) {
  const ClockCase& c = GetParam();
  fifo_image_mode = c.fifo_image;
  evt_dither = c.dither;
  evt_mode = 0x20;
  inputs(c.det, c.f1, c.f2, c.en, c.sl);
  // Start values that none of the expected clock searches produces, so a skipped update shows up
  // as 7 and 1, the values of `kUnchanged` and `kSlopeUnchanged`.
  img_clk_ch[0] = {7, 7, 7};
  img_clk_slope[0] = {1, 1, 1};
  panel_rings(2);
  // The results arrive in the globals `img_clk_ch` and `img_clk_slope` and in the function words;
  // there is no return value to check.
  check_scan_clocks(0, c.code, c.shift, c.tdc2);
  const auto& clk = img_clk_ch[0];
  const auto& slope = img_clk_slope[0];
  EXPECT_EQ((std::array<int16_t, 3>{clk[0], clk[1], clk[2]}), c.clk);
  EXPECT_EQ((std::array<int16_t, 3>{slope[0], slope[1], slope[2]}), c.slope);
  EXPECT_EQ(mod_word(0, MP_CH_F1), c.f1_after);
  EXPECT_EQ(mod_word(0, MP_CH_F2), c.f2_after);
  EXPECT_EQ(reset_rings(), c.rings_reset);
}

// A search that finds nothing writes -1 and slope 0, which differs from a call that does not touch
// the clocks at all.
const std::array<int16_t, 3> kNoClk = {-1, -1, -1}, kNoSlope = {0, 0, 0};
const std::array<int16_t, 3> kUnchanged = {7, 7, 7}, kSlopeUnchanged = {1, 1, 1};

// The edge word uses the layout of the enable word: 0b101 marks index 0 and 2 of the first TDC, so
// frame and pixel clock get slope 1, and bit 14 is index 2 of the second TDC, channel 14. Input
// type 2 considers TTL on the first TDC and CFD on the second, so just the pixel clock on 11 is
// found and the other codes stay in the words. For a pair, a clock keeps its code on the first
// input alone, unlike a reference.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckScanClocks,
    ::testing::Values(
        ClockCase{"frame_chosen_on_tdc1_resets_tdc2", 1, 0, 6, codes({{0, 2}}), codes({{2, 2}}),
                  kAllInputs, 0, 2, 0, 0, {2, -1, -1}, kNoSlope, codes({{0, 2}}), 0, {"1:2"}},
        ClockCase{"frame_chosen_but_disabled", 1, 0, 6, codes({{0, 2}}), 0, kAllInputs & ~1u, 0, 2,
                  0, 0, kNoClk, kNoSlope, codes({{0, 2}}), 0, {}},
        ClockCase{"all_three_with_edges", 1, 0, 6, codes({{0, 2}, {1, 3}, {2, 4}}), 0, kAllInputs,
                  0b101, -1, -1, -1, {2, 3, 4}, {1, 0, 1}, codes({{0, 2}, {1, 3}, {2, 4}}), 0, {}},
        ClockCase{"second_line_clock_dropped_quietly", 1, 0, 6, codes({{1, 3}}), codes({{4, 3}}),
                  kAllInputs, 0, -1, -1, -1, {-1, 3, -1}, kNoSlope, codes({{1, 3}}), 0, {}},
        ClockCase{"clocks_on_tdc2", 1, 0, 6, 0, codes({{2, 2}, {3, 3}}), kAllInputs, 1u << 14,
                  -1, -1, -1, {14, 15, -1}, {1, 0, 0}, 0, codes({{2, 2}, {3, 3}}), {}},
        ClockCase{"input_ranges_by_input_type", 1, 0, 2, codes({{8, 2}}), codes({{0, 3}, {9, 4}}),
                  kAllInputs, 0, -1, -1, -1, {-1, -1, 11}, kNoSlope, codes({{8, 2}}),
                  codes({{0, 3}, {9, 4}}), {}},
        ClockCase{"paired_frame_on_pair_0_1", 1, 136, 6, codes({{0, 2}, {1, 2}}), 0, kAllInputs, 0,
                  2, 0, 0, {2, -1, -1}, kNoSlope, codes({{0, 2}}), 0, {"0:1"}},
        ClockCase{"code_above_4_changes_nothing", 1, 0, 6, codes({{0, 2}}), codes({{2, 2}}),
                  kAllInputs, 0, 5, 0, 0, kUnchanged, kSlopeUnchanged, codes({{0, 2}}),
                  codes({{2, 2}}), {}},
        ClockCase{"outside_fifo_image_nothing", 0, 0, 6, codes({{0, 2}}), codes({{2, 2}}),
                  kAllInputs, 0, 2, 0, 0, kUnchanged, kSlopeUnchanged, codes({{0, 2}}),
                  codes({{2, 2}}), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EvtSpecWord, ComposedFromReferenceAndClocks) {
  const struct {
    const char* name;
    uint32_t old;
    int32_t ref;
    std::array<int16_t, 3> clk;
    uint32_t word;
  } rows[] = {
      {"no_reference_no_clocks", 0, -1, {-1, -1, -1}, 0x8800},
      {"reference_19", 0, 19, {-1, -1, -1}, 0x8813},
      {"reference_held_at_19", 0, 25, {-1, -1, -1}, 0x8813},
      {"frame_on_14", 0, 0, {14, -1, -1}, 0x28A00},
      {"clocks_on_tdc1", 0, 0, {9, 8, 7}, (7u << 8) | (6u << 11) | (5u << 14)},
      {"frame_on_cfd_input_10", 0, 0, {10, -1, -1}, 0x28800},
      {"line_on_cfd_input_11", 0, 0, {-1, 11, -1}, 0x8800},
      {"high_bits_carried_low_bits_rebuilt", 0x870000FFu | (0x1Fu << 8) | (1u << 17), 4,
       {-1, -1, -1}, 0x87008804u},
      {"hardware_histogram_bits_carried", 0x0FF00000u, 2, {-1, -1, -1}, 0x0FF08802u},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(evt_spec_word(r.old, r.ref, r.clk), r.word);
  }
}

TEST_F(EvtInputsTest, SpecialChannelWordReachesTheModuleExactly) {
  // bits 24..26 with a reference below them: a float cannot carry such a word
  const uint32_t stored = 0x07000000u | 0x8813;
  // A float has 24 significant bits, while this word spans bits 0 to 26. The check makes sure that
  // the chosen value really would be damaged on the way through a float parameter.
  ASSERT_NE(static_cast<uint32_t>(static_cast<float>(0x07028805u)), 0x07028805u);
  ASSERT_EQ(TPX_set_word_parameter(0, CHAN_SPEC_NO, stored), 0);
  const struct {
    const char* name;
    int32_t evt_mode;
    int16_t hard_hist;
    uint32_t low;  // bits 0..19 of the word written
  } rows[] = {
      {"tcspc_takes_the_tcspc_reference", 0x40, 0, 0x28805},
      {"multiscaler_takes_its_reference", 0x80, 0, 0x28803},
      {"hardware_multiscaler_takes_the_tcspc_reference", 0x1080, 136, 0x28805},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    evt_mode = r.evt_mode;
    evt_hard_hist = r.hard_hist;
    // The two references differ, so the low bits of the word tell which of them was used.
    FCSmod[0].tcspc_ref_chan = 5;
    FCSmod[0].msc_ref_chan = 3;
    // Channel 12 is index 0 of the second TDC: the frame field stays 0 and bit 17 is set, which
    // gives 0x28800 before the reference is added.
    img_clk_ch[0] = {12, -1, -1};
    EXPECT_EQ(set_evt_spec_channels(0), 0);
    EXPECT_EQ(lib_word(0), 0x07000000u | r.low);
  }
  // the module holds the word already: nothing to write, and nothing refused
  EXPECT_EQ(set_evt_spec_channels(0), 0);
  EXPECT_EQ(lib_word(0), 0x07028805u);
}

// Channels 3, 4, 5 map to bits 20..22 and 13, 14, 15 to bits 24..26. Module 0 has active decay
// traces on 4 and 13, so bits 21 and 24 give 0x01200000 above the kept 0x8813; module 1 has
// channel 3, bit 20.
TEST_F(EvtInputsTest, HardwareHistogramChannelsFromTheDecayTraces) {
  use_slots(136, {0, 1});
  // All eight bits 20..27 are set beforehand, so the rows also show that bits without a trace are
  // cleared and not merely left unset.
  const uint32_t old = 0x0FF08813u;
  for (int16_t m = 0; m < 2; ++m) ASSERT_EQ(TPX_set_word_parameter(m, CHAN_SPEC_NO, old), 0);
  auto trace = [](int i, int16_t active, int32_t module, int32_t channel) {
    traces[size_t(i)].active = active;
    traces[size_t(i)].module = module;
    traces[size_t(i)].curve = channel;
  };
  trace(0, 1, 0, 4);
  trace(1, 1, 0, 13);
  trace(2, 0, 0, 5);   // not active
  trace(3, 1, 1, 3);   // another module
  trace(4, 1, 0, 7);   // no histogram channel
  trace(8, 1, 0, 15);  // not a decay trace
  const struct {
    const char* name;
    int16_t hard_hist;
    int mod;
    uint32_t word0, word1;
  } rows[] = {
      {"off_changes_nothing", 0, -1, old, old},
      {"one_module", 136, 0, 0x01208813u, old},
      {"all_modules", 136, -1, 0x01208813u, 0x00108813u},
      {"all_modules_16_bit", 136, 0xFFFF, 0x01208813u, 0x00108813u},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Written again for each row, because the row before may have changed the words of both
    // modules.
    for (int16_t m = 0; m < 2; ++m) ASSERT_EQ(TPX_set_word_parameter(m, CHAN_SPEC_NO, old), 0);
    evt_hard_hist = r.hard_hist;
    // -1 and 0xFFFF both mean all modules; the second is -1 seen as an unsigned 16-bit number.
    activate_evt_hard_hist(r.mod);
    EXPECT_EQ(lib_word(0), r.word0);
    EXPECT_EQ(lib_word(1), r.word1);
  }
}

struct ConfigureCase {
  const char* name;
  int32_t evt_mode;
  int16_t hard_hist;
  int32_t det, mem_bank;
  int32_t tcspc_ref, msc_ref;  // afterwards; 77 untouched
};
void PrintTo(const ConfigureCase& c, std::ostream* os) { *os << c.name; }

class ConfigureEvtSpecInputs : public EvtInputsTest,
                               public ::testing::WithParamInterface<ConfigureCase> {};

// TCSPC and absolute time use a fixed reference, whereas software Multiscaler mode takes the one
// found in the function words. The field that a mode does not own must keep its 77.
TEST_P(ConfigureEvtSpecInputs, ReferenceOfEachMode) {
  const ConfigureCase& c = GetParam();
  evt_mode = c.evt_mode;
  evt_hard_hist = c.hard_hist;
  mem_bank = c.mem_bank;
  // One reference on index 1 of the first TDC, channel number 3: the value expected from the
  // Multiscaler search and from none of the fixed references.
  inputs(c.det, codes({{1, 1}}), 0);
  FCSmod[0].tcspc_ref_chan = FCSmod[0].msc_ref_chan = 77;
  configure_evt_spec_inputs(0);
  EXPECT_EQ(int32_t(FCSmod[0].tcspc_ref_chan), c.tcspc_ref);
  EXPECT_EQ(int32_t(FCSmod[0].msc_ref_chan), c.msc_ref);
  // Multiscaler mode on hardware histograms counts as TCSPC here, so its word carries the TCSPC
  // reference.
  const bool ms = (c.evt_mode & 0x80) != 0 && c.hard_hist != 136;
  EXPECT_EQ(lib_word(0) & 0x1F, uint32_t(ms ? c.msc_ref : c.tcspc_ref));
}

// With TTL inputs on the second TDC the fixed reference is that TDC's last TTL input, 19, or 9 on
// the first TDC when `mem_bank` is 2. With CFD inputs on the second TDC it is 11. Hardware
// Multiscaler mode sets both references to 19 with TTL inputs, but leaves the Multiscaler one
// alone with CFD inputs.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigureEvtSpecInputs,
    ::testing::Values(ConfigureCase{"tcspc_tdc2_ttl_active", 0x40, 0, 6, 6, 19, 77},
                      ConfigureCase{"tcspc_tdc2_ttl_inactive", 0x40, 0, 6, 2, 9, 77},
                      ConfigureCase{"tcspc_tdc2_cfd", 0x40, 0, 2, 6, 11, 77},
                      ConfigureCase{"absolute_time_tdc2_cfd", 0x20, 0, 0, 6, 11, 77},
                      ConfigureCase{"multiscaler_checks_the_reference", 0x80, 0, 6, 6, 77, 3},
                      ConfigureCase{"hardware_multiscaler_fixed_reference", 0x1080, 136, 6, 4, 19,
                                    19},
                      ConfigureCase{"hardware_multiscaler_cfd", 0x1080, 136, 0, 4, 11, 77}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EvtInputsTest, AllModulesInUseAndNoOther) {
  // The gap at slot 1 matters: a loop over the number of modules instead of the slots in use would
  // set 0 and 1 and miss 2.
  use_slots(136, {0, 2});
  evt_mode = 0x40;
  sys(SP_DET_TYP, 4);
  mem_bank = 6;
  for (int mod : {-1, 0xFFFF}) {
    SCOPED_TRACE(mod);
    // Reset for both spellings of "all modules", so the second pass cannot succeed on the results
    // of the first.
    for (auto& st : FCSmod) st.tcspc_ref_chan = 77;
    configure_evt_spec_inputs(mod);
    EXPECT_EQ(int32_t(FCSmod[0].tcspc_ref_chan), 19);
    EXPECT_EQ(int32_t(FCSmod[1].tcspc_ref_chan), 77);
    EXPECT_EQ(int32_t(FCSmod[2].tcspc_ref_chan), 19);
    EXPECT_EQ(int32_t(FCSmod[3].tcspc_ref_chan), 77);
  }
  // one module not in use: nothing
  FCSmod[1].tcspc_ref_chan = 77;
  // Naming a slot directly does not get round the check that it is in use.
  configure_evt_spec_inputs(1);
  EXPECT_EQ(int32_t(FCSmod[1].tcspc_ref_chan), 77);
}

TEST_F(EvtInputsTest, ClocksOfFifoImageModeReachTheWord) {
  evt_mode = 0x20;
  fifo_image_mode = 1;
  mem_bank = 6;
  inputs(4, 0, codes({{2, 2}, {3, 3}, {4, 4}}));
  configure_evt_spec_inputs(0);
  const auto& clk = img_clk_ch[0];
  EXPECT_EQ((std::array<int16_t, 3>{clk[0], clk[1], clk[2]}), (std::array<int16_t, 3>{14, 15, 16}));
  // Channels 14, 15, 16 are index 2, 3, 4 of the second TDC and fill the three clock fields; bit
  // 17 marks the frame clock's TDC and 19 is the fixed reference. The mask keeps bits 0..17, the
  // part built from these settings.
  EXPECT_EQ(lib_word(0) & 0x3FFFF, 19u | (2u << 8) | (3u << 11) | (4u << 14) | (1u << 17));
}

// Works on the real System Parameters panel, because the visibility of its five mode rings is the
// result to check.
class ShowEvtModeRing : public EvtInputsTest {
 protected:
  void start_case() override {
    EvtInputsTest::start_case();
    // Without the variable the panel file is looked for below the current directory, so the test
    // then has to be started from the source root.
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
    register_spar_panel_callbacks();
    spar_panel = ui::load_panel(0, "tpx_spar.uir", DSPAR1);
    ASSERT_GT(spar_panel, 0);
  }
  static Strings shown() {
    Strings out;
    for (auto [ctrl, name] : {std::pair{DSPAR1_MODE_AT, "at"}, {DSPAR1_MODE_TC, "tc"},
                              {DSPAR1_MODE_MS, "ms"}, {DSPAR1_MODE_HTC, "htc"},
                              {DSPAR1_MODE_HMS, "hms"}}) {
      // Starts at 0, so a ring that cannot be read counts as hidden.
      int v = 0;
      (void)ui::get_ctrl_attr(spar_panel, ctrl, ui::kAttrVisible, &v);
      if (v != 0) out.emplace_back(name);
    }
    return out;
  }
};

// The rows share one panel and depend on their order: the last two pass groups without a ring,
// return 0 and expect the "hms" ring still visible from the row before them.
TEST_F(ShowEvtModeRing, OneRingPerGroup) {
  const struct {
    const char* name;
    int group, sub;
    int result;
    Strings shown;
  } rows[] = {
      {"absolute_time_keeps_its_value", 0x20, 10, 0x2D, {"at"}},
      {"tcspc", 0x40, 1, 0x41, {"tc"}},
      {"multiscaler", 0x80, 10, 0x8A, {"ms"}},
      {"tcspc_hardware", 0x1040, 0, 0x1040, {"htc"}},
      {"multiscaler_hardware", 0x1080, 1, 0x1081, {"hms"}},
      {"another_group_changes_nothing", 0x100, 1, 0, {"hms"}},
      {"no_group_changes_nothing", 0, 0, 0, {"hms"}},
  };
  // Set before the rows run, so the first one can show that the ring's own value comes back: 0x2D,
  // and not 0x20 + 10 = 0x2A.
  ASSERT_EQ(ui::set_ctrl_val(spar_panel, DSPAR1_MODE_AT, 0x2D), 0);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(show_evt_mode_ring(r.group, r.sub), r.result);
    EXPECT_EQ(shown(), r.shown);
  }
}

}  // namespace
}  // namespace tpxm_test

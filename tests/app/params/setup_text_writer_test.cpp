// The SETUP block: golden texts of two defined states, the line syntax of every type letter read
// by an independent decoder, the trace and window formats, the binary part's length, directories
// and records, the module lines, and the byte counts of the length and fill passes.
#include "app/params/setup_text_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/display/window_intervals.h"
#include "app/measure/fit_settings.h"
#include "app/params/setup_records.h"
#include "app/scanner/scanner_records.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"
#include "tests/app/params/setup_block_decoder.h"
#include "tests/app/support/system_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Calls the writer twice: a null buffer yields the byte count, then a buffer of exactly that size
// is filled, and both calls must return the same count. The buffer starts as 0x55 rather than
// zero, so a byte the writer leaves untouched cannot pass for one of the zeros that
// expect_binary_part checks.
std::vector<char> stored_setup(int16_t module) {
  const int32_t n = store_setup(module, nullptr);
  EXPECT_GT(n, 0);
  std::vector<char> block(static_cast<size_t>(n), '\x55');
  EXPECT_EQ(store_setup(module, block.data(), block.size()), n);
  return block;
}

// Fixture for tests that store a block from the program's globals. The moment window records and
// fit settings are put back to defaults before each case, because the binary part is compared with
// these globals byte by byte; the moment records are cleared again before the base class tears
// down.
class SetupWriterTest : public SystemTest {
 protected:
  void start_case() override {
    SystemTest::start_case();
    for (auto& m : MOMpar) m = MomWindowPar{};
    FITset = FitSettings{};
    prepare_qd_bin_hdr();
  }
  void TearDown() override {
    for (auto& m : MOMpar) m = MomWindowPar{};
    SystemTest::TearDown();
  }
  // ASSERT_EQ leaves only this helper when it fails; the calling test is marked failed but runs
  // on.
  static void set_sp(int16_t id, parameter_value v) { ASSERT_EQ(set_parameter(syst_params, id, v), 0); }
  static void set_mp(int slot, int16_t id, parameter_value v) {
    ASSERT_EQ(set_parameter(mod_par[slot], id, v), 0);
  }
  // Window k runs from 10k to 10k+9, so its limits tell which window a line shows: k = 2 gives
  // [20,29].
  static void set_window(int axis, int count) {
    wind[axis].count = static_cast<int16_t>(count);
    for (int k = 0; k < count; ++k) wind[axis].win[k] = {uint32_t(10 * k), uint32_t(10 * k + 9)};
  }
  // Gives nearly every field its own value, so that swapped columns in a trace line show up. The
  // cross channel and cross module are not kept in the trace itself but in the entry two kinds
  // further on, at the same index; curve 3 therefore prints cross channel 4.
  static void set_trace(int i, int curve, int page, int frame) {
    trace_2d& t = traces[i];
    t.active = 1;
    t.colour = 0xFF0000 + i;
    t.curve = curve;
    t.page = page;
    t.frame = frame;
    t.x_win = 1;
    t.y_win = 2;
    t.t_win = 3;
    t.sx_win = 4;
    t.sy_win = 5;
    t.module = 1;
    traces[2 * kTracesPerKind + i].cross_chan = curve + 1;
    traces[2 * kTracesPerKind + i].cross_module = 1;
  }
  // The discrete parameters at values of their lists, the main window's record from the
  // display parameters, as program start leaves them.
  void start_values() {
    set_sp(SP_SYN_FD, value_of(int32_t{4}));
    set_sp(SP_ADC_RE, value_of(int32_t{1024}));
    set_sp(SP_OVERFL, value_of('S'));
    set_sp(SP_DITH, value_of(int32_t{32}));
    for (auto* m : mod_par) {
      if (m != nullptr) {
        ASSERT_EQ(set_parameter(m, MP_SYN_FD, value_of(int32_t{4})), 0);
      }
    }
    // Runs last, since it copies the display parameters into the main window's record.
    init_grpara();
  }
  // One TPX-164: a few values of every kind, trace 0, three axes with windows and windows on the
  // scan axes that this module type does not write.
  void state_164() {
    simulate(164);
    // The module parameter sets have to be in place before set_mp writes into slot 0.
    give_module_sets();
    set_mp(0, MP_CFD_LL, value_of(-20.5f));  // the system line shows the module's value
    set_sp(SP_COL_T, value_of(0.5f));
    set_sp(SP_REP_T, value_of(25.0f));
    set_sp(SP_TAC_TC, value_of(1e-10f));
    set_sp(SP_SPE_FN, text_value("Data/run1.wfx"));
    start_values();
    set_trace(0, 3, 2, 1);
    set_window(0, 1);
    set_window(1, 2);
    set_window(2, 3);
    set_window(3, 2);
    set_window(4, 1);
  }
  // Two TPX-184 modules (big memory), the second with its own CFD limit.
  void state_184() {
    use_slots(184, {0, 1});
    set_type_properties(184);
    set_mp(1, MP_CFD_LL, value_of(-30.0f));
    set_mp(0, MP_TRIGGER, value_of(int32_t{2}));
    start_values();
    set_trace(0, 2, 1, 4);
    set_trace(5, 7, 3, 2);
    // Gives the five axes 1, 2, 1, 2 and 1 windows, seven window lines in all.
    for (int a = 0; a < 5; ++a) set_window(a, a % 2 + 1);
  }
  // The text part against its golden file (written anew where QD_WRITE_GOLDEN names a folder).
  static void expect_golden(const DecodedSetup& d, const std::string& name) {
    std::string text;
    for (const auto& l : d.lines) text += l + "\n";
    // With the variable set, the text is written out and the function returns before any
    // comparison, so such a run proves nothing about the golden text. Binary mode on both sides
    // keeps line ends from being translated.
    if (const char* out = std::getenv("QD_WRITE_GOLDEN"); out != nullptr) {
      std::ofstream(std::string(out) + "/" + name, std::ios::binary) << text;
      return;
    }
    const std::string path =
        std::string(std::getenv("QD_TEST_SOURCE_DIR")) + "/tests/app/params/data/" + name;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << path;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(text, want.str());
  }
};

// The binary part: length, header, directories and every record where the directory puts it.
void expect_binary_part(const DecodedSetup& d) {
  // The last record ends the part: three moment records of 348 bytes from 6988 on give 6988 + 1044
  // = 8032.
  ASSERT_EQ(d.bin_length, 8032u);
  ASSERT_EQ(d.bin.size(), 8032u);
  const uint8_t* b = d.bin.data();
  EXPECT_EQ(le16(b), 921);
  for (int i = 2; i < 14; ++i) EXPECT_EQ(b[i], 0);
  // The directory follows the 14-byte header and takes 72 bytes, so the first record starts at 86.
  const uint8_t* dir = b + 14;
  // Each pair is an offset within the directory and the 32-bit value expected there. Positions and
  // lengths chain: 86 + 128 = 214, 214 + 580 = 794, 794 + 284 = 1078. A record that changes its
  // size moves every position after it.
  const uint32_t want32[][2] = {{0, 86},    {4, 128},   {8, 214},   {12, 580},  {16, 794},
                                {20, 284},  {24, 1078}, {28, 284},  {32, 1362}, {36, 284},
                                {40, 1646}, {48, 5706}, {52, 6274}, {66, 6624}};
  for (const auto& w : want32) EXPECT_EQ(le32(dir + w[0]), w[1]) << "directory " << w[0];
  // The 16-bit entries sit between the 32-bit ones. The counts 7 and 2 belong to the further graph
  // and histogram records: 1646 + 7 * 580 = 5706, and 5706 + 2 * 284 = 6274. The remaining pairs
  // chain likewise up to 6450 + 174 = 6624.
  const uint16_t want16[][2] = {{44, 7},  {46, 2},    {56, 84},  {58, 6358},
                                {60, 92}, {62, 6450}, {64, 174}, {70, 264}};
  for (const auto& w : want16) EXPECT_EQ(le16(dir + w[0]), w[1]) << "directory " << w[0];
  // The extension is a second directory of 264 bytes, so the record it names first lies at 6624 +
  // 264 = 6888. Only its first 16 bytes carry values.
  const uint8_t* ext = b + 6624;
  EXPECT_EQ(le32(ext), 6888u);
  EXPECT_EQ(le32(ext + 4), 100u);
  EXPECT_EQ(le16(ext + 8), 3);
  EXPECT_EQ(le16(ext + 10), 348);
  EXPECT_EQ(le32(ext + 12), 6988u);
  for (int i = 16; i < 264; ++i) EXPECT_EQ(ext[i], 0);

  // The fill pass may update the globals before copying them, so these comparisons hold only after
  // the store and as long as nothing has changed the globals since.
  EXPECT_EQ(std::memcmp(b + 214, &GRpar[0], 580), 0);
  for (int w = 1; w < 8; ++w) EXPECT_EQ(std::memcmp(b + 1646 + 580 * (w - 1), &GRpar[w], 580), 0);
  // The histogram records are not contiguous: three follow the main graph record, and the last two
  // come after the seven further graph records.
  const int hst_at[] = {794, 1078, 1362, 5706, 5990};
  for (int h = 0; h < 5; ++h) EXPECT_EQ(std::memcmp(b + hst_at[h], &HSTpar[h], 284), 0);
  EXPECT_EQ(std::memcmp(b + 6274, &RSXpar, 84), 0);
  EXPECT_EQ(std::memcmp(b + 6358, &FITset, 92), 0);
  EXPECT_EQ(std::memcmp(b + 6450, &ExtDev_data, 174), 0);
  EXPECT_EQ(std::memcmp(b + 6888, &MIMGpar, 100), 0);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(std::memcmp(b + 6988 + 348 * r, &MOMpar[r], 348), 0);
  // the FCS summary: the enable bits, the time, the geometry and the display block of block 0
  const uint8_t* s = b + 86;
  // Bits 0 and 1 of the enable field are spread over two 32-bit words; an enable of 2 gives the
  // words 0 and 1. The summary's parts add up to its directory length: 4 + 4 + 4 + 20 + 96 = 128.
  EXPECT_EQ(le32(s), uint32_t(HSTpar[0].enable & 1));
  EXPECT_EQ(le32(s + 4), uint32_t((HSTpar[0].enable >> 1) & 1));
  EXPECT_EQ(std::memcmp(s + 8, &HSTpar[0].time_par, 4), 0);
  EXPECT_EQ(std::memcmp(s + 12, &HSTpar[0].wattr, 20), 0);
  EXPECT_EQ(std::memcmp(s + 32, &HSTpar[0].disp, 96), 0);
  ASSERT_EQ(d.tail.size(), 4u);
  for (uint8_t t : d.tail) EXPECT_EQ(t, 0);
}

// Checks what holds for every stored block, whatever its values. mp_sections is the number of
// modules whose own parameter lines are expected, 0 when the block has none.
void expect_frame_and_syntax(const DecodedSetup& d, int mp_sections) {
  ASSERT_TRUE(d.ok);
  const std::vector<std::string> frame = {"SYS_PARA_BEGIN:", "SYS_PARA_END:", "TRACE_PARA_BEGIN:",
                                          "TRACE_PARA_END:", "WIND_PARA_BEGIN:", "WIND_PARA_END:"};
  // The position is not reset between markers, so they must appear in this order; once one is
  // missing, the search stays at the end and the later ones fail too.
  size_t at = 0;
  for (const auto& want : frame) {
    while (at < d.lines.size() && d.lines[at] != want) ++at;
    EXPECT_LT(at, d.lines.size()) << want;
  }
  EXPECT_EQ(d.lines.front(), "SYS_PARA_BEGIN:");
  EXPECT_EQ(d.lines.back(), "WIND_PARA_END:");
  size_t params = 0;
  for (const auto& l : d.lines) {
    // Trace and window lines have formats of their own and are left out of both the syntax check
    // and the count.
    if (l[0] != '#' || l.compare(0, 3, "#TR") == 0 || l.compare(0, 3, "#WI") == 0) continue;
    EXPECT_TRUE(parameter_line_syntax(l)) << l;
    ++params;
  }
  // Program, system and display lines make 160; two module sections add 34, which gives 194.
  EXPECT_EQ(params, 14u + 97u + 49u + 17u * static_cast<size_t>(mp_sections));
  // program lines start at PR_PDEV; the other sets run from id 0, all in id order
  const auto pr = lines_of(d, "#PR ");
  ASSERT_EQ(pr.size(), 14u);
  // The name table is offset by 6 because the first six program parameters are not written.
  // Finding the name at position 4 means it directly follows the four-character prefix.
  for (size_t i = 0; i < pr.size(); ++i)
    EXPECT_EQ(pr[i].find(std::string("[") + progparm_strings[i + 6] + ","), 4u) << pr[i];
  const auto sp = lines_of(d, "#SP ");
  ASSERT_EQ(sp.size(), 97u);
  for (size_t i = 0; i < sp.size(); ++i)
    EXPECT_EQ(sp[i].find(std::string("[") + systparm_strings[i] + ","), 4u) << sp[i];
}

TEST_F(SetupWriterTest, OneTpx164ModuleGivesItsGoldenBlock) {
  state_164();
  const DecodedSetup d = decode_setup(stored_setup(0));
  expect_frame_and_syntax(d, 0);
  expect_golden(d, "setup_tpx164.txt");
  expect_binary_part(d);
  const auto sp = lines_of(d, "#SP ");
  EXPECT_EQ(sp[SP_CFD_LL], "#SP [SP_CFD_LL,F,-20.5]");
  EXPECT_EQ(sp[SP_COL_T], "#SP [SP_COL_T,F,0.5]");
  EXPECT_EQ(sp[SP_REP_T], "#SP [SP_REP_T,F,25]");
  EXPECT_EQ(sp[SP_TAC_TC], "#SP [SP_TAC_TC,F,1e-10]");
  EXPECT_EQ(sp[SP_SPE_FN], "#SP [SP_SPE_FN,S,Data/run1.wfx]");
  EXPECT_EQ(sp[SP_MODE], "#SP [SP_MODE,I,0]");
  const auto tr = lines_of(d, "#TR");
  ASSERT_EQ(tr.size(), 8u);
  EXPECT_EQ(tr[0], "#TR #0 [1,16711680,3,2,1,2,3,4]");
  // Traces that were never set still get a line, all zeros, so the line count does not depend on
  // how many are active.
  EXPECT_EQ(tr[7], "#TR #7 [0,0,0,0,0,0,0,0]");
  // no scan axes without big memory, though their records hold windows
  const auto wi = lines_of(d, "#WI");
  // Axes 0 to 2 hold 1 + 2 + 3 = 6 windows; the three windows on axes 3 and 4 must not appear.
  ASSERT_EQ(wi.size(), 6u);
  EXPECT_EQ(wi[0], "#WI #0 *NO *0 [0,9]");
  EXPECT_EQ(wi[5], "#WI #2 *NO *2 [20,29]");
}

TEST_F(SetupWriterTest, TwoTpx184ModulesStoredWithAllModulesGiveTheirGoldenBlock) {
  state_184();
  // Module -1 stores for all modules, which with two active ones adds a parameter section for
  // each.
  const DecodedSetup d = decode_setup(stored_setup(-1));
  expect_frame_and_syntax(d, 2);
  expect_golden(d, "setup_tpx184x2.txt");
  expect_binary_part(d);
  const auto mp1 = lines_of(d, "#MP1 ");
  ASSERT_EQ(mp1.size(), 17u);
  EXPECT_EQ(mp1[MP_CFD_LL], "#MP1 [MP_CFD_LL,F,-30]");
  EXPECT_EQ(lines_of(d, "#MP0 ").size(), 17u);
  const auto tr = lines_of(d, "#TR");
  // After the cross channel 3 come the module 1, then frame 4 with the scan windows 4 and 5, and
  // last the cross module 1.
  EXPECT_EQ(tr[0], "#TR #0 [1,16711680,2,1,1,2,3,3]1]4,4,5,1]");
  EXPECT_EQ(tr[5], "#TR #5 [1,16711685,7,3,1,2,3,8]1]2,4,5,1]");
  const auto wi = lines_of(d, "#WI");
  ASSERT_EQ(wi.size(), 1u + 2 + 1 + 2 + 1);
  // Lines run axis by axis, so index 4 is the first window of axis 3, after 1 + 2 + 1 lines.
  EXPECT_EQ(wi[4], "#WI #3 *NO *0 [0,9]");
  EXPECT_EQ(wi[6], "#WI #4 *NO *0 [0,9]");
}

// Two switches shape the line after the cross channel 6. Big memory adds the frame and scan
// windows, here 9,4,5; more than one module adds the module before them and the cross module after
// them.
TEST_F(SetupWriterTest, TraceLinesTakeTheFormatOfMemoryAndModuleCount) {
  struct Case {
    int16_t big_mem, modules;
    const char* line;
  } cases[] = {
      {0, 1, "#TR #1 [1,16711681,5,2,1,2,3,6]"},
      {0, 2, "#TR #1 [1,16711681,5,2,1,2,3,6]1]1]"},
      {1, 1, "#TR #1 [1,16711681,5,2,1,2,3,6]9,4,5]"},
      {1, 2, "#TR #1 [1,16711681,5,2,1,2,3,6]1]9,4,5,1]"},
  };
  state_164();
  set_trace(1, 5, 2, 9);
  for (const Case& c : cases) {
    // Both globals are set directly, so the same trace is printed in each format without
    // simulating other modules.
    big_mem_module = c.big_mem;
    no_of_active_tpx = c.modules;
    const DecodedSetup d = decode_setup(stored_setup(0));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(lines_of(d, "#TR")[1], c.line);
  }
}

// Module sections need both module -1 and more than one active module. They are numbered by slot,
// not counted up: slots 0 and 2 give MP0 and MP2.
TEST_F(SetupWriterTest, ModuleLinesOnlyForAllModulesOfSeveral) {
  struct Case {
    std::vector<int> slots;
    int16_t module;
    std::vector<int> sections;
  } cases[] = {
      {{0}, -1, {}},
      {{0, 2}, 0, {}},
      {{0, 2}, -1, {0, 2}},
      {{1, 2, 3}, -1, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    use_slots(164, {0});
    // The active slots are set by hand after the fixture's setup; give_module_sets has to come
    // after this, and act_mod must name an active slot, as slot 0 is unused in the last case.
    mod_active.fill(0);
    no_of_active_tpx = 0;
    for (int s : c.slots) {
      mod_active[s] = 1;
      ++no_of_active_tpx;
    }
    act_mod = static_cast<int16_t>(c.slots[0]);
    give_module_sets();
    const DecodedSetup d = decode_setup(stored_setup(c.module));
    ASSERT_TRUE(d.ok);
    for (int m = 0; m < 4; ++m) {
      const bool want = std::find(c.sections.begin(), c.sections.end(), m) != c.sections.end();
      EXPECT_EQ(lines_of(d, "#MP" + std::to_string(m) + " ").size(), want ? 17u : 0u)
          << "module " << m;
    }
  }
}

TEST_F(SetupWriterTest, SystemLinesShowTheSourceModulesValues) {
  use_slots(164, {0, 1});
  set_mp(1, MP_CFD_LL, value_of(-30.0f));
  set_mp(1, MP_TRIGGER, value_of(int32_t{1}));
  // The system value 2 differs from module 1's value 1, so the printed number tells which source
  // was used.
  set_sp(SP_TRIGGER, value_of(int32_t{2}));
  master_trig_possible = 1;
  // The CFD limit comes from the stored module, or from the active one when module is -1. The
  // trigger keeps the system value for -1, and also for a single module while a master trigger is
  // possible outside FIFO mode.
  struct Case {
    int16_t module, act;
    int16_t fifo;
    const char* cfd;
    const char* trigger;
  } cases[] = {
      {1, 0, 0, "#SP [SP_CFD_LL,F,-30]", "#SP [SP_TRIGGER,I,2]"},
      {1, 0, 1, "#SP [SP_CFD_LL,F,-30]", "#SP [SP_TRIGGER,I,1]"},
      {-1, 1, 1, "#SP [SP_CFD_LL,F,-30]", "#SP [SP_TRIGGER,I,2]"},
      {-1, 0, 1, "#SP [SP_CFD_LL,F,5]", "#SP [SP_TRIGGER,I,2]"},
  };
  for (const Case& c : cases) {
    act_mod = c.act;
    fifo_mode = c.fifo;
    const auto sp = lines_of(decode_setup(stored_setup(c.module)), "#SP ");
    ASSERT_EQ(sp.size(), 97u);
    EXPECT_EQ(sp[SP_CFD_LL], c.cfd);
    EXPECT_EQ(sp[SP_TRIGGER], c.trigger);
  }
  master_trig_possible = 0;
  fifo_mode = 0;
  act_mod = 0;
  // Without a possible master trigger, module 1's own value is shown even outside FIFO mode.
  EXPECT_EQ(lines_of(decode_setup(stored_setup(1)), "#SP ")[SP_TRIGGER], "#SP [SP_TRIGGER,I,1]");
}

// Covers the less obvious forms: U prints as signed, so 0xFFFFFFFF becomes -1, while M stays
// unsigned; F keeps 8 significant digits and D 12. A null character or an unknown letter ends the
// line after the second comma, without a closing bracket.
TEST(SetupLineTest, EveryTypeLetterHasItsValueForm) {
  struct Case {
    char type;
    parameter_value v;
    const char* line;
  } cases[] = {
      {'I', value_of(int32_t{-7}), "#SP [K,I,-7]"},
      {'B', value_of(int32_t{1}), "#SP [K,B,1]"},
      {'U', value_of(uint32_t{0xFFFFFFFF}), "#SP [K,U,-1]"},
      {'X', value_of(int32_t{3}), "#SP [K,X,3]"},
      {'L', value_of(int32_t{-2147483647 - 1}), "#SP [K,L,-2147483648]"},
      {'M', value_of(uint32_t{4000000000u}), "#SP [K,M,4000000000]"},
      {'G', value_of(uint16_t{65535}), "#SP [K,G,65535]"},
      {'H', value_of(int16_t{-32768}), "#SP [K,H,-32768]"},
      {'C', value_of('S'), "#SP [K,C,S]"},
      {'C', value_of('\0'), "#SP [K,C,"},
      {'F', value_of(0.5f), "#SP [K,F,0.5]"},
      {'F', value_of(25.0f), "#SP [K,F,25]"},
      {'F', value_of(1e-10f), "#SP [K,F,1e-10]"},
      {'F', value_of(-20.5f), "#SP [K,F,-20.5]"},
      {'F', value_of(123456789.0f), "#SP [K,F,1.2345679e+08]"},
      {'D', value_of(0.1), "#SP [K,D,0.1]"},
      {'D', value_of(1.0 / 3.0), "#SP [K,D,0.333333333333]"},
      {'D', value_of(-2.5e-300), "#SP [K,D,-2.5e-300]"},
      {'S', text_value("Mixed Case.set"), "#SP [K,S,Mixed Case.set]"},
      {'S', text_value(""), "#SP [K,S,]"},
      {'Q', value_of(int32_t{5}), "#SP [K,Q,"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_setup_line("#SP ", "K", c.type, c.v), c.line);
  // Text values are cut at 255 characters; the closing bracket is still added.
  const std::string long_text(300, 'a');
  EXPECT_EQ(format_setup_line("#PR ", "K", 'S', text_value(long_text)),
            "#PR [K,S," + std::string(255, 'a') + "]");
}

TEST_F(SetupWriterTest, LengthPassEqualsFillPassAndAShortBufferFails) {
  state_184();
  init_grpara();
  // display values that differ from the main window's record, one beyond its range
  GRpar[0].disp1.maxcnt.set_count(123);
  // Beyond the colour range, so the line must show the limit 16777215 instead.
  GRpar[0].style3d.hi_color = 1'000'000'000;
  GRpar[0].disp1.grid_color = 7;
  // The display values have not been stored yet, so this length already has to count their new
  // digits, or the fill pass would return another number.
  const int32_t n = store_setup(-1, nullptr);
  std::vector<char> block(static_cast<size_t>(n));
  // One byte too few must fail with -1, and the next length pass must still return the same n.
  EXPECT_EQ(store_setup(-1, block.data(), block.size() - 1), -1);
  EXPECT_EQ(store_setup(-1, nullptr), n);
  EXPECT_EQ(store_setup(-1, block.data(), block.size()), n);
  const auto di = lines_of(decode_setup(block), "#DI ");
  ASSERT_EQ(di.size(), 49u);
  EXPECT_EQ(di[DI_MAXCNT], "#DI [DI_MAXCNT,L,123]");
  EXPECT_EQ(di[DI_HICOL], "#DI [DI_HICOL,I,16777215]");
  // Storing also carries the main window's record into the display parameter set.
  EXPECT_EQ(read_parameter(disp_params, DI_MAXCNT).i, 123);
  EXPECT_EQ(store_setup(-1, nullptr), n);
}

// The records in the block are refreshed from the live graph, trace and panel state during the
// store. Each source gets a value its record does not hold yet, so the block itself need not be
// read.
TEST_F(SetupWriterTest, FillPassBringsTheWindowRecordsUpToDate) {
  state_164();
  init_grpara();
  grdata[kMainGraph].module = 0;
  grdata[kMainGraph].bank = 1;
  // The main graph's scale is disp2, and its size style must reach disp1 and disp3. The display
  // range 5 to 200 goes to those two only; disp2 keeps its first point at 0.
  grdata[kMainGraph].scale = &GRpar[0].disp2;
  GRpar[0].disp2.size_style = 2;
  first_disp_point = 5;
  last_disp_point = 200;
  graph_window& w3 = grdata[graph_window_record(3)];
  w3.open = 1;
  w3.module = 0;
  w3.bank = 1;
  GRpar[3].disp2.size_style = 1;
  traces[4 * kTracesPerKind + 1].curve = 17;  // FILDA trace 1
  traces[7 * kTracesPerKind].t_win = 3;         // M0 trace 0
  ExtDev_data.axio_wattr.height = 55;           // no focus panel: the geometry is cleared
  (void)stored_setup(0);
  EXPECT_EQ(ExtDev_data.axio_wattr.height, 0);
  EXPECT_EQ(GRpar[0].bank, 1);
  EXPECT_EQ(GRpar[0].disp1.size_style, 2);
  EXPECT_EQ(GRpar[0].disp3.size_style, 2);
  EXPECT_EQ(GRpar[0].disp1.x_first.count(), 5u);
  EXPECT_EQ(GRpar[0].disp3.x_last.count(), 200u);
  EXPECT_EQ(GRpar[0].disp2.x_first.count(), 0u);
  EXPECT_EQ(GRpar[3].active, 1);
  EXPECT_EQ(GRpar[3].bank, 1);
  EXPECT_EQ(GRpar[3].disp1.size_style, 1);
  EXPECT_EQ(GRpar[3].disp3.size_style, 1);
  // The unary plus passes the value rather than a reference to the record's field.
  EXPECT_EQ(+HSTpar[2].trace[1].curve, 17);
  EXPECT_EQ(MOMpar[0].trace[0].gate, 3);
}

// A panel's position is captured only if its window is in use and the modules support it. Every
// panel gets different numbers, given as top, left, height and width, so a mix-up of panels or
// fields is noticed.
TEST_F(SetupWriterTest, FillPassCapturesThePanelsOfTheWindowsInUse) {
  namespace ui = plat::ui;
  state_164();
  ui::reset();
  meas_panel = ui::new_panel(0, "Main", 20, 30, 400, 500);
  grdata[kMainGraph].panel = ui::new_panel(0, "Graph", 50, 60, 300, 350);
  grdata[kFirstHistWindow + 1].panel = ui::new_panel(0, "FIDA", 70, 80, 200, 250);
  grdata[kFirstHistWindow + 2].panel = ui::new_panel(0, "FILDA", 90, 100, 210, 260);
  grdata[15].panel = ui::new_panel(0, "M0", 11, 12, 13, 14);
  scan_panel = ui::new_panel(0, "Scan", 110, 120, 220, 270);
  axio_panel = ui::new_panel(0, "Focus", 130, 140, 230, 280);
  HSTpar[1].enable = 1;   // FIDA on, FILDA off
  MOMpar[0].flags = 2;
  RSXpar.use_scanner = 1;
  fifo_module = 1;
  module_118 = 1;

  (void)stored_setup(0);

  EXPECT_EQ(GRpar[0].meas_top, 20);
  EXPECT_EQ(GRpar[0].meas_left, 30);
  EXPECT_EQ(GRpar[0].meas_height, 400);
  EXPECT_EQ(GRpar[0].meas_width, 500);
  EXPECT_EQ(GRpar[0].wattr.top, 50);
  EXPECT_EQ(GRpar[0].wattr.width, 350);
  EXPECT_EQ(HSTpar[1].wattr.left, 80);
  EXPECT_EQ(HSTpar[2].wattr.left, 0);  // off: not captured
  EXPECT_EQ(MOMpar[0].pnl.height, 13);
  EXPECT_EQ(RSXpar.panel_attr.height, 220);
  EXPECT_EQ(ExtDev_data.axio_wattr.width, 280);

  // without the FIFO or moments capability the windows keep their records
  HSTpar[1].wattr = {};
  MOMpar[0].pnl = {};
  // The two records were just zeroed while their panels and enable flags stay, so zeros after the
  // second store show that the capability flags alone hold back the capture.
  fifo_module = 0;
  module_118 = 0;
  (void)stored_setup(0);
  EXPECT_EQ(HSTpar[1].wattr.left, 0);
  EXPECT_EQ(MOMpar[0].pnl.height, 0);
  // These handles are globals and outlive the test, so they are cleared along with the panels.
  for (int* p : {&meas_panel, &scan_panel, &axio_panel}) *p = 0;
  ui::reset();
}

}  // namespace
}  // namespace tpxm_test

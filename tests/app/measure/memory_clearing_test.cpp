// The clear command on the simulated module memory through the library: the warning text, which
// modules and which of the program's data are cleared, the fill values, a failed fill, the
// FIFO and moment curves with the traces that pointed at them, the display refresh; and the
// silent zero fill of both banks.
#include "app/measure/memory_clearing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/analysis/moments.h"
#include "app/analysis/photon_state.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/photon_buffers.h"
#include "app/params/setter_cases_front_end.h"
#include "app/params/tpx_par_ids.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "app/shell/startup.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/app/support/display_effects.h"
#include "tests/app/support/report_recorder.h"
#include "uir/tpx_meas.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

constexpr int32_t kPoints = 256;  // points of a block: 8-bit ADC
// Blocks over all banks together: two banks get 4 each, a single bank gets all 8.
constexpr int32_t kBlocks = 8;
// Differs from each fill value used in these tests, which is what lets slot_kept tell old data
// from cleared data.
constexpr uint16_t kOldWord = 0x7777;

// The set-up sits in start_case so that a table-driven test can run it again for each row, after a
// FreshProgram has put the program's state back.
class ClearMemory : public MeasureTest {
 protected:
  void start_case() override {
    MeasureTest::start_case();
    ui::reset();
    // The UI holds a pointer to a fixture member from here on; TearDown takes it back before the
    // fixture goes.
    ui::set_responder(&responder_);
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
    reset_display_calls();
    // The real main panel: the clear ends with the statistics check, which sets its button.
    register_program_callbacks();
    meas_panel = ui::load_panel(0, "tpx_meas.uir", MAIN);
    ASSERT_GT(meas_panel, 0);
    errmsg_to_screen = 0;
  }
  void TearDown() override {
    ui::set_responder(nullptr);
    ui::reset();
    MeasureTest::TearDown();
  }
  // `type` simulated as library modules 0..7, slots 0..n-1 active with slot `act` selected,
  // an 8-bit memory layout of kBlocks blocks (pages of two) and each slot's program data set.
  void modules(int16_t type, int n, int16_t act = 0) {
    simulate(type, true);
    for (int m = 0; m < n; ++m) {
      ASSERT_EQ(TPX_get_module_info(static_cast<int16_t>(m), &mod_info[static_cast<size_t>(m)]), 0);
      mod_active[static_cast<size_t>(m)] = 1;
    }
    no_of_active_tpx = static_cast<int16_t>(n);
    act_mod = act;
    if (evt_module != 0) {
      // EVT modules histogramming in hardware, both banks enabled
      evt_hard_hist = evt_module == 136 ? 136 : 1;
      // Covers all eight simulated modules and not just the n active ones, as the memory
      // configuration below is not given a single module number either.
      for (int m = 0; m < 8; ++m) {
        tpx::tpx_priv[m]->evt_hist = evt_hard_hist;
        tpx::tpx_priv[m]->fifo_type = 0;
        tpx::tpxdata[m]->mode = 10;
        tpx::tpxdata[m]->mem_bank = 6;
      }
    }
    TPXMemConfig mc{};
    ASSERT_GE(TPX_configure_memory(-1, 8, 0, &mc), 0);
    block_length = kPoints;
    max_block_no = kBlocks;
    total_block = kBlocks;
    // Two banks for the plain types, one for EVT and big-memory modules. With kBlocks at 8 the
    // next line then gives 4 or 8 pages, so banks times pages comes to 8 entries in both cases.
    max_bank = evt_module == 0 && big_mem_module == 0 ? 2 : 1;
    max_page = kBlocks / max_bank;  // every read mark is a page mark
    can_use_binfo = 1;
    ASSERT_EQ(allocate_page_memory(kBlocks * kPoints * 2), 0);
    // Numbers 0 to 2: give_data adds descriptions 1 and 2 to each slot, and number 0 is the one
    // that outlives a full clear.
    no_of_meas_info_blocks = 3;
    for (int m = 0; m < n; ++m) give_data(static_cast<size_t>(m));
  }
  // Gives each item a value that differs from its cleared state, so that a missed reset shows.
  // slot_kept expects exactly these numbers; change the two together.
  static void give_data(size_t m) {
    std::fill(tpx_buf[m].begin(), tpx_buf[m].end(), kOldWord);
    for (size_t b = 0; b < kBlocks; ++b) {
      m_not_saved[m][b] = 1;
      m_block_used[m][b] = 7;
      tpx_buf_header[m][b] = BlockInfo{1, 2};
      m_page_read[m][b] = b % 2 == 0 ? 6 : 1;  // bit value 2 set on the even entries only
    }
    // Same pattern as the read marks: 6 has the bit of value 2 set and has to become 0 as a whole,
    // not 4, while 1 lacks that bit and has to stay.
    bank_data_valid[m] = {6, 1};
    m_total_block_used[m] = m_total_not_saved[m] = m_total_minfo_not_saved[m] = 5;
    rate_meas_no[m] = 3;
    for (int j = 1; j < 3; ++j) {
      m_minfo[m][static_cast<size_t>(j)] = MinfoRecord{1, 6, 1, 0, 4};
      ASSERT_NE(new_meas_info_block(static_cast<int>(m), j), nullptr);
    }
  }
  // Whether slot m still holds its data (true) or was cleared with `fill` (false); anything else
  // fails the test.
  static bool slot_kept(size_t m, uint16_t fill) {
    // The first word decides which of the two states is expected, and all the rest has to agree
    // with it, so a slot cleared halfway fails whichever way the first word went. The fill passed
    // in must not be kOldWord, or the states could not be told apart.
    const bool kept = tpx_buf[m][0] == kOldWord;
    const uint16_t want_word = kept ? kOldWord : fill;
    for (uint16_t w : tpx_buf[m]) EXPECT_EQ(w, want_word);
    for (size_t b = 0; b < kBlocks; ++b) {
      EXPECT_EQ(m_not_saved[m][b], kept ? 1 : 0);
      EXPECT_EQ(m_block_used[m][b], kept ? 7 : 0);
      EXPECT_EQ(tpx_buf_header[m][b].block_type, kept ? 1 : 0);
      EXPECT_EQ(tpx_buf_header[m][b].meas_info_no, kept ? 2 : 0);
      // For a cleared slot, entry 2 held 6 and must now be 0, while entry 3 held 1 and must still
      // be 1. For a kept slot both keep their values.
      EXPECT_EQ(m_page_read[m][b], kept || b % 2 != 0 ? (b % 2 == 0 ? 6 : 1) : 0) << b;
    }
    EXPECT_EQ(bank_data_valid[m][0], kept ? 6 : 0);
    // Expected to be 1 in both states, because a clear leaves the entry without the bit alone.
    EXPECT_EQ(bank_data_valid[m][1], 1);
    EXPECT_EQ(m_total_block_used[m], kept ? 5 : 0);
    EXPECT_EQ(m_total_not_saved[m], kept ? 5 : 0);
    EXPECT_EQ(m_total_minfo_not_saved[m], kept ? 5 : 0);
    // The cleared state here is -1, not 0 as for the counters around it.
    EXPECT_EQ(rate_meas_no[m], kept ? 3 : -1);
    EXPECT_EQ(m_minfo[m][1].state, kept ? 6 : 0);
    EXPECT_EQ(m_minfo[m][2].no_of_blocks, kept ? 4 : 0);
    return kept;
  }
  // Point 0..kPoints-1 of block 0, page 0 of library module m, all equal to `want`.
  static void expect_module_memory(int16_t m, uint16_t want) {
    // Filled with a pattern no test expects, so a read that reports success but stores nothing
    // still fails.
    std::vector<uint16_t> data(kPoints, 0xDEAD);
    ASSERT_EQ(TPX_read_block(m, 0, 0, 0, 0, kPoints - 1, data.data()), 0);
    // ASSERT stops at the first wrong point instead of printing up to 256 failures. It leaves this
    // helper only; the calling test runs on.
    for (uint16_t w : data) ASSERT_EQ(w, want) << "module " << m;
  }
  // Point 0 of histogram block 12 (bank 0, block 10 of the first window) of EVT module m.
  static uint32_t evt_point(int16_t m) {
    // A histogram point of an EVT module is 32 bits wide and arrives as two words, the low one
    // first: 0x5678 and 0x1234 make 0x12345678.
    uint16_t data[2] = {0xDEAD, 0xDEAD};
    EXPECT_EQ(TPX_read_block(m, 12, 0, 0, 0, 0, data), 0);
    return uint32_t{data[0]} | uint32_t{data[1]} << 16;
  }
  // Runs the whole command: the first callback opens the warning panel, the second delivers the
  // commit event 1 to its clear button. If no panel opens, the ASSERT ends the helper before the
  // second call, and the test's own checks then fail as well.
  static void open_and_clear() {
    ClearCallback(0, 0, nullptr, 0);
    ASSERT_GT(cwarn_panel, 0);
    (void)ClearCtrlCallback(cwarn_panel, CWARN_CLEAR, 1, nullptr, 0, 0);
  }
  static std::string message() {
    std::string s;
    (void)ui::get_ctrl_val(cwarn_panel, CWARN_MSG, &s);
    return s;
  }
  static int box_visible() {
    // Starts at 0, so a control that cannot be read counts as hidden.
    int v = 0;
    (void)ui::get_ctrl_attr(cwarn_panel, CWARN_ALL, ui::kAttrVisible, &v);
    return v;
  }

  ui::ScriptedResponder responder_;
  ReportRecorder reports_;
};

TEST_F(ClearMemory, WarningNamesWhatIsCleared) {
  // The text depends on more than the box. With one module the box is hidden and its value does
  // not change the wording; a 136 names all modules even with the box off. Module names count from
  // 1, so slot 1 appears as M2.
  const struct {
    const char* name;
    int16_t type;
    int modules, all;
    int16_t act;
    const char* text;
    int box;
  } cases[] = {
      {"one_module", 164, 1, 0, 0, "You attempt to clear whole TPX memory", 0},
      {"one_module_box_set_before", 164, 1, 1, 0, "You attempt to clear whole TPX memory", 0},
      {"two_modules_box_off", 164, 2, 0, 1, "You attempt to clear whole TPX memory of the module M2", 1},
      {"two_modules_box_on", 164, 2, 1, 0, "You attempt to clear whole TPX memory of all modules", 1},
      {"evt136_box_off", 136, 2, 0, 1, "You attempt to clear whole TPX memory of all modules", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one row. start_case has to come after it, because the fixture's set-up must be
    // built on the fresh state.
    FreshProgram fresh_row;
    start_case();
    modules(c.type, c.modules, c.act);
    clear_all_modules = c.all;
    ClearCallback(0, 0, nullptr, 0);
    ASSERT_GT(cwarn_panel, 0);
    EXPECT_EQ(ui::top_popup(), cwarn_panel);
    EXPECT_EQ(message(), c.text);
    EXPECT_EQ(box_visible(), c.box);
    int box = -1;
    (void)ui::get_ctrl_val(cwarn_panel, CWARN_ALL, &box);
    // Opening the panel shows the stored setting and leaves it as it is, even in the row where the
    // box is hidden.
    EXPECT_EQ(box, c.all);
  }
}

TEST_F(ClearMemory, CheckBoxRewordsAndCancelClearsNothing) {
  modules(164, 2, 1);
  ClearCallback(0, 0, nullptr, 0);
  const int panel = cwarn_panel;
  ASSERT_EQ(ui::operate_value(panel, CWARN_ALL, 1), 0);
  // The setting changes as soon as the box is operated, before any decision to clear or cancel.
  EXPECT_EQ(clear_all_modules, 1);
  EXPECT_EQ(message(), "You attempt to clear whole TPX memory of all modules");
  ASSERT_EQ(ui::operate_value(panel, CWARN_ALL, 0), 0);
  EXPECT_EQ(message(), "You attempt to clear whole TPX memory of the module M2");
  // only commits act
  (void)ClearCtrlCallback(panel, CWARN_CLEAR, 7, nullptr, 0, 0);
  // Event 7 is not a commit, so the click on the clear button must neither clear nor close the
  // panel.
  EXPECT_TRUE(ui::panel_exists(panel));
  (void)ClearCtrlCallback(panel, CWARN_CANCEL, 1, nullptr, 0, 0);
  EXPECT_FALSE(ui::panel_exists(panel));
  EXPECT_EQ(cwarn_panel, 0);
  EXPECT_TRUE(slot_kept(0, 0));
  EXPECT_TRUE(slot_kept(1, 0));
  EXPECT_TRUE(display_calls.log.empty());
}

TEST_F(ClearMemory, PanelThatCannotBeLoadedIsReported) {
  modules(164, 1);
  // An empty directory in place of the panel files makes the load fail. It has to exist until the
  // callback has run.
  qd_test::TempDir empty;
  ui::set_panel_dir(empty.path());
  ClearCallback(0, 0, nullptr, 0);
  EXPECT_EQ(cwarn_panel, 0);
  ASSERT_EQ(reports_.ids(), std::vector<std::string>{"LOAD_PANEL"});
  EXPECT_EQ(reports_.reports[0].args, std::vector<std::string>{"CWARN"});
  // Without a panel there is no confirmation, so the data has to be intact.
  EXPECT_TRUE(slot_kept(0, 0));
}

TEST_F(ClearMemory, ActiveModuleAloneWhenTheBoxIsOff) {
  modules(164, 2, 1);
  // Both modules get the old word first; otherwise untouched memory in module 0 could not be told
  // from memory that was filled.
  for (int16_t m : {0, 1}) ASSERT_EQ(TPX_fill_memory(m, -1, -1, kOldWord), 0);
  offset_value = 0x0102;
  // Points at a description that survives this clear, yet the current number still has to go back
  // to 0.
  cur_meas_info_no = 2;
  open_and_clear();
  expect_module_memory(0, kOldWord);
  expect_module_memory(1, 0x0102);
  // The box is off and slot 1 is selected, so slot 0 must keep both its module memory and the
  // program's copy.
  EXPECT_TRUE(slot_kept(0, 0x0102));
  EXPECT_FALSE(slot_kept(1, 0x0102));
  // the other module's descriptions stay, so the numbers stay in use
  EXPECT_NE(m_meas_info[1][1], nullptr);
  EXPECT_NE(m_meas_info[0][2], nullptr);
  EXPECT_EQ(no_of_meas_info_blocks, 3);
  EXPECT_EQ(cur_meas_info_no, 0);
  EXPECT_EQ(cwarn_panel, 0);
  EXPECT_EQ(mem_bank, 0);
  EXPECT_EQ(c_count, 0xffff);
  EXPECT_TRUE(reports_.reports.empty());
}

// The three rows are the ways to a clear of everything: a single module, two modules with the box
// on, and a 136 with the box off. In each, no slot needs descriptions 1 and 2 any longer, so they
// are freed and the count drops from 3 to 1.
TEST_F(ClearMemory, AllModulesOrASingleOneFreeTheDescriptions) {
  const struct {
    const char* name;
    int16_t type;
    int modules, all;
  } cases[] = {{"one_module", 164, 1, 0}, {"two_modules_box_on", 164, 2, 1},
               {"evt136_box_off", 136, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProgram fresh_row;
    start_case();
    // Selects the last slot, so the two-module rows run with slot 1 active and would show code
    // that assumes slot 0.
    modules(c.type, c.modules, static_cast<int16_t>(c.modules - 1));
    clear_all_modules = c.all;
    data_from_file = 1;
    measure_data_available = measure_data3D_available = 1;
    // Aims the current pointer at a block the clear is about to free; if the clear did not move
    // it, it would be left dangling.
    cur_meas_info = m_meas_info[static_cast<size_t>(act_mod)][2];
    evt_offset_value = 0x12345678;
    if (evt_module != 0) {
      for (int16_t m : {0, 1}) ASSERT_EQ(EVT_fill_memory(m, -1, -1, 0xCAFE), 0);
    }
    open_and_clear();
    if (evt_module != 0) {
      // Both modules must hold the 32-bit offset although the 136 row has the box off.
      for (int16_t m : {0, 1}) EXPECT_EQ(evt_point(m), 0x12345678u) << m;
    }
    for (int m = 0; m < c.modules; ++m) {
      // The program's copy is expected to hold 0 even for the EVT row, whose module memory was
      // given evt_offset_value instead.
      EXPECT_FALSE(slot_kept(static_cast<size_t>(m), 0));
      EXPECT_EQ(m_meas_info[static_cast<size_t>(m)][1], nullptr);
      EXPECT_EQ(m_meas_info[static_cast<size_t>(m)][2], nullptr);
      EXPECT_NE(m_meas_info[static_cast<size_t>(m)][0], nullptr);
    }
    EXPECT_EQ(no_of_meas_info_blocks, 1);
    // the current description was freed: the working one takes its place
    EXPECT_EQ(cur_meas_info, m_cur_meas_info[static_cast<size_t>(act_mod)]);
    EXPECT_EQ(data_from_file, 0);
    EXPECT_EQ(measure_data_available, 0);
    EXPECT_EQ(measure_data3D_available, 0);
    EXPECT_TRUE(reports_.reports.empty());
  }
}

TEST_F(ClearMemory, OffsetFillsTheCopyByteWiseOrPointByPoint) {
  // 0x0101 consists of two equal bytes and can be written byte by byte. 0x0102 cannot: repeating
  // its low byte would give 0x0202. Zero is the plain case. The copy and the module memory must
  // agree for all three.
  for (uint16_t offset : {uint16_t{0x0101}, uint16_t{0x0102}, uint16_t{0}}) {
    SCOPED_TRACE(offset);
    FreshProgram fresh_row;
    start_case();
    modules(164, 1);
    offset_value = offset;
    open_and_clear();
    EXPECT_FALSE(slot_kept(0, offset));
    expect_module_memory(0, offset);
  }
}

TEST_F(ClearMemory, FailedFillLeavesPanelAndDataAsTheyWere) {
  modules(164, 1);
  ClearCallback(0, 0, nullptr, 0);
  const int panel = cwarn_panel;
  // Closed after the panel is open, so it is the fill that fails and not the opening of the
  // warning.
  tpx::close();  // the fill now finds no module
  (void)ClearCtrlCallback(panel, CWARN_CLEAR, 1, nullptr, 0, 0);
  EXPECT_TRUE(ui::panel_exists(panel));
  EXPECT_EQ(cwarn_panel, panel);
  // The cursor must be back to normal on the failure path too, or the user would be left with a
  // busy pointer.
  EXPECT_EQ(ui::get_mouse_cursor(), ui::kMouseNormal);
  ASSERT_EQ(reports_.reports.size(), 1u);
  EXPECT_FALSE(reports_.reports[0].text.empty());
  EXPECT_TRUE(slot_kept(0, 0));
  // The descriptions are still counted: nothing of the program's data may go before the fill has
  // succeeded.
  EXPECT_EQ(no_of_meas_info_blocks, 3);
  EXPECT_TRUE(display_calls.log.empty());
}

TEST_F(ClearMemory, FifoCurvesAreClearedAndNoTraceKeepsAFreedOne) {
  modules(164, 1);
  // Gives the module memory a known content, so that the check at the end can show that no fill
  // took place in FIFO mode.
  ASSERT_EQ(TPX_fill_memory(0, -1, -1, kOldWord), 0);
  fifo_module = 1;
  fifo_mode = 1;  // a photon stream: no histogram memory to fill
  max_fifo_rchan = 2;
  ASSERT_EQ(allocate_disp_buffers(), 0);
  // Curves made here are handed over to the program's buffer arrays: the clear frees some of them
  // and the rest go with the display buffers, so the test frees none itself.
  auto curve = [](size_t n) { return static_cast<double*>(std::calloc(n, sizeof(double))); };
  auto counts = [](size_t n) { return static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t))); };
  FCSmod[0].calc_flags = 2;
  // Far fewer points than the 1024 allocated, so the limits of the zeroing can be seen. FCS curves
  // are cleared at indexes 0 to 19 and keep index 20; fit curves are cleared for 20 + 9 = 29
  // values, so index 28 is 0 and index 29 is kept.
  FCSmod[0].fcs_points = 20;
  FCSmod[0].curve_alloc = 1024;
  // the slot's used routing channel 1 holds a list and an FCS accumulator
  ASSERT_EQ(FCSmod[0].chan, nullptr);
  // A local array lent to the global FCSmod entry. It has to be detached before the test returns,
  // or the entry would point into a dead stack frame.
  chan_list_rec chans[6] = {};
  int32_t used[1] = {1};
  FCSmod[0].chan = chans;
  FCSmod[0].used_chan = used;
  FCSmod[0].no_of_used_chan = 1;
  chans[1].diff_list = counts(16);
  chans[1].list_size = 16;
  chans[1].photon_cnt = chans[1].list_cnt = 3;
  chans[1].fcs_buf = curve(16);
  for (int i = 0; i < fcs_size; ++i) fcs_disp_buffer[0][i] = curve(1024);
  for (int i = 0; i < fcs_size / 2; ++i) fit_disp_buffer[0][i] = curve(1024);
  for (int r = 0; r < 2; ++r) {
    fida_disp_buffer[0][r] = curve(64);
    filda_disp_buffer[0][r] = curve(64);
    mt_disp_buffer[0][r] = counts(64);
    mcs_disp_buffer[0][r] = counts(64);
    used_fida[0][r] = used_mt[0][r] = used_msc_img[0][r] = 1;
  }
  for (int i = 0; i < fcs_size / 2; ++i) used_fcs[0][i] = 2;
  // Filled over the full length, beyond the range to be cleared, so that a clear reaching too far
  // shows as well as one that stops short.
  std::fill_n(fcs_disp_buffer[0][1], 1024, 1.0);
  std::fill_n(fit_disp_buffer[0][0], 1024, 1.0);
  std::fill_n(filda_disp_buffer[0][1], 64, 1.0);
  std::fill_n(fifo_disp_buffer[0], disp_buf_size / 4, 9u);
  // Sets the limit for the FILDA curves: indexes 0 to 39 become 0 and index 40 keeps its 1.0,
  // although the curve has 64 values.
  active_gr->points = 40;
  mcs_img_buffer[0].assign(2, std::vector<uint16_t>(16, 1));
  // These traces borrow pointers owned by the curve buffers. Once the curves are freed the traces
  // must hold null, or the next drawing would read freed memory.
  traces[24].yval = fida_disp_buffer[0][0];
  traces[41].data32 = mt_disp_buffer[0][1];
  traces[48].data32 = mcs_disp_buffer[0][0];
  no_of_fcs_info_blocks[0] = 1;
  m_fcs_minfo[0].assign(1, MinfoRecord{1, 6, 1, 0x100, 1});
  m_fcs_meas_info[0].push_back(std::make_unique<meas_info_block>());
  // A nonzero value inside the description, to show that the clear empties the block itself and
  // not just its record and count.
  put_meas_info_u16(m_fcs_meas_info[0][0].get(), 273, 5);
  m_total_fcs_minfo_not_saved[0] = 1;
  was_calc_err = 1;

  open_and_clear();

  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(fida_disp_buffer[0][r], nullptr);
    EXPECT_EQ(mt_disp_buffer[0][r], nullptr);
    EXPECT_EQ(mcs_disp_buffer[0][r], nullptr);
    // The images are emptied but the outer list keeps its two entries, which is why it can still
    // be indexed here.
    EXPECT_TRUE(mcs_img_buffer[0][static_cast<size_t>(r)].empty());
    EXPECT_EQ(used_fida[0][r] + used_mt[0][r] + used_msc_img[0][r], 0);
  }
  for (int i = 0; i < fcs_size / 2; ++i) EXPECT_EQ(used_fcs[0][i], 0);
  EXPECT_EQ(traces[24].yval, nullptr);
  EXPECT_EQ(traces[41].data32, nullptr);
  EXPECT_EQ(traces[48].data32, nullptr);
  // FCS curves over their points, fit curves with the nine values behind, FILDA over the
  // active graph's points
  EXPECT_EQ(fcs_disp_buffer[0][1][19], 0.0);
  EXPECT_EQ(fcs_disp_buffer[0][1][20], 1.0);
  EXPECT_EQ(fit_disp_buffer[0][0][28], 0.0);
  EXPECT_EQ(fit_disp_buffer[0][0][29], 1.0);
  EXPECT_EQ(filda_disp_buffer[0][1][39], 0.0);
  EXPECT_EQ(filda_disp_buffer[0][1][40], 1.0);
  EXPECT_EQ(fifo_disp_buffer[0][disp_buf_size / 4 - 1], 0u);
  EXPECT_EQ(m_fcs_minfo[0][0].state, 0);
  // The block is read after the clear, so FCS descriptions are emptied in place and not freed,
  // unlike the measurement descriptions of a full clear.
  EXPECT_EQ(get_meas_info_u16(m_fcs_meas_info[0][0].get(), 273), 0);
  EXPECT_EQ(no_of_fcs_info_blocks[0], 0);
  EXPECT_EQ(m_total_fcs_minfo_not_saved[0], 0);
  EXPECT_EQ(was_calc_err, 0);
  EXPECT_EQ(chans[1].diff_list, nullptr);
  EXPECT_EQ(chans[1].fcs_buf, nullptr);
  // The size must drop to 0 together with the list pointer; a size left at 16 would describe
  // memory that is gone.
  EXPECT_EQ(chans[1].list_size + chans[1].list_cnt + chans[1].photon_cnt, 0u);
  // Takes the local arrays back before they go out of scope and before TearDown runs.
  FCSmod[0].chan = nullptr;
  FCSmod[0].used_chan = nullptr;
  FCSmod[0].no_of_used_chan = 0;
  expect_module_memory(0, kOldWord);
  EXPECT_TRUE(reports_.reports.empty());
  // the curves left go with the display buffers
}

TEST_F(ClearMemory, MomentCurvesAreFreedAndTheirTracesForgetThem) {
  modules(118, 1);
  module_118 = 1;
  m0_disp_buffer[0][5] = static_cast<uint32_t*>(std::calloc(8, sizeof(uint32_t)));
  m1_disp_buffer[0][2] = static_cast<double*>(std::calloc(8, sizeof(double)));
  m2_disp_buffer[0][15] = static_cast<double*>(std::calloc(8, sizeof(double)));
  // As with the FIFO curves, each trace borrows a curve's pointer and has to lose it when the
  // curve is freed. One curve of each moment order is enough, at a different index each time.
  traces[56].data32 = m0_disp_buffer[0][5];
  traces[64].yval = m1_disp_buffer[0][2];
  traces[79].yval = m2_disp_buffer[0][15];
  used_m0[0][5] = used_m1[0][2] = 1;
  // Has to be set before the allocation, because the frame size is computed from it.
  ncx = 2;
  allocate_mom_buffer(1);
  uint32_t* old_frame = mom_frame[0];
  ASSERT_NE(old_frame, nullptr);
  // Marks the old frame: the 7 must be gone after the clear, even if the new frame happens to get
  // the same address.
  mom_frame[0][0] = 7;

  open_and_clear();

  EXPECT_EQ(m0_disp_buffer[0][5], nullptr);
  EXPECT_EQ(m1_disp_buffer[0][2], nullptr);
  EXPECT_EQ(m2_disp_buffer[0][15], nullptr);
  EXPECT_EQ(traces[56].data32, nullptr);
  EXPECT_EQ(traces[64].yval, nullptr);
  EXPECT_EQ(traces[79].yval, nullptr);
  EXPECT_EQ(used_m0[0][5] + used_m1[0][2], 0);
  ASSERT_NE(mom_frame[0], nullptr);
  EXPECT_EQ(mom_frame[0][0], 0u);  // allocated anew, of the present size
  // Widened to 64 bits before multiplying, so the expected size cannot overflow in a narrower
  // type.
  EXPECT_EQ(mom_frame_words[0], uint64_t(ncx) * uint64_t(no_of_steps) * uint64_t(mbuf_cfg.words_per_chan));
  // Releases the frame the clear allocated.
  mom_buffers_reset();
}

TEST_F(ClearMemory, DisplaysAreRefreshedForTheShownDisplay) {
  // tail is the exact list of display calls expected from the clear. In the FIFO row both panels
  // are visible and the list is empty; there the effect shows in the histogram plots of kinds 2 to
  // 6 instead. In the moments row the plots have to be deleted before the 3D traces are drawn.
  const struct {
    const char* name;
    int16_t fifo, moments;
    int dd2, dd3;
    std::vector<std::string> tail;
    std::vector<int> hst_deleted;  // histogram kinds whose plots were deleted
  } cases[] = {
      {"main_window", 0, 0, 0, 0, {"display_all_traces()"}, {}},
      {"fifo_2d_panel", 1, 0, 1, 1, {}, {2, 3, 4, 5, 6}},
      {"moments_3d_panel", 0, 1, 0, 1, {"delete_mom_plots(-1,1,0)", "display_3d_traces()"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProgram fresh_row;
    start_case();
    modules(164, 1);
    fifo_mode = c.fifo;
    moments_mode = c.moments;
    d2d_visible = c.dd2;
    dd3_visible = c.dd3;
    // Placed after the set-up and right before the clear, so that what is observed comes from the
    // clear.
    watch_plots();
    open_and_clear();
    std::vector<std::string> want = c.tail;
    EXPECT_EQ(display_calls.log, want);
    // Every decay trace is read again and every window's drawing and plots go.
    EXPECT_EQ(invalidated_kinds(), std::vector<int>{0});
    EXPECT_TRUE(all_decay_invalidated());
    EXPECT_TRUE(main_3d_invalidated());
    EXPECT_TRUE(decay_plots_deleted());
    EXPECT_TRUE(curve_plots_deleted());
    EXPECT_EQ(hst_plots_deleted(), c.hst_deleted);
  }
}

// Unlike a 136, a 121 follows the box: it is off and slot 1 is active, so module 0 must keep
// 0xCAFE.
TEST_F(ClearMemory, Evt121WithHardwareHistogramsFillsOnlyTheActiveModule) {
  modules(121, 2, 1);
  for (int16_t m : {0, 1}) ASSERT_EQ(EVT_fill_memory(m, -1, -1, 0xCAFE), 0);
  // The halves 0x0001 and 0x0002 differ, so swapped or repeated words would be noticed.
  evt_offset_value = 0x00010002;
  open_and_clear();
  EXPECT_TRUE(reports_.reports.empty());
  for (const int16_t m : {0, 1}) {
    uint16_t data[2] = {0xDEAD, 0xDEAD};
    ASSERT_EQ(TPX_read_block(m, 0, 0, 0, 0, 0, data), 0);
    EXPECT_EQ(uint32_t{data[0]} | uint32_t{data[1]} << 16, m == 1 ? 0x00010002u : 0xCAFEu) << m;
  }
  EXPECT_TRUE(slot_kept(0, 0));
  // The program's copy is cleared with 0, not with the 32-bit offset.
  EXPECT_FALSE(slot_kept(1, 0));
}

TEST_F(ClearMemory, BanksAreZeroedSilently) {
  modules(164, 2);
  for (int16_t m : {0, 1}) ASSERT_EQ(TPX_fill_memory(m, -1, -1, kOldWord), 0);
  // Set directly, without telling the library, so the test can see that the fill neither changes
  // the program's setting nor carries it over to the library.
  mem_bank = 1;  // the program's setting, not the library's
  float before = -1.0f;
  ASSERT_EQ(TPX_get_parameter(0, MEM_BANK, &before), 0);
  clear_memory_banks();
  expect_module_memory(0, 0);
  expect_module_memory(1, 0);
  float after = -1.0f;
  ASSERT_EQ(TPX_get_parameter(0, MEM_BANK, &after), 0);
  EXPECT_EQ(after, before);
  EXPECT_EQ(mem_bank, 1);
  // The fill works on the modules alone; the program's copy must still hold the old words.
  EXPECT_TRUE(slot_kept(0, 0));
  EXPECT_TRUE(reports_.reports.empty());
  // No warning panel may be open, since this fill asks for no confirmation.
  EXPECT_EQ(ui::top_popup(), 0);
}

TEST_F(ClearMemory, BanksOfAnEvt121WithoutHardwareHistogramsAreLeftAlone) {
  modules(121, 1);
  // Has to follow modules(), which switches hardware histograms on for EVT types.
  evt_hard_hist = 0;
  tpx::close();  // any library call would now fail and be reported
  clear_memory_banks();
  EXPECT_TRUE(reports_.reports.empty());
}

}  // namespace
}  // namespace tpxm_test

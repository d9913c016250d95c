// The block information panel: its item lists and pages, the shown block of a file or of the
// memory, the take-over of a block's description, and the decoded description texts.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/block_info_panel.h"
#include "app/datafiles/klist.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/measure_para.h"
#include "app/datafiles/save_selection_lists.h"
#include "app/datafiles/stop_info.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "tests/app/datafiles/reader_fixture.h"
#include "tests/app/support/fresh_program.h"
#include "uir/tpx_meas.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// What the open panel showed.
struct Seen {
  // labels and values run in parallel: the same index in both describes one list item. They hold
  // just the page that was shown, not all items of a paged list.
  std::vector<std::string> labels;
  std::vector<int> values;
  int row = -1;
  int ring_items = 0;
  bool ring_visible = false, show_all_visible = false, take_dimmed = false;
  std::string block_label, text;
};

// Works only while the panel is open, because block_panel goes back to 0 when it closes. That is
// why the tests run it as an operator action from inside the panel's loop.
Seen look() {
  Seen s;
  int n = 0;
  (void)ui::get_num_list_items(block_panel, BLOCK_LIST, &n);
  for (int i = 0; i < n; ++i) {
    std::string l;
    ui::Value v;
    (void)ui::get_label_from_index(block_panel, BLOCK_LIST, i, &l);
    (void)ui::get_value_from_index(block_panel, BLOCK_LIST, i, &v);
    s.labels.push_back(l);
    s.values.push_back(std::get<int>(v));
  }
  (void)ui::get_ctrl_index(block_panel, BLOCK_LIST, &s.row);
  (void)ui::get_num_list_items(block_panel, BLOCK_PAGE, &s.ring_items);
  int a = 0;
  (void)ui::get_ctrl_attr(block_panel, BLOCK_PAGE, ui::kAttrVisible, &a);
  s.ring_visible = a != 0;
  (void)ui::get_ctrl_attr(block_panel, BLOCK_SHOW_ALL, ui::kAttrVisible, &a);
  s.show_all_visible = a != 0;
  (void)ui::get_ctrl_attr(block_panel, BLOCK_TAKE, ui::kAttrDimmed, &a);
  s.take_dimmed = a != 0;
  (void)ui::get_ctrl_attr(block_panel, BLOCK_BLOCK_LABEL, ui::kAttrLabelText, &s.block_label);
  (void)ui::get_ctrl_val(block_panel, BLOCK_TEXT, &s.text);
  return s;
}

// The take action and the observer are plain function pointers that cannot capture anything, so
// they leave their results in these globals. -1 means that the take action did not run; real kinds
// start at 0.
int g_take_kind = -1;
void note_take(int kind) { g_take_kind = kind; }
int g_applied = 0;
uint16_t g_applied_steps = 0, g_applied_mode = 0;
// Counts its calls, so a test can tell that a description was applied once or not at all. The
// fields are copied out with memcpy because a byte offset into the description need not be aligned
// for a 16-bit read.
void note_applied(const uint8_t* d, int16_t, int) {
  ++g_applied;
  std::memcpy(&g_applied_steps, d + mi::kSteps, sizeof g_applied_steps);
  std::memcpy(&g_applied_mode, d + mi::kMode, sizeof g_applied_mode);
}

// A file that cannot be opened gives an empty string and no error here; expect_golden turns that
// into a failure. Without QD_TEST_SOURCE_DIR the path starts at the working directory.
std::string golden(const std::string& name) {
  const char* src = std::getenv("QD_TEST_SOURCE_DIR");
  std::ifstream in(std::string(src != nullptr ? src : ".") + "/tests/app/datafiles/data/block_texts/" + name,
                   std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// getline does not produce an extra empty line after a final newline, so two texts that differ
// only in that newline compare as equal.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  for (std::string l; std::getline(ss, l);) out.push_back(l);
  return out;
}

// `text` line by line against the committed text `name`.
void expect_golden(const std::string& text, const std::string& name) {
  const std::vector<std::string> want = lines_of(golden(name)), got = lines_of(text);
  ASSERT_FALSE(want.empty()) << name;
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i)
    EXPECT_EQ(i < got.size() ? got[i] : "<none>", i < want.size() ? want[i] : "<none>") << name << " line " << i;
}

// manage_block_info_panel returns only after the panel is closed, so a test cannot act after
// opening it. The open method queues the actions with the responder beforehand and collects what
// they saw; the take action and the parameter observer record what was taken over.
class BlockInfo : public ReaderTest {
 protected:
  // The table tests call this again for each row after a new FreshProgram, which is why the two
  // hooks are set and the recorders cleared here and not in a constructor.
  void start_case() override {
    ReaderTest::start_case();
    (void)set_block_take_action(&note_take);
    g_take_kind = -1;
    g_applied = 0;
    before_ = set_measure_para_observer(&note_applied);
  }
  void TearDown() override {
    (void)set_measure_para_observer(before_);
    ReaderTest::TearDown();
  }
  // Opens the panel, notes what it shows, runs each of `steps` as one operator action (the
  // panel handles it before the next) and closes it.
  Seen open(int mode, std::vector<uint32_t> blocks, uint32_t selected, int in_file = 0,
            const std::string& file = "", std::vector<std::function<void()>> steps = {},
            int parent = 0) {
    Seen s;
    // The first queued action photographs the panel before any step touches it. The lambda writes
    // to the local s by reference, which is sound because the panel call below returns before s
    // does.
    responder.act([&] { s = look(); });
    for (auto& step : steps) responder.act(step);
    // Close must be the last action in the queue: it ends the panel's loop and lets
    // manage_block_info_panel return.
    responder.act([] { (void)ui::operate_commit(block_panel, BLOCK_CLOSE); });
    manage_block_info_panel(parent, mode, blocks.data(), selected, static_cast<int32_t>(blocks.size()),
                            in_file, file.c_str());
    EXPECT_EQ(block_panel, 0);
    return s;
  }
  MeasureParaObserver before_ = nullptr;
};

// Up to 1024 items need no page ring, so it stays empty and the page becomes 0 whatever it was.
// Above that the pages are counted upwards: 1025 items make 2 pages and 1048576 make 1024. A page
// beyond the end is pulled to the last one, 7 to 1 and 2000 to 1023.
TEST(CreateKlist, OneRingEntryPerPageAboveOnePage) {
  struct Case {
    int32_t n, page_in;
    int items, page_out;
    const char* last;
  } cases[] = {
      {0, 3, 0, 0, ""},
      {1, 5, 0, 0, ""},
      {1024, 1, 0, 0, ""},
      {1025, 7, 2, 1, "1025 .. 2048"},
      {1048576, 2000, 1024, 1023, "1047553 .. 1048576"},
  };
  ui::reset();
  const int panel = ui::new_panel(0, "p", 0, 0, 100, 100);
  const int ring = ui::new_ctrl(panel, ui::ControlType::kRing, "ring", 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    (void)ui::insert_list_item(panel, ring, -1, "old", 99);
    int32_t page = c.page_in;
    (void)create_klist(c.n, panel, ring, &page);
    EXPECT_EQ(page, c.page_out);
    int n = 0;
    (void)ui::get_num_list_items(panel, ring, &n);
    ASSERT_EQ(n, c.items);
    if (n == 0) continue;
    std::string first, last;
    (void)ui::get_label_from_index(panel, ring, 0, &first);
    (void)ui::get_label_from_index(panel, ring, n - 1, &last);
    EXPECT_EQ(first, "1 .. 1024");
    // The last label names the whole page even if it is not full: 1025 items still give "1025 ..
    // 2048".
    EXPECT_EQ(last, c.last);
    int v = -1;
    (void)ui::get_ctrl_val(panel, ring, &v);
    EXPECT_EQ(v, c.page_out);
  }
  ui::reset();
}

// An entry holds the module from 0 in its top byte and the block number below it, so 1 << 24 | 12
// is block 12 of the second module and reads "2_12". With one active module the name drops the
// module part, although the entry still carries it.
TEST_F(BlockInfo, MemoryBlockItemsNameModuleAndBlockWithSeveralModules) {
  struct Case {
    std::vector<int> slots;
    const char* label;
  } cases[] = {{{0}, "12"}, {{0, 1}, "2_12"}};
  for (const Case& c : cases) {
    // Each row begins with a fresh program state, and start_case then installs the hooks again, so
    // nothing one row opened or recorded reaches the next.
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    SCOPED_TRACE(c.label);
    memory_layout(c.slots);
    const Seen s = open(0, {1u << 24 | 12, 1u << 24 | 3}, 0);
    ASSERT_FALSE(s.labels.empty());
    EXPECT_EQ(s.labels[0], std::string(c.slots.size() > 1 ? "2_12" : "12"));
    EXPECT_EQ(s.values[0], static_cast<int>(1u << 24 | 12));
    EXPECT_EQ(s.block_label, c.slots.size() > 1 ? "Mod_Block" : "Block");
    // an explicit list short of all blocks offers them all
    EXPECT_TRUE(s.show_all_visible);
    EXPECT_FALSE(s.ring_visible);
  }
}

// An entry packs the module into bits 24 and up, the kind from bit 20 (2 is Fcs, 3 is Fida), and
// below it the partner module, the own channel and the partner's channel, plus 1. Channels 2 and 4
// count from 0 and are shown as 3 and 5. When both sides are the same channel of the same module,
// one name is enough: "3 Fcs".
TEST_F(BlockInfo, FifoItemsShowChannelsAndTheirKind) {
  struct Case {
    std::vector<int> slots;
    uint32_t entry;
    const char* label;
  } cases[] = {
      {{0}, 0u << 24 | 2u << 20 | ((0u << 16 | 2u << 8 | 4u) + 1), "3-5 Fcs"},
      {{0, 1}, 0u << 24 | 2u << 20 | ((1u << 16 | 2u << 8 | 4u) + 1), "1_3-2_5 Fcs"},
      {{0}, 0u << 24 | 2u << 20 | ((0u << 16 | 2u << 8 | 2u) + 1), "3 Fcs"},
      {{0, 1}, 1u << 24 | 3u << 20 | ((1u << 16 | 2u << 8 | 2u) + 1), "2_3 Fida"},
  };
  for (const Case& c : cases) {
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    SCOPED_TRACE(c.label);
    memory_layout(c.slots);
    fifo_mode = 1;
    max_fifo_rchan = 8;
    const Seen s = open(0, {c.entry}, 0);
    ASSERT_EQ(s.labels.size(), 1u);
    EXPECT_EQ(s.labels[0], c.label);
    EXPECT_FALSE(s.show_all_visible);
    fifo_mode = 0;
  }
}

TEST_F(BlockInfo, MomentsItemsCarryTheirKindName) {
  memory_layout({0});
  moments_mode = 1;
  // Both entries mean block 4 and differ only in the kind from bit 20: 1 is the decay curve, 2 the
  // moments. The selected value is a position in this list, so 1 preselects the second item.
  const Seen s = open(0, {1u << 20 | 4, 2u << 20 | 4}, 1);
  ASSERT_EQ(s.labels.size(), 2u);
  EXPECT_EQ(s.labels[0], "4 Decay");
  EXPECT_EQ(s.labels[1], "4 Moments");
  EXPECT_EQ(s.row, 1);
  moments_mode = 0;
}

TEST_F(BlockInfo, DescriptionListOffersTheFirstBlockOfEachDescription) {
  memory_layout({0, 1});
  description(0, 1, 0, 2);
  description(1, 1, 5, 3);
  description(1, 2, 9, 1);
  // d = 3 entries per module; entry 0 of each module is the working description
  std::vector<uint32_t> list = {1, 1, 0, 1, 1, 1};
  // The list has three entries per module, so index 3 is where the second module starts. Entry 2
  // of the first module is off and both entries 0 are skipped although they are set, which leaves
  // three items. First blocks count from 0 in the descriptions and from 1 in the labels, so 5
  // becomes "2_6". The selection names module 1, description 2, and lands on row 2.
  const Seen s = open(kBlockListDescriptions, list, 1u << 24 | 2);
  EXPECT_EQ(s.labels, (std::vector<std::string>{"1_1", "2_6", "2_10"}));
  EXPECT_EQ(s.row, 2);
  EXPECT_EQ(s.values[1], static_cast<int>(1u << 24 | 6));
}

TEST_F(BlockInfo, OneEntryListsEveryBlockAndPreselectsIt) {
  memory_layout({0});
  // In this mode the single entry is not the list but the block to preselect: block 5 stands on
  // row 4, counted from 0. As all blocks are listed already, the show-all control is hidden.
  const Seen s = open(1, {5}, 0);
  ASSERT_EQ(s.labels.size(), static_cast<size_t>(kWBlocks));
  EXPECT_EQ(s.labels.front(), "1");
  EXPECT_EQ(s.row, 4);
  EXPECT_FALSE(s.show_all_visible);
}

TEST_F(BlockInfo, FifoOneEntryListsCrossPairsOfAllModules) {
  memory_layout({0, 1});
  fifo_mode = 1;
  max_fifo_rchan = 2;
  const Seen s = open(3, {1}, 0);
  // 2 modules x 2 partners x 2 x 2 channel pairs
  ASSERT_EQ(s.labels.size(), 16u);
  EXPECT_EQ(s.labels[0], "1_1 Fcs");
  EXPECT_EQ(s.labels[1], "1_1-1_2 Fcs");
  // The first four items are the 2 x 2 channel pairs of module 1 with itself, the second channel
  // running fastest. Item 4 is therefore the first pair with module 2 as the partner.
  EXPECT_EQ(s.labels[4], "1_1-2_1 Fcs");
  fifo_mode = 0;
}

TEST_F(BlockInfo, SeveralEntriesOfferBlocksInUse) {
  memory_layout({0});
  std::vector<uint32_t> codes(static_cast<size_t>(kWBlocks), 0);
  // Here the list holds one use code per block, with index 2 standing for block 3. Being non-zero
  // is not enough: the codes 7 and 5 bring blocks 3 and 10 into the list, while block 4 with the
  // code 4 is left out.
  codes[2] = 7;
  codes[3] = 4;
  codes[9] = 5;
  const Seen s = open(2, codes, 0);
  EXPECT_EQ(s.labels, (std::vector<std::string>{"3", "10"}));
}

// With 1025 blocks the last one is alone on the second page. As it is preselected, the panel opens
// on that page with a single item; the steps then go to the first page and back. With 1024 blocks
// there is no ring to operate, and second stays at -1.
TEST_F(BlockInfo, PagesOf1024Items) {
  struct Case {
    int blocks;
    bool ring;
    int ring_items, second_page;
  } cases[] = {{1024, false, 0, -1}, {1025, true, 2, 1}};
  for (const Case& c : cases) {
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    SCOPED_TRACE(c.blocks);
    memory_layout({0}, c.blocks, 2);
    int second = -1;
    int row = -1;
    const Seen s = open(1, {static_cast<uint32_t>(c.blocks)}, 0, 0, "",
                        {[&] {
                           if (c.ring) (void)ui::operate_value(block_panel, BLOCK_PAGE, 0);
                         },
                         [&] {
                           if (c.ring) (void)ui::operate_value(block_panel, BLOCK_PAGE, 1);
                         },
                         [&] {
                           if (!c.ring) return;
                           (void)ui::get_num_list_items(block_panel, BLOCK_LIST, &second);
                           (void)ui::get_ctrl_index(block_panel, BLOCK_LIST, &row);
                         }});
    if (c.ring) {
      EXPECT_EQ(row, 0);  // the preselected row clamped to the short page
    }
    EXPECT_EQ(s.ring_visible, c.ring);
    EXPECT_EQ(s.ring_items, c.ring_items);
    EXPECT_EQ(second, c.second_page);
    // the last block is preselected: its page is shown
    EXPECT_EQ(s.labels.size(), c.ring ? 1u : 1024u);
  }
}

// The explicit list of two blocks has to survive the detour over all blocks, so switching the
// toggle off again must bring back exactly two items.
TEST_F(BlockInfo, ShowAllTogglesBetweenTheListAndEveryBlock) {
  memory_layout({0});
  size_t all = 0, back = 0;
  (void)open(0, {3, 7}, 1, 0, "",
             {[] { (void)ui::operate_value(block_panel, BLOCK_SHOW_ALL, 1); },
              [&] { all = look().labels.size(); },
              [] { (void)ui::operate_value(block_panel, BLOCK_SHOW_ALL, 0); },
              [&] { back = look().labels.size(); }});
  EXPECT_EQ(all, static_cast<size_t>(kWBlocks));
  EXPECT_EQ(back, 2u);
}

TEST_F(BlockInfo, MemoryBlockWithoutDescriptionClearsTextAndDimsTake) {
  memory_layout({0});
  description(0, 1, 0, 1);
  measured_block(0, 0, 1);
  // Both start with the value that would fail the test, so a step that never ran cannot pass for a
  // dimmed button and an empty text.
  bool dimmed_empty = false;
  std::string empty_text = "x";
  // Just the first block is given a description and a measurement. The panel opens on it with its
  // text; the step then selects row 1, block 2, which has none.
  const Seen s = open(0, {1, 2}, 0, 0, "", {[&] {
                        (void)ui::operate_index(block_panel, BLOCK_LIST, 1);
                        const Seen t = look();
                        dimmed_empty = t.take_dimmed;
                        empty_text = t.text;
                      }});
  EXPECT_FALSE(s.take_dimmed);
  EXPECT_NE(s.text.find("Module Identification"), std::string::npos);
  EXPECT_TRUE(dimmed_empty);
  EXPECT_EQ(empty_text, "");
}

TEST_F(BlockInfo, TakeAppliesOnlyAfterYes) {
  struct Case {
    int answer;  // 0: no answer scripted (Escape)
    bool applied;
    // The expected kind follows the open 3D display: 1 with d2d_visible set, 2 with dd3_visible
    // set, 0 with neither. When the answer is not Yes, the take action must not run at all, and
    // the kind stays at -1.
    int dd2, dd3, kind;
  } cases[] = {{1, true, 0, 0, 0}, {1, true, 1, 0, 1}, {1, true, 0, 1, 2}, {2, false, 0, 0, -1}, {0, false, 0, 0, -1}};
  for (const Case& c : cases) {
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    SCOPED_TRACE(c.answer);
    memory_layout({0});
    description(0, 1, 0, 1);
    measured_block(0, 0, 1);
    d2d_visible = c.dd2;
    dd3_visible = c.dd3;
    g_take_kind = -1;
    g_applied = 0;
    // With no answer scripted the question ends as if Escape were pressed. That counts as the
    // second button, "No", so nothing may be applied.
    if (c.answer != 0) responder.answer(c.answer);
    (void)open(0, {1}, 0, 0, "", {[] { (void)ui::operate_commit(block_panel, BLOCK_TAKE); }});
    EXPECT_EQ(g_applied, c.applied ? 1 : 0);
    if (c.applied) {
      EXPECT_EQ(g_applied_steps, 1);
    }
    EXPECT_EQ(g_take_kind, c.kind);
    // the question, "No" taking focus and Escape
    const ui::PopupRequest* asked = nullptr;
    // Searches by title because other messages may have been shown as well; if there were several
    // questions, the last one is checked.
    for (const auto& p : responder.shown())
      if (p.title == "Confirmation") asked = &p;
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->text, "Are you sure that you want to overwrite actual system parameters ?");
    EXPECT_EQ(asked->buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(asked->focus_button, 2);
    EXPECT_EQ(asked->escape_button, 2);
    d2d_visible = dd3_visible = 0;
  }
}

// A damaged length field (here: a quarter of a billion points, as the file's information
// section states it) takes no more room than the file and the memory could hold.
TEST_F(BlockInfo, FileBlockOfAHugeStatedLengthTakesRoomOnlyForWhatTheFileCouldHold) {
  const std::string path = dir.file("d.wfx");
  data_file(path, {1, 2}, kWPoints, 3);
  ASSERT_TRUE(inspect(path));
  // Set after inspect has read the file, in place of the true length. 1 << 28 points of 16 bits
  // would be 512 MiB, twice the growth allowed below, so trusting the number would show up.
  file_block_length = 1 << 28;
  rusage before{}, after{};
  ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
  EXPECT_EQ(display_block_info(1, 1, 1, path.c_str()), 1);
  ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
  // ru_maxrss is a high-water mark that never falls, so the growth between the two readings
  // catches a large buffer even if it was freed before the second one. Linux gives it in KiB,
  // which makes the limit 256 MiB.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024);  // KiB
}

TEST_F(BlockInfo, FileBlockFailures) {
  const std::string path = dir.file("d.wfx");
  data_file(path, {1, 2}, kWPoints, 3);
  ASSERT_TRUE(inspect(path));
  // The message counts are taken as baselines, since some failures must be reported and others
  // must stay silent. Comparing with a baseline keeps earlier messages out of the check.
  const size_t shown = responder.shown().size();
  // a missing block: -1 without a report
  EXPECT_EQ(display_block_info(9, 0, 1, path.c_str()), -1);
  EXPECT_EQ(responder.shown().size(), shown);
  // the file is gone: reported with its name
  std::remove(path.c_str());
  EXPECT_EQ(display_block_info(1, 0, 1, path.c_str()), -1);
  ASSERT_GT(responder.shown().size(), shown);
  // The report has to contain the path, so that the operator can tell which file could not be
  // read.
  EXPECT_NE(responder.shown().back().text.find(path), std::string::npos);
  // a file of another kind fails validation: -1 without a report
  const std::string setup = dir.file("s.wfx");
  Container c;
  // The container is well formed but carries the identifier of a setup file, so it is the kind of
  // file that is refused and not damaged contents.
  c.ident = setup_identifier;
  c.info = {"TITLE : t"};
  write_container(setup, c);
  const size_t before = responder.shown().size();
  EXPECT_EQ(display_block_info(1, 0, 1, setup.c_str()), -1);
  EXPECT_EQ(responder.shown().size(), before);
}

TEST_F(BlockInfo, FileBlockShowsAndTakesItsDescription) {
  const std::string path = dir.file("d.wfx");
  data_file(path, {1, 2, 3}, kWPoints, 3, 2);
  ASSERT_TRUE(inspect(path));
  memory_layout({0});
  int length = -1, type = -1;
  // The answer is queued before the panel opens, because the take step raises its question while
  // manage_block_info_panel is still running.
  responder.answer(1);
  const Seen s = open(0, {1, 2, 3}, 1, 1, path,
                      {[&] {
                         (void)ui::get_ctrl_val(block_panel, BLOCK_LENGTH, &length);
                         (void)ui::get_ctrl_val(block_panel, BLOCK_TYPE, &type);
                         (void)ui::operate_commit(block_panel, BLOCK_TAKE);
                       }});
  EXPECT_EQ(s.row, 1);
  EXPECT_FALSE(s.take_dimmed);
  EXPECT_EQ(type, 3);  // the container keeps type 1 as 3
  EXPECT_EQ(length, kWPoints);
  EXPECT_EQ(g_applied, 1);
  // The number of steps tells the descriptions apart: 501 belongs to description 1, while the test
  // with the long header expects 500 from a file with a single description. A take-over from the
  // wrong block would show here.
  EXPECT_EQ(g_applied_steps, 501);  // block 2 carries description 1
}

TEST_F(BlockInfo, NoMemoryForTheListIsReported) {
  memory_layout({0, 1});
  fifo_mode = 1;
  // 4096 channels on two modules make 2 x 2 x 4096 x 4096 pairs, about 67 million, far above the
  // limit of about one million set here.
  max_fifo_rchan = 1 << 12;
  (void)set_block_list_limit(1 << 20);
  // Called directly and not through open, because no panel appears and queued actions would never
  // be used. The temporary vector lives until the end of this statement, so its data pointer holds
  // for the call.
  manage_block_info_panel(0, 3, std::vector<uint32_t>{1}.data(), 0, 1, 0, "");
  EXPECT_EQ(block_panel, 0);
  ASSERT_FALSE(responder.shown().empty());
  EXPECT_NE(responder.shown().back().text.find("block_list"), std::string::npos);
  fifo_mode = 0;
}

TEST_F(BlockInfo, PanelLoadFailureIsReported) {
  memory_layout({0});
  // The case's own directory has no panel files, so loading the panel must fail. The handle has to
  // stay 0 and the failure has to be reported.
  ui::set_panel_dir(dir.path());
  manage_block_info_panel(0, 0, std::vector<uint32_t>{1}.data(), 0, 1, 0, "");
  EXPECT_EQ(block_panel, 0);
  ASSERT_FALSE(responder.shown().empty());
  EXPECT_NE(responder.shown().back().text.find("Cannot load panel BLOCK"), std::string::npos);
}

// Golden description texts.
meas_info_block tpx_histogram() {
  // desc_of sets the module name, the mode and the number of points. The put helpers write the
  // rest at fixed byte offsets, and the width in the helper's name must match the field's.
  meas_info_block d = desc_of("TPX-112", 0, 256);
  put_meas_info_text(&d, mi::kSerialNo, mi::kSerialNoLength, "ZZ0001");
  put_meas_info_u16(&d, mi::kFpgaVersion, 0x0312);
  put_meas_info_f32(&d, mi::kCfdLimitLow, -20.0f);
  put_meas_info_f32(&d, mi::kCfdLimitHigh, -80.0f);
  put_meas_info_f32(&d, mi::kCfdZcLevel, 1.5f);
  put_meas_info_f32(&d, mi::kTacRange, 50e-9f);
  put_meas_info_i16(&d, mi::kTacGain, 2);
  put_meas_info_f32(&d, mi::kCollectTime, 10.0f);
  put_meas_info_f32(&d, mi::kRepeatTime, 0.00005f);
  put_meas_info_u16(&d, mi::kSteps, 4);
  put_meas_info_char(&d, mi::kStopOnOvfl, 'C');
  put_meas_info_f32(&d, mi::kOvflFactor, 1.25f);
  put_meas_info_i16(&d, mi::kDitherRange, 32);
  put_meas_info_u16(&d, mi::kStopFlags, 0x8000);
  put_meas_info_f32(&d, mi::kStopTime, 9.5f);
  for (int i = 0; i < 4; ++i) {
    // The rates are rows of four 32-bit floats, hence the step of 4 bytes. The channels get 1000
    // to 4000 as minimum and 2000 to 8000 as maximum, so a mixed-up channel would change the text.
    put_meas_info_f32(&d, mi::kMinRates + 4 * i, 1000.0f * static_cast<float>(i + 1));
    put_meas_info_f32(&d, mi::kMaxRates + 4 * i, 2000.0f * static_cast<float>(i + 1));
  }
  return d;
}

meas_info_block evt_tcspc() {
  // The mode sits in the low four bits of the word, here 0, with the bit 0x40 set beside it. The
  // flow file test masks with 15 for the same reason.
  meas_info_block d = desc_of("EVT-136", 0x40 | 0, 4096);
  put_meas_info_u16(&d, mi::kModuleType, 136);
  put_meas_info_f32(&d, mi::kCfdLimitLow, 50.0f);
  put_meas_info_f32(&d, mi::kSyncZcLevel, 5.0f);
  put_meas_info_i16(&d, mi::kMemBank, 2);
  put_meas_info_i16(&d, mi::kDetectorType, 1);
  put_meas_info_i16(&d, mi::kTrigger, 0x21);
  put_meas_info_f32(&d, mi::kCollectTime, 2.0f);
  put_meas_info_u16(&d, mi::kStopFlags, 0x8000);
  return d;
}

meas_info_block fifo_cross_fcs() {
  meas_info_block d = desc_of("TPX-130", 10, 256);
  put_meas_info_u16(&d, mi::kModuleType, 130);
  put_meas_info_u16(&d, mi::kHistChannel, 2);
  // The cross channel differs from the histogram channel 2, which makes this a cross correlation;
  // with equal channels it would be an auto correlation.
  put_meas_info_u16(&d, mi::kCrossChannel, 4);
  put_meas_info_u16(&d, mi::kCalcFlags, 0x3);
  put_meas_info_u32(&d, mi::kMacroTimeClk, 500);
  put_meas_info_i32(&d, mi::kCalcPhotons, 123456);
  put_meas_info_i32(&d, mi::kCrossPhotons, 654);
  put_meas_info_f32(&d, mi::kCorrTime, 0.05f);
  put_meas_info_u16(&d, mi::kFcsAlgorithm, 0x8000 | 8);
  put_meas_info_i32(&d, mi::kFcsPoints, 120);
  put_meas_info_f32(&d, mi::kLastPhotonTime, 4.25f);
  return d;
}

meas_info_block evt_fifo_image() {
  meas_info_block d = desc_of("EVT-136", 0x40 | 13, 256);
  put_meas_info_u16(&d, mi::kModuleType, 136);
  put_meas_info_i16(&d, mi::kFramePolarity, 1);
  put_meas_info_i16(&d, mi::kLinePolarity, 1);
  put_meas_info_i16(&d, mi::kPixelClock, 1);
  put_meas_info_i16(&d, mi::kLineCompression, 2);
  put_meas_info_i32(&d, mi::kImgSizeX, 64);
  put_meas_info_i32(&d, mi::kImgSizeY, 32);
  put_meas_info_u16(&d, mi::kCalcFlags, 0x20);
  put_meas_info_u32(&d, mi::kMacroTimeClk, 25000);
  put_meas_info_i32(&d, mi::kCalcPhotons, 1000);
  put_meas_info_i32(&d, mi::kCrossPhotons, 77);
  put_meas_info_i32(&d, mi::kFidaPoints, 3);
  put_meas_info_i32(&d, mi::kFildaPoints, 31);
  put_meas_info_i32(&d, mi::kMcsPoints, 63);
  put_meas_info_u16(&d, mi::kFifoOverruns, 2);
  put_meas_info_i32(&d, mi::kCurCycle, 5);
  return d;
}

meas_info_block moments() {
  meas_info_block d = desc_of("TPX-112", 15, 1024);
  put_meas_info_u16(&d, mi::kSteps, 10);
  put_meas_info_f32(&d, mi::kRepeatTime, 0.5f);
  put_meas_info_f32(&d, mi::kCollectTime, 0.25f);
  return d;
}

TEST(BlockDescriptionText, GoldenTexts) {
  struct Case {
    const char* file;
    meas_info_block d;
    BlockTextContext c;
  } cases[] = {
      {"tpx_histogram.txt", tpx_histogram(), {0, 0, 512, 1, 0, 112, 1}},
      {"evt_tcspc.txt", evt_tcspc(), {0, 0, 512, 1, 1, 136, 1}},
      {"fifo_cross_fcs.txt", fifo_cross_fcs(), {0, 0, 512, 1, 0, 130, 2}},
      {"old_revision.txt", tpx_histogram(), {1, 780, 512, 1, 0, 112, 1}},
      {"evt_fifo_image.txt", evt_fifo_image(), {1, 890, 512, 1, 1, 136, 1}},
      {"moments.txt", moments(), {0, 0, 512, 1, 0, 112, 1}},
  };
  // Two rows share one description: tpx_histogram is printed once as current memory data and once
  // as file data of revision 780. The differences between their committed texts come from the
  // context alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = block_description_text(&c.d, c.c) + "\n";
    // With this variable set, the texts are written into the directory it names and nothing is
    // compared, so such a run passes whatever the texts say. The directory must exist already,
    // since ofstream does not create it.
    if (std::getenv("QD_WRITE_GOLDEN") != nullptr) {
      std::ofstream(std::string(std::getenv("QD_WRITE_GOLDEN")) + "/" + c.file, std::ios::binary) << text;
      continue;
    }
    expect_golden(text, c.file);
  }
}

TEST(BlockDescriptionText, TextFieldsStopAtTheirWidth) {
  meas_info_block d = tpx_histogram();
  // Both fields are filled to their last byte, leaving no terminating zero. Reading them as
  // ordinary C strings would run on into the fields that follow.
  std::memset(d.bytes + mi::kSerialNo, 'S', mi::kSerialNoLength);
  std::memset(d.bytes + mi::kModelName, 'M', mi::kModelNameLength);
  const std::string t = block_description_text(&d, {0, 0, 512, 1, 0, 112, 1});
  // rfind with position 0 can match only at the very start, so this tests that the text begins
  // with the line, without a search through the rest.
  EXPECT_EQ(t.rfind(" Module Identification    :  " + std::string(16, 'M') + "   " + std::string(16, 'S') + " ", 0), 0u);
}

TEST(BlockDescriptionText, SyncThresholdModules) {
  struct Case {
    int type, has;
  } cases[] = {{1, 0}, {3, 0}, {5, 0}, {7, 0}, {15, 0}, {153, 0}, {154, 0}, {164, 0}, {172, 0}, {112, 1}, {130, 1}, {2, 1}};
  for (const Case& c : cases) EXPECT_EQ(has_sync_threshold(c.type), c.has) << c.type;
}

}  // namespace
}  // namespace tpxm_test

namespace tpxm_test {
namespace {

// The form is chosen from the mode, the routing and the steps, so these are parameters here and
// the remaining fields keep what desc_of gives them.
meas_info_block formula_desc(const char* model, int mode, int points, int16_t rx, int16_t ry, uint16_t steps) {
  meas_info_block d = desc_of(model, mode, points);
  put_meas_info_i16(&d, mi::kRoutingX, rx);
  put_meas_info_i16(&d, mi::kRoutingY, ry);
  put_meas_info_u16(&d, mi::kSteps, steps);
  return d;
}

TEST(BlockFormula, EachFormAndItsModifiedVariant) {
  // In "steps" the routing of 3 counts as 4: 2 * 4 * 1 * 256 = 2048. A block with other points
  // than its description is marked as modified; in a file the formula then becomes length over
  // described points, 4096 / 256 = 16. If the length fits no form, as 3 * 256 against a described
  // 4 * 2 * 256, a plain count of curves is given with the same mark.
  struct Case {
    const char* name;
    meas_info_block d;
    int64_t length;
    uint32_t type;
    int in_file;
    int32_t block_points;
    const char* want;
  } cases[] = {
      {"one curve", formula_desc("TPX-112", 0, 256, 1, 1, 1), 256, 1, 0, 256, ""},
      {"steps", formula_desc("TPX-112", 2, 256, 3, 1, 2), 2048, 1, 0, 256, "( 2 * 4 * 1 * 256 )"},
      {"steps modified", formula_desc("TPX-112", 2, 256, 3, 1, 2), 4096, 1, 0, 512,
       "( 2 * 4 * 1 * 512 ) ! Modified"},
      {"steps modified in a file", formula_desc("TPX-112", 2, 256, 3, 1, 2), 4096, 1, 1, 512,
       "( 16 * 256 ) ! Modified"},
      {"oscilloscope", formula_desc("TPX-112", 6, 64, 2, 2, 1), 8 * 2 * 2 * 64, 1, 0, 64, "( 8 * 2 * 2 * 64 )"},
      {"moments data", formula_desc("TPX-112", 2, 256, 2, 1, 4), 4 * 2 * 30, 0x2A, 0, 256,
       "( 4(Steps) * 2(Rout.Chan) * 30(Lwords) )"},
      {"single curves", formula_desc("TPX-112", 1, 256, 4, 2, 1), 4 * 2 * 256, 1, 0, 256, "( 4 * 2 * 256 )"},
      {"single curves modified", formula_desc("TPX-112", 1, 256, 4, 2, 1), 4 * 2 * 1024, 1, 0, 1024,
       "( 4 * 2 * 1024 ) ! Modified"},
      {"image bank", formula_desc("TPX-112", 9, 256, 2, 1, 1), 3 * 2 * 256, 1, 0, 256, "( 3 * 2 * 1 * 256 )"},
      {"no form fits", formula_desc("TPX-112", 1, 256, 4, 2, 1), 3 * 256, 1, 0, 256, "( 3 * 256 ) ! Modified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockTextContext ctx;
    // The fields not set here keep the defaults of BlockTextContext, so the rows differ in the
    // context just by in_file.
    ctx.in_file = c.in_file;
    ctx.current_type = 112;
    EXPECT_EQ(block_formula(&c.d, c.length, c.type, ctx, c.block_points), c.want);
  }
}

// FCS data files of kind 1 hold a decay curve followed by the FCS curve at 8 words a point.
TEST(BlockFormula, FcsFileBlocksOfDecayAndFcsCurves) {
  auto fcs = [](const char* model, int points, uint16_t cross_chan, int32_t fcs_points) {
    meas_info_block d = formula_desc(model, 10, points, 1, 1, 1);
    // The histogram channel is fixed at 2, so a cross_chan of 2 makes an Auto row and 3 a Cross
    // row.
    put_meas_info_u16(&d, mi::kHistChannel, 2);
    put_meas_info_u16(&d, mi::kCrossChannel, cross_chan);
    put_meas_info_i32(&d, mi::kFcsPoints, fcs_points);
    return d;
  };
  // In the first row the length is 1824 words: 1024 for the decay curve and 800 for the FCS curve,
  // which at 8 words a point are 100 points, so 1124 is shown. The point count comes from the
  // length: a description that says 50 does not change the 100 but earns the modified mark. With
  // 256-point blocks the decay part counts as 4096, giving 4096 + 100 = 4196.
  struct Case {
    const char* name;
    meas_info_block d;
    int64_t length;
    int in_file, fcs_kind;
    const char* want;
    int64_t shown;  // the length field afterwards
  } cases[] = {
      {"auto", fcs("TPX-112", 1024, 2, 100), 1024 + 800, 1, 1,
       "( 1024 decay curve points + 100 Auto FCS points )", 1124},
      {"cross, points differing from the description", fcs("TPX-112", 1024, 3, 50), 1024 + 800, 1, 1,
       "( 1024 decay curve points + 100 Cross FCS points ) ! Modified", 1124},
      {"256-point blocks count 4096", fcs("TPX-112", 256, 2, 100), 4096 + 800, 1, 1,
       "( 4096 decay curve points + 100 Auto FCS points )", 4196},
      {"but not from a TPX-164", fcs("TPX-164", 256, 2, 100), 256 + 800, 1, 1,
       "( 256 decay curve points + 100 Auto FCS points )", 356},
      {"FCS-only files keep the plain form", fcs("TPX-112", 1024, 2, 100), 2048, 1, 2,
       "( 2 * 1024 ) ! Modified", 2048},
      {"memory blocks keep the plain form", fcs("TPX-112", 1024, 2, 100), 2048, 0, 1,
       "( 2 * 1024 ) ! Modified", 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockTextContext ctx;
    ctx.in_file = c.in_file;
    ctx.fcs_file_kind = c.fcs_kind;
    ctx.current_type = 112;
    // Makes sure the description is taken as FIFO data before the formula is tested; otherwise a
    // wrong mode could look like a wrong formula.
    ASSERT_EQ(block_mode_name(&c.d, ctx), "FIFO");
    // Starts as the block's length, because the call replaces it only for the combined form. The
    // plain rows expect their 2048 back unchanged.
    int64_t shown = c.length;
    EXPECT_EQ(block_formula(&c.d, c.length, 1, ctx, 1024, &shown), c.want);
    EXPECT_EQ(shown, c.shown);
  }
}

}  // namespace
}  // namespace tpxm_test

namespace tpxm_test {
namespace {

using namespace tpxm;

TEST_F(BlockInfo, FileBlockLengthFollowsTheTypeWord) {
  // Both rows write the same number of points. The bit 0x100 in the type word halves the length:
  // without it all kWPoints are shown, with it half of them.
  struct Case {
    uint16_t type;
    int length;
  } cases[] = {{3, kWPoints}, {0x103, kWPoints / 2}};
  for (const Case& c : cases) {
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    SCOPED_TRACE(c.type);
    const std::string path = dir.file("t.wfx");
    data_file(path, {1}, kWPoints, 3, 1, c.type);
    ASSERT_TRUE(inspect(path));
    memory_layout({0});
    int length = -1;
    (void)open(0, {1}, 0, 1, path, {[&] { (void)plat::ui::get_ctrl_val(block_panel, BLOCK_LENGTH, &length); }});
    EXPECT_EQ(length, c.length);
  }
}


TEST_F(BlockInfo, FcsFileBlockLengthsFollowTheirHalvingBits) {
  // The file states 64 points. The two bits from 0x100 up count the halvings: 1 gives 32, 2 gives
  // 16 and 3 gives 8. A 2 in the next lower digit halves once by itself, so 0x021 gives 32 and
  // 0x121, with both, gives 16. A 3 in that place does not, and 0x031 keeps 64.
  struct Case {
    uint16_t type;
    int length;
  } cases[] = {{0x103, 32}, {0x203, 16}, {0x303, 8}, {0x021, 32}, {0x02F, 32}, {0x031, 64}, {0x121, 16}};
  for (const Case& c : cases) {
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    SCOPED_TRACE(c.type);
    const std::string path = dir.file("f.wfx");
    data_file(path, {1}, 64, 3, 1, c.type, 512, fcs_data_identifier);
    ASSERT_TRUE(inspect(path));
    // Set by inspect from the file's identifier. Checked before it is overwritten below, so that
    // the test does not hide a file taken for another kind.
    ASSERT_NE(i_fcs_data_file, 0);
    i_fcs_data_file = 2;  // FCS-only curves: the halving bits count
    memory_layout({0});
    int length = -1;
    (void)open(0, {1}, 0, 1, path, {[&] { (void)plat::ui::get_ctrl_val(block_panel, BLOCK_LENGTH, &length); }});
    EXPECT_EQ(length, c.length);
  }
}

TEST_F(BlockInfo, FlowFileDescriptionsAreTakenInTheModeTheProgramRuns) {
  struct Case {
    const char* model;
    int mode, scan;
    int want;
  } cases[] = {
      {"TPX-112", 10, 1, 3},   // a scan module makes every flow sequence a scan
      {"TPX-112-EM", 10, 1, 10},  // except on the types that scan themselves
      {"TPX-112-EM", 10, 0, 14},
      {"TPX-116", 10, 0, 9},
      {"TPX-184", 10, 0, 9},
      {"TPX-112", 10, 0, 10},
      {"TPX-184", 2, 0, 2},
  };
  for (const Case& c : cases) {
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    SCOPED_TRACE(std::string(c.model) + " mode " + std::to_string(c.mode) + " scan " + std::to_string(c.scan));
    const std::string path = dir.file("flow.wfx");
    data_file(path, {1}, kWPoints, 3, 1, 1, 512, flow_data_identifier, c.model, c.mode);
    ASSERT_TRUE(inspect(path));
    ASSERT_NE(i_flow_data_file, 0);
    memory_layout({0});
    // Set after memory_layout and before the call, because the same stored mode 10 is taken as 3
    // with a scan module and as 10 without one on the first model.
    scan_module = static_cast<int16_t>(c.scan);
    // With 1 as the second argument the description is taken over at once: no panel opens and no
    // question is asked, so no answer is scripted. The failure tests pass 0 there.
    EXPECT_EQ(display_block_info(1, 1, 1, path.c_str()), 1);
    scan_module = 0;
    EXPECT_EQ(g_applied, 1);
    // Masks off the bits above the mode number, which may carry other settings.
    EXPECT_EQ(g_applied_mode & 15, c.want);
  }
}

TEST_F(BlockInfo, LongFileDescriptionsAreReportedAndShownFromTheirStart) {
  const std::string path = dir.file("long.wfx");
  // The description is stated as 600 bytes long where the other files here use 512. That is
  // reported but does not stop the take-over, which still finds the steps of the first
  // description.
  data_file(path, {1}, kWPoints, 3, 1, 1, 600);
  ASSERT_TRUE(inspect(path));
  memory_layout({0});
  const size_t before = responder.shown().size();
  EXPECT_EQ(display_block_info(1, 1, 1, path.c_str()), 1);
  ASSERT_GT(responder.shown().size(), before);
  // The count from before the call is also the index of the first message it raised, so this
  // checks that the header complaint comes first.
  EXPECT_NE(responder.shown()[before].text.find("Invalid header length of the file " + path), std::string::npos);
  EXPECT_EQ(g_applied_steps, 500);
}

TEST_F(BlockInfo, PanelOpensInTheMiddleOfTheScreen) {
  memory_layout({0});
  int top = -1, left = -1, h = 0, w = 0, sh = 0, sw = 0;
  (void)open(0, {1}, 0, 0, "", {[&] {
               (void)ui::get_panel_attr(block_panel, ui::kAttrTop, &top);
               (void)ui::get_panel_attr(block_panel, ui::kAttrLeft, &left);
               (void)ui::get_panel_attr(block_panel, ui::kAttrHeight, &h);
               (void)ui::get_panel_attr(block_panel, ui::kAttrWidth, &w);
             }});
  ASSERT_GE(ui::get_screen_size(&sh, &sw), 0);
  // Half of the space left over goes above the panel and half to its left. The max with 0 covers a
  // screen smaller than the panel, where the result would be negative and push the title off the
  // screen.
  EXPECT_EQ(top, std::max(0, (sh - h) / 2));
  EXPECT_EQ(left, std::max(0, (sw - w) / 2));
}

}  // namespace
}  // namespace tpxm_test

namespace tpxm_test {
namespace {

using namespace tpxm;

// Opened by the save panel the lists run through the modules chosen for the file; any other
// caller lists every active module.
TEST_F(BlockInfo, SavePanelListsTakeItsChosenModules) {
  std::vector<uint32_t> codes(static_cast<size_t>(kWBlocks), 0);  // one module's use codes
  codes[2] = 7;
  codes[9] = 5;
  // Each module has 16 blocks. Block 3 of the second module is on row 2 if that module is listed
  // alone, and on row 16 + 2 = 18 if both are. Use codes describe a single module: they apply to
  // the chosen one for the save panel and to the first one for other callers.
  struct Case {
    const char* name;
    bool from_save;
    std::vector<int> chosen;
    int mode;
    std::vector<uint32_t> blocks;
    uint32_t selected;
    bool show_all;  // the show-all toggle is turned on before looking
    size_t items;
    const char* first;
    int row;
  } cases[] = {
      {"one entry, one module chosen", true, {1}, 1, {1u << 24 | 3}, 1u << 24 | 2, false, 16, "2_1", 2},
      {"one entry, both chosen", true, {0, 1}, 1, {1u << 24 | 3}, 1u << 24 | 2, false, 32, "1_1", 18},
      {"one entry from another panel", false, {1}, 1, {1u << 24 | 3}, 0, false, 32, "1_1", 18},
      {"use codes of the chosen module", true, {1}, 1, codes, 1u << 24 | 9, false, 2, "2_3", 1},
      {"use codes from another panel", false, {1}, 1, codes, 9, false, 2, "1_3", 1},
      {"descriptions of the chosen module", true, {1}, kBlockListDescriptions | 1, {0, 1, 0, 1}, 1u << 24 | 1,
       false, 1, "2_6", 0},
      {"descriptions from another panel", false, {1}, kBlockListDescriptions | 1, {0, 1, 0, 1}, 1u << 24 | 1,
       false, 2, "1_1", 1},
      {"every block of the chosen module", true, {1}, 0, {1u << 24 | 3}, 0, true, 16, "2_1", 0},
      {"every block from another panel", false, {1}, 0, {1u << 24 | 3}, 0, true, 32, "1_1", 0},
  };
  for (const Case& c : cases) {
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    SCOPED_TRACE(c.name);
    memory_layout({0, 1});
    description(0, 1, 0, 2);
    description(1, 1, 5, 3);
    // The save panel is recognised by being the parent, so a panel must exist under this handle.
    // The rows for other callers also have it but pass 0 as the parent, which must make the chosen
    // modules count for nothing.
    savepnl_panel = ui::new_panel(0, "Save", 0, 0, 100, 100);
    mod_save.fill(0);
    for (int m : c.chosen) mod_save[static_cast<size_t>(m)] = 1;
    Seen s;
    // Two views are kept: first is the panel as it opened, with the explicit list, and s is taken
    // after the show-all step. For rows that do not use the toggle, both show the same items.
    const Seen first = open(c.mode, c.blocks, c.selected, 0, "",
                            {[&] {
                               if (c.show_all) (void)ui::operate_value(block_panel, BLOCK_SHOW_ALL, 1);
                             },
                             [&] { s = look(); }},
                            c.from_save ? savepnl_panel : 0);
    if (c.show_all) {
      EXPECT_TRUE(first.show_all_visible);
      EXPECT_EQ(first.labels.size(), c.blocks.size());
    }
    ASSERT_EQ(s.labels.size(), c.items);
    EXPECT_EQ(s.labels[0], c.first);
    EXPECT_EQ(s.row, c.row);
    mod_save.fill(0);
  }
}

// Moments data in memory are the moment words of every step and routing channel: their length
// is steps x routing channels x the words of one channel's record; the decay curves keep theirs.
TEST_F(BlockInfo, MomentsDataLengthCountsTheMomentWords) {
  // 10 steps with 2 routing channels and 13 words each make 260; with 5 words they make 100. The
  // selection decides which formula applies: position 0 is the decay entry, which shows its plain
  // points and an empty formula. In the description list, 2 << 20 | 1 picks the moments kind of
  // description 1.
  struct Case {
    const char* name;
    int mode;
    std::vector<uint32_t> blocks;
    uint32_t selected;
    int32_t words;  // 32-bit words of one channel's moments record
    int length;
    const char* formula;
  } cases[] = {
      {"moments with counters", 0, {1u << 20 | 1, 2u << 20 | 1}, 1, 13, 10 * 2 * 13,
       "( 10(Steps) * 2(Rout.Chan) * 13(Lwords) )"},
      {"moments without counters", 0, {1u << 20 | 1, 2u << 20 | 1}, 1, 5, 10 * 2 * 5,
       "( 10(Steps) * 2(Rout.Chan) * 5(Lwords) )"},
      {"decay curves", 0, {1u << 20 | 1, 2u << 20 | 1}, 0, 13, kWPoints, ""},
      {"moments of a description list", kBlockListDescriptions, {0, 0, 1, 1}, 2u << 20 | 1, 13, 10 * 2 * 13,
       "( 10(Steps) * 2(Rout.Chan) * 13(Lwords) )"},
  };
  for (const Case& c : cases) {
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    SCOPED_TRACE(c.name);
    memory_layout({0});
    moments_mode = 1;
    // description 1: decay curves (bit 8) and moments (bit 9) of a moments measurement
    description(0, 1, 0, 1, 0x30A);
    // Changes the stored description in place, so it has to come after the description call that
    // creates it.
    put_meas_info_u16(m_meas_info[0][1], mi::kSteps, 10);
    put_meas_info_i16(m_meas_info[0][1], mi::kRoutingX, 2);
    put_meas_info_i16(m_meas_info[0][1], mi::kAdcResolution, kWPoints);
    // The whole moments configuration is kept and put back after the panel closes, because just
    // one field of it is changed for the row.
    const MomBufferConfig before = mbuf_cfg;
    mbuf_cfg.words_per_chan = c.words;
    int length = -1;
    // The decay row expects an empty formula, so the variable starts as something else; otherwise
    // a step that never ran would pass.
    std::string formula = "x";
    const Seen s = open(c.mode, c.blocks, c.selected, 0, "", {[&] {
                          (void)ui::get_ctrl_val(block_panel, BLOCK_LENGTH, &length);
                          (void)ui::get_ctrl_val(block_panel, BLOCK_FORMULA, &formula);
                        }});
    mbuf_cfg = before;
    moments_mode = 0;
    EXPECT_FALSE(s.take_dimmed);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(formula, c.formula);
  }
}

// The data-file conversion panel does not offer blocks replaced later in the file: its block
// information leaves them out, and its preselected position counts only the blocks it offers.
TEST_F(BlockInfo, ConversionPanelListsLeaveReplacedBlocksOut) {
  // With block 2 left out, position 1 in the conversion panel means block 3, while for another
  // caller it is still block 2. FCS data files keep all three blocks even in the conversion panel;
  // -1 leaves the selected value of that row unchecked.
  struct Case {
    const char* name;
    bool from_conversion;
    const char* ident;
    size_t items;
    int selected_value;  // the value of the preselected item
  } cases[] = {
      {"conversion panel", true, data_identifier, 2, 3},
      {"another panel", false, data_identifier, 3, 2},
      {"FCS data files offer every block", true, fcs_data_identifier, 3, -1},
  };
  for (const Case& c : cases) {
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("c.wfx");
    data_file(path, {1, 2, 3}, kWPoints, 3, 1, 1, 512, c.ident);
    if (panel == 0) {
      panel = ui::new_panel(0, "conv", 0, 0, 300, 300);
      box = ui::new_ctrl(panel, ui::ControlType::kTextBox, "info", 10, 10);
    }
    int status = 0;
    (void)get_file_info(2, 0, path.c_str(), panel, box, &status);  // as the conversion panel reads it
    ASSERT_EQ(status, 1);
    ASSERT_EQ(file_bl_modified.size(), 3u);
    // Must follow get_file_info, which sizes this list for the file's three blocks. The index is
    // the position in the file, so 1 is block 2.
    file_bl_modified[1] = 1;  // block 2 was replaced later in the file
    memory_layout({0});
    conv_panel = ui::new_panel(0, "Convert data files", 0, 0, 100, 100);
    // All three blocks are handed over, including the replaced one. Leaving it out is the panel's
    // work and depends on the parent passed last.
    const Seen s = open(0, std::vector<uint32_t>(file_block.begin(), file_block.end()), 1, 1, path, {},
                        c.from_conversion ? conv_panel : 0);
    ASSERT_EQ(s.labels.size(), c.items);
    EXPECT_EQ(s.row, 1);
    if (c.selected_value >= 0) {
      EXPECT_EQ(s.values[1], c.selected_value);
    }
  }
}

// A description from a file written before revision 790 has no stop information: read from the
// file it shows as that revision's text.
TEST_F(BlockInfo, OldFileDescriptionShowsWithoutTheStopBlock) {
  const std::string path = dir.file("old.wfx");
  qd::file_class f{};
  ASSERT_EQ(qd::create_qdfile(&f, path.c_str(), nullptr), 1);
  // The second number of the VERSION line, 780, is what inspect later returns as the file's
  // revision; the check below makes sure of it before the text is compared.
  ASSERT_EQ(qd::put_info(&f, data_identifier, 0, joined({"TITLE : old", "VERSION : 1 780", "REVISION : 8"}).c_str()), 0);
  const meas_info_block d = tpx_histogram();
  // 256 * 2 is the size of the curve in bytes: 256 points of 16 bits, matching the data block
  // written below.
  ASSERT_GE(qd::put_measure_info(&f, d.bytes, 1, kMeasInfoLength, 256 * 2), 0);
  std::vector<uint16_t> curve(256, 0);
  ASSERT_GT(qd::put_data_block(&f, 1, 1, 0, curve.data()), 0);
  // Lets go of the file without deleting it: inspect reads it next by its path.
  ASSERT_EQ(qd::unlink_qdfile(&f), 0);
  ASSERT_TRUE(inspect(path));
  ASSERT_EQ(file_soft_revision, 780);
  memory_layout({0});
  const Seen s = open(0, {1}, 0, 1, path);
  EXPECT_FALSE(s.take_dimmed);
  // The same committed text that GoldenTexts compares with a hand-made context. Here the revision
  // and the file flag come from a real file, so the two tests together show that reading the file
  // sets the context correctly.
  expect_golden(s.text + "\n", "old_revision.txt");
}

}  // namespace
}  // namespace tpxm_test

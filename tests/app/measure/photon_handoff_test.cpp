// The hand-off of photon portions: the states of an index's pool task, the inline runs after a
// stop with their progress dialog, the direct decay counting per FIFO format, the bookkeeping
// reset before a run and the diagnostic logs.
#include <filesystem>
#include <map>

#include "app/analysis/channel_lists.h"
#include "platform/threads/threads_fault.h"
#include "tests/app/measure/photon_files_fixture.h"
#include "tests/support/fail_nth_alloc.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Fixture with index 1 active and a gate that counts pool tasks. A test tells three outcomes of
// schedule_analysis apart: a pool task raises gate_.started() and leaves an id in
// analysis_pending, an inline run moves rec_analysed with no id left, and a waiting portion
// changes neither. Cmt_mod_no holds the kind of the last run: the index itself for a pool run, -1
// or -2 for an inline one.
class PhotonHandoff : public HandoffTest {
 protected:
  // The table tests call this again for every row, after FreshProgram, and then put the row's own
  // settings on top.
  void start_case() override {
    HandoffTest::start_case();
    mod_active[1] = 1;
    analysis_records();
    // The size is in bytes and give_buffer takes 16-bit words, hence the factor 2.
    phot_buf_size = 2 * 4096;  // the buffers add_records gives
  }
  // n new records of index idx as the read-out announces them: in the buffer, then counted.
  void add_records(int idx, uint64_t n) {
    // The buffer is made on the first call only. Later calls just raise rec_read, so portions that
    // were not analysed add up, and phot_buf_cnt is not moved.
    const auto i = static_cast<size_t>(idx);
    if (phot_buf[i] == nullptr) give_buffer(idx, 4096);
    FCSmod[i].rec_read.add(n);
  }
  static void wait_task(int idx) {
    // An id of 0 means that nothing is pending. Waiting does not release the id: it stays in
    // analysis_pending until the next schedule_analysis or reset_fifo_state takes it back.
    const int id = FCSmod[static_cast<size_t>(idx)].analysis_pending;
    ASSERT_GT(id, 0);
    ASSERT_EQ(plat::threads::pool_wait(id, 10.0, plat::threads::kWaitPlain), plat::threads::kOk);
  }
  std::vector<std::string> popup_titles() const {
    std::vector<std::string> out;
    for (const auto& r : responder.shown()) out.push_back(r.title);
    return out;
  }
  plat::threads_test::PoolGate gate_;  // counts the pool tasks, holds them while closed
};

// Takes one index through idle, finished, running and released. The portions of 10, 5 and 7
// records add up to the 22 analysed at the end, by two tasks only, because the third portion is
// picked up by the run that was held.
TEST_F(PhotonHandoff, PoolTaskStatesOfAnIndex) {
  // idle: the portion goes to a pool task that reads the index and its kind
  add_records(1, 10);
  EXPECT_EQ(schedule_analysis(1, 10), 0);
  const int first = FCSmod[1].analysis_pending;
  EXPECT_GT(first, 0);
  wait_task(1);
  EXPECT_EQ(AnalyzeThreadBusy[1], 0);
  EXPECT_EQ(FCSmod[1].rec_analysed.load(), 10u);
  EXPECT_EQ(gate_.started(), 1);
  EXPECT_EQ(Cmt_mod_no[1].load(), 1);  // the kind the task read: a pool run of index 1

  // finished but not released: the next call releases the id before it schedules again
  add_records(1, 5);
  gate_.close();
  EXPECT_EQ(schedule_analysis(1, 5), 0);
  int status = 0;
  // The pool no longer knowing the first id is the proof that it was released and not merely
  // overwritten.
  EXPECT_EQ(plat::threads::pool_status(first, &status), plat::threads::kErrBadId);
  const int second = FCSmod[1].analysis_pending;
  EXPECT_NE(second, first);
  // Without this wait the task might not have reached the gate yet, and the next call would not be
  // sure to meet a run that is held before it reads the counters.
  ASSERT_TRUE(plat::threads::wait_until([&] { return gate_.waiting() == 1; }, 10.0));

  // still running: -1, and the new records wait in the buffer
  add_records(1, 7);
  EXPECT_EQ(schedule_analysis(1, 7), -1);
  EXPECT_EQ(FCSmod[1].analysis_pending, second);
  gate_.open();
  wait_task(1);
  EXPECT_EQ(FCSmod[1].rec_analysed.load(), 22u);  // the held run took the records it found
  EXPECT_EQ(gate_.started(), 2);

  // nothing new once everything is calculated: the id is released, nothing scheduled
  FCSmod[1].rec_calculated.store(FCSmod[1].rec_analysed.load());  // no calculator was set up
  EXPECT_EQ(schedule_analysis(1, 0), 0);
  EXPECT_EQ(FCSmod[1].analysis_pending, 0);
  EXPECT_EQ(gate_.started(), 2);
}

// Each of the three flags alone is enough to keep a portion back, and the call still returns 0,
// unlike the -1 for a task that is running. The rounds leave 3 x 4 = 12 records behind.
TEST_F(PhotonHandoff, BusyHeldOrCrossCorrelatedIndexLeavesThePortionWaiting) {
  for (auto* flag : {&AnalyzeThreadBusy[1], &CrossFCSBusy[1], &analysis_hold[1]}) {
    add_records(1, 4);
    *flag = 1;
    EXPECT_EQ(schedule_analysis(1, 4), 0);
    EXPECT_EQ(FCSmod[1].analysis_pending, 0);
    EXPECT_EQ(gate_.started(), 0);
    *flag = 0;
  }
  // A portion of 0 records still starts a task, since the backlog between rec_analysed and
  // rec_read decides: here 12 records.
  EXPECT_EQ(schedule_analysis(1, 0), 0);
  wait_task(1);
  EXPECT_EQ(FCSmod[1].rec_analysed.load(), 12u);
}

TEST_F(PhotonHandoff, SchedulingFailureIsShownAndRetried) {
  add_records(1, 3);
  {
    // Only one start fails, and the block ends the fault before the retry below.
    plat::threads_test::FailStarts fail(1);
    EXPECT_EQ(schedule_analysis(1, 3), 0);
    EXPECT_EQ(fail.fired(), 1);
  }
  // The flag must be taken back after the failure. Left at 1 it would hold back the retry, as for
  // any busy index.
  EXPECT_EQ(AnalyzeThreadBusy[1], 0);
  EXPECT_EQ(FCSmod[1].analysis_pending, 0);
  ASSERT_EQ(popup_titles(), std::vector<std::string>{"Multithreading error"});
  EXPECT_EQ(responder.shown()[0].text, std::string(plat::threads::error_text(plat::threads::kErrNoThread)));
  EXPECT_STREQ(CmtErrMsg, responder.shown()[0].text.c_str());
  // The caller does not announce the 3 records a second time; they are still counted in rec_read
  // and go out with this call.
  EXPECT_EQ(schedule_analysis(1, 0), 0);
  wait_task(1);
  EXPECT_EQ(FCSmod[1].rec_analysed.load(), 3u);
}

TEST_F(PhotonHandoff, FailedStatusQueryCountsAsRunning) {
  add_records(1, 2);
  FCSmod[1].analysis_pending = 12345;  // an id the pool does not know
  // With the state of the old task unknown, no second task may be started for the index, so the
  // call answers as if the first were still running and keeps the id.
  EXPECT_EQ(schedule_analysis(1, 2), -1);
  EXPECT_EQ(popup_titles(), std::vector<std::string>{"Multithreading error"});
  EXPECT_EQ(FCSmod[1].analysis_pending, 12345);
  EXPECT_EQ(gate_.started(), 0);
  FCSmod[1].analysis_pending = 0;
}

// While tpx_state is not 0 a portion normally goes to the pool. Two cases run inside the call:
// records already released from the buffer but not analysed (kind -2), unless the limit was
// reached, and EVT modules without photon files (kind -1). Both leave the portion alone while the
// index is busy.
TEST_F(PhotonHandoff, InlineRunsWhileArmed) {
  const struct {
    const char* name;
    int16_t evt;
    int16_t fifo_files;
    uint64_t released;
    int16_t at_limit;
    int busy;
    int want_kind;  // 0: a pool task; 99: nothing
  } kCases[] = {
      {"released records unanalysed: catch-up", 0, 1, 6, 0, 0, -2},
      {"catch-up waits for a busy index", 0, 1, 6, 0, 1, 99},
      {"released at the limit: pool", 0, 1, 6, 1, 0, 0},
      {"EVT without photon files", 136, 0, 0, 0, 0, -1},
      {"EVT without photon files, busy", 136, 0, 0, 0, 1, 99},
      {"EVT with photon files: pool", 136, 1, 0, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    set_format(c.evt != 0 ? 8 : 5);
    calculate_hst = 2;
    tpx_state = c.evt != 0 ? 0x4000 : 0x80;
    evt_module = c.evt;
    fifo_autosave = c.fifo_files;
    // Repeated because the format and the module kind were changed after the call in start_case.
    analysis_records();
    phot_buf_size = 2 * 4096;
    add_records(1, 10);
    FCSmod[1].rec_buf_start.store(c.released);
    limit_reached[1] = c.at_limit;
    AnalyzeThreadBusy[1] = c.busy;
    // The gate lives through all rows, so each row compares with the count at its own start.
    const int pool_runs = gate_.started();
    EXPECT_EQ(schedule_analysis(1, 10), 0);
    if (c.want_kind == 99) {
      EXPECT_EQ(gate_.started(), pool_runs);
      EXPECT_EQ(FCSmod[1].analysis_pending, 0);
      EXPECT_EQ(FCSmod[1].rec_analysed.load(), 0u);
    } else if (c.want_kind == 0) {
      wait_task(1);
      EXPECT_EQ(gate_.started(), pool_runs + 1);
      EXPECT_EQ(Cmt_mod_no[1].load(), 1);
    } else {
      // inline: done when the call returns
      EXPECT_EQ(gate_.started(), pool_runs);
      EXPECT_EQ(Cmt_mod_no[1].load(), c.want_kind);
      EXPECT_EQ(FCSmod[1].analysis_pending, 0);
      // The catch-up ends at rec_buf_start: of 10 records read, 6 are taken and 4 wait for a later
      // run. The other inline kind takes all 10.
      EXPECT_EQ(FCSmod[1].rec_analysed.load(), c.want_kind == -2 ? 6u : 10u);
    }
    AnalyzeThreadBusy[1] = 0;
  }
}

// After a stop the analysis runs inside the call, so the hold has to be respected there too. The
// last check needs no wait for the same reason.
TEST_F(PhotonHandoff, HeldIndexIsNotAnalysedInlineAfterAStop) {
  tpx_state = 0;
  add_records(1, 3);
  analysis_hold[1] = 1;
  EXPECT_EQ(schedule_analysis(1, 3), 0);
  EXPECT_EQ(FCSmod[1].rec_analysed.load(), 0u);
  analysis_hold[1] = 0;
  EXPECT_EQ(schedule_analysis(1, 0), 0);
  EXPECT_EQ(FCSmod[1].rec_analysed.load(), 3u);
}

TEST_F(PhotonHandoff, InlineResultIsPassedBack) {
  tpx_state = 0;
  // Two words make a record, low word first: the macro times 1, 2 and 3 with routing bits 0, each
  // followed by 1000 in the high word.
  give_buffer(1, 4096, {1, 1000, 2, 1000, 3, 1000});  // three photons of channel 0
  add_records(1, 3);
  qd_test::refuse_allocations([](std::string_view site, size_t) { return site == "analysis"; });  // the lists cannot grow
  // EXPECT and not ASSERT, so that a wrong result still reaches the next line, which lifts the
  // refusal.
  EXPECT_EQ(schedule_analysis(1, 3), -3);
  qd_test::allow_allocations();
}

// The dialog appears for more than 100000 unanalysed records, so 100000 gives none and 100001
// does. It also needs a calculation that takes time: bit 2 of the FCS enable, FIDA or an EVT mode
// such as 33, and in image mode the bit 0x20, where FIDA alone does not count. Stop action 2 and a
// repeated measurement under way suppress it. The module is named only when more than one is
// active, counted from 1: index 5 is the second TDC of slot 1, hence "module 2".
TEST_F(PhotonHandoff, RemainingPhotonsAfterAStop) {
  const struct {
    const char* name;
    int16_t evt, image;
    int32_t fcs_enable, fida_enable;
    int32_t evt_mode_v;
    int16_t active;
    int idx;
    int stop_action;
    int in_progress, repeat_v;
    uint64_t unanalysed;
    const char* title;  // "" no dialog
  } kCases[] = {
      {"two modules, FIDA", 0, 0, 0, 1, 0, 2, 1, 1, 0, 0, 100001,
       "Analyzing remaining photons for module 2"},
      {"second TDC names its module", 136, 0, 0, 1, 0, 2, 5, 1, 0, 0, 100001,
       "Analyzing remaining photons for module 2"},
      {"one module, FCS", 0, 0, 2, 0, 0, 1, 1, 1, 0, 0, 200000, "Analyzing remaining photons"},
      {"EVT mode above 32", 136, 0, 0, 0, 33, 1, 1, 1, 0, 0, 200000,
       "Analyzing remaining photons"},
      {"image", 0, 1, 0x20, 0, 0, 2, 1, 1, 0, 0, 100001,
       "Preparing image from remaining photons for module 2"},
      {"image without the image bit", 0, 1, 2, 1, 0, 2, 1, 1, 0, 0, 100001, ""},
      {"decay and FCS off", 0, 0, 1, 0, 0, 2, 1, 1, 0, 0, 100001, ""},
      {"at the threshold", 0, 0, 0, 1, 0, 2, 1, 1, 0, 0, 100000, ""},
      {"save and analyse", 0, 0, 0, 1, 0, 2, 1, 2, 0, 0, 100001, ""},
      {"repeated measurement", 0, 0, 0, 1, 0, 2, 1, 1, 1, 1, 100001, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    set_format(5);
    calculate_hst = 2;
    tpx_state = 0;
    evt_module = c.evt;
    fifo_image_mode = c.image;
    HSTpar[0].enable = c.fcs_enable;
    HSTpar[1].enable = c.fida_enable;
    evt_mode = c.evt_mode_v;
    no_of_active_tpx = c.active;
    analysis_records();
    phot_buf_size = 2 * 4096;
    fifo_stop_action = c.stop_action;
    measure_in_progress = c.in_progress;
    repeat = c.repeat_v;
    give_buffer(c.idx, 4096);
    // Only the counter is set; the buffer stays far smaller than the number of records claimed.
    FCSmod[static_cast<size_t>(c.idx)].rec_read.store(c.unanalysed);
    EXPECT_EQ(schedule_analysis(c.idx, 0), 0);
    if (*c.title == '\0') {
      EXPECT_EQ(prog_hndl, 0);
    } else {
      ASSERT_GT(prog_hndl, 0);
      std::string title;
      ASSERT_EQ(plat::ui::get_panel_attr(prog_hndl, plat::ui::kAttrTitle, &title), 0);
      EXPECT_EQ(title, c.title);
      // a dialog that is open is retitled, not made again
      const int h = prog_hndl;
      // The first call analysed everything, so the backlog has to pass the threshold anew: with
      // 100001 analysed, 200002 read leaves 100001 again.
      FCSmod[static_cast<size_t>(c.idx)].rec_read.add(c.unanalysed);
      evt_module = 0;
      no_of_active_tpx = 1;
      EXPECT_EQ(schedule_analysis(c.idx, 0), 0);
      EXPECT_EQ(prog_hndl, h);
      ASSERT_EQ(plat::ui::get_panel_attr(prog_hndl, plat::ui::kAttrTitle, &title), 0);
      EXPECT_EQ(title, c.image ? "Preparing image from remaining photons" : "Analyzing remaining photons");
      DiscardProgressDlg(prog_hndl);
      // Cleared together with the dialog, because rows that expect none check prog_hndl for 0.
      prog_hndl = 0;
    }
    // the inline analysis runs in every case and takes what was read
    EXPECT_EQ(Cmt_mod_no[static_cast<size_t>(c.idx)].load(), -1);
    EXPECT_EQ(FCSmod[static_cast<size_t>(c.idx)].rec_analysed.load(),
              FCSmod[static_cast<size_t>(c.idx)].rec_read.load());
    measure_in_progress = 0;
    repeat = 0;
    evt_mode = 0;
  }
}

// Index 5 is the second TDC of slot 1. Its own busy flag is free, yet it waits while index 1 is
// busy; the call returns 0 and the 10 records stay for the next one.
TEST_F(PhotonHandoff, SecondTdcWaitsForItsFirstTdcAfterAStop) {
  evt_module = 136;
  analysis_records();
  tpx_state = 0;
  add_records(5, 10);
  AnalyzeThreadBusy[1] = 1;
  EXPECT_EQ(schedule_analysis(5, 0), 0);
  EXPECT_EQ(FCSmod[5].rec_analysed.load(), 0u);
  AnalyzeThreadBusy[1] = 0;
  EXPECT_EQ(schedule_analysis(5, 0), 0);
  EXPECT_EQ(FCSmod[5].rec_analysed.load(), 10u);
}

// ---- direct decay counting ------------------------------------------------------------------

class DecayCounting : public PhotonHandoff {
 protected:
  // Sets up decay curves as the only calculation (calculate_hst 1), which schedule_analysis counts
  // itself before it returns. The curves have 16 points and a stride of 18 entries, for 4 routing
  // channels.
  void start_case() override {
    PhotonHandoff::start_case();
    calculate_hst = 1;
    block_length = 16;
    max_fifo_rchan = 4;
    curves_.assign(4096, 0);
    // Taken after the assign above, which may move the storage. Index 5 counts into this buffer of
    // module 1 as well.
    fifo_disp_buffer[1] = curves_.data();
    disp_buf_size = static_cast<uint32_t>(curves_.size() * 4);
    traces[3].active = 1;
    traces[3].module = 1;
  }
  void TearDown() override {
    // The global pointer must not outlive curves_, which goes with the fixture.
    fifo_disp_buffer[1] = nullptr;
    PhotonHandoff::TearDown();
  }
  // The counts that differ from 0, by entry.
  std::map<size_t, uint32_t> counts() const {
    // Comparing the whole map finds stray counts as well as missing ones.
    std::map<size_t, uint32_t> out;
    for (size_t e = 0; e < curves_.size(); ++e)
      if (curves_[e] != 0) out[e] = curves_[e];
    return out;
  }
  std::vector<uint32_t> curves_;
};

// Splits each value low half first, as the records lie in the buffer: 0x12345678 becomes 0x5678,
// 0x1234.
std::vector<uint16_t> as_words(const std::vector<uint32_t>& v) {
  std::vector<uint16_t> w;
  for (uint32_t x : v) {
    w.push_back(static_cast<uint16_t>(x));
    w.push_back(static_cast<uint16_t>(x >> 16));
  }
  return w;
}

// Micro times are stored inverted: 4095 - 3 is adc 3, which on channel 2 gives entry 3 + 2 x 18 +
// 1 = 40. An adc of 16 or more and a channel at or above max_fifo_rchan are dropped. For the
// second TDC the channel is shifted by 10 with detector type 2 and by 12 with type 4, so channel 7
// becomes 19: entry 58 with 20 channels, nothing with 16.
TEST_F(DecayCounting, CountsPerFifoType) {
  // entry = adc + r (block_length + 2) + 1 with block_length 16; EVT (r + offset) 3 + 1
  const struct {
    const char* name;
    int16_t type;
    int32_t start_rec;
    int idx;
    int32_t det_type;
    int rchan;
    std::vector<uint16_t> words;
    std::map<size_t, uint32_t> want;
    int16_t overflow;
    int32_t gaps;
  } kCases[] = {
      {"48-bit", 2, 0, 1, 0, 4,
       {4095 - 3, 2 << 8, 0, /*invalid*/ 0x1000 | 4090, 1 << 8, 0, /*adc 20*/ 4095 - 20, 0, 0,
        /*r 4*/ 4095 - 1, 4 << 8, 0, 4095 - 3, 2 << 8 | 0x80FF, 7},
       {{3 + 2 * 18 + 1, 2}}, 0, 0},
      {"8-bit micro time", 3, 0, 1, 0, 4,
       as_words({(255 - 5) | 1u << 25, 0x80000000u | 3, (255 - 15) | 3u << 25, 255 - 16,
                 255 | 4u << 25}),
       {{5 + 18 + 1, 1}, {15 + 3 * 18 + 1, 1}}, 0, 0},
      {"12-bit micro time", 5, 0, 1, 0, 4,
       as_words({(4095u - 7) << 16 | 1u << 12, 0x80000000u | (4095u - 7) << 16,
                 (4095u - 0) << 16 | 3u << 12, (4095u - 16) << 16, (4095u - 1) << 16 | 4u << 12}),
       {{7 + 18 + 1, 1}, {0 + 3 * 18 + 1, 1}}, 0, 0},
      {"other types as 12-bit", 9, 0, 1, 0, 4, as_words({(4095u - 2) << 16}), {{3, 1}}, 0, 0},
      {"EVT special words, first TDC", 8, 1, 1, 0, 4,
       as_words({1u << 25, 0xF01FFFFu, 0x0A1FFFFu, 2u << 25 | 0x1234, 4u << 25}),
       {{4, 1}, {7, 1}}, 1, 1},
      {"EVT special words, second TDC", 8, 1, 5, 2, 20, as_words({1u << 25}), {{11 * 3 + 1, 1}},
       0, 0},
      {"EVT special words, second TDC, detector bit", 8, 1, 5, 4, 20,
       as_words({1u << 25, 7u << 25}), {{13 * 3 + 1, 1}, {19 * 3 + 1, 1}}, 0, 0},
      {"EVT special words, channel past the curves", 8, 1, 5, 4, 16, as_words({7u << 25}), {}, 0,
       0},
      {"EVT plain words", 8, 0, 1, 0, 4,
       as_words({1u << 24, 0x20000000u | 2u << 24, 0x40000000u | 1u << 24, 0x80000000u | 1u << 24,
                 0u << 24, 5u << 24}),
       {{1, 1}, {4, 1}}, 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Filled in place, so the address in fifo_disp_buffer stays valid.
    std::fill(curves_.begin(), curves_.end(), 0);
    set_format(c.type);
    max_fifo_rchan = c.rchan;
    sav_fifo_overflow[static_cast<size_t>(c.idx)] = 0;
    FCSmod[static_cast<size_t>(c.idx)].gap_cnt.store(0);
    // For type 8 this picks the record layout: the rows with 1 carry the channel from bit 25,
    // those with 0 from bit 24.
    FCSmod[static_cast<size_t>(c.idx)].start_rec_present = c.start_rec;
    parameter_value v{};
    v.i = c.det_type;
    ASSERT_EQ(set_parameter(syst_params, SP_DET_TYP, v), 0);
    // the portion starts behind two records already in the buffer
    std::vector<uint16_t> words(2u * words_per_frame, 0xFFFF);
    words.insert(words.end(), c.words.begin(), c.words.end());
    give_buffer(c.idx, words.size(), words);
    // The count is in words. Counting from the start of the buffer instead would take the two
    // filler records and miss the last two of the row.
    phot_buf_cnt[static_cast<size_t>(c.idx)] = 2u * words_per_frame;
    const int records = static_cast<int>(c.words.size() / words_per_frame);
    EXPECT_EQ(schedule_analysis(c.idx, records), 0);
    EXPECT_EQ(counts(), c.want);
    EXPECT_EQ(sav_fifo_overflow[static_cast<size_t>(c.idx)], c.overflow);
    EXPECT_EQ(FCSmod[static_cast<size_t>(c.idx)].gap_cnt.load(), c.gaps);
  }
  EXPECT_EQ(gate_.started(), 0);  // never a task for decay only
  EXPECT_EQ(plat::threads::pool_pending(), 0);
}

// Here -1 means that no active trace shows the module, and nothing is counted. The call does not
// move phot_buf_cnt, so the same record is offered three times and counted once, adc 2 in entry 3.
TEST_F(DecayCounting, NeedsADecayTraceOfTheModule) {
  give_buffer(1, 16, as_words({(4095u - 2) << 16}));
  phot_buf_cnt[1] = 0;
  EXPECT_EQ(schedule_analysis(1, 0), 0);  // nothing new: no work at all
  traces[3].module = 2;
  EXPECT_EQ(schedule_analysis(1, 1), -1);
  traces[3].module = 1;
  traces[3].active = 0;
  EXPECT_EQ(schedule_analysis(1, 1), -1);
  EXPECT_TRUE(counts().empty());
  traces[3].active = 1;
  EXPECT_EQ(schedule_analysis(1, 1), 0);
  EXPECT_EQ(counts(), (std::map<size_t, uint32_t>{{3, 1}}));
}

// calculate_hst is still 1, but mode 64 takes the portion away from direct counting and gives it
// to a pool task.
TEST_F(DecayCounting, EvtModeFromSixtyFourUsesTheAnalysis) {
  evt_mode = 64;
  add_records(1, 2);
  EXPECT_EQ(schedule_analysis(1, 2), 0);
  EXPECT_GT(FCSmod[1].analysis_pending, 0);
  wait_task(1);  // the task reads the mode
  evt_mode = 0;
}

// ---- reset and logs -------------------------------------------------------------------------

TEST_F(PhotonHandoff, ResetClearsTheRunButKeepsBuffersAndHandles) {
  give_buffer(2, 16, {1, 2, 3, 4});
  uint16_t* const buffer = phot_buf[2];
  fifo_stop_action = 3;
  mod_stopped = fifo_limit_reached = fifo_set_saved = was_measure = 1;
  user_abort = 1;
  fifo_overflow[2] = sav_fifo_overflow[2] = 1;
  fifo_overflow_occured[2] = stopped_already[2] = 1;
  phot_file_cnt[2] = 9;
  stored_bytes[2] = stored_evt_bytes[2] = 99;
  limit_reached[2] = fifo_empty[2] = 1;
  // No task is pending behind these flags, so the reset simply clears them.
  AnalyzeThreadBusy[2] = CrossFCSBusy[2] = 1;
  fcs_module_state& m = FCSmod[2];
  m.calc_flags = 2;
  m.gap_cnt.store(3);
  m.rec_read.store(10);
  m.rec_buf_start.store(4);
  m.rec_analysed.store(8);
  m.rec_calculated.store(7);
  m.rec_limit.store(10);
  m.limit_state.store(2);
  m.buf_offset.store(20);
  replay_log_rec[2] = {2, {1, 2, 3}};
  // A made-up handle that only has to survive the reset; it is set back to 0 at the end so that it
  // is not taken for an open file.
  func_log_file[2] = 77;
  reset_fifo_state();
  EXPECT_EQ(fifo_stop_action, 0);
  EXPECT_EQ(mod_stopped + fifo_limit_reached + fifo_set_saved + was_measure + user_abort, 0);
  EXPECT_EQ(fifo_overflow[2] + sav_fifo_overflow[2] + fifo_overflow_occured[2] + stopped_already[2], 0);
  EXPECT_EQ(phot_buf_cnt[2] + phot_file_cnt[2], 0u);
  EXPECT_EQ(stored_bytes[2] + stored_evt_bytes[2], 0u);
  EXPECT_EQ(limit_reached[2] + fifo_empty[2] + AnalyzeThreadBusy[2] + CrossFCSBusy[2], 0);
  EXPECT_EQ(m.calc_flags, 0u);
  EXPECT_EQ(m.gap_cnt.load() + m.buf_offset.load() + m.limit_state.load(), 0);
  EXPECT_EQ(m.rec_read.load() + m.rec_buf_start.load() + m.rec_analysed.load() +
                m.rec_calculated.load() + m.rec_limit.load(),
            0u);
  EXPECT_EQ(replay_log_rec[2].kind, 0u);
  EXPECT_EQ(replay_log_rec[2].data[2], 0u);
  EXPECT_EQ(phot_buf[2], buffer);
  // The words in the buffer survive too; only the counters that point into it are cleared.
  EXPECT_EQ(bufs_[2][3], 4);
  EXPECT_EQ(func_log_file[2], 77);
  func_log_file[2] = 0;
}

// The task is not waited for here and may still be running when the reset begins. In both cases
// the id must be unknown to the pool afterwards.
TEST_F(PhotonHandoff, ResetReleasesTheIdOfAFinishedTask) {
  add_records(1, 2);
  ASSERT_EQ(schedule_analysis(1, 2), 0);
  const int id = FCSmod[1].analysis_pending;
  reset_fifo_state();
  EXPECT_EQ(FCSmod[1].analysis_pending, 0);
  int status = 0;
  EXPECT_EQ(plat::threads::pool_status(id, &status), plat::threads::kErrBadId);
}

TEST_F(PhotonHandoff, LogFilesOfEveryActiveIndexInTheDataDirectory) {
  // Slots 0 and 2 are active and EVT modules have a second TDC at slot + 4, which gives the
  // indices 0, 2, 4 and 6.
  mod_active = {1, 0, 1, 0};
  evt_module = 136;
  qd_test::write_bytes(dir_.file("phot_log0.tpx"), "old data");
  open_log_files();
  for (const int i : {0, 4, 2, 6}) {
    SCOPED_TRACE(i);
    const std::string p = dir_.file("phot_log" + std::to_string(i) + ".tpx");
    const std::string f = dir_.file("func" + std::to_string(i) + ".log");
    EXPECT_EQ(phot_log_name[static_cast<size_t>(i)], p);
    EXPECT_EQ(func_log_name[static_cast<size_t>(i)], f);
    EXPECT_GT(phot_log_file[static_cast<size_t>(i)], 0);
    EXPECT_GT(func_log_file[static_cast<size_t>(i)], 0);
    // Size 0 shows for index 0 that the old data was removed and not appended to.
    EXPECT_EQ(std::filesystem::file_size(p), 0u);
    EXPECT_TRUE(std::filesystem::exists(f));
  }
  EXPECT_EQ(phot_log_file[1] + phot_log_file[5], 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("phot_log1.tpx")));
  // opening again replaces the logs
  qd_test::write_bytes(dir_.file("func2.log"), "old log");
  // The logs of the first call are still open at this point; the second call must cope with that
  // and end with an empty file and a valid handle.
  open_log_files();
  EXPECT_GT(func_log_file[2], 0);
  EXPECT_EQ(std::filesystem::file_size(dir_.file("func2.log")), 0u);
}

}  // namespace
}  // namespace tpxm_test

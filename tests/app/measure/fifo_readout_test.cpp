// The FIFO read-out on scripted FIFOs: which TDCs are read, the end of a module's data, the
// hold-back for the analysis, the stop actions, the release rules of the FIFO image mode, the
// call's result and its read errors.
#include "app/measure/fifo_readout.h"

#include <gtest/gtest.h>

#include "app/analysis/analysis_run_flags.h"
#include "tests/app/measure/readout_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Conventions shared by the cases below: a record takes two 16-bit words, so 4 records count 8 in
// phot_buf_cnt and 16 in stored_bytes. The first TDC of EVT module m uses index m and FIFO m, the
// second uses index m + 4 and FIFO m + 8.
class FifoReadoutTest : public ReadoutTest {};

struct BankCase {
  float bank;
  int reads_tdc1, reads_tdc2;    // reads of module numbers 0 and 8
  int16_t ended_tdc1, ended_tdc2;  // fifo_empty and limit_reached set at once
  int16_t result;
};

TEST_F(FifoReadoutTest, EvtBankSelectsTheTdcsAndEndsTheOthersAtOnce) {
  // The bank works as a bit mask: 2 selects the first TDC, 4 the second, and 6 = 2 + 4 both. With
  // 0 both indices end within the call, so the result is 1 although both FIFOs hold records.
  const BankCase cases[] = {
      {2, 1, 0, 0, 1, 0},
      {4, 0, 1, 1, 0, 0},
      {6, 1, 1, 0, 0, 0},
      {0, 0, 0, 1, 1, 1},
  };
  for (const BankCase& c : cases) {
    SCOPED_TRACE(c.bank);
    restart();
    use_evt();
    readout_modules.bank[0] = c.bank;
    // 0x4080 is 0x80 for the first TDC plus 0x4000 for the second. Both are armed in each row, so
    // a read that does not happen is due to the bank.
    readout_modules.state[0] = 0x4080;
    mod_state[0] = 0x4080;
    tpx_state = 0x4080;
    readout_modules.fifo[0].words = numbered_records(4);
    readout_modules.fifo[8].words = numbered_records(4, 100);
    EXPECT_EQ(call(), c.result);
    EXPECT_EQ(readout_modules.fifo[0].reads, c.reads_tdc1);
    EXPECT_EQ(readout_modules.fifo[8].reads, c.reads_tdc2);
    EXPECT_EQ(fifo_empty[0], c.ended_tdc1);
    EXPECT_EQ(limit_reached[0], c.ended_tdc1);
    EXPECT_EQ(fifo_empty[4], c.ended_tdc2);
    EXPECT_EQ(limit_reached[4], c.ended_tdc2);
    EXPECT_EQ(FCSmod[0].rec_read.load(), c.reads_tdc1 != 0 ? 4u : 0u);
    EXPECT_EQ(FCSmod[4].rec_read.load(), c.reads_tdc2 != 0 ? 4u : 0u);
  }
}

// The end takes two calls. The one that meets the library's end code still takes the records,
// fixes rec_limit at the 3 read and returns 0; the next one stops the module, sets stop action 4
// and returns 1.
TEST_F(FifoReadoutTest, LibraryEndOfDataStopsTheModuleAtTheNextCall) {
  tpx_state = 0x80;
  readout_modules.state[0] = 0x80;
  readout_modules.fifo[0].words = numbered_records(3);
  readout_modules.fifo[0].end_rc = 1;
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(FCSmod[0].rec_limit.load(), 3u);
  EXPECT_EQ(FCSmod[0].limit_state.load(), 2);
  EXPECT_TRUE(readout_modules.stops.empty());
  EXPECT_EQ(fifo_stop_action, 0);

  EXPECT_EQ(call(), 1);
  EXPECT_EQ(readout_modules.stops, std::vector<int16_t>{0});
  EXPECT_EQ(fifo_stop_action, 4);
  EXPECT_EQ(fifo_empty[0], 1);
  EXPECT_EQ(stopped_already[0], 1);
  EXPECT_EQ(mod_stopped, 1);
  // stopped once only
  EXPECT_EQ(call(), 1);
  EXPECT_EQ(readout_modules.stops.size(), 1u);
}

TEST_F(FifoReadoutTest, LaggingAnalysisHoldsTheReadBack) {
  for (const int sa : {0, 4}) {
    SCOPED_TRACE(sa);
    restart();
    HSTpar[kHstFcs].enable = 2;  // FCS: the analysis runs beyond decay curves
    tpx_state = 0x80;
    readout_modules.state[0] = 0x80;
    readout_modules.fifo[0].words = numbered_records(4);
    stored_bytes[0] = 40;  // not the first read
    // 10 records read against 5 analysed and calculated is a lag of 5, enough to hold the read
    // back while the task is busy. The buffer itself is empty, because rec_buf_start equals
    // rec_read.
    FCSmod[0].rec_read.store(10);
    FCSmod[0].rec_buf_start.store(10);
    FCSmod[0].rec_analysed.store(5);
    FCSmod[0].rec_calculated.store(5);
    AnalyzeThreadBusy[0] = 1;  // the task works on its portion
    fifo_stop_action = sa;
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(readout_modules.fifo[0].reads, 0);
    EXPECT_EQ(phot_buf_cnt[0], 0u);
    EXPECT_EQ(fifo_empty[0], 0) << "a held-back read is no drained FIFO";
    EXPECT_EQ(calculate_hst, 2);

    // the analysis has caught up: the read goes on
    FCSmod[0].rec_analysed.store(10);
    // With the lag at 0 the read goes on even though AnalyzeThreadBusy is still 1, and 10 + 4
    // records give 14.
    FCSmod[0].rec_calculated.store(10);
    (void)call();
    EXPECT_EQ(readout_modules.fifo[0].reads, 1);
    EXPECT_EQ(FCSmod[0].rec_read.load(), 14u);
    AnalyzeThreadBusy[0] = 0;
  }
}

// The field empty is both the expected result of the call and the expected fifo_empty[0]. The read
// count is what tells draining from discarding, since both can end the index.
struct StopCase {
  int action;
  int not_finished;  // AnalyzeNotFinished before the call
  int16_t empty;
  int reads;
};

TEST_F(FifoReadoutTest, StopActionsDrainOrDiscardTheRest) {
  const StopCase cases[] = {
      {1, 1, 1, 1},  // read and save: a read of nothing drains the index
      {2, 0, 1, 1},  // read, save and analyse, the analysis done
      {2, 1, 0, 1},  // ... the analysis still behind: the index goes on
      {3, 1, 1, 0},  // discard: nothing is read
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.action);
    SCOPED_TRACE(c.not_finished);
    restart();
    fifo_stopped = 1;
    fifo_stop_action = c.action;
    // Under action 2 an empty read is not enough to end the index: it also needs this flag at 0.
    // Action 1 ends the index with the flag still set.
    AnalyzeNotFinished = c.not_finished;
    stored_bytes[0] = 8;
    EXPECT_EQ(call(), c.empty);
    EXPECT_EQ(fifo_empty[0], c.empty);
    EXPECT_EQ(readout_modules.fifo[0].reads, c.reads);
    EXPECT_EQ(calculate_hst, 0);
    EXPECT_EQ(max_ph_read, kMaxPhotRead);
    // The flag is a global that outlives the row, and the last row set it to 1.
    AnalyzeNotFinished = 0;
  }
}

// Here records are waiting, unlike in the discard row above, and the index still ends at once with
// rec_read unchanged.
TEST_F(FifoReadoutTest, DiscardedRestLeavesTheFifoUnread) {
  fifo_stopped = 1;
  fifo_stop_action = 3;
  readout_modules.fifo[0].words = numbered_records(4);
  EXPECT_EQ(call(), 1);
  EXPECT_EQ(readout_modules.fifo[0].reads, 0);
  EXPECT_EQ(FCSmod[0].rec_read.load(), 0u);
}

// A released buffer has its word count back at 0, rec_buf_start moved up to the 4 records read and
// 16 bytes counted as stored. Otherwise the 8 words stay and the other two remain 0.
struct ImageReleaseCase {
  const char* what;
  int hardware;
  bool evt;
  int action;
  bool released;
};

TEST_F(FifoReadoutTest, ImageModeReleaseRules) {
  // In these rows hardware TPX releases on action 4 alone, while simulated and EVT modules release
  // on the nonzero actions tried. Action 0 keeps the buffer in all of them.
  const ImageReleaseCase cases[] = {
      {"hardware TPX, action 0", 1, false, 0, false},
      {"hardware TPX, action 1", 1, false, 1, false},
      {"hardware TPX, action 2", 1, false, 2, false},
      {"hardware TPX, action 3", 1, false, 3, false},
      {"hardware TPX, action 4", 1, false, 4, true},
      {"simulated TPX, action 0", 0, false, 0, false},
      {"simulated TPX, action 1", 0, false, 1, true},
      {"EVT, action 0", 1, true, 0, false},
      {"EVT, action 3", 1, true, 3, true},
      {"simulated EVT, action 1", 0, true, 1, true},
  };
  for (const ImageReleaseCase& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    fifo_image_mode = 1;
    hardware = c.hardware;
    if (c.evt) {
      use_evt();
      readout_modules.bank[0] = 2;
    }
    readout_modules.state[0] = 0x80;
    mod_state[0] = 0x80;
    tpx_state = 0x80;
    fifo_stop_action = c.action;
    readout_modules.fifo[0].words = numbered_records(4);
    (void)call();
    // The read takes place in either case; the rules decide only what becomes of the words
    // afterwards.
    EXPECT_EQ(readout_modules.fifo[0].reads, 1);
    EXPECT_EQ(phot_buf_cnt[0], c.released ? 0u : 8u);
    EXPECT_EQ(FCSmod[0].rec_buf_start.load(), c.released ? 4u : 0u);
    EXPECT_EQ(stored_bytes[0], c.released ? 16u : 0u);
  }
}

// The buffer takes 64 of the 80 words. The first call fills it with records 1 to 32 and releases
// it, the second brings the other 16 words, records 33 to 40.
TEST_F(FifoReadoutTest, FullBufferIsReleasedWithoutPhotonFiles) {
  tpx_state = 0x80;
  readout_modules.state[0] = 0x80;
  readout_modules.fifo[0].words = numbered_records(40);  // 80 words: more than a buffer
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(phot_buf_cnt[0], 0u);
  EXPECT_EQ(stored_bytes[0], 2u * kBufWords);
  EXPECT_EQ(FCSmod[0].rec_buf_start.load(), kBufWords / 2);
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(phot_buf_cnt[0], 16u);
  EXPECT_EQ(FCSmod[0].rec_read.load(), 40u);
  EXPECT_EQ(bufs_[0][0], 33) << "the second portion starts the buffer again";
}

// Either fifo_empty or limit_reached is enough to end an index, and the result stays 0 while
// another index still delivers.
TEST_F(FifoReadoutTest, ResultIsOneOnlyWhenEveryIndexHasEnded) {
  use_evt();
  readout_modules.bank[0] = 6;
  readout_modules.state[0] = 0x4080;
  mod_state[0] = 0x4080;
  tpx_state = 0x4080;
  fifo_empty[0] = 1;
  EXPECT_EQ(call(), 0) << "the second TDC still delivers";
  limit_reached[4] = 1;
  EXPECT_EQ(call(), 1);

  // The same rule across two TPX modules, whose indices are 0 and 1 instead of the 0 and 4 of a
  // single EVT module.
  restart();
  mod_active[1] = 1;
  no_of_active_tpx = 2;
  tpx_state = 0x80;
  readout_modules.state[0] = readout_modules.state[1] = 0x80;
  fifo_empty[0] = 1;
  EXPECT_EQ(call(), 0) << "module 2 still delivers";
  limit_reached[1] = 1;
  EXPECT_EQ(call(), 1);
}

TEST_F(FifoReadoutTest, EvtModuleWhoseTdcsStoppedEndsWithoutAStop) {
  use_evt();
  readout_modules.bank[0] = 2;
  mod_state[0] = 0;  // neither TDC armed
  EXPECT_EQ(call(), 1);
  EXPECT_EQ(fifo_empty[0], 1);
}

TEST_F(FifoReadoutTest, ReadErrorEndsTheCallWithItsFlagsCarriedOver) {
  mod_active[1] = 1;
  no_of_active_tpx = 2;
  tpx_state = 0x80;
  // 0x480 is 0x80 plus the overflow bit 0x400. Module index 0 reports it, and the read error of
  // index 1 must not lose it.
  readout_modules.state[0] = 0x480;  // module 1's FIFO overflowed
  readout_modules.state[1] = 0x80;
  readout_modules.fifo[0].words = numbered_records(2);
  readout_modules.fifo[1].error = -7;
  EXPECT_EQ(call(), -7);
  EXPECT_EQ(fifo_overflow[0], 1);
  EXPECT_NE(fifo_overflow_occured[0], 0);
  // The error exit has to leave these flags at 0 as well.
  for (const int16_t f : sav_fifo_in_progress) EXPECT_EQ(f, 0);
}

// A module other than 0 makes the two offsets visible: 2 + 8 = 10 is the FIFO read and 2 + 4 = 6
// the index that counts its 3 records, or 6 words.
TEST_F(FifoReadoutTest, SecondTdcIsReadAsModuleNumberPlusEight) {
  use_evt();
  mod_active[0] = 0;
  mod_active[2] = 1;
  readout_modules.bank[2] = 4;
  readout_modules.state[2] = 0x4000;
  mod_state[2] = 0x4000;
  tpx_state = 0x4000;
  readout_modules.fifo[10].words = numbered_records(3);
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(readout_modules.fifo[10].reads, 1);
  EXPECT_EQ(phot_buf_cnt[6], 6u);
  EXPECT_EQ(FCSmod[6].rec_read.load(), 3u);
}

// Once the seam is set, its value is returned as it is and the waiting records are not touched.
TEST_F(FifoReadoutTest, TheSeamTakesThePlaceOfTheReadOut) {
  save_photons144_seam = [] { return static_cast<int16_t>(-5); };
  readout_modules.fifo[0].words = numbered_records(2);
  EXPECT_EQ(save_photons144(), -5);
  EXPECT_EQ(readout_modules.fifo[0].reads, 0);
}

}  // namespace
}  // namespace tpxm_test

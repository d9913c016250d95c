// The flow-file workers: a run with a file per cycle, slow workers on the fake clock, the file
// created ahead for a cycle that never comes, and a direct close beside a close worker.
#include <atomic>

#include "app/measure/measurement_file_names.h"
#include "app/shell/error_report.h"
#include "platform/fs/fs_fault.h"
#include "tests/app/measure/flow_fixture.h"
#include "tests/app/support/fresh_program.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Holds the first worker of one kind at its start until released.
std::atomic<int> g_hold_kind{-1};
std::atomic<bool> g_release{false};
std::atomic<int> g_held{0};
void holding_hook(int kind, int) {
  if (kind != g_hold_kind.load() || g_held.fetch_add(1) != 0) return;
  while (!g_release.load()) plat::threads::yield();
}

class FlowFilesThreads : public FlowTest {
 protected:
  void start_case() override {
    FlowTest::start_case();
    g_hold_kind = -1;
    g_release = false;
    g_held = 0;
  }
  void TearDown() override {
    g_release = true;
    FlowTest::TearDown();
  }
  void hold(int kind) {
    g_hold_kind = kind;
    g_release = false;
    g_held = 0;
    set_flow_worker_hook(holding_hook);
  }
  static void release() { g_release = true; }
  static void wait_held() {
    while (g_held.load() == 0) plat::threads::yield();
  }
  // Shows the messages the workers queued.
  static void run_queued() { plat::ui::process_system_events(); }
};

TEST_F(FlowFilesThreads, AFilePerCycleOnAlternatingBanks) {
  for (int plat_code : {3, 2}) {  // close workers, or direct closes
    SCOPED_TRACE(plat_code);
    FreshProgram fresh_row;
    start_case();
    for (const auto& f : files()) std::filesystem::remove(dir_.file(f));
    modules({1, 3});
    platform = plat_code;
    mem_bank = 0;
    run(1, 1, 3);
    create_flow_file_thread(mem_bank);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(end_cycle(), 1) << "cycle " << i + 1;
    EXPECT_EQ(finish_flow_files(), 0);
    const auto names = files();
    ASSERT_EQ(names.size(), 3u);
    for (size_t i = 0; i < names.size(); ++i) {
      const auto r = check_file(dir_.file(names[i]));
      EXPECT_TRUE(r.faults.empty()) << names[i] << testing::PrintToString(r.faults);
      ASSERT_EQ(r.blocks.size(), 2u);
      const uint32_t bank_block = (i % 2) * static_cast<uint32_t>(blocks_per_bank) + 1;
      EXPECT_EQ(r.blocks[0].long_no, (1u << 24) + bank_block);
      EXPECT_EQ(r.blocks[1].long_no, (3u << 24) + bank_block);
    }
    run_queued();
    EXPECT_TRUE(popups().empty()) << testing::PrintToString(popups());
    EXPECT_TRUE(reports_.ids().empty());
  }
}

TEST_F(FlowFilesThreads, FileCreatedAheadForACycleThatNeverComesIsDeleted) {
  modules({0});
  mem_bank = 0;
  run(1, 1, 5);
  create_flow_file_thread(mem_bank);
  ASSERT_EQ(end_cycle(), 1);  // writes file 0, creates file 1 ahead
  const std::string ahead = spec_filename;
  // The run stops here: the state machine closes what is open and deletes the unused file.
  EXPECT_EQ(finish_flow_files(), 1);
  EXPECT_FALSE(std::filesystem::exists(ahead));
  ASSERT_EQ(files().size(), 1u);
  EXPECT_TRUE(check_file(dir_.file(files()[0])).faults.empty());
  EXPECT_EQ(flow_file_state[0].load(), qd::kFileEmpty);
  EXPECT_EQ(flow_file_state[1].load(), qd::kFileEmpty);
}

TEST_F(FlowFilesThreads, CreateWorkerCopiesTheNameAtItsStart) {
  modules({0});
  run(1, 1, 3);
  const std::string first = spec_filename;
  hold(0);
  create_flow_file_thread(0);
  wait_held();
  spec_filename = dir_.file("renamed.wfx");
  release();
  EXPECT_EQ(finish_flow_files(), 1);  // the file of the first name, never written
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(std::string(flow_file_name[0].data()), first);
}

TEST_F(FlowFilesThreads, SlowCreateWorkerLosesOneCycleWhichIsReported) {
  plat::clock::FakeClock clock(1000.0, 0.01);
  modules({0});
  mem_bank = 0;
  run(1, 1, 3);
  const std::string lost = spec_filename;
  hold(0);
  create_flow_file_thread(0);
  wait_held();
  EXPECT_EQ(end_cycle(), 0);  // the created flag did not come within 5 s
  ASSERT_EQ(reports_.ids(), std::vector<std::string>{"FLOW_NOT_SAVED"});
  EXPECT_EQ(reports_.reports[0].args.at(0), "1");
  EXPECT_EQ(reports_.reports[0].args.at(1), lost);
  // The slow worker ends after all and creates the lost cycle's file.
  release();
  ASSERT_TRUE(plat::threads::wait_until([] { return flow_file_created[0].load() != 0; }, -1));
  // The next cycles are saved; the late file does not take a cycle under the lost one's name.
  EXPECT_EQ(end_cycle(), 1);
  EXPECT_EQ(end_cycle(), 1);
  EXPECT_EQ(finish_flow_files(), 0);
  EXPECT_FALSE(std::filesystem::exists(lost));
  const auto names = files();
  ASSERT_EQ(names.size(), 2u);
  for (const auto& n : names) EXPECT_TRUE(check_file(dir_.file(n)).faults.empty()) << n;
  EXPECT_EQ(reports_.ids().size(), 1u);
}

TEST_F(FlowFilesThreads, CreateWorkerStillRunningIsToldAndTheNextOneStartsAnyway) {
  plat::clock::FakeClock clock(1000.0, 0.01);
  modules({0});
  run(1, 1, 3);
  hold(0);
  create_flow_file_thread(0);
  wait_held();
  create_flow_file_thread(0);  // waits 5 s for the held one, then starts its own
  release();
  EXPECT_EQ(finish_flow_files(), 1);  // one file, created ahead and never written
  EXPECT_TRUE(files().empty());
  run_queued();
  const auto shown = popups();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Warning...| Create Thread still active"),
            shown.end());
}

TEST_F(FlowFilesThreads, SlowCloseWorkerGivesTheStillActiveAndNotEmptyMessages) {
  plat::clock::FakeClock clock(1000.0, 0.01);
  modules({0});
  run(1, 1, 3);
  create_flow_file_thread(0);
  ASSERT_TRUE(plat::threads::wait_until([] { return flow_file_created[0].load() != 0; }, -1));
  hold(1);
  close_flow_file_thread(0);  // held before it closes: the object stays in use
  wait_held();
  create_flow_file_thread(0);  // waits 5 s for the close worker, its worker another 5 s
  // The create worker gives up on the object after its waits.
  ASSERT_TRUE(plat::threads::wait_until([] { return flow_worker_running(hThread[0].load()) == 0; },
                                        -1));
  run_queued();
  const auto shown = popups();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Warning...|Close Thread still active"),
            shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Warning...|File not empty"), shown.end());
  release();
  finish_flow_files();
}

TEST_F(FlowFilesThreads, DirectCloseBesideACloseWorkerClosesOnce) {
  modules({0});
  run(1, 1, 3);
  create_flow_file_thread(0);
  ASSERT_TRUE(plat::threads::wait_until([] { return flow_file_created[0].load() != 0; }, -1));
  close_flow_file_thread(0);
  const int direct = close_flow_file_direct(0);
  ASSERT_TRUE(plat::threads::wait_until(
      [] { return flow_worker_running(hCloseThread[0].load()) == 0; }, -1));
  int worker_result = 0;
  ASSERT_EQ(plat::threads::worker_join(hCloseThread[0].exchange(0), &worker_result), 0);
  EXPECT_EQ(direct + worker_result, -1);  // one of them closed, the other found it empty
  EXPECT_EQ(flow_file_created[0].load(), 0);
  int bank = 0;
  EXPECT_EQ(close_flow_file(&bank), -1);  // an empty object stays as it is
}

TEST_F(FlowFilesThreads, FailedThreadStartsAreReportedAndLeaveTheSlotEmpty) {
  modules({0});
  run(1, 1, 3);
  {
    plat::threads_test::FailStarts fail(-1);
    create_flow_file_thread(0);
    close_flow_file_thread(1);
  }
  EXPECT_EQ(hThread[0].load(), 0);
  EXPECT_EQ(hCloseThread[1].load(), 0);
  EXPECT_EQ(popups(), (std::vector<std::string>{"Warning...|Error creating Create thread",
                                                "Warning...|Error creating close thread"}));
}

TEST_F(FlowFilesThreads, WriteErrorSkipsTheRestAndTheRunGoesOn) {
  for (int from_write : {2, 5}) {  // in the descriptions, in the blocks
    SCOPED_TRACE(from_write);
    FreshProgram fresh_row;
    start_case();
    responder_ = plat::ui::ScriptedResponder{};
    Clear_GenWrFileErr();
    modules({1, 3});
    platform = 2;
    mem_bank = 0;
    run(1, 1, 3);
    create_flow_file_thread(0);
    ASSERT_TRUE(plat::threads::wait_until([] { return flow_file_created[0].load() != 0; }, -1));
    {
      plat::fs_test::FailNth fail(from_write, plat::fs_test::kWrite, true);
      EXPECT_EQ(take_spec_results(-1), 0);
      // The next file's worker ends before the file operations are given back.
      ASSERT_NE(hThread[1].load(), 0);
      ASSERT_TRUE(plat::threads::wait_until(
          [] { return flow_worker_running(hThread[1].load()) == 0; }, -1));
    }
    EXPECT_EQ(flow_file_state[0].load(), qd::kFileEmpty);  // closed all the same
    EXPECT_EQ(flow_file_counter, 1);                        // the name advanced
    EXPECT_EQ(flow_file_created[1].load(), 1);              // the next file prepared
    EXPECT_EQ(finish_flow_files(), 1);
    run_queued();
    const auto shown = popups();
    ASSERT_EQ(shown.size(), 1u) << testing::PrintToString(shown);
    EXPECT_EQ(shown[0].rfind("General Writing File Error|", 0), 0u);
  }
  Clear_GenWrFileErr();
}

TEST_F(FlowFilesThreads, WriteWorkerWritesTheBankAndCloses) {
  modules({2});
  run(1, 1, 3);
  tpx_buf[2].assign(static_cast<size_t>(bank_length) * 2, 0);
  bank_offset = blocks_per_bank;  // bank 1
  mem_bank = 1;
  tpx_buf[2][static_cast<size_t>(bank_length)] = 0x4242;
  create_flow_file_thread(1);
  ASSERT_TRUE(plat::threads::wait_until([] { return flow_file_created[1].load() != 0; }, -1));
  const std::string name = flow_file_name[1].data();
  hold(2);
  create_write_file_thread(2);
  wait_held();
  bank_offset = 0;  // the next cycle's bank does not change what the worker writes
  mem_bank = 0;
  release();
  int result = -7;
  ASSERT_EQ(plat::threads::worker_join(hWriteThread[2][1].exchange(0), &result), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(flow_file_state[1].load(), qd::kFileEmpty);
  const std::string bytes = qd_test::read_bytes(name);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(qd::kQdHeaderSize + 2 * bank_length));
  EXPECT_EQ(static_cast<uint8_t>(bytes[qd::kQdHeaderSize]), 0x42);
}

TEST_F(FlowFilesThreads, NextBanksCreateWorkerStillRunningIsTold) {
  plat::clock::FakeClock clock(1000.0, 0.01);
  modules({0});
  mem_bank = 0;
  run(1, 1, 3);
  hold(0);
  create_flow_file_thread(1);  // held: still running when cycle 1 ends
  wait_held();
  create_flow_file_thread(0);
  ASSERT_TRUE(plat::threads::wait_until([] { return flow_file_created[0].load() != 0; }, -1));
  EXPECT_EQ(end_cycle(), 1);
  release();
  finish_flow_files();
  run_queued();
  const auto shown = popups();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Warning...|Create File Thread still active"),
            shown.end());
}

}  // namespace
}  // namespace tpxm_test

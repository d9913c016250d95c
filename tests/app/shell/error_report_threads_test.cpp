// Reports from other threads: the line at once, the popup on the user-interface thread, whole
// lines from many threads at once, and a fatal report that the user-interface thread acts on.
#include <set>
#include <thread>

#include "app/shell/error_report.h"
#include "tests/app/shell/report_fixture.h"

namespace {

using shell_test::kStamp;
using tpxm::error;

class ReportThreads : public shell_test::ReportTest {};

TEST_F(ReportThreads, AWorkersReportShowsItsPopupOnTheUserInterfaceThread) {
  int result = -1;
  std::thread([&] { result = error("NOT_ALLOC", "channel_list"); }).join();
  EXPECT_EQ(result, 0);
  // written at once, shown only when the loop runs
  EXPECT_EQ(out_lines(), std::vector<std::string>{std::string(kStamp) +
                                                  " :: E NOT_ALLOC Cannot allocate channel_list"});
  EXPECT_TRUE(responder.shown().empty());
  EXPECT_GT(plat::ui::process_system_events(), 0);
  ASSERT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(responder.shown()[0].title, "Error");
  EXPECT_EQ(responder.shown()[0].text, "     E NOT_ALLOC Cannot allocate channel_list");
  // messages and ready-made texts take the same way
  std::thread([] {
    tpxm::show_message("File Access Error", "from a worker");
    EXPECT_EQ(tpxm::error_str("library text", 'W'), 1);
  }).join();
  EXPECT_EQ(plat::ui::process_system_events(), 2);
  ASSERT_EQ(responder.shown().size(), 3u);
  EXPECT_EQ(responder.shown()[1].text, "from a worker");
  EXPECT_EQ(responder.shown()[2].text, "     library text");
  EXPECT_EQ(tpxm_test::shutdown_calls, 0);
}

TEST_F(ReportThreads, AWorkersUnwritableOutputFileIsShownAfterItsReport) {
  const std::string missing = dir.file("gone/tpx_err.out");
  tpxm::error_out = missing;
  std::thread([] { EXPECT_EQ(error("NOT_ALLOC", "list"), 0); }).join();
  (void)plat::ui::process_system_events();
  ASSERT_EQ(responder.shown().size(), 2u);
  EXPECT_EQ(responder.shown()[0].text, "     E NOT_ALLOC Cannot allocate list");
  EXPECT_EQ(responder.shown()[1].text, "     Cannot open output file " + missing);
}

TEST_F(ReportThreads, ReportsFromSeveralThreadsGiveWholeLines) {
  constexpr int kThreads = 8, kEach = 40;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) (void)error("WARN_TWO", t * 1000 + i, "worker");
    });
  for (auto& w : workers) w.join();
  std::set<std::string> lines;
  for (const std::string& line : out_lines()) lines.insert(line);
  ASSERT_EQ(lines.size(), size_t{kThreads * kEach});
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i)
      EXPECT_EQ(lines.count(std::string(kStamp) + " :: W WARN_TWO warning " +
                            std::to_string(t * 1000 + i) + " of worker"),
                1u);
  EXPECT_EQ(plat::ui::process_system_events(), kThreads * kEach);
  EXPECT_EQ(responder.shown().size(), size_t{kThreads * kEach});
}

using ReportThreadsDeathTest = ReportThreads;

TEST_F(ReportThreadsDeathTest, AWorkersFatalReportEndsTheProgramOnTheUserInterfaceThread) {
  EXPECT_EXIT(
      {
        int result = -1;
        std::thread([&] { result = error("FATAL_ONE", "worker"); }).join();
        // the worker goes on; nothing has ended yet
        if (result != 0 || tpxm_test::shutdown_calls != 0) std::_Exit(9);
        (void)plat::ui::process_system_events();
        std::_Exit(8);   // not reached: the loop's turn ends the program
      },
      ::testing::ExitedWithCode(2), "shutdown ran");
  EXPECT_EQ(out_lines(), std::vector<std::string>{std::string(kStamp) + " :: F FATAL_ONE fatal worker"});
}

}  // namespace

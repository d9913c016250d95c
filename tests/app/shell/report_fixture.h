// Test fixture of the report tests: a message file of the test's own, the output file in a
// temporary folder, a fake clock and a scripted operator.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/error_report.h"
#include "app/shell/shutdown.h"
#include "platform/clock/clock.h"
#include "platform/ui/ui.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/report_files.h"
#include "tests/support/temp_dir.h"

namespace shell_test {

inline constexpr const char kFixtureMessages[] =
    "; fixture messages\n"
    "\n"
    " NOT_A_DEFINITION E \"starts with a blank\"\n"
    "NOT_ALLOC E   \"Cannot allocate %s\"\n"
    "WARN_TWO W \"warning %d of %s\"\n"
    "FATAL_ONE F \"fatal %s\"\n"
    "TABBED\tE \"tab after the id\"\n"
    "PREFIX E \"the short id\"\n"
    "PREFIX_LONG W \"the long id\"\n"
    "NO_QUOTES E without quotes\n"
    "NO_QUOTES W \"the second definition\"\n"
    "BAD_LETTER X \"not a severity\"\n"
    "TWO_CONVS E \"%s and %d\"\n"
    "STR_ONE E \"value %s\"\n"
    "CRLF_LINE W \"ends in CR LF\"\r\n"
    "PERCENT E \"100%% done\"\n";

// The time text of the fixture's fake clock.
inline constexpr const char kStamp[] = "Sun Mar  3 12:00:00 2024";

// The shutdown with every step a no-op but its first unconditional one, which counts the run and
// says so on standard error, so that a death test sees it ran before the process ended.
inline void shutdown_seen(int) {
  ++tpxm_test::shutdown_calls;
  std::fputs("shutdown ran\n", stderr);
  std::fflush(stderr);
}
inline int no_link(std::string_view) { return 0; }
inline void no_step() {}
inline void no_set(tpxm::parameter_set*) {}
inline constexpr tpxm::ShutdownCalls kSeenShutdown = {
    no_link, no_link, no_step, shutdown_seen, no_set,  no_step, no_step, no_step, no_step,
    no_step, no_step, no_step, no_step,       no_step, no_step, no_step, no_step, no_step};

class ReportTest : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  ReportTest() {
    qd_test::write_bytes(dir.file("tpx_err.dat"), kFixtureMessages);
    clock.set_local_time({{2024, 3, 3}, 12, 0, 0});
    plat::ui::reset();
    plat::ui::set_responder(&responder);
    tpxm_test::shutdown_calls = 0;
    (void)tpxm::set_shutdown_calls(&kSeenShutdown);
  }
  ~ReportTest() override {
    plat::ui::set_responder(nullptr);
    plat::ui::reset();
  }

  std::string out_path() const { return dir.file("tpx_err.out"); }
  std::string out() const { return qd_test::read_bytes(out_path()); }
  // The lines of the output file without their line ends.
  std::vector<std::string> out_lines() const {
    std::vector<std::string> lines;
    const std::string text = out();
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      if (end == std::string::npos) {
        lines.push_back(text.substr(at));
        break;
      }
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }

  qd_test::TempDir dir;
  tpxm_test::ReportFiles files{dir.path(), dir.file("tpx_err.dat")};
  plat::clock::FakeClock clock;
  plat::ui::ScriptedResponder responder;
};

}  // namespace shell_test

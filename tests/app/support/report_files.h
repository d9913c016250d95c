// Test support: where the reports of the acquisition program read and write in tests.
//
// Every program test starts with `error_dat` on the installed message file and `error_out` in a
// temporary folder of its process (set before the first test by a test environment). A test
// that needs its own message file or folder uses ReportFiles, which puts the paths back after.
#pragma once

#include <string>

#include "app/shell/startup.h"

namespace tpxm_test {

// Runs of the shutdown that the report tests saw.
extern int shutdown_calls;

// The installed message file and the process's temporary folder.
std::string installed_message_file();
std::string report_folder();

// Points `error_dat` at `message_file` ("" keeps it) and `error_out` at "tpx_err.out" in
// `folder`, for its lifetime; resets the report's switches, queue and the event-loop flag.
class ReportFiles {
 public:
  explicit ReportFiles(const std::string& folder, const std::string& message_file = "");
  ~ReportFiles();
  ReportFiles(const ReportFiles&) = delete;
  ReportFiles& operator=(const ReportFiles&) = delete;

 private:
  std::string saved_dat_, saved_out_;
};

}  // namespace tpxm_test

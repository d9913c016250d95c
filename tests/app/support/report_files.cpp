// Test support: the report's files in every program test (see report_files.h).
#include "tests/app/support/report_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "app/shell/error_report.h"

namespace tpxm_test {

int shutdown_calls = 0;

namespace {

// Made on first use and removed when the process that made it ends, also after a fatal
// report's exit; a forked death-test child leaves its parent's folder alone.
class ProcessFolder {
 public:
  ProcessFolder() : owner_(getpid()) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qd_reports_XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ProcessFolder() {
    std::error_code ec;
    if (getpid() == owner_) std::filesystem::remove_all(path_, ec);
  }
  ProcessFolder(const ProcessFolder&) = delete;
  ProcessFolder& operator=(const ProcessFolder&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  pid_t owner_;
  std::string path_;
};

ProcessFolder& process_folder() {
  static ProcessFolder dir;
  return dir;
}

void reset_report_state() {
  tpxm::errmsg_to_screen = 1;
  tpxm::errmsg_to_file = 1;
  tpxm::event_loop_started = false;
}

// Runs after every static initialiser, so the defaults of the paths are already set.
class ReportEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    tpxm::error_dat = installed_message_file();
    tpxm::error_out = process_folder().file("tpx_err.out");
    reset_report_state();
  }
};

[[maybe_unused]] ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new ReportEnvironment);

}  // namespace

std::string installed_message_file() { return QD_INSTALLED_MESSAGE_FILE; }
std::string report_folder() { return process_folder().path(); }

ReportFiles::ReportFiles(const std::string& folder, const std::string& message_file)
    : saved_dat_(tpxm::error_dat), saved_out_(tpxm::error_out) {
  if (!message_file.empty()) tpxm::error_dat = message_file;
  tpxm::error_out = folder + "/tpx_err.out";
  reset_report_state();
}

ReportFiles::~ReportFiles() {
  tpxm::error_dat = saved_dat_;
  tpxm::error_out = saved_out_;
  reset_report_state();
}

}  // namespace tpxm_test

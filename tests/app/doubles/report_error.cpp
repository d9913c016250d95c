// Double of the error report: hands each report to the observer, checks that the message file
// defines its id (a missing definition ends the real program), and answers as the headless
// popup does: "Continue" (2) when a popup would show, else 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/shell/error_report.h"

namespace tpxm {
namespace {

bool message_file_defines(std::string_view id) {
  const char* src = std::getenv("QD_TEST_SOURCE_DIR");
  const std::string path = std::string(src != nullptr ? src : ".") + "/app/shell/tpx_err.dat";
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "message file missing: " << path;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > id.size() && line.compare(0, id.size(), id) == 0 && line[id.size()] == ' ')
      return true;
  }
  return false;
}

}  // namespace

int report_error(std::string_view id, std::span<const ErrorArg> args) {
  ReportSeen seen;
  seen.id = id;
  seen.args = args;
  seen.to_screen = errmsg_to_screen;
  notify_report_observer(seen);
  EXPECT_TRUE(message_file_defines(id)) << "no definition in tpx_err.dat for " << id;
  return errmsg_to_screen ? 2 : 0;
}

int error_str(const char* text, char severity) {
  if (text == nullptr) return 0;
  ReportSeen seen;
  seen.text = text;
  seen.severity = severity;
  seen.to_screen = 1;
  notify_report_observer(seen);
  return 1;
}

}  // namespace tpxm

// The switches of the error report and its observer seam.
#include "app/shell/error_report.h"

namespace tpxm {

int errmsg_to_screen = 1;
int errmsg_to_file = 1;

namespace {
ReportObserver g_observer = nullptr;
}  // namespace

void set_report_observer(ReportObserver observer) { g_observer = observer; }

void notify_report_observer(const ReportSeen& report) {
  if (g_observer != nullptr) g_observer(report);
}

}  // namespace tpxm

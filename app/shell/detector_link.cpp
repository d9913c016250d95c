// The detector-control program link.
#include "app/shell/detector_link.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/measure/measure_state.h"
#include "app/shell/app_attr.h"
#include "app/shell/dde_links.h"
#include "app/shell/info_panel.h"
#include "app/shell/panel_handles.h"
#include "common/app_settings.h"
#include "platform/process/process.h"
#include "platform/ui/ui.h"

namespace tpxm {

namespace ui = plat::ui;
namespace proc = plat::process;

// 0 means no start is being followed, 1 is a fresh start, 2 and 3 follow failed polls, and kSeen
// means a poll got through.
int hvk_link_state = 0;

namespace {

constexpr int kHvkApp = 11;          // application index of the detector-control program
constexpr int kSeen = 4;

std::vector<std::string> hvk_arguments(const char* path) {
  std::vector<std::string> argv = {path, "-info"};
  if (qd_flag != 0) argv.emplace_back("-qd");
  if (hardware == 0) {
    argv.emplace_back("-s410");   // simulate one detector-control card of type 410
    argv.emplace_back("-m1");
  }
  return argv;
}

}  // namespace

void InitHVKCallback(int, int, void*, int) { start_hvk_program(); }

void start_hvk_program() {
  // A program that already answers is left running. The probe is closed and hvk_link_state keeps
  // its value, so at 0 quit_hvk_program will not end a copy started elsewhere.
  if (ActivateClient(kHvkService) == 0) {
    (void)DeactivateClient(kHvkService);
    return;
  }
  hvk_link_state = 0;
  // The program file the registry entry must name.
  char path[qd::kPathBuf] = "hvk.exe";
  int32_t locate = 0;
  // Each round looks up the file and tries to start it. Button 1 repeats the round with locate set
  // to 1; a negative lookup or another answer leaves the state at 0.
  for (;;) {
    if (qd::find_qd_app(kHvkApp, path, locate) < 0) return;
    if (proc::start(hvk_arguments(path), proc::kWindowNormal, nullptr) == proc::kOk) {
      hvk_link_state = 1;
      return;
    }
    char text[qd::kPathBuf + 48];
    std::snprintf(text, sizeof text, "Can't start HVK - File path:\n  %s", path);
    if (ui::generic_message_popup("Warning", text, "Locate exe file", "Cancel", "", 2, 2, 2) != 1)
      return;
    locate = 1;
  }
}

void check_hvk_program() {
  if (meas_visible == 0 || hvk_link_state < 1 || hvk_link_state >= kSeen) return;
  if (ActivateClient(kHvkService) == 0) {
    hvk_link_state = kSeen;
    (void)DeactivateClient(kHvkService);
    return;
  }
  // The third failed poll gives up: the state goes 1, 2, 3, and the step to 4 falls through to the
  // reset.
  if (++hvk_link_state < kSeen) return;
  hvk_link_state = 0;
  if (hardware != 0) AppAttr.start_options &= ~1;
}

void quit_hvk_program() {
  // A nonzero state means the program was started from here, even if no poll has reached it yet.
  if (hvk_link_state == 0) return;
  if (ActivateClient(kHvkService) == 0) (void)DeactivateAndQuitClient(kHvkService);
}

void register_detector_link_callbacks() {
  ui::register_menu_callback("InitHVKCallback", InitHVKCallback);
}

void detector_link_reset() { hvk_link_state = 0; }

}  // namespace tpxm

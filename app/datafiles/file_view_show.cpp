// The file view's slide show: its steps, the table of its states, and the load of one file.
#include <algorithm>
#include <array>
#include <utility>

#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/file_view_internal.h"
#include "app/datafiles/load_action.h"
#include "app/datafiles/load_command.h"
#include "app/datafiles/load_panel.h"
#include "app/datafiles/load_selection.h"
#include "app/shell/app_attr.h"
#include "app/shell/main_menu_bar.h"
#include "app/shell/startup.h"
#include "common/utilities.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;
using namespace file_view_detail;

namespace {

// What an event does in a state: a step of set_fileview_status, or the start of a wait.
enum class Action : int { kNone, kStop, kAdvance, kLoad, kBeginWait };
constexpr int kAnyStatus = -1;
constexpr int kStepDecides = -1;   // the step sets the next status itself

struct Transition {
  int status;
  FviewEvent event;
  Action action;
  int next;
};
// 0 idle, 1 the current file is due, 2 it is being loaded, 3 its display time runs, 4 the show
// waits for the operator.
constexpr std::array<Transition, 9> kTransitions{{
    {0, FviewEvent::kStart, Action::kNone, 1},
    {1, FviewEvent::kTick, Action::kLoad, kStepDecides},
    {2, FviewEvent::kLoadEndedWait, Action::kBeginWait, 3},
    {2, FviewEvent::kLoadEndedAtOnce, Action::kAdvance, kStepDecides},
    {2, FviewEvent::kLoadEndedKey, Action::kNone, 4},
    {3, FviewEvent::kTimeUp, Action::kAdvance, kStepDecides},
    {3, FviewEvent::kOperator, Action::kAdvance, kStepDecides},
    {4, FviewEvent::kOperator, Action::kAdvance, kStepDecides},
    {kAnyStatus, FviewEvent::kStop, Action::kStop, kStepDecides},
}};

void default_loader() { load_action(loadpnl_panel > 0 ? loadpnl_panel : 0); }

void load_current() {
  const std::string* path = path_at(g_fv.position);
  if (path == nullptr) return;
  const std::string chosen = *path;   // the load may change the list's strings
  cmd_load_file = kCmdLoadFileView;
  was_cmd_load_file = kCmdLoadFileView;
  (void)prepare_load_action(chosen.c_str());
  fileview_status = 2;
  (g_fv.loader != nullptr ? g_fv.loader : default_loader)();
  cmd_load_file = 0;
}

void stop_show() {
  fileview_status = 0;
  fileview_in_progress = 0;
  supress_warnings = 0;
  dim_list_controls(false);
  show_fileview_settings();
  initialize_meas_bar(0);
}

// The next position in the show's direction, wrapping round with repeat; the show stops at
// the end of the list without it.
void advance() {
  const int n = tree_count();
  if (fileview_in_progress == 0 || n < 1) {
    stop_show();
    return;
  }
  const bool forward = AppAttr.fview_direction == 1;
  const int last = forward ? n - 1 : 0;
  if (g_fv.position == last || g_fv.position < 0 || g_fv.position >= n) {
    if (AppAttr.fview_repeat == 0) {
      stop_show();
      return;
    }
    g_fv.position = forward ? 0 : n - 1;
  } else {
    g_fv.position += forward ? 1 : -1;
  }
  fileview_status = 1;
}

}  // namespace

void set_fileview_status(int step) {
  if (g_fv.step_hook != nullptr && g_fv.step_hook(step)) return;
  switch (step) {
    case 0: stop_show(); break;
    case 1: advance(); break;
    case 2: load_current(); break;
    default: break;
  }
}

void fileview_event(FviewEvent e) {
  const auto* t = std::ranges::find_if(kTransitions, [e](const Transition& r) {
    return r.event == e && (r.status == kAnyStatus || r.status == fileview_status);
  });
  if (t == kTransitions.end()) return;
  switch (t->action) {
    case Action::kNone: break;
    case Action::kStop: set_fileview_status(0); break;
    case Action::kAdvance: set_fileview_status(1); break;
    case Action::kLoad: set_fileview_status(2); break;
    case Action::kBeginWait: FviewBeginTime = qd::QDTimer(); break;
  }
  if (t->next != kStepDecides) fileview_status = t->next;
}

void fileview_tick() {
  if (fileview_in_progress == 0) return;
  if (fileview_status == 1)
    fileview_event(FviewEvent::kTick);
  else if (fileview_status == 3 &&
           qd::QDTimer() - FviewBeginTime >= static_cast<double>(AppAttr.fview_delay))
    fileview_event(FviewEvent::kTimeUp);
}

int prepare_load_action(const char* path) {
  if (mem_block.empty()) mem_block.assign(kMemBlockEntries, 0);
  data_file_name = path != nullptr ? path : "";
  no_of_file_info_blocks = 0;
  meas_hdr_length = 0;
  no_of_meas_hdrs = 0;
  file_total = 0;
  load_total = 0;
  load_page = 0;
  file_block_length = 1024;
  max_file_block_no = 128;
  file_mod_no = 1;
  load_module = -2;
  load_setup_file = 0;
  load_mode = 0;
  fview_partial_setup = AppAttr.fview_short_load;
  const bool box = AppAttr.fview_info_box != 0 && P() > 0;
  last_info_panel = get_file_info(0, 0, data_file_name.c_str(), box ? P() : 0, box ? FVIEW_INFO : 0,
                                  &load_data_ok);
  load_allowed = load_data_ok;
  load_panel_active = 0;
  return 0;
}

FviewStepHook set_fview_step_hook(FviewStepHook hook) { return std::exchange(g_fv.step_hook, hook); }
FviewLoader set_fview_loader(FviewLoader loader) { return std::exchange(g_fv.loader, loader); }

}  // namespace tpxm

// The microscope focus panel.
#include "app/panels/axio_panel.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/scanner/microscope_focus.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/panel_writer.h"
#include "common/limits.h"
#include "common/utilities.h"
#include "platform/ui/ui.h"
#include "uir/tpx_spar.h"

namespace tpxm {

int32_t axio_limit = 0;

namespace {

namespace ui = plat::ui;

constexpr double kLowerLimit = -14000.0;
constexpr double kUpperLimit = 14000.0;

// Controls usable only while connected; the connect button is their opposite.
constexpr int kConnectedCtrls[] = {AXIO_POSITION,   AXIO_START,      AXIO_STEP,     AXIO_END,
                                   AXIO_TAKE_START, AXIO_STEP_UP,    AXIO_STEP_DOWN,
                                   AXIO_GOTO_START, AXIO_GOTO_END,   AXIO_DISCONNECT,
                                   AXIO_COUNT};
// The drive's state, shown only while connected.
constexpr int kStateCtrls[] = {AXIO_BUSY_LED, AXIO_BUSY_TEXT, AXIO_LIMIT_TEXT};

constexpr const char kSimulationWarning[] =
    "     The microscope works currently in simulation mode\n"
    "  Use Zeiss utility 'MTB Configuration' to change the mode";

ExtDevParams& focus() { return ExtDev_data; }

bool shown() { return axio_visible != 0 && axio_panel > 0; }

// The steps between the first and the last position of a series of n.
double steps_of(int32_t n) { return n > 1 ? static_cast<double>(n) - 1.0 : 0.0; }

// The room a series starting at `start` has in the direction of `step`.
double room(double start, double step) {
  return step >= 0.0 ? std::fabs(focus().focus_upper - start)
                     : std::fabs(start - focus().focus_lower);
}

// n, or the most positions that fit into the room; a step of 0 fits any number.
int32_t fit_count(int32_t n, double start, double step) {
  const double a = std::fabs(step);
  const double r = room(start, step);
  if (a > 0.0 && r < steps_of(n) * a) return static_cast<int32_t>(std::lround(r / a)) + 1;
  return n;
}

double series_end() {
  return focus().focus_start + focus().focus_step * steps_of(focus().focus_count);
}

// Values go by value: the record's doubles are not aligned.
PanelWriter writer() { return PanelWriter(axio_panel); }

void show_end() { writer().value(AXIO_END, series_end()); }

// Applies n as the measurement's cycles unless a scanner preview runs, and takes the stored
// count back into the focus part and the System Parameters panel.
void apply_count(int32_t n) {
  focus().focus_count = n;
  if (rsx_preview != 0) return;
  parameter_value v{};
  v.u = static_cast<uint32_t>(n);
  (void)set_system_parameter(SP_CYCLES, v);
  const uint32_t stored = read_parameter(syst_params, SP_CYCLES).u;
  no_of_cycles = stored;
  focus().focus_count = static_cast<int32_t>(stored);
  // The TPX layout's cycles field; the EVT layout has none yet.
  if (spar_visible != 0 && spar_panel > 0 && evt_module == 0)
    PanelWriter(spar_panel).value(SPAR_CYCLES, static_cast<int>(stored));
}

double ctrl_double(int panel, int ctrl) {
  double v = 0.0;
  (void)ui::get_ctrl_val(panel, ctrl, &v);
  return v;
}

// " MTB error msg :" and the message when the interface gave one.
const char* mtb_label() { return mtb_err_msg[0] != '\0' ? "\n MTB error msg :" : ""; }

std::string connect_failure_text(int r) {
  switch (r) {
    case kAxioNoInterface:
      return "Could not find the .NET assembly file MTBApi.dll\n"
             "   Zeiss MTB2004 software must be installed";
    case kAxioNoRuntime: return ".NET Framework 2.0 must be installed";
    case kAxioNoService:
      return "Could not connect - Microscope is switched off or MTBApi service isn't running \n"
             "   or missing MTBApi.dll.config file - Zeiss MTB2004 software must be installed";
    default: break;
  }
  char text[3 * kAxioErrMsgLength];
  (void)std::snprintf(text, sizeof text, "Could not connect - Error %d\n .NET error msg : %s%s%s",
                      r, net_err_msg, mtb_label(), mtb_err_msg);
  return text;
}

void show_move_error(int r) {
  char text[3 * kAxioErrMsgLength];
  (void)std::snprintf(text, sizeof text, "           Error %d\n .NET error msg : %s%s%s", r,
                      net_err_msg, mtb_label(), mtb_err_msg);
  (void)ui::message_popup("Axio Observer Error", text);
}

// Polls a busy drive for up to kAxioBusyWait seconds, pausing between polls; a drive still
// busy then asks the operator. True when the action (named on the first button) may go on.
bool wait_for_free_drive(const char* action) {
  const double t0 = qd::QDTimer();
  while (axio_busy != 0 && qd::QDTimer() - t0 < kAxioBusyWait) {
    (void)test_axio_state();
    if (axio_busy != 0) qd::QDDelay(kAxioBusyPoll);
  }
  if (axio_busy == 0) return true;
  return ui::generic_message_popup("Warning", "The microscope is in busy state", action,
                                   "Cancel", "", 1, 1, 2) == 1;
}

void move_to(double target) {
  if (!wait_for_free_drive("Move")) {
    writer().value(AXIO_POSITION, double{focus().focus_pos});  // the typed target is dropped
    return;
  }
  const int r = axio_set_pos(target);
  if (r < 0) show_move_error(r);
}

void connect() {
  const int r = axio_connect();
  int16_t state = 0;
  if (r >= 1) {
    state = static_cast<int16_t>(r);
    if (r == 2) (void)ui::message_popup("Warning", kSimulationWarning);
  } else {
    (void)ui::message_popup("Error", connect_failure_text(r));
    state = hardware == 0 ? 1 : 0;
  }
  focus().focus_used = state;
  if (state != 0) init_axio_panel(0);
  axio_used = (image_mode != 0 && state != 0) ? 1 : 0;
}

void disconnect() {
  if (!wait_for_free_drive("Disconnect")) return;
  axio_disconnect();
  focus().focus_used = 0;
  init_axio_panel(0);
  axio_used = 0;
}

void commit_start(double v) {
  ExtDevParams& f = focus();
  const double span = steps_of(f.focus_count) * std::fabs(f.focus_step);
  v = f.focus_step < 0.0 ? qd::limd(v, f.focus_lower + span, f.focus_upper)
                         : qd::limd(v, f.focus_lower, f.focus_upper - span);
  f.focus_start = v;
  writer().value(AXIO_START, v);
  show_end();
}

void commit_count(int32_t n) {
  if (n < 1) n = 1;
  apply_count(fit_count(n, focus().focus_start, focus().focus_step));
  writer().value(AXIO_COUNT, static_cast<int>(focus().focus_count));
  show_end();
}

void commit_step(double v) {
  const double steps = steps_of(focus().focus_count);
  const double r = room(focus().focus_start, v);
  if (steps > 0.0 && r < steps * std::fabs(v)) v = std::copysign(r / steps, v);
  focus().focus_step = v;
  writer().value(AXIO_STEP, v);
  show_end();
}

void fill_counts() {
  int32_t n = rsx_preview == 0 ? static_cast<int32_t>(no_of_cycles) : focus().focus_count;
  focus().focus_count = n;
  const int32_t fitted = fit_count(n, focus().focus_start, focus().focus_step);
  if (fitted != n) {
    apply_count(fitted);
    n = focus().focus_count;
  }
  writer().value(AXIO_COUNT, static_cast<int>(n));
  show_end();
}

}  // namespace

void default_focus_limits(ExtDevParams* record) {
  record->focus_lower = kLowerLimit;
  record->focus_upper = kUpperLimit;
}

void init_axio_panel(int /*what*/) {
  const int16_t s = focus().focus_used;
  for (const int ctrl : kConnectedCtrls) writer().dim(ctrl, s == 0);
  writer().dim(AXIO_CONNECT, s != 0);
  for (const int ctrl : kStateCtrls) writer().show(ctrl, s != 0);
  writer().show(AXIO_NO_MICROSCOPE, s == 1);
  writer().value(AXIO_STATE, s != 0 ? "Connected" : "Disconnected");

  axio_limit = -1;
  axio_busy = -1;
  (void)test_axio_state();

  writer().value(AXIO_POSITION, double{focus().focus_pos});
  writer().value(AXIO_START, double{focus().focus_start});
  writer().value(AXIO_STEP, double{focus().focus_step});
  fill_counts();
}

int test_axio_state() {
  ExtDevParams& f = focus();
  double p = 0.0;
  int32_t busy = 0, limit = 0;
  if (f.focus_used != 0) {
    // a read that fails leaves the position last read: a move from it stays where it was meant
    p = f.focus_pos;
    (void)axio_test_state(&busy, &limit);
    (void)axio_get_pos(&p);
  }
  busy = busy != 0 ? 1 : 0;
  const bool visible = shown();
  if (p != f.focus_pos) {
    f.focus_pos = p;
    if (visible) writer().value(AXIO_POSITION, p);
  }
  if (busy != axio_busy) {
    axio_busy = busy;
    if (visible) {
      writer().value(AXIO_BUSY_TEXT, busy != 0 ? "Busy" : "Ready");
      writer().value(AXIO_BUSY_LED, busy);
    }
  }
  if (limit != axio_limit) {
    axio_limit = limit;
    if (visible)
      writer().value(AXIO_LIMIT_TEXT, limit == 0   ? ""
                                      : limit == 1 ? "Upper limit reached"
                                                   : "Lower limit reached");
  }
  return (axio_busy != 0 && axio_limit == 0) ? 1 : 0;
}

void InitAxioCallback(int /*menubar*/, int /*item*/, void* /*data*/, int /*panel*/) {
  register_axio_callbacks();
  const bool loads = axio_panel < 1;
  qd::pnl_attr geometry = focus().axio_wattr;   // the record's copy is not aligned
  panel_open p{.handle = &axio_panel,
               .visible = &axio_visible,
               .file = kSparPanelFile,
               .resource = AXIO,
               .resource_name = "AXIO",
               .record_geometry = &geometry,
               .scales = true,
               // the panel always starts disconnected: a state kept in a setup is no connection
               .adapt = [](int) { ExtDev_data.focus_used = 0; },
               // shown first, so that the fill's refresh of the drive state reaches the panel
               .fill = [] {
                 axio_visible = 1;
                 init_axio_panel(0);
               }};
  (void)open_panel(p);
  if (loads && axio_panel > 0) focus().axio_wattr = geometry;
}

int Axio_Callback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  panel_common_events(panel, event, false);
  if (event == ui::kEventGotFocus) init_axio_panel(0);
  return 0;
}

int AxioCtrlCallback(int panel, int control, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  if (event != ui::kEventCommit) return 0;
  const ExtDevParams& f = focus();
  switch (control) {
    case AXIO_CONNECT: connect(); break;
    case AXIO_DISCONNECT: disconnect(); break;
    case AXIO_POSITION: move_to(ctrl_double(panel, control)); break;
    case AXIO_STEP_UP: move_to(f.focus_pos + f.focus_step); break;
    case AXIO_STEP_DOWN: move_to(f.focus_pos - f.focus_step); break;
    case AXIO_GOTO_START: move_to(f.focus_start); break;
    case AXIO_GOTO_END: move_to(series_end()); break;
    case AXIO_TAKE_START: commit_start(f.focus_pos); break;
    case AXIO_START: commit_start(ctrl_double(panel, control)); break;
    case AXIO_COUNT: {
      int n = 0;
      (void)ui::get_ctrl_val(panel, control, &n);
      commit_count(n);
      break;
    }
    case AXIO_STEP: commit_step(ctrl_double(panel, control)); break;
    case AXIO_CLOSE:
      (void)ui::hide_panel(panel);
      axio_visible = 0;
      break;
    default: break;
  }
  return 0;
}

void register_axio_callbacks() {
  ui::register_callback("Axio_Callback", Axio_Callback);
  ui::register_callback("AxioCtrlCallback", AxioCtrlCallback);
  ui::register_menu_callback("InitAxioCallback", InitAxioCallback);
}

void axio_panel_reset() {
  axio_limit = 0;
  axio_busy = 0;
}

}  // namespace tpxm

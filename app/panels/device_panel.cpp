// The settings panel of the stepping device.
#include "app/panels/device_panel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "app/display/trace_display.h"
#include "app/measure/display_axes.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/panels/spar_panel.h"
#include "app/panels/stepping_vars.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/scanner/step_device.h"
#include "app/shell/app_attr.h"
#include "app/shell/main_panel_setup.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/panel_menu_commands.h"
#include "app/shell/panel_writer.h"
#include "app/shell/startup.h"
#include "common/app_settings.h"
#include "common/paths.h"
#include "mtr/mtr_capi.h"
#include "platform/ui/ui.h"
#include "uir/tpx_spar.h"

namespace tpxm {

namespace ui = plat::ui;

// Holds one tip, for the file name field, as texts[0]. Null means no help exists, which
// set_help_text accepts.
std::unique_ptr<qd::control_help> dev_controlHelp;

namespace {

constexpr int kHelpTextMax = 259;  // the tip's text buffer of 260 bytes
constexpr const char* kConfigFilter = "*.cfg";
// These fields make sense with the device switched on, so they are dimmed apart from the file
// controls, which stay usable while it is off.
constexpr int kRangeCtrls[] = {DEVICE_START, DEVICE_STOP,       DEVICE_STEP,
                               DEVICE_START_UNIT, DEVICE_STOP_UNIT, DEVICE_STEP_UNIT};
constexpr int kFileCtrls[] = {DEVICE_USE, DEVICE_FILE_NAME, DEVICE_BROWSE, DEVICE_FILE_HIST};

// What a control change asks for after it: the refills, and the redisplay of the traces.
struct Change {
  bool changed = false;
  bool redisplay = false;
};

bool ext_on() { return read_parameter(syst_params, SP_EXTST).i != 0; }
double sp(int16_t id) { return read_parameter(syst_params, id).f; }
// Goes through the system-parameter setter, so callers that need the resulting value read it again
// with sp() instead of reusing what they passed in.
void apply(int16_t id, double value) {
  parameter_value v{};
  v.f = static_cast<float>(value);
  (void)set_system_parameter(id, v);
}
void apply_switch(int on) {
  parameter_value v{};
  v.i = on;
  (void)set_system_parameter(SP_EXTST, v);
}
std::string mtr_file() { return read_parameter(prog_params, PR_MTR_FN).s; }
bool redisplay_mode() { return meas_mode == kModeFtex || meas_mode == kModeFiex; }
double number(int ctrl) {
  double v = 0.0;
  (void)ui::get_ctrl_val(dev_panel, ctrl, &v);
  return v;
}
// A scan of N points has N - 1 steps: 51 points give 50. Zero points give 0 rather than -1, which
// would turn the span around.
int steps_between() { return std::max(no_of_steps - 1, 0); }
// The device's min and max may come in either order, so the lower and upper ends are picked by
// comparison.
double device_low() { return std::min(step_device->min, step_device->max); }
double device_high() { return std::max(step_device->min, step_device->max); }

void set_help_text(const std::string& text) {
  if (dev_controlHelp == nullptr || dev_controlHelp->texts.empty()) return;
  dev_controlHelp->texts[0] = text.substr(0, kHelpTextMax);
}

// Stops a running move of the device in use.
void cancel_move() {
  if (use_monochr == 0 || step_motor == nullptr || !(step_motor->stepping != 0 || stepping_in_progress != 0))
    return;
  const int16_t r = MTR_cancel_stepping(static_cast<int16_t>(use_motor), &step_motor->position);
  if (r < 0) (void)manage_mtr_error(r);
  // Both flags are cleared even if the cancel reports an error, so the program no longer regards
  // the move as running.
  step_motor->stepping = 0;
  stepping_in_progress = 0;
}

// The configuration file in use after a change: the device initialised anew when it is on.
void reinit_with_file(Change& c) {
  if (ext_on()) {
    cancel_move();
    init_MTR_device(read_parameter(prog_params, PR_MTR_FN).s);
    check_all_measure_mode();
    (void)init_MTR_variables();
  }
  c.changed = true;
  if (redisplay_mode()) c.redisplay = true;
}

// Takes `path` as the configuration file: stored, its directory remembered, in the history,
// shown.
void take_file(const std::string& path, Change& c) {
  parameter_value v{};
  // v starts zeroed and one byte is held back, so the name stays terminated. From here on v.s is
  // used, not path: a name too long for the parameter appears in history, tip and panel as it was
  // stored.
  std::strncpy(v.s, path.c_str(), sizeof v.s - 1);
  (void)set_parameter(prog_params, PR_MTR_FN, v);
  char full[qd::kPathBuf] = {};
  std::strncpy(full, v.s, sizeof full - 1);
  char dir[qd::kPathBuf] = {};
  std::strncpy(dir, dev_config_dir.c_str(), sizeof dir - 1);
  qd::get_dir(full, dir, nullptr);
  dev_config_dir = dir;
  // A name with a wildcard is a pattern, not one file, so it stays out of the history list.
  if (std::strchr(v.s, '*') == nullptr) {
    char entry[qd::kPathBuf] = {};
    std::strncpy(entry, v.s, sizeof entry - 1);
    (void)qd::update_filehistlist(kAppAttrApp, dev_panel, DEVICE_FILE_HIST, kConfigFilter, entry, 0);
  }
  set_help_text(v.s);
  display_short_name(dev_panel, DEVICE_FILE_NAME, v.s);
  reinit_with_file(c);
}

void typed_file(Change& c) {
  std::string typed;
  (void)ui::get_ctrl_val(dev_panel, DEVICE_FILE_NAME, &typed);
  if (typed.empty()) return;
  // a relative name lies in the directory of the last configuration file
  if (typed.front() != '/') typed = dev_config_dir + typed;
  take_file(typed, c);
}

void history_file(Change& c) {
  int index = -1;
  std::string path;
  // An entry that cannot be read, or an empty one, leaves the current file and the change flags
  // untouched.
  if (ui::get_ctrl_index(dev_panel, DEVICE_FILE_HIST, &index) != 0 ||
      ui::get_label_from_index(dev_panel, DEVICE_FILE_HIST, index, &path) != 0 || path.empty())
    return;
  take_file(path, c);
}

void browse_file(Change& c) {
  char name[qd::kPathBuf] = {};
  char ext[qd::kExtBuf] = {};
  const std::string current = mtr_file();
  (void)qd::fnsplit(current.c_str(), nullptr, nullptr, name, ext);
  const std::string proposed = std::string(name) + ext;
  char path[qd::kPathBuf] = {};
  const int32_t status = qd::FileSelectPopupWithHistory(
      kAppAttrApp, dev_config_dir.c_str(), proposed.c_str(), kConfigFilter,
      "Select MTR Configuration File", ui::kButtonOk, 0, 0, 1, 0, path, 1);
  // Zero or a negative status means no file was chosen; c stays clear and after_change then does
  // nothing.
  if (status <= 0) return;
  take_file(path, c);
}

// The switch is stored first, then the device follows: on initialises it with the current file,
// off cancels a move and, if mtr_was_used is set, calls the initialisation with no file.
// init_MTR_variables runs last in both cases, after the device state is settled.
void use_switch(Change& c) {
  int on = 0;
  (void)ui::get_ctrl_val(dev_panel, DEVICE_USE, &on);
  apply_switch(on != 0 ? 1 : 0);
  if (on == 0) cancel_move();
  if (on != 0) {
    init_MTR_device(read_parameter(prog_params, PR_MTR_FN).s);
    check_all_measure_mode();
  } else if (mtr_was_used != 0) {
    init_MTR_device(nullptr);
    check_all_measure_mode();
  }
  (void)init_MTR_variables();
  // Asks the stored parameter again rather than using the control's value, so the fields follow
  // what the setter accepted.
  PanelWriter(dev_panel).dim(kRangeCtrls, !ext_on());
  c.changed = true;
  if (redisplay_mode()) c.redisplay = true;
}

void start_field(Change& c) {
  if (step_device == nullptr || !(step_increment > 0.0f)) return;
  const double inc = step_increment;
  const double s = sp(SP_WL_STE);
  const double n = steps_between();
  const double low = device_low(), high = device_high();
  double lo = low, hi = high;
  if (s < 0)
    lo = low + std::fabs(s) * n;
  else
    hi = high - n * s;
  // This also keeps std::clamp valid, which requires its lower bound not to exceed the upper one.
  if (lo > hi) lo = hi;  // a scan wider than the device starts where the most of it fits
  double start = std::clamp(number(DEVICE_START), lo, hi);
  // Snaps to the device's grid, counted from its low end and not from zero. With low 200 and
  // increment 0.5, a start of 300.3 is 200.6 increments up, rounds to 201 and becomes 300.5.
  start = low + std::round((start - low) / inc) * inc;
  apply(SP_WL_STA, start);
  // The stop is derived from the start as stored, so start, step and point count stay consistent.
  apply(SP_WL_STO, sp(SP_WL_STA) + n * s);
  c.changed = true;
  if (redisplay_mode()) c.redisplay = true;
  PanelWriter(dev_panel).focus(DEVICE_START);
}

// Accepts a step if the scan from the present start still fits, and moves the stop with it;
// otherwise the operator decides. The start itself is not shifted to make room.
void step_field(Change& c) {
  if (step_device == nullptr || !(step_increment > 0.0f)) return;
  const double inc = step_increment;
  const double n = steps_between();
  const double start = sp(SP_WL_STA);
  double step = number(DEVICE_STEP);
  // Zero and steps smaller than one increment become one increment upwards, even if a small
  // negative value was typed. After this, 0.0 is free to mean "does not fit" below.
  if (std::fabs(step) < inc) step = inc;
  const double room = step < 0 ? std::fabs(start - device_low()) : std::fabs(device_high() - start);
  // A tenth of an increment is allowed on top, so rounding errors do not reject a scan that just
  // fills the range. With start 300, upper end 800 and 50 steps, a step of 10 needs exactly 500
  // and passes; 11 needs 550 and yields 0.
  if (room + inc / 10 >= std::fabs(step) * n)
    step = std::round(step / inc) * inc;
  else
    step = 0.0;
  if (step != 0.0) {
    apply(SP_WL_STE, step);
    apply(SP_WL_STO, start + n * sp(SP_WL_STE));
  } else {
    const int answer = ui::generic_message_popup(
        "Warning", "Too big Start pos. or Points number - Continue ?", "Yes", "No", "", 2, 2, 2);
    // "Yes" continues with the device switched off. After "No" the stored step is unchanged, and
    // the refill in after_change puts it back into the field.
    if (answer == 1) {
      cancel_move();
      apply_switch(0);
      (void)init_MTR_variables();
    }
  }
  c.changed = true;
  if (redisplay_mode()) c.redisplay = true;
}

// Common end of the control commits. The measurement mode is checked before the panels are
// refilled, so they show values that result from the check. An untouched Change passes through
// without effect.
void after_change(const Change& c) {
  if (c.changed) {
    check_all_measure_mode();
    update_all_3dtraces(0, 0);
    init_dev_panel();
    if (spar_visible != 0) init_spar_panel(1);
    initialize_meas_panel(1, 8);
  }
  if (!c.redisplay) return;
  redisplay = 1;
  // In 3D display a redraw in progress is flagged as interrupted, unless it already is; otherwise
  // the traces are invalidated.
  if (disp3d != 0) {
    if (display_3D_in_progress != 0 && display_interrupted == 0) display_interrupted = 1;
  } else {
    invalidate_traces(1, 0);
  }
}

// The enabling has to follow init_dev_panel, which dims the range fields while the device is off
// and both groups in FIFO mode; here that dimming is overridden.
void fill_and_enable() {
  init_dev_panel();
  const PanelWriter w(dev_panel);
  w.dim(kFileCtrls, false);
  w.dim(kRangeCtrls, false);
}

// Loads the panel once, brings a shown one to the front, else fills and shows it; -1 when it
// cannot be loaded.
int open_device_panel(SavedGeometry geometry, bool enable_all) {
  register_device_panel_callbacks();
  // Noted before open_panel, which fills in the handle. The help is built afterwards because it
  // needs the loaded panel, and just on the first load.
  const bool loads = dev_panel < 1;
  if (loads && dev_config_dir.empty()) dev_config_dir = user_data_dir();
  panel_open p{.handle = &dev_panel,
               .visible = &step_visible,
               .file = kSparPanelFile,
               .resource = DEVICE,
               .resource_name = "DEVICE",
               .slot = kSlotDev,
               .geometry = geometry,
               .fill = enable_all ? fill_and_enable : init_dev_panel};
  if (open_panel(p) < 0) return -1;
  if (loads) initialize_dev_help_structures();
  return 0;
}

}  // namespace

void initialize_dev_help_structures() {
  // An existing help object is discarded first, so the function may be called again. If creation
  // fails the pointer is emptied, and later tip updates are skipped.
  if (dev_controlHelp != nullptr) (void)qd::ControlHelp_Discard(&dev_controlHelp);
  if (qd::ControlHelp_New(dev_panel > 0 ? dev_panel : 0, {DEVICE_FILE_NAME}, {mtr_file().substr(0, kHelpTextMax)},
                          &dev_controlHelp, 0) != 0)
    dev_controlHelp.reset();
}

void InitStepCallback(int /*menubar*/, int /*item*/, void* /*data*/, int /*panel*/) {
  (void)open_device_panel(SavedGeometry::kPositionOnly, false);
}

int InitDevCallback(int /*panel*/, int /*control*/, int event, void* /*data*/, int /*e1*/,
                    int /*e2*/) {
  if (event != ui::kEventCommit) return 0;
  return open_device_panel(SavedGeometry::kFull, true);
}

int Dev_Callback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  panel_common_events(panel, event, false);
  // No refill while the control help is active; init_dev_panel would replace the tip text and
  // rewrite the fields under it.
  if (event == ui::kEventGotFocus && qd::ControlHelp_Active(dev_controlHelp.get()) == 0)
    init_dev_panel();
  return 0;
}

// Fills the panel from the parameters in stages, file controls first, then the switch, then the
// range fields. It leaves early when the device is off or FIFO mode is set: the range fields are
// then dimmed and keep their previous contents.
void init_dev_panel() {
  if (dev_panel <= 0) return;
  const PanelWriter w(dev_panel);
  const bool fifo = fifo_mode != 0;
  if (fifo) {
    w.dim(kFileCtrls, true);
    w.dim(kRangeCtrls, true);
  } else {
    w.dim(kFileCtrls, false);
  }
  const std::string file = mtr_file();
  set_help_text(file);
  display_short_name(dev_panel, DEVICE_FILE_NAME, file.c_str());
  char path[qd::kPathBuf] = {};
  std::strncpy(path, file.c_str(), sizeof path - 1);
  char dir[qd::kPathBuf] = {};
  std::strncpy(dir, dev_config_dir.c_str(), sizeof dir - 1);
  if (path[0] != '\0') {
    qd::get_dir(path, dir, nullptr);
    dev_config_dir = dir;
  }
  (void)qd::create_filehistlist(kAppAttrApp, dev_panel, DEVICE_FILE_HIST, kConfigFilter);
  if (path[0] != '\0' && std::strchr(path, '*') == nullptr)
    (void)qd::update_filehistlist(kAppAttrApp, dev_panel, DEVICE_FILE_HIST, kConfigFilter, path, 0);
  w.value(DEVICE_USE, ext_on() ? 1 : 0);
  if (!ext_on()) {
    w.dim(kRangeCtrls, true);
    return;
  }
  if (fifo) return;
  w.dim(kRangeCtrls, false);
  if (step_device != nullptr) {
    // The unit is taken up to its NUL or the full array size, so a unit that fills the array
    // without a terminator is not read past its end.
    const std::string unit(step_device->unit, strnlen(step_device->unit, sizeof step_device->unit));
    for (const int c : {DEVICE_START_UNIT, DEVICE_STOP_UNIT, DEVICE_STEP_UNIT}) w.value(c, unit);
  }
  w.attr(DEVICE_START, ui::kAttrIncrValue, static_cast<double>(step_increment));
  w.attr(DEVICE_STEP, ui::kAttrIncrValue, static_cast<double>(step_increment));
  // The three fields share one precision, the larger of what the step and the sum of start and
  // stop need, so their decimals line up.
  const int precision =
      std::max(get_precision(sp(SP_WL_STE)), get_precision(sp(SP_WL_STA) + sp(SP_WL_STO)));
  for (const int c : {DEVICE_START, DEVICE_STOP, DEVICE_STEP}) w.attr(c, ui::kAttrPrecision, precision);
  w.value(DEVICE_START, sp(SP_WL_STA));
  w.value(DEVICE_STOP, sp(SP_WL_STO));
  w.value(DEVICE_STEP, sp(SP_WL_STE));
}

int DevCtrlCallback(int panel, int control, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  if (event != ui::kEventCommit) return 0;
  // Closing returns before after_change: it alters no parameter, so nothing is refilled or
  // redisplayed.
  if (control == DEVICE_CLOSE) {
    (void)ui::hide_panel(panel);
    step_visible = 0;
    return 0;
  }
  Change c;
  switch (control) {
    case DEVICE_USE: use_switch(c); break;
    case DEVICE_FILE_NAME: typed_file(c); break;
    case DEVICE_FILE_HIST: history_file(c); break;
    case DEVICE_BROWSE: browse_file(c); break;
    case DEVICE_START: start_field(c); break;
    case DEVICE_STEP: step_field(c); break;
    default: break;
  }
  after_change(c);
  return 0;
}

void register_device_panel_callbacks() {
  ui::register_callback("Dev_Callback", Dev_Callback);
  ui::register_callback("DevCtrlCallback", DevCtrlCallback);
  ui::register_callback("InitDevCallback", InitDevCallback);
  ui::register_menu_callback("InitStepCallback", InitStepCallback);
  register_step_action_callbacks();
}

void device_panel_reset() {
  if (dev_controlHelp != nullptr) (void)qd::ControlHelp_Discard(&dev_controlHelp);
  dev_controlHelp.reset();
}

}  // namespace tpxm

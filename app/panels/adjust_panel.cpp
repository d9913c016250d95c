// The production data and adjust panel and the timed confirmation.
#include "app/panels/adjust_panel.h"

#include <array>
#include <cstring>
#include <string>

#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_type_text.h"
#include "app/panels/parameter_panels.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/shell/main_window_calls.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/panel_writer.h"
#include "common/limits.h"
#include "common/panel_utils.h"
#include "common/utilities.h"
#include "platform/ui/ui.h"
#include "tpxlib/module_eeprom.h"
#include "tpxlib/tpx_capi.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace {

namespace ui = plat::ui;

constexpr const char kTitle[] = "Production Data & Adjust Parameters";
constexpr size_t kTextBytes = 16;   // each text field of the image, NUL included
constexpr int kWordMax = 255;
constexpr float kFactorMin = 0.9f, kFactorMax = 1.1f;
constexpr int kSyncDivMax = 2;
constexpr int kEvtHeight = 200;
constexpr int kCloseTopEvt = 160, kCloseLeftEvt = 440;
constexpr double kConfirmSeconds = 1.0;

// Position k ties this table to word_of, as kFactorCtrls is tied to factor_of, and kWordLabels116
// uses the same k for the first three words. A control moved here has to move in the matching
// accessor too, or an edit lands in another field of the record.
constexpr std::array kWordCtrls{ADJUST_WORD1, ADJUST_WORD2, ADJUST_WORD3, ADJUST_WORD4};
constexpr std::array kFactorCtrls{ADJUST_FACT1, ADJUST_FACT2, ADJUST_FACT3,
                                  ADJUST_FACT4, ADJUST_FACT5, ADJUST_FACT6,
                                  ADJUST_FACT7, ADJUST_FACT8, ADJUST_FACT9};
constexpr std::array kWordLabels116{"RESET Duration", "SADC Duration", "SADC Delay"};

// The module whose EEPROM this panel last read successfully, -1 none: an image is written
// back only to the module it was read from.
struct AdjustState {
  int read_from = -1;
} g;

PanelWriter writer() { return PanelWriter(adjust_panel); }
// The value starts at 0.0, so a control that cannot be read counts as 0: commit_word then stores 0
// and commit_factor stores 0.9 after their clamps.
double number(int panel, int ctrl) {
  double v = 0.0;
  (void)ui::get_ctrl_val(panel, ctrl, &v);
  return v;
}
bool evt_type() { return is_evt_type(evt_module); }
bool module_slot_ok() { return act_mod >= 0 && act_mod < kModuleSlots; }
// The test for a negative record matters when act_mod itself is -1: without it, "nothing read"
// would compare equal to "no module".
bool image_read() { return g.read_from >= 0 && g.read_from == act_mod; }
// Without a program parameter set the answer is 1. A zero answer also stops the EEPROM read in
// init_adjust_panel, not just the buttons.
int eeprom_writes_allowed() {
  return prog_params == nullptr ? 1 : read_parameter(prog_params, PR_WR_EEP).i;
}

int16_t* word_of(TPX_Adjust_Para* a, size_t k) {
  std::array<int16_t*, 4> w{&a->cal_dac_a, &a->cal_dac_b, &a->cal_dac_c, &a->tac_gain_dac};
  return w[k];
}
// The four gain weights come first, then the ranges in the order 50, 1000, 500, 200, 100. The
// index is not checked, so k has to stay below 9; the loops over kFactorCtrls see to that.
float* factor_of(TPX_Adjust_Para* a, size_t k) {
  std::array<float*, 9> f{&a->gain_weight_1, &a->gain_weight_2, &a->gain_weight_4,
                          &a->gain_weight_8, &a->range_cal_50, &a->range_cal_1000,
                          &a->range_cal_500, &a->range_cal_200, &a->range_cal_100};
  return f[k];
}
// Any control other than the type and serial fields yields the date, so callers pass just the
// three text controls, as AdjustCallback does.
char* text_of(TPX_EEP_Data* e, int ctrl) {
  switch (ctrl) {
    case ADJUST_TYPE: return e->module_type;
    case ADJUST_SERIAL: return e->serial_no;
    default: return e->date;
  }
}

void set_sync_div_val(int16_t v) {
  if (module_slot_ok()) sync_div_val[static_cast<size_t>(act_mod)] = v;
}
void apply_adjust() { (void)TPX_set_adjust_parameters(act_mod, &eep.adj_para); }

// A read into `out`: its type text is cleared first, since the library answers a type text of
// "ASK" with the serial number alone.
int16_t read_eeprom(TPX_EEP_Data* out) {
  out->module_type[0] = 0;
  const int16_t rc = TPX_get_eeprom_data(act_mod, out);
  // A negative code drops the record, even one left by an earlier good read of this module, so
  // image_read() fails and writing stays locked until a later read succeeds.
  g.read_from = rc < 0 ? -1 : act_mod;
  return rc;
}

void hide_code_field() {
  writer().show(ADJUST_CODE, false);
  writer().value(ADJUST_CODE, std::string());
}

// Once per load: EVT modules keep the texts and the EEPROM buttons; module_116 modules name
// their first three words.
void adapt_adjust_panel(int panel) {
  const PanelWriter w(panel);
  if (evt_type()) {
    for (int c : kWordCtrls) w.show(c, false);
    for (int c : kFactorCtrls) w.show(c, false);
    for (int c : {ADJUST_SYNC_DIV, ADJUST_SYNC_DIV2, ADJUST_DECO1, ADJUST_DECO2}) w.show(c, false);
    w.attr(ADJUST_CLOSE, ui::kAttrTop, kCloseTopEvt);
    w.attr(ADJUST_CLOSE, ui::kAttrLeft, kCloseLeftEvt);
    (void)ui::set_panel_attr(panel, ui::kAttrHeight, kEvtHeight);
  } else if (module_116 != 0) {
    for (size_t k = 0; k < kWordLabels116.size(); ++k) w.label(kWordCtrls[k], kWordLabels116[k]);
  }
}

// Changes the working copy alone; the text reaches the module when the image is written. Clearing
// the whole field first leaves no tail of a longer earlier text in the image, and copying at most
// 15 characters keeps the last byte NUL. Of 20 typed characters the first 15 are stored and shown
// again.
void commit_text(int panel, int ctrl) {
  std::string typed;
  (void)ui::get_ctrl_val(panel, ctrl, &typed);
  char* t = text_of(&eep, ctrl);
  std::memset(t, 0, kTextBytes);
  std::strncpy(t, typed.c_str(), kTextBytes - 1);
  writer().value(ctrl, std::string(t));
}

// The cast drops the fraction before the clamp: 12.7 becomes 12, 300 becomes 255 and -4 becomes 0.
// The stored value is written back to the control, so the panel shows what the library was given.
void commit_word(int panel, int ctrl, size_t k) {
  const auto v = static_cast<int16_t>(qd::lim(static_cast<int32_t>(number(panel, ctrl)), 0, kWordMax));
  *word_of(&eep.adj_para, k) = v;
  writer().value(ctrl, static_cast<int>(v));
  apply_adjust();
}

// Clamped to 0.9..1.1, so a typed 1.25 is stored, shown and applied as 1.1. Unlike the words, the
// value keeps its fraction.
void commit_factor(int panel, int ctrl, size_t k) {
  const float v = qd::limf(static_cast<float>(number(panel, ctrl)), kFactorMin, kFactorMax);
  *factor_of(&eep.adj_para, k) = v;
  writer().value(ctrl, static_cast<double>(v));
  apply_adjust();
}

// Type 194 and the module_116 modules need a divider of 1 or 2. The divider shown and kept is
// the one the library then holds: some types keep a fixed one.
void commit_sync_div(int panel, int ctrl) {
  // With a lower bound of 1, a typed 0 becomes 1 on these modules and stays 0 on the others; a
  // typed 5 becomes 2 on both.
  const int low = module_type == kTpx194 || module_116 != 0 ? 1 : 0;
  eep.adj_para.clock_variant =
      static_cast<int16_t>(qd::lim(static_cast<int32_t>(number(panel, ctrl)), low, kSyncDivMax));
  apply_adjust();
  // The record is read back after the apply because the library may hold another divider than the
  // one sent. If that read fails, or on EVT modules, the clamped value stands. Control, working
  // copy and sync_div_val then take the same number.
  TPX_Adjust_Para held{};
  if (TPX_get_adjust_parameters(act_mod, &held) == 0 && !evt_type())
    eep.adj_para.clock_variant = held.clock_variant;
  writer().value(ctrl, static_cast<int>(eep.adj_para.clock_variant));
  set_sync_div_val(eep.adj_para.clock_variant);
}

// The read goes into a copy that replaces eep on return code 0 alone. The adjust values are then
// sent to the library before the panel is refilled, so library, working copy and panel agree. The
// refill uses mode 0, since mode 1 would read the EEPROM a second time.
void commit_read() {
  TPX_EEP_Data e = eep;   // a failed read leaves the working copy as it was
  const int16_t rc = read_eeprom(&e);
  if (rc != 0) {
    (void)manage_tpx_error(rc);
    init_adjust_panel(0, &eep);
    return;
  }
  eep = e;
  apply_adjust();
  init_adjust_panel(0, &eep);
  well_done(adjust_panel);
}

// The typed code: 1 to 5 decimal digits of at most 65535, else no code at all.
bool parse_code(const std::string& s, uint16_t* code) {
  // The length limit keeps v at 99999 or less, so the sum cannot overflow 32 bits. The later range
  // test still has work to do: "70000" passes here and is refused there, while "00042" gives 42.
  if (s.empty() || s.size() > 5) return false;
  uint32_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v > 0xFFFF) return false;
  *code = static_cast<uint16_t>(v);
  return true;
}

// The code is taken out of the field at once: the field never keeps it past its commit.
void commit_code(int panel) {
  std::string typed;
  (void)ui::get_ctrl_val(panel, ADJUST_CODE, &typed);
  writer().value(ADJUST_CODE, std::string());
  uint16_t code = 0;
  const bool parsed = parse_code(typed, &code);
  // Checked again here because act_mod may differ from what it was when the code field was opened.
  // It comes before the verdict on the code, so the operator is asked to read first even if the
  // code was malformed.
  if (!image_read()) {
    hide_code_field();
    init_adjust_panel(0, &eep);
    (void)ui::message_popup("", "Read the EEPROM of this module before writing it");
    return;
  }
  TPX_EEP_Data stored = eep;   // the library puts in the values as stored
  // A malformed code is not passed to the library; it gets the same result as a refused one, so
  // both end in one message.
  const int16_t rc = parsed ? TPX_write_eeprom_data(act_mod, code, &stored) : tpx::kErrEepDenied;
  if (rc == tpx::kErrEepDenied) {
    (void)ui::message_popup("", "Invalid password - Access denied");
    return;
  }
  if (rc != 0) {
    (void)manage_tpx_error(rc);
    return;
  }
  eep = stored;
  apply_adjust();
  init_adjust_panel(0, &eep);
  well_done(adjust_panel);
  (void)ui::process_system_events();
  (void)ui::set_active_panel(adjust_panel);
}

// Writes nothing itself: it shows the emptied code field and puts the focus there. The write
// follows when that field is committed, in commit_code.
void commit_write_button() {
  if (!image_read()) return;
  writer().value(ADJUST_CODE, std::string());
  writer().show(ADJUST_CODE, true);
  writer().focus(ADJUST_CODE);
}

}  // namespace

// A nonzero mode reads the EEPROM before filling; mode 0 repaints from the record given. The data
// part runs even when no panel is loaded, so the record and sync_div_val are brought up to date
// either way. With EEPROM access disallowed, the read is skipped in both modes and the text fields
// and buttons are left as they are.
void init_adjust_panel(int mode, TPX_EEP_Data* eep_data) {
  if (eep_data == nullptr) return;
  const int w = eeprom_writes_allowed();
  if (mode != 0 && w != 0) {
    if (const int16_t rc = read_eeprom(eep_data); rc < 0) {
      (void)manage_tpx_error(rc);
      eep_data->module_type[0] = eep_data->serial_no[0] = eep_data->date[0] = 0;
    }
    // the values the library uses now, which may differ from the EEPROM's after edits
    (void)TPX_get_adjust_parameters(act_mod, &eep_data->adj_para);
    set_sync_div_val(eep_data->adj_para.clock_variant);
  }
  // The texts are turned into strings below by searching for their NUL, so the last byte is forced
  // to one in case a field arrives full.
  eep_data->module_type[kTextBytes - 1] = 0;
  eep_data->serial_no[kTextBytes - 1] = 0;
  eep_data->date[kTextBytes - 1] = 0;
  if (adjust_panel <= 0) return;
  set_panel_title(adjust_panel, kTitle, 1);
  TPX_Adjust_Para* a = &eep_data->adj_para;
  if (!evt_type()) {
    for (size_t k = 0; k < kWordCtrls.size(); ++k)
      writer().value(kWordCtrls[k], static_cast<int>(*word_of(a, k)));
    for (size_t k = 0; k < kFactorCtrls.size(); ++k)
      writer().value(kFactorCtrls[k], static_cast<double>(*factor_of(a, k)));
    writer().show(ADJUST_SYNC_DIV2, false);
    writer().show(ADJUST_SYNC_DIV, long_serdac != 0);
    if (long_serdac != 0) {
      writer().dim(ADJUST_SYNC_DIV, false);
      writer().value(ADJUST_SYNC_DIV, static_cast<int>(a->clock_variant));
      // Words 1 to 3 can be edited on module_116 modules and are dimmed on the other long_serdac
      // ones; word 4 is not touched.
      for (size_t k = 0; k < 3; ++k) writer().dim(kWordCtrls[k], module_116 == 0);
    }
  }
  hide_code_field();
  if (w != 0) {
    writer().dim(ADJUST_READ, false);
    writer().dim(ADJUST_WRITE, !image_read());
    writer().value(ADJUST_TYPE, std::string(eep_data->module_type));
    writer().value(ADJUST_SERIAL, std::string(eep_data->serial_no));
    writer().value(ADJUST_DATE, std::string(eep_data->date));
  }
}

void InitAparCallback(int /*menubar*/, int /*item*/, void* /*data*/, int /*panel*/) {
  register_adjust_callbacks();
  int shown = 0;
  // A panel already on screen is refilled here with a fresh EEPROM read; the fill handed to
  // open_panel does the same for a panel being opened.
  if (adjust_panel > 0 && ui::get_panel_attr(adjust_panel, ui::kAttrVisible, &shown) == 0 &&
      shown != 0)
    init_adjust_panel(1, &eep);
  panel_open p{.handle = &adjust_panel,
               .visible = &apar_visible,
               .resource = ADJUST,
               .resource_name = "ADJUST",
               .slot = kSlotAdjust,
               .adapt = adapt_adjust_panel,
               .fill = [] { init_adjust_panel(1, &eep); }};
  (void)open_panel(p);
}

int Apar_Callback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  panel_common_events(panel, event, true);
  if (event == ui::kEventGotFocus) init_adjust_panel(0, &eep);
  return 0;
}

int AdjustCallback(int panel, int control, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  // Handled ahead of the commit filter, since leaving the code field is not a commit. A code typed
  // but not committed is erased and the field hidden.
  if (event == ui::kEventLostFocus && control == ADJUST_CODE) {
    hide_code_field();
    return 0;
  }
  if (event != ui::kEventCommit) return 0;
  switch (control) {
    // The write and code cases return directly instead of breaking: the focus call at the end
    // would pull the focus off the code field just shown, and losing it hides that field again.
    case ADJUST_WRITE: commit_write_button(); return 0;
    case ADJUST_CODE: commit_code(panel); return 0;
    case ADJUST_CLOSE:
      (void)ui::hide_panel(panel);
      apar_visible = 0;
      return 0;
    case ADJUST_TYPE:
    case ADJUST_SERIAL:
    case ADJUST_DATE: commit_text(panel, control); break;
    case ADJUST_SYNC_DIV:
    case ADJUST_SYNC_DIV2: commit_sync_div(panel, control); break;
    case ADJUST_READ: commit_read(); break;
    default:
      for (size_t k = 0; k < kWordCtrls.size(); ++k)
        if (control == kWordCtrls[k]) commit_word(panel, control, k);
      for (size_t k = 0; k < kFactorCtrls.size(); ++k)
        if (control == kFactorCtrls[k]) commit_factor(panel, control, k);
      break;
  }
  PanelWriter(panel).focus(control);
  return 0;
}

void well_done(int parent) {
  const int p = qd::LoadPanel55(parent, kMeasPanelFile, WELLDONE);
  // A popup that loads but cannot be installed is discarded, and the function returns without the
  // wait and without activating the parent. If loading failed, p is not positive and the wait
  // still runs.
  if (p > 0 && ui::install_popup(p) < 0) {
    (void)ui::discard_panel(p);
    return;
  }
  qd::QDDelay(kConfirmSeconds);
  if (p > 0) {
    (void)ui::remove_popup(p);
    (void)ui::discard_panel(p);
  }
  (void)ui::process_system_events();
  (void)ui::set_active_panel(parent);
}

void register_adjust_callbacks() {
  ui::register_callback("Apar_Callback", Apar_Callback);
  ui::register_callback("AdjustCallback", AdjustCallback);
  ui::register_menu_callback("InitAparCallback", InitAparCallback);
}

// Clears the read record but leaves eep alone; the old image cannot be written until the EEPROM
// has been read again.
void adjust_panel_reset() { g = AdjustState{}; }

}  // namespace tpxm

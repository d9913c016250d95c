// The panels re-opened at start: those open at the last exit, by their registry records, and
// those the start options ask for, each through its own menu command.
#include <cstdint>

#include "app/conversion/conversion_menu.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/save_panel.h"
#include "app/datafiles/file_view_commands.h"
#include "app/datafiles/load_command.h"
#include "app/measure/measure_state.h"
#include "app/panels/adjust_panel.h"
#include "app/panels/axio_panel.h"
#include "app/panels/sdel_panel.h"
#include "app/panels/spar_panel.h"
#include "app/params/predefined_setups.h"
#include "app/params/system_setter.h"
#include "app/scanner/scanner_records.h"
#include "app/shell/app_attr.h"
#include "app/shell/detector_link.h"
#include "app/shell/options_panel.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/panel_menu_commands.h"
#include "common/app_settings.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

const ReopenCalls kProgramReopenCalls = {
    .dpar = InitDparCallback,
    .tpar = InitTparCallback,
    .wpar = InitWparCallback,
    .spar = InitSparCallback,
    .apar = InitAparCallback,
    .step = InitStepCallback,
    .conv_fifo = InitConvFIFOCallback,
    .conv_wfx = InitConvWFXCallback,
    .setups = InitSetupsCallback,
    .load = InitLoadCallback,
    .save = InitSaveCallback,
    .t3par = InitT3parCallback,
    .scan = InitScanCallback,
    .file_view = InitFileViewCallback,
    .axio = InitAxioCallback,
    .sdel = InitSdelCallback,
    .start_hvk = start_hvk_program,
};

namespace {

const ReopenCalls* g_calls = &kProgramReopenCalls;

constexpr int32_t kVisibleBit = 1;

// Reads the panel's record from the registry, without loading the panel: open at the last exit
// when the record was read and its visible bit is set.
bool was_open(PanelSlot slot) {
  qd::panel_settings_record& rec = pnldata[static_cast<size_t>(slot)];
  (void)qd::LoadPanelAndSettings(0, nullptr, 0, 0, kAppAttrApp, &rec);
  return rec.state == qd::kPanelRead && (rec.attr.state_bits & kVisibleBit) != 0;
}

bool option(int bit) { return (AppAttr.start_options & bit) != 0; }

// The menu command as the operator would choose it from the main panel.
void choose(ui::MenuCallback cb, int item) { cb(meas_bar, item, nullptr, meas_panel); }

// The menu set-up takes the Convert submenu away for some module types.
bool convert_has_submenu() {
  int submenu = 0;
  return meas_bar > 0 &&
         ui::get_menu_bar_attr(meas_bar, MEASBAR_FILE_CONVERT, ui::kMenuSubmenuId, &submenu) == 0 &&
         submenu != 0;
}

}  // namespace

const ReopenCalls* set_reopen_calls(const ReopenCalls* calls) {
  const ReopenCalls* previous = g_calls;
  g_calls = calls != nullptr ? calls : &kProgramReopenCalls;
  return previous;
}

void reopen_saved_panels() {
  const ReopenCalls& c = *g_calls;
  const bool display_3d = disp3d != 0;
  // Both records are read, whichever of them says the panel was open.
  const bool dpar_open = was_open(kSlotDpar);
  const bool dpar2_open = was_open(kSlotDpar2);
  if (dpar_open || dpar2_open || option(kStartDpar)) choose(c.dpar, MEASBAR_PARAMETERS_DPAR);
  if (was_open(kSlotTpar) || (!display_3d && option(kStartTpar)))
    choose(c.tpar, MEASBAR_PARAMETERS_TPAR);
  if (was_open(kSlotWpar) && (evt_module == 0 || fifo_image_mode != 0))
    choose(c.wpar, MEASBAR_PARAMETERS_WPAR);
  if (was_open(kSlotSpar)) choose(c.spar, MEASBAR_PARAMETERS_SPAR);
  if (was_open(kSlotAdjust)) choose(c.apar, MEASBAR_PARAMETERS_APAR);
  if (was_open(kSlotDev)) choose(c.step, MEASBAR_PARAMETERS_STEP);
  if (convert_has_submenu() && was_open(kSlotFconv))
    choose(c.conv_fifo, MEASBAR_FILE_CONVERT_CONV_FIFO);
  if (was_open(kSlotConv)) choose(c.conv_wfx, MEASBAR_FILE_CONVERT_CONV_WFX);
  // No item of the bar carries the predefined setups: item 0 opens nothing while the list is
  // empty, where the operator's command would ask for a new list.
  if (was_open(kSlotSet) || option(kStartSetups)) choose(c.setups, 0);
  if (was_open(kSlotLoadpnl)) choose(c.load, MEASBAR_FILE_LOAD);
  if (was_open(kSlotSavepnl)) {
    choose(c.save, MEASBAR_FILE_SAVE);
    // The Save panel fills itself again when it is next used.
    save_init_done = 0;
  }
  if (display_3d && (was_open(kSlotT3par) || option(kStartTpar)))
    choose(c.t3par, MEASBAR_PARAMETERS_T3PAR);
  if (was_open(kSlotQdscan) || option(kStartScan)) choose(c.scan, MEASBAR_PARAMETERS_SCAN);
  if (was_open(kSlotQdfview)) choose(c.file_view, MEASBAR_FILE_FILEVIEW);
  // The two device panels keep their records in the setup's external-device record.
  if ((ExtDev_data.axio_wattr.state_bits & kVisibleBit) != 0)
    choose(c.axio, MEASBAR_PARAMETERS_AXIO);
  if ((ExtDev_data.sdel_wattr.state_bits & kVisibleBit) != 0)
    choose(c.sdel, MEASBAR_PARAMETERS_SDEL);
  if (option(kStartHvk)) c.start_hvk();
}

}  // namespace tpxm

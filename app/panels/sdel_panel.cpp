// The external delay-device panel.
#include "app/panels/sdel_panel.h"

#include "app/scanner/scanner_records.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "platform/ui/ui.h"
#include "uir/tpx_spar.h"

namespace tpxm {

// Opens, shows and hides the delay-device frame through a panel_open description, while its fill,
// set-up and disconnection do nothing. The menu command registers the callbacks, then hands
// open_panel a local geometry that goes back into ExtDev_data after a load.
int sdel_visible = 0;
std::array<sdel_device, kMaxSdelDevices> sdel_dev{};
int32_t no_of_sdel = 0, no_of_sdel_used = 0;

namespace {

namespace ui = plat::ui;

// The set-up after a load: a delay device needs none.
void setup_sdel_panel(int /*panel*/) {}

}  // namespace

void init_sdel_panel() {}

void sdel_disconnect() {}

void clear_sdel_devices() {
  no_of_sdel_used = 0;
  no_of_sdel = 0;
  sdel_dev = {};
}

void InitSdelCallback(int /*menubar*/, int /*item*/, void* /*data*/, int /*panel*/) {
  register_sdel_callbacks();
  // Must be read before open_panel, which receives the handle by address; afterwards a fresh load
  // looks the same as a panel that was already there.
  const bool loads = sdel_panel < 1;
  qd::pnl_attr geometry = ExtDev_data.sdel_wattr;   // the record's copy is not aligned
  panel_open p{.handle = &sdel_panel,
               .visible = &sdel_visible,
               .file = kSparPanelFile,
               .resource = SDEL,
               .resource_name = "SDEL",
               .record_geometry = &geometry,
               .scales = true,
               .adapt =
                   [](int panel) {
                     // A newly loaded panel starts as disconnected, whatever the record held.
                     ExtDev_data.sdel_used = 0;
                     setup_sdel_panel(panel);
                   },
               .fill = init_sdel_panel};
  (void)open_panel(p);
  // Written back only when this call loaded the panel; after a failed load or for a panel already
  // loaded the record keeps its geometry.
  if (loads && sdel_panel > 0) ExtDev_data.sdel_wattr = geometry;
}

int Sdel_Callback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  panel_common_events(panel, event, false);
  if (event == ui::kEventGotFocus) init_sdel_panel();
  return 0;
}

int SdelCtrlCallback(int panel, int control, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  if (event == ui::kEventCommit && control == SDEL_CLOSE) {
    (void)ui::hide_panel(panel);
    sdel_visible = 0;
  }
  return 0;
}

void register_sdel_callbacks() {
  ui::register_callback("Sdel_Callback", Sdel_Callback);
  ui::register_callback("SdelCtrlCallback", SdelCtrlCallback);
  ui::register_menu_callback("InitSdelCallback", InitSdelCallback);
}

// Clears the shown flag and the device table but leaves the panel handle alone.
void sdel_panel_reset() {
  sdel_visible = 0;
  clear_sdel_devices();
}

}  // namespace tpxm

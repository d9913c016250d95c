// The production data and adjust panel: the EEPROM image of the active module (type, serial
// number and date texts and the adjust record) in the working copy `eep`
// (app/panels/parameter_panels.h). Adjust edits go to the module library at once without
// touching the EEPROM; the whole image is written back only with the write-enable code, which
// the library checks, and only after this panel has read the EEPROM of the active module, so
// an image whose texts a failed read emptied is never written by accident.
#pragma once

namespace tpxm {

// Opens the panel (menu callback; also at start when it was open at the last exit): the
// EEPROM is read at every opening, also of a panel already shown.
void InitAparCallback(int menubar, int item, void* data, int panel);
// Panel callback: the common reactions, a refill without EEPROM read on got focus, the print
// module told of a close. Returns 0.
int Apar_Callback(int panel, int control, int event, void* data, int e1, int e2);
// Callback of the panel's controls: commits, and the lost focus of the code field (which
// hides it). Returns 0.
int AdjustCallback(int panel, int control, int event, void* data, int e1, int e2);
// The confirmation of a successful EEPROM read or write: a popup over `parent` for 1 s of the
// platform clock (the wait also when the popup cannot be loaded), then `parent` is active.
void well_done(int parent);

void register_adjust_callbacks();
// Back to the state after load: no EEPROM read on record.
void adjust_panel_reset();

}  // namespace tpxm

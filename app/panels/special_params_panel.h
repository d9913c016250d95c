// The special parameters panel: the scan-clock polarities, line divider, scan borders or
// flyback counts, pixel clock, the marker enables and macro-time clock of the FIFO modes and,
// in plain histogram modes, XY gain, ADC sample delay, X axis, detector type and one raw
// module register. One layout for TPX modules, shaped per operation mode at every fill, and a
// reduced one for EVT modules. Every edit goes through set_system_parameter and shows the value
// stored; the panel keeps nothing but its handle (specpara_panel, app/shell/panel_handles.h).
// init_specpara_panel, the fill, is declared in app/panels/parameter_panels.h.
#pragma once

namespace tpxm {

// The register the raw register field edits: byte offset 54 of the active module's registers.
inline constexpr int kSpecialRawRegister = 54;

// The special-parameters button of the System Parameters panel. On commit: loads the panel on
// first use ("Specpar" geometry, adapted once to the module kind), brings a shown panel to the
// front, else fills and shows it. 0, or -1 after reporting "LOAD_PANEL" / "SPECPARA"; a failed
// load is tried again at the next commit.
int InitSpecParaCallback(int panel, int control, int event, void* data, int e1, int e2);
// Panel events: refill on got focus, the floating styles on clicks and lost focus. Returns 0.
int SpecPara_Callback(int panel, int control, int event, void* data, int e1, int e2);
// Every control but the two macro-time clock rings; commit only. Returns 0.
int SpecParaCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);

// Sets the enable check box of marker 0..3 (bits 8 to 11 of SP_ROUT) when the panel is loaded;
// marker 3 also sets the box of the FIFO-image group. Touches no parameter.
void set_special_marker(int marker, int on);

// Registers the panel's callbacks by their panel-file names.
void register_special_params_callbacks();

}  // namespace tpxm

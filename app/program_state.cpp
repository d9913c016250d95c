// The program's way back to the state after load: one line per module with state.
#include "app/program_state.h"

#include "app/analysis/analysis_run_flags.h"
#include "app/analysis/calc_shared.h"
#include "app/analysis/decay_threads.h"
#include "app/analysis/evt_conversion.h"
#include "app/analysis/fcs_fit.h"
#include "app/analysis/fcs_multitau.h"
#include "app/analysis/fcs_tables.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/hst_trace_data.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/mcsta_trace_data.h"
#include "app/analysis/moments.h"
#include "app/analysis/photon_state.h"
#include "app/analysis/portion_sizing.h"
#include "app/analysis/record_decode.h"
#include "app/conversion/conv_evt_image.h"
#include "app/conversion/conv_markers.h"
#include "app/conversion/conversion_panel.h"
#include "app/conversion/conversion_feed.h"
#include "app/conversion/conversion_pass_driver.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/data_file_export.h"
#include "app/conversion/ei_export.h"
#include "app/conversion/fcs_export.h"
#include "app/conversion/fifo_conversion_job.h"
#include "app/conversion/fifo_conversion_state.h"
#include "app/conversion/fifo_file_conversion.h"
#include "app/conversion/photon_file_streams.h"
#include "app/conversion/scale_limits.h"
#include "app/conversion/time_scan.h"
#include "app/conversion/tpx_decoders.h"
#include "app/conversion/wfx_conversion.h"
#include "app/conversion/wfx_conversion_panel.h"
#include "app/datadisplay/color_scale.h"
#include "app/datadisplay/cursors_2d.h"
#include "app/datadisplay/display_2d_axes.h"
#include "app/datadisplay/display_2d_window.h"
#include "app/datadisplay/dpar_controls.h"
#include "app/datadisplay/curve_arithmetic.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/data_panels.h"
#include "app/datadisplay/display_mode.h"
#include "app/datadisplay/histogram_parameters.h"
#include "app/datadisplay/histogram_windows.h"
#include "app/datadisplay/main_panel_indicators.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datadisplay/rate_display.h"
#include "app/datadisplay/statistics.h"
#include "app/datadisplay/vertical_slides.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/block_info_panel.h"
#include "app/datafiles/block_marking.h"
#include "app/datafiles/data_file_reader.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/file_view_panel.h"
#include "app/datafiles/load_action.h"
#include "app/datafiles/load_command.h"
#include "app/datafiles/load_panel.h"
#include "app/datafiles/load_selection.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/measure_para.h"
#include "app/datafiles/panel_shared_state.h"
#include "app/datafiles/save_panel.h"
#include "app/datafiles/save_selection_lists.h"
#include "app/datafiles/stop_info.h"
#include "app/display/bar_display.h"
#include "app/display/display_attributes.h"
#include "app/display/graph_axes.h"
#include "app/display/graph_windows.h"
#include "app/display/image_accumulators.h"
#include "app/display/intensity_plots.h"
#include "app/display/ogl_view.h"
#include "app/display/points_3d.h"
#include "app/display/scale_slides.h"
#include "app/display/trace3d.h"
#include "app/display/trace3d_display.h"
#include "app/datadisplay/cursors_3d.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/display/window_intervals.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/cross_correlation.h"
#include "app/measure/end_of_collection.h"
#include "app/measure/fifo_readout.h"
#include "app/measure/fifo_replay.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/fit_settings.h"
#include "app/measure/flow_files.h"
#include "app/measure/flow_results.h"
#include "app/measure/main_panel_dispatch.h"
#include "app/measure/main_timer.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/measurement_start.h"
#include "app/measure/memory_clearing.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_selection.h"
#include "app/measure/module_type_text.h"
#include "app/measure/module_version.h"
#include "app/measure/overflow_correction.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_files.h"
#include "app/measure/photon_handoff.h"
#include "app/measure/scan_time.h"
#include "app/measure/settings_defaults.h"
#include "app/measure/start_sequence.h"
#include "app/measure/state_machine.h"
#include "app/measure/status_polling.h"
#include "app/measure/stop_interrupt.h"
#include "app/measure/trigger_clock_menus.h"
#include "app/panels/adjust_panel.h"
#include "app/panels/axio_panel.h"
#include "app/panels/device_panel.h"
#include "app/panels/evt_inputs.h"
#include "app/panels/evtpara_panel.h"
#include "app/panels/histpara_controls.h"
#include "app/panels/histpara_panel.h"
#include "app/panels/parameter_panels.h"
#include "app/panels/sdel_panel.h"
#include "app/panels/spar_mode_change.h"
#include "app/panels/spar_panel.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/parameter_tables.h"
#include "app/params/predefined_setups.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/setter_cases_front_end.h"
#include "app/params/setup_text_reader.h"
#include "app/params/setup_text_writer.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/scanner/microscope_focus.h"
#include "app/scanner/scan_controller_library.h"
#include "app/scanner/scan_panel.h"
#include "app/scanner/scanner_device.h"
#include "app/scanner/scanner_records.h"
#include "app/scanner/step_device.h"
#include "app/shell/app_attr.h"
#include "app/shell/command_line.h"
#include "app/shell/dde_links.h"
#include "app/shell/detector_link.h"
#include "app/shell/error_report.h"
#include "app/shell/evt_firmware.h"
#include "app/shell/exit_handling.h"
#include "app/shell/firmware_services.h"
#include "app/shell/info_panel.h"
#include "app/shell/large_file.h"
#include "app/shell/main_panel_events.h"
#include "app/shell/main_panel_setup.h"
#include "app/shell/main_window.h"
#include "app/shell/options_panel.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/printing.h"
#include "app/shell/program_start.h"
#include "app/shell/progress_dialog.h"
#include "app/shell/save_ini.h"
#include "app/shell/shutdown.h"
#include "app/shell/sleep_policy.h"
#include "app/shell/startup.h"
#include "app/shell/status_line.h"
#include "app/shell/tauvis_link.h"
#include "app/shell/tpx_status.h"

namespace tpxm {
namespace {

// A module with state adds its reset here; the completeness test of the program's tests finds
// a module whose state the table leaves as it was.
constexpr void (*kStateResets[])() = {
    // Tasks and threads end first: they work on the buffers the later lines free.
    &photon_handoff_reset, &decay_threads_reset, &flow_files_reset,
    // analysis
    &analysis_run_flags_reset,
    &calc_shared_reset,
    &evt_conversion_reset,
    &fcs_fit_reset,
    &fcs_multitau_reset,
    &fcs_tables_reset,
    &histogram_par_reset,
    &hst_trace_reset,
    &mcsta_reset,
    &mcsta_trace_data_reset,
    &mom_disp_reset,
    &photon_state_reset,
    &portion_sizing_reset,
    &record_decode_reset,
    // conversion
    &conversion_state_reset,
    &data_file_export_reset,
    &ei_export_reset,
    &fcs_export_reset,
    &fifo_conversion_job_reset,
    &conversion_feed_reset,
    &conv_evt_image_reset,
    &conv_markers_reset,
    &conversion_panel_reset,
    &fifo_conversion_state_reset,
    &fifo_file_conversion_reset,
    &conversion_pass_driver_reset,
    &photon_file_streams_reset,
    &scale_limits_reset,
    &time_scan_reset,
    &wfx_conversion_reset,
    &wfx_conversion_panel_reset,
    // the TPX photon decoders
    &tpx_decoders_reset,
    // datadisplay
    &color_scale_reset,
    &cursors_2d_reset,
    &curve_arithmetic_reset,
    &cursor3d_state_reset,
    &display_2d_axes_reset,
    &display_2d_window_reset,
    &display_mode_reset,
    &dpar_state_reset,
    &histogram_slides_reset,
    &histogram_windows_reset,
    &main_panel_indicators_reset,
    &mom_buffers_reset,
    &rate_display_reset,
    &statistics_panels_reset,
    &statistics_state_reset,
    &vertical_slides_reset,
    // datafiles
    &block_bookkeeping_reset,
    &block_info_panel_reset,
    &block_marking_reset,
    &data_file_reader_reset,
    &data_file_state_reset,
    &data_file_writer_reset,
    &file_info_reset,
    &file_view_reset,
    &load_action_reset,
    &load_command_reset,
    &load_panel_reset,
    &load_selection_reset,
    &meas_info_index_reset,
    &meas_info_reset,
    &measure_para_reset,
    &panel_shared_state_reset,
    &save_panel_reset,
    &save_selection_lists_reset,
    &stop_info_reset,
    // display
    &bar_display_reset,
    &display_attributes_reset,
    &graph_windows_reset,
    &image_accumulators_reset,
    &intensity_plots_reset,
    &ogl_view_reset,
    &points_3d_reset,
    &scale_slides_reset,
    &trace3d_reset,
    // 3D-trace drawing and the 3D cursors
    &trace3d_display_reset,
    &cursors_3d_reset,
    &trace_display_reset,
    &traces_reset,
    &window_intervals_reset,
    // display: axes
    &graph_axes_reset,
    // measure
    &arm_trigger_tests_reset,
    &cross_correlation_reset,
    &end_of_collection_reset,
    &fifo_readout_reset,
    &fifo_replay_reset,
    &fifo_run_state_reset,
    &fit_settings_reset,
    &flow_results_reset,
    &main_panel_dispatch_reset,
    &main_timer_reset,
    &meas_layout_reset,
    &measure_state_reset,
    &measurement_file_names_reset,
    &measurement_start_reset,
    &memory_clearing_reset,
    &memory_config_reset,
    &module_selection_reset,
    &module_type_text_reset,
    &module_version_reset,
    &overflow_correction_reset,
    &page_memory_reset,
    &photon_buffers_reset,
    &photon_files_reset,
    &scan_time_reset,
    &settings_records_reset,
    &start_sequence_reset,
    &state_machine_reset,
    &status_polling_reset,
    &stop_interrupt_reset,
    &trigger_clock_menus_reset,
    // panels
    &adjust_panel_reset,
    &axio_panel_reset,
    &evt_inputs_reset,
    &evtpara_panel_reset,
    &histpara_controls_reset,
    &histpara_panel_reset,
    &parameter_panels_reset,
    &device_panel_reset,
    &sdel_panel_reset,
    &spar_mode_change_reset,
    &spar_panel_reset,
    // params
    &mode_state_reset,
    &module_parameter_setter_reset,
    &parameter_tables_reset,
    &predefined_setups_reset,
    &setter_cases_fifo_reset,
    &setter_cases_front_end_reset,
    &setup_text_reader_reset,
    &setup_text_writer_reset,
    &system_parameter_setter_reset,
    &system_setter_reset,
    // scanner
    &microscope_focus_reset,
    &rsx_library_reset,  // with the hardware layer's state
    &scanner_device_reset,
    &scanner_records_reset,
    &scan_panel_reset,
    &step_device_reset,
    // shell
    &app_attr_reset,
    &command_line_reset,
    &dde_links_reset,
    &detector_link_reset,
    &error_report_reset,
    &evt_firmware_reset,
    &exit_handling_reset,
    &firmware_update_reset,
    &info_panel_reset,
    &large_file_reset,
    &main_panel_events_reset,
    &main_panel_setup_reset,
    &main_window_reset,
    &options_panel_reset,
    &panel_conventions_reset,
    &panel_handles_reset,
    &panel_lifecycle_reset,
    &printing_reset,
    &program_start_reset,
    &progress_dialog_reset,
    &save_ini_reset,
    &shutdown_reset,
    &sleep_policy_reset,
    &startup_reset,
    &status_line_reset,
    &tauvis_link_reset,
    &tpx_status_reset,
};

}  // namespace

// Runs the resets one after another in table order, on the calling thread. The order is part of
// the contract: photon_handoff_reset, decay_threads_reset and flow_files_reset come first, well
// before entries such as photon_buffers_reset, because a task still running could use memory
// already freed. A new entry for a module with tasks or threads belongs in that first group, other
// entries in the group of their directory.
void program_state_reset() {
  // The entries take no arguments and return nothing, so a reset cannot report a failure or stop
  // the loop. One that reads another module's state finds it already reset if that module stands
  // earlier in the table. Some resets are reached twice, for example setter_cases_fifo_reset by
  // its own entry and again through system_parameter_setter_reset, so a reset must give the same
  // state when repeated. In the params group the setter's handlers are restored before
  // system_setter_reset clears the globals they work on.
  for (auto reset : kStateResets) reset();
}

}  // namespace tpxm

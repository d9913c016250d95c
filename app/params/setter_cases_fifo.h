// Cases of the system-parameter setter for the photon files and the FIFO record format, the
// module options (trigger, macro-time clock, address select, ADC zoom, sample delay, X-axis
// type), the master clock and flow mode, and the EVT detector and channel configuration; and
// the map from EVT inputs to the routing channels of the FIFO-image mode.
#pragma once

#include <array>
#include <cstdint>

#include "app/params/system_parameter_setter.h"

namespace tpxm {

// Which parts of SP_MST_CLK the next setting applies: bit 0 the master clock, bit 1 the flow
// mode of the TPX-116 in the scan modes. The caller sets it just before the call, which clears
// it; with 0 the call only writes the description fields.
extern int16_t dig_flags_mask;
// 1 when the selected module reported its master clock as disabled.
extern int16_t master_clock_disabled;

// Per EVT input the routing channel its photons are counted in during the FIFO-image mode, or
// -1: index TDC * 10 + position, positions 0 and 1 for inputs 8 and 9, 2..9 for inputs 0..7.
inline constexpr int kEvtInputSlots = 20;
extern std::array<int16_t, kEvtInputSlots> evt_inp_frame;

// Fills evt_inp_frame from SP_DET_TYP, SP_CH_EN, SP_MEM_BANK and the input functions of the
// selected module; returns the number of routing channels assigned, at least 1. Below EVT
// mode 64 it returns 1 and leaves the map as it is.
int32_t prepare_evt_inp_frame();

// The photon-record format fifo_mode (2..6 or 8; any other counts as 3): sets ncx (the format's
// channel count), ncy = 1, bytes_per_frame, words_per_frame, no_of_adc_bits (format 8 leaves it)
// and ov_base.
void set_fifo_format();

// With the size limit on in a FIFO mode: SP_PHOT_F = disk_limit / bytes_per_frame /
// fifo_files (the store's result becomes the call's), phot_per_file as stored. Otherwise
// nothing.
void size_photon_files(SetterCall& call);

void sp_case_photons_per_file(SetterCall& call);  // SP_PHOT_F
void sp_case_enable_disk_limit(SetterCall& call); // SP_EN_DLIM
void sp_case_trigger(SetterCall& call);           // SP_TRIGGER
void sp_case_fifo_type(SetterCall& call);         // SP_FIF_TYP
void sp_case_macro_time_clock(SetterCall& call);  // SP_MTCLK
void sp_case_add_select(SetterCall& call);        // SP_ADD_SEL
void sp_case_autosave(SetterCall& call);          // SP_ASAVE
void sp_case_adc_zoom(SetterCall& call);          // SP_ADC_ZOOM
void sp_case_fifo_files(SetterCall& call);        // SP_FIF_FNO
void sp_case_flow_cycles(SetterCall& call);       // SP_FCYCLES
void sp_case_master_clock(SetterCall& call);      // SP_MST_CLK
void sp_case_adc_option(SetterCall& call);        // SP_ADC_DE, SP_X_AXIS
void sp_case_detector_type(SetterCall& call);     // SP_DET_TYP
void sp_case_channel_enable(SetterCall& call);    // SP_CH_EN
void sp_case_channel_word(SetterCall& call);      // SP_CH_SL, SP_CH_F1, SP_CH_F2

inline constexpr std::array<SetterCaseEntry, 18> kFifoSetterCases = {{
    {SP_PHOT_F, &sp_case_photons_per_file},
    {SP_EN_DLIM, &sp_case_enable_disk_limit},
    {SP_TRIGGER, &sp_case_trigger},
    {SP_FIF_TYP, &sp_case_fifo_type},
    {SP_MTCLK, &sp_case_macro_time_clock},
    {SP_ADD_SEL, &sp_case_add_select},
    {SP_ASAVE, &sp_case_autosave},
    {SP_ADC_ZOOM, &sp_case_adc_zoom},
    {SP_FIF_FNO, &sp_case_fifo_files},
    {SP_FCYCLES, &sp_case_flow_cycles},
    {SP_MST_CLK, &sp_case_master_clock},
    {SP_ADC_DE, &sp_case_adc_option},
    {SP_DET_TYP, &sp_case_detector_type},
    {SP_X_AXIS, &sp_case_adc_option},
    {SP_CH_EN, &sp_case_channel_enable},
    {SP_CH_SL, &sp_case_channel_word},
    {SP_CH_F1, &sp_case_channel_word},
    {SP_CH_F2, &sp_case_channel_word},
}};

// SP_WL_STA, SP_WL_STO, SP_WL_STE, SP_EN_INT and SP_PH_BUF take the setter's default case: the
// value is stored as passed (the photon buffers are sized from SP_PH_BUF at the next start).

// Back to the state after program start.
void setter_cases_fifo_reset();

}  // namespace tpxm

// Cases of the system-parameter setter for the module front end (discriminators, sync input,
// TAC and its limits, latch delay, dither, count increment, dead-time compensation, routing
// word) and for the timing and stop conditions of a measurement (collection, repeat and display
// times, repeat, stop on time, stop on overflow, offset, size limit of the photon files).
#pragma once

#include <array>
#include <cstdint>

#include "app/params/system_parameter_setter.h"

namespace tpxm {

// SP_STOPT and SP_OVERFL as last set through their own cases; the operation-mode case puts
// them back from here when it leaves a photon-stream or scan mode.
extern int32_t saved_stop_on_time;
extern char saved_overflow;

// SP_OFFSET as a fraction of the full scale of the TPX modules and of the EVT modules.
extern uint16_t offset_value;
extern uint32_t evt_offset_value;

void sp_case_forward(SetterCall& call);         // discriminator, sync and TAC level ids
void sp_case_sync_divider(SetterCall& call);    // SP_SYN_FD
void sp_case_tac_range(SetterCall& call);       // SP_TAC_R
void sp_case_tac_gain(SetterCall& call);        // SP_TAC_G
void sp_case_applied_i16(SetterCall& call);     // SP_EAL_DE, SP_DITH, SP_INCR
void sp_case_collect_time(SetterCall& call);    // SP_COL_T
void sp_case_repeat_time(SetterCall& call);     // SP_REP_T
void sp_case_display_time(SetterCall& call);    // SP_DIS_T
void sp_case_repeat(SetterCall& call);          // SP_REPEAT
void sp_case_stop_on_time(SetterCall& call);    // SP_STOPT
void sp_case_overflow(SetterCall& call);        // SP_OVERFL
void sp_case_offset(SetterCall& call);          // SP_OFFSET
void sp_case_dead_time_comp(SetterCall& call);  // SP_DTCOMP
void sp_case_routing_word(SetterCall& call);    // SP_ROUT
void sp_case_tac_enable_hold(SetterCall& call); // SP_TAC_EH
void sp_case_disk_limit(SetterCall& call);      // SP_DLIM

inline constexpr std::array<SetterCaseEntry, 27> kFrontEndSetterCases = {{
    {SP_CFD_LL, &sp_case_forward},
    {SP_CFD_LH, &sp_case_forward},
    {SP_CFD_ZC, &sp_case_forward},
    {SP_CFD_HF, &sp_case_forward},
    {SP_SYN_ZC, &sp_case_forward},
    {SP_SYN_FD, &sp_case_sync_divider},
    {SP_SYN_FQ, &sp_case_forward},
    {SP_SYN_HF, &sp_case_forward},
    {SP_TAC_R, &sp_case_tac_range},
    {SP_TAC_G, &sp_case_tac_gain},
    {SP_TAC_OF, &sp_case_forward},
    {SP_TAC_LL, &sp_case_forward},
    {SP_TAC_LH, &sp_case_forward},
    {SP_EAL_DE, &sp_case_applied_i16},
    {SP_COL_T, &sp_case_collect_time},
    {SP_REP_T, &sp_case_repeat_time},
    {SP_DIS_T, &sp_case_display_time},
    {SP_REPEAT, &sp_case_repeat},
    {SP_STOPT, &sp_case_stop_on_time},
    {SP_OVERFL, &sp_case_overflow},
    {SP_OFFSET, &sp_case_offset},
    {SP_DITH, &sp_case_applied_i16},
    {SP_INCR, &sp_case_applied_i16},
    {SP_DTCOMP, &sp_case_dead_time_comp},
    {SP_ROUT, &sp_case_routing_word},
    {SP_TAC_EH, &sp_case_tac_enable_hold},
    {SP_DLIM, &sp_case_disk_limit},
}};

// SP_TAC_TC, SP_TAC_TD (derived: the finish computes them again whenever a case asks for it),
// SP_DAES and SP_DAEC have no case of their own: they store the value as passed.

// Back to the state after program start.
void setter_cases_front_end_reset();

}  // namespace tpxm

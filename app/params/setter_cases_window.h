// Cases of the system-parameter setter for the data windows of the display axes, external
// stepping, the base file name and the number of cycles, accumulation and the line settings
// of the scan modules.
#pragma once

#include <array>

#include "app/params/system_parameter_setter.h"

namespace tpxm {

// The cycle fields of the description cur_meas_info_no selects: in a flow measurement the
// accumulation cycles and the cycles, else the cycles and the steps.
void sp_mirror_cycle_fields();

void sp_case_even_split(SetterCall& call);    // SP_X_EQU, SP_Y_EQU, SP_T_EQU
void sp_case_window_count(SetterCall& call);  // SP_YWIN_N, SP_XWIN_N, SP_TWIN_N
void sp_case_ext_stepping(SetterCall& call);  // SP_EXTST
void sp_case_file_cycles(SetterCall& call);   // SP_SPE_FN, SP_CYCLES
void sp_case_accumulate(SetterCall& call);    // SP_ACCUM
void sp_case_scan_line(SetterCall& call);     // SP_POL_L, SP_POL_F, SP_LDIV

inline constexpr std::array<SetterCaseEntry, 13> kWindowSetterCases = {{
    {SP_X_EQU, &sp_case_even_split},
    {SP_Y_EQU, &sp_case_even_split},
    {SP_T_EQU, &sp_case_even_split},
    {SP_YWIN_N, &sp_case_window_count},
    {SP_XWIN_N, &sp_case_window_count},
    {SP_TWIN_N, &sp_case_window_count},
    {SP_EXTST, &sp_case_ext_stepping},
    {SP_SPE_FN, &sp_case_file_cycles},
    {SP_CYCLES, &sp_case_file_cycles},
    {SP_ACCUM, &sp_case_accumulate},
    {SP_POL_L, &sp_case_scan_line},
    {SP_POL_F, &sp_case_scan_line},
    {SP_LDIV, &sp_case_scan_line},
}};

}  // namespace tpxm

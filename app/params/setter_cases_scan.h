// Cases of the system-parameter setter for the geometry of scan images (flyback, borders,
// pixel polarity, pixel time and clock, scan size and routing, external pixel-clock divider,
// the scan windows) and of camera and FIFO images (XY gain, image size and routing). Each keeps
// the modules, the geometry globals, the memory layout, the first page and the step count, the
// windows and the measurement descriptions consistent with the new value.
#pragma once

#include <array>

#include "app/params/system_parameter_setter.h"

namespace tpxm {

void sp_case_flyback(SetterCall& call);        // SP_FLB_Y, SP_FLB_X
void sp_case_border(SetterCall& call);         // SP_BORD_U, SP_BORD_L
void sp_case_pixel_polarity(SetterCall& call); // SP_POL_P
void sp_case_pixel_time(SetterCall& call);     // SP_PIX_T
void sp_case_pixel_clock(SetterCall& call);    // SP_PIX_CLK, SP_EPX_DIV
void sp_case_scan_size(SetterCall& call);      // SP_SCAN_X, SP_SCAN_Y
void sp_case_scan_routing(SetterCall& call);   // SP_SCAN_RX, SP_SCAN_RY
void sp_case_scan_windows(SetterCall& call);   // SP_SXWIN_N, SP_SYWIN_N, SP_SX_EQU, SP_SY_EQU
void sp_case_xy_gain(SetterCall& call);        // SP_XY_GAIN
void sp_case_image_width(SetterCall& call);    // SP_IMG_X
void sp_case_image_height(SetterCall& call);   // SP_IMG_Y
void sp_case_image_routing_x(SetterCall& call);  // SP_IMG_RX
void sp_case_image_routing_y(SetterCall& call);  // SP_IMG_RY

inline constexpr std::array<SetterCaseEntry, 21> kScanSetterCases = {{
    {SP_FLB_Y, &sp_case_flyback},
    {SP_FLB_X, &sp_case_flyback},
    {SP_BORD_U, &sp_case_border},
    {SP_BORD_L, &sp_case_border},
    {SP_POL_P, &sp_case_pixel_polarity},
    {SP_PIX_T, &sp_case_pixel_time},
    {SP_PIX_CLK, &sp_case_pixel_clock},
    {SP_SCAN_X, &sp_case_scan_size},
    {SP_SCAN_Y, &sp_case_scan_size},
    {SP_SCAN_RX, &sp_case_scan_routing},
    {SP_SCAN_RY, &sp_case_scan_routing},
    {SP_EPX_DIV, &sp_case_pixel_clock},
    {SP_SXWIN_N, &sp_case_scan_windows},
    {SP_SYWIN_N, &sp_case_scan_windows},
    {SP_SX_EQU, &sp_case_scan_windows},
    {SP_SY_EQU, &sp_case_scan_windows},
    {SP_XY_GAIN, &sp_case_xy_gain},
    {SP_IMG_X, &sp_case_image_width},
    {SP_IMG_Y, &sp_case_image_height},
    {SP_IMG_RX, &sp_case_image_routing_x},
    {SP_IMG_RY, &sp_case_image_routing_y},
}};

}  // namespace tpxm

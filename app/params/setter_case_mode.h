// The operation-mode case of the system-parameter setter (SP_MODE): switches the whole program
// from one measurement mode to another. It normalises the value for EVT modules, derives the
// measurement mode and the EVT flags, tells the modules their library mode, chooses whether
// and in which record format photons are streamed, sets routing, scan and image geometry and
// the page and step counts, forces the stop and overflow settings the photon-stream modes need
// (and puts back those a previous mode forced), saves and restores the X and Y window records,
// configures the memory once, prepares the file names and derives the display, stepping and
// autosave flags.
#pragma once

#include <array>

#include "app/params/system_parameter_setter.h"

namespace tpxm {

void sp_case_mode(SetterCall& call);  // SP_MODE

inline constexpr std::array<SetterCaseEntry, 1> kModeSetterCases = {{
    {SP_MODE, &sp_case_mode},
}};

}  // namespace tpxm

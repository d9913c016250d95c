// Which build of the step-motor library is compiled: the library build, or the acquisition
// program's build (MTR_PROGRAM_BUILD, passed by the program build's target to all who link it).
#pragma once

#include <cstdint>

#ifndef MTR_PROGRAM_BUILD
#define MTR_PROGRAM_BUILD 0
#endif

namespace mtr {

inline constexpr bool kProgramBuild = MTR_PROGRAM_BUILD != 0;
// Status polls a simulated move stays running per motor step. The program polls from its
// main timer, so its build runs moves far quicker than the library's own.
inline constexpr int32_t kSimPollsPerStep = kProgramBuild ? 8 : 1024;

}  // namespace mtr

// Which build of the module library is compiled: the library build (shared libraries, loader
// utility) or the program build (acquisition program, module test program), chosen by the
// definition TPX_PROGRAM_BUILD that the program build's target passes to all who link it.
#pragma once

#ifndef TPX_PROGRAM_BUILD
#define TPX_PROGRAM_BUILD 0
#endif

namespace tpx {

inline constexpr bool kProgramBuild = TPX_PROGRAM_BUILD != 0;

// What the library's own objects were compiled as; differs from kProgramBuild in the code
// that calls it only when the two were built with different settings.
bool compiled_as_program_build();

}  // namespace tpx

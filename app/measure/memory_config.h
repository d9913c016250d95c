// The program's memory layout: configures the module memory for the current geometry and
// derives the layout globals from the library's answer.
#pragma once

namespace tpxm {

// Configures the memory of every active module; the result of the last TPX_configure_memory
// call (0 or a negative library error), 0 when no call was made.
int configure_memory();

}  // namespace tpxm

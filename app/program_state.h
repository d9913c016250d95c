// The program's state after load: every module's globals back to their start values.
#pragma once

namespace tpxm {

// Every module back to its start values: tasks and threads ended, buffers freed, files closed,
// panels discarded and seams restored. The program calls it first; the tests call it through
// FreshProgram before and after each case.
void program_state_reset();

}  // namespace tpxm

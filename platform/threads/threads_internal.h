// Shared pieces of the threads layer's files.
#pragma once

namespace plat::threads::detail {

// True when the fault seam says this start must fail; counts the failure.
bool start_fails();

// The test gate a pool function passes just before it runs (threads_fault.h).
void pass_pool_gate();

// The wait between two polls of a bounded wait, poll `n` counting from 0: a plain yield at
// first, then short real sleeps, so a long wait on the steady clock does not spin a core.
void poll_pause(int n);

}  // namespace plat::threads::detail

// Arm, trigger and flyback tests of a collection: the state words of the active modules
// combined into one word, the per-collection switching of the modules' hardware trigger, and
// the scanner flyback wait between two frames of a scan.
#pragma once

#include <array>
#include <cstdint>

#include "app/measure/fifo_run_state.h"
#include "app/measure/meas_codes.h"

namespace tpxm {

// State words as the modules last answered, and the combined word the state machine tests.
extern std::array<int16_t, kModuleSlots> mod_state;
// tpx_state (the combined word), fifo_overflow, fifo_overflow_occured and calculate_hst:
// app/measure/fifo_run_state.h.
// 1 from the entry into the run status until the first overflow stop gave its time; the time
// since the start at which a module stopped on an overflow, in seconds.
extern int16_t ovfl_time_not_read;
extern float ovfl_time;
// Per slot the sequencer gap time the module last reported, seconds.
extern std::array<float, kModuleSlots> current_gap;
// Per slot the number of non-zero sequencer gaps of the run and the largest, ms.
extern std::array<int16_t, kModuleSlots> no_of_gaps;
extern std::array<float, kModuleSlots> max_gap;
// Trigger switching: the hardware trigger is on; the next start begins a new sequence; the
// trigger master's trigger is applied again at every start.
extern int trigger_on;
extern int new_sequence;
extern int trigger_each_start;
// 1 once a failed state read of this run was reported; the start of a run clears it.
extern int16_t state_read_reported;

// OR of the state words of the active TPX modules (0 when none is active). A module that is
// not armed gives its gap time in flow mode 1, and the first one stopped on an overflow since
// the start gives ovfl_time; an armed one with an overflowed FIFO marks fifo_overflow outside
// the wait for the first frame (910) and the replay of photon files. A module whose state
// cannot be read adds nothing (it counts as not armed); the first such failure of a run is
// reported.
int16_t test_if_armed();
// The same for EVT modules, with the overflow of each TDC's FIFO recorded under its index
// when the TDC is armed and its FIFO not empty.
int16_t test_if_evt_armed();

// Switches the hardware trigger for the next collection: with trigger_each_start the trigger
// master's trigger word is applied again; at the first collection of a sequence the trigger
// master's (or every active module's, in flow mode with the sequencer trigger bits 8-9 = 01)
// word is applied and the trigger is on; at later collections of the sequence the modules get
// their word with the condition bits 0-1 cleared and the trigger is off. The parameter sets
// always keep the operator's trigger word.
void switch_trigger();

// Reads the state words for the flyback test into tpx_state: with one active module its word;
// with more, the OR of the words read, with 0x800 kept only while every module reports its
// flyback finished (the first one that does not ends the test).
void test_flyback();

// Between two frames of a scan: 1 after entering the flyback wait (status 330) because the
// flyback has not finished (hardware: bit 0x800 of tpx_state clear; simulation: less than
// flyback_time since rtime), else 0. Sets stime and old_time to the time since rtime.
int start_flyback_wait();

// Back to the start values.
void arm_trigger_tests_reset();

}  // namespace tpxm

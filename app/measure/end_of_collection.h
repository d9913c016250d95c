// End of a collection (status 500): the overflow correction is finished, stop information and
// autosave files are written, the memory is prepared for the next cycle, the stepping device
// or microscope focus moves, and the run goes on with its next step or cycle, waits, or stops.
#pragma once

#include <array>
#include <cstdint>

#include "app/params/parameter_tables.h"

#include "app/measure/arm_trigger_tests.h"

namespace tpxm {

// Flow mode 1: per slot the number of sequencer gaps seen and the largest of them.
// no_of_gaps, max_gap: app/measure/arm_trigger_tests.h

// One tick of status 500, as check_status runs it.
void end_of_collection();

// Called by check_status for every status but 500: the next 500 ends a new collection.
void end_of_collection_left();

// Back to the start values.
void end_of_collection_reset();

}  // namespace tpxm

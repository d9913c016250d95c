// Status polling of a running measurement: what the main timer's tick tests in each status
// (module state words, collection, display and repeat times, trigger, flyback, positioning
// devices, break requests) and how it moves the state machine on.
#pragma once

#include <array>
#include <cstdint>

#include "app/analysis/analysis_run_flags.h"

namespace tpxm {

// 1 while the analysis tasks still lag behind the photons read (FIFO runs).
// AnalyzeNotFinished: app/analysis/analysis_run_flags.h
// 1 while an intermediate display of a FIFO run is being drawn.
extern int32_t display_in_progress;

// One tick of the state machine: tests what the current status waits for and moves it on.
// Returns system_status after the tick's actions. A call that arrives while check_status runs
// (through the event processing of a tick) does nothing and returns system_status.
int16_t check_status();

// Polls the active modules of a FIFO run (or of EVT modules without hardware histograms) in
// status 200: state words, FIFO overflows, trigger, first frame, read-out and the end of the
// collection. A call made while it runs does nothing.
void test_fifo_state();

// Back to the start values.
void status_polling_reset();

}  // namespace tpxm

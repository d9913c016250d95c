// The main job's tool: the program's own start-up in simulation with the main window replaced by
// one task: writing the main job's setup from the settings table, checking a setup with the
// program's reader, or reading a data file back and printing what an operator checks first.
#pragma once

#include <string>
#include <vector>

namespace tpxm::main_job {

// Runs `job` inside the program's start-up: parameter sets, modules, page memory and photon
// state as the program builds them from `switches` (e.g. "-s184", "-info"), without a start-up
// setup, a link server or the main window. The registry's data directory is set to `folder`
// first, so names without a directory resolve there. The job's exit code, or 3 when the start-up
// failed.
int run_in_program(const std::string& folder, const std::vector<std::string>& switches,
                   int (*job)());

}  // namespace tpxm::main_job

// What an operator checks first after a run, read back from its data file: module and mode, the
// measurement time, the rates, the photons, the analysed channels with their photon counts and
// curve peaks, and the files written beside the data file with their sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tpxm::main_job {

// One analysed channel of the run, from its histogram description.
struct AnalysedChannel {
  int channel = 0;        // routing channel from 0
  uint16_t flags = 0;     // the kinds calculated: bit 0 decay, bit 1 FCS
  int32_t photons = 0;
  int32_t fcs_points = 0;
  int cross_channel = 0;  // FCS partner routing channel from 0
  int cross_module = 0;   // FCS partner module
};

// The module, mode, times, rates and photons of the data file `data_file`, from its descriptions
// as the file inspection before a load has read them (the mode's kind from the setup the load
// applied); *channels receives the analysed channels.
std::string description_text(const std::string& data_file, std::vector<AnalysedChannel>* channels);
// A line per analysed channel with its photons and the peaks of the curves that the program's
// reader has stored from the file.
std::string curve_text(const std::vector<AnalysedChannel>& channels);
// The files beside the data file with their sizes.
std::string files_text(const std::string& data_file);

}  // namespace tpxm::main_job

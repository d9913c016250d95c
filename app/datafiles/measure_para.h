// Applying a measurement description to the current settings of the program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tpxm {

// The 512-byte measurement description of the data files and of the link item "Data_Info".
struct meas_info_block;
inline constexpr size_t kMeasInfoBytes = 512;

// Makes the settings stored in `description` the current ones, parameter by parameter through
// the system-parameter setter. `length` (the description length of its file) is not used;
// `revision` is the software revision of the file it came from, 0 for memory and links.
void set_measure_para(meas_info_block* description, int16_t length, int revision);

// Test seam: `observer` sees the copy of every description set_measure_para applies, with its
// length and revision, before the first parameter is set; null removes it. The old observer.
using MeasureParaObserver = void (*)(const uint8_t* description, int16_t length, int revision);
MeasureParaObserver set_measure_para_observer(MeasureParaObserver observer);

// Back to the state after load: the observer removed.
void measure_para_reset();

}  // namespace tpxm

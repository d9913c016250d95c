// Stop and interrupt of a running measurement.
#pragma once

#include <atomic>
#include <cstdint>

namespace tpxm {

// The stop items of the main menu bar (73 break, 74 stop); called with four zeros by the
// histogram calculations to stop the measurement when their progress dialog is cancelled while
// the photons left after a stop are analysed.
void IntrCallback(int menu_bar, int menu_item, void* callback_data, int panel);

// The photons left in the FIFOs when the operator chose to keep and analyse them, and those of
// them analysed so far: the progress of the calculations after a stop.
extern std::atomic<uint32_t> rest_in_fifo;
extern std::atomic<uint32_t> read_from_rest;

}  // namespace tpxm

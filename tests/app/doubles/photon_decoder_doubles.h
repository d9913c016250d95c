// Control of the photon-decoder doubles of the FIFO conversion: which decoder ran, what it does
// (a test writes the histograms or curve sets a decoder would leave), and the set-up of the
// conversion record.
#pragma once

#include <functional>
#include <string>

namespace tpxm_test {

// The decoders called since the last clear, by name, in order.
extern std::string decoders_called;
// Runs in place of the decoder; its result is the decoder's. Null: the decoder returns 0.
extern std::function<int()> decoder_script;

// Back to the start: nothing called, no script.
void reset_decoder_doubles();

}  // namespace tpxm_test

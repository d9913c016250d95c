// The shared state of the photon-decoder doubles.
#include "tests/app/doubles/photon_decoder_doubles.h"

namespace tpxm_test {

std::string decoders_called;
std::function<int()> decoder_script;

void reset_decoder_doubles() {
  decoders_called.clear();
  decoder_script = nullptr;
}

int run_decoder(const char* name) {
  decoders_called += decoders_called.empty() ? name : std::string(" ") + name;
  return decoder_script ? decoder_script() : 0;
}

}  // namespace tpxm_test

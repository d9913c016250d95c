// Double of a photon decoder: records the call and runs the test's script.
#include "app/conversion/photon_decoders.h"

namespace tpxm_test {
int run_decoder(const char* name);
}  // namespace tpxm_test

namespace tpxm {

int convert_photons144() { return tpxm_test::run_decoder("convert_photons144"); }

}  // namespace tpxm

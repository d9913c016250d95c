// Double of a photon decoder: records the call and runs the test's script.
#include "app/conversion/photon_decoders.h"

namespace tpxm_test {
int run_decoder(const char* name);
}  // namespace tpxm_test

namespace tpxm {

int convert_photons() { return tpxm_test::run_decoder("convert_photons"); }

}  // namespace tpxm

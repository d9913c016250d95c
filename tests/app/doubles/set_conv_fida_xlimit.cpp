// Double of the FIDA X limit: counts the calls.
#include "app/conversion/photon_decoders.h"
#include "tests/app/doubles/photon_decoder_doubles.h"

namespace tpxm {

void set_conv_fida_xlimit() { ++tpxm_test::fida_xlimit_calls; }

}  // namespace tpxm

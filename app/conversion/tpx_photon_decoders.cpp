// The decoders of the TPX record types under the names the conversion driver calls.
#include "app/conversion/photon_decoders.h"
#include "app/conversion/tpx_decoders.h"

namespace tpxm {

int convert_photons144() { return convert_tpx_photons(TpxRecords::k17Bit); }
int convert_photons112() { return convert_tpx_photons(TpxRecords::k12Bit); }
int convert_photons() { return convert_tpx_photons(TpxRecords::k48Bit); }

}  // namespace tpxm

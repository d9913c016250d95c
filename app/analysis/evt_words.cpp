// The 32-bit FIFO words of EVT modules: decoding their time stamps.
#include "app/analysis/evt_words.h"

#include "app/params/parameter_tables.h"

namespace tpxm {

EvtChanOffsets evt_chan_offsets(int evt_tdc_pair) {
  const int det = syst_params != nullptr ? read_parameter(syst_params, SP_DET_TYP).i : 0;
  return evt_chan_offsets_for(evt_tdc_pair, det);
}

}  // namespace tpxm

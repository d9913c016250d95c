// Stand-in. The real one decodes the photons of a slot into its histograms and FCS lists; this
// one passes the records over unanalysed, keeping the task's contract (busy 1, 2, 0 and the
// advance of rec_analysed, rec_calculated and buf_offset), so that the hand-off and the photon
// buffer go on as with the real one.
#include "app/analysis/analyze_thread.h"

#include "app/analysis/photon_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/photon_handoff.h"

namespace tpxm {

int AnalyzeThreadFunc(void* mod) {
  const auto i = static_cast<size_t>(*static_cast<const int*>(mod));
  AnalyzeThreadBusy[i] = 1;
  fcs_module_state& s = FCSmod[i];
  const uint64_t from = s.rec_analysed.load();
  const uint64_t to = Cmt_mod_no[i] == -2 ? s.rec_buf_start.load() : s.rec_read.load();
  if (to > from) {
    s.buf_offset.add(static_cast<int32_t>((to - from) * words_per_frame));
    s.rec_analysed.store(to);
  }
  AnalyzeThreadBusy[i] = 2;
  s.rec_calculated.store(s.rec_analysed.load());
  AnalyzeThreadBusy[i] = 0;
  return 0;
}

}  // namespace tpxm

// The pacing of a FIFO run against its photon analysis.
#include "app/analysis/portion_sizing.h"

#include <algorithm>
#include <cmath>

#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/photon_files.h"
#include "app/params/system_setter.h"
#include "app/shell/progress_dialog.h"

namespace tpxm {

uint32_t max_ph_read = kMaxPhotRead;

namespace {

constexpr int32_t kDecay = 1, kFcs = 2, kImage = 32;
constexpr int16_t kArmed = 0x80;

}  // namespace

void calc_max_ph_read() {
  const bool fifo = fifo_mode != 0;
  const bool image = fifo_image_mode != 0;
  const int32_t flags = HSTpar[kHstFcs].enable;
  const bool fcs = fifo && !image && (flags & kFcs) != 0;
  const bool others = fifo && !image &&
                      (HSTpar[kHstFida].enable != 0 || HSTpar[kHstFilda].enable != 0 ||
                       HSTpar[kHstMcs].enable != 0 || HSTpar[kHstMcsta].enable != 0);
  const bool decay = !image && (flags & kDecay) != 0;
  const bool evt_histogram = evt_module != 0 && !fifo;
  const bool image_hist = image && (flags & kImage) != 0;
  if (!fcs && !others && !decay && !evt_histogram && !image_hist) {
    max_ph_read = kMaxPhotRead;  // nothing calculated on the fly: read as much as the buffer holds
    return;
  }

  const int64_t banks = int64_t{max_bank} * int64_t{bank_length};
  const auto n = static_cast<uint32_t>(std::clamp<int64_t>(banks, 0, kMaxPhotRead));
  double f = 5.0;
  if (!image && (fcs || others)) f = 1.0;
  if (fcs) {
    // Longer correlation times cost more per photon: smaller portions.
    const double t = HSTpar[kHstFcs].time_par;
    f /= t > 10.0 ? std::log10(t) + 5.0 : 5.0;
  } else if (image_hist) {
    f /= 5.0;
  }
  const double low = n == kMaxPhotRead ? 0.005 : 0.001;
  const double x = std::clamp(f * static_cast<double>(dis_time) / 10.0, low, 1.0);
  const uint32_t words = std::max<uint32_t>(words_per_frame, 1);
  const auto read = static_cast<uint32_t>(static_cast<double>(n) * x);
  // At least one record, whatever the memory.
  max_ph_read = std::max(read - read % words, words);
}

int16_t TestAnalyzeState() {
  if (user_abort != 0) {
    if (measure_in_progress == 0) user_abort = 0;
    return 0;
  }
  const bool evt = evt_module != 0;
  const int slots = evt ? kAnalysisSlots : kModuleSlots;
  for (int s = 0; s < slots; ++s) {
    if (mod_active[static_cast<size_t>(s % kModuleSlots)] == 0) continue;
    const fcs_module_state& st = FCSmod[static_cast<size_t>(s)];
    if (st.analysis_pending != 0) return 1;
    const uint64_t read = st.rec_read.load();
    const uint64_t analysed = st.rec_analysed.load();
    const uint64_t calculated = st.rec_calculated.load();
    const bool lagging = read > analysed || calculated < analysed;
    if (fifo_image_mode == 0) {
      if (lagging) return 1;
      continue;
    }
    if (limit_reached[static_cast<size_t>(s)] != 0 && analysed >= st.rec_buf_start.load())
      continue;
    if (!evt && hardware == 0) {
      if (lagging) return 1;
      continue;
    }
    if (evt) {
      if (fifo_empty[static_cast<size_t>(s)] == 0) return 1;
      continue;
    }
    // A TPX module on hardware waits for its FIFO limit, or, for a run stopped before it, for
    // the records read to be analysed once no module is armed any more.
    if (st.limit_state.load() == 2) continue;
    if ((tpx_state & kArmed) != 0 || lagging) return 1;
  }
  return 0;
}

void portion_sizing_reset() { max_ph_read = kMaxPhotRead; }

}  // namespace tpxm

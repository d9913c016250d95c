// The replay of a recorded FIFO run: any photon log and function log, for 32-bit, 48-bit and
// EVT records, are replayed through the read-out without reading past the files or the photon
// buffer, and every call keeps the record counters in order.
//
// Input: byte 0 the record format (bit 0 EVT, else bit 1 48-bit records, else 32-bit), bytes
// 1..4 the length of the function log (little-endian, cut to what follows), the function log,
// then the photon log.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/analysis/portion_sizing.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/fifo_readout.h"
#include "app/measure/fifo_replay.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_files.h"
#include "app/measure/photon_handoff.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/command_line.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr uint32_t kBufWords = 256;
uint16_t g_buf[kBufWords + 8];

int16_t bank(int16_t, int16_t, float* v) {
  *v = 2;  // the first TDC only
  return 0;
}
int16_t no_read(int16_t, uint32_t* count, uint16_t*) {
  *count = 0;
  return 0;
}
int16_t armed(int16_t, int16_t* state) {
  *state = 0x4080;
  return 0;
}
int16_t stop(int16_t) { return 0; }

void fresh_state(uint8_t format) {
  using namespace tpxm;
  // the system parameters at their defaults for every input: a replayed run may change them
  delete_parameter_set(syst_params);
  syst_params = create_parameter_set(nullptr, "system_parameters", syst_par_table.data(),
                                     syst_par_strings.data(), syst_discrete_table.data(),
                                     no_of_syst_parameters);
  static constexpr FifoReadoutModuleCalls kCalls{bank, no_read, armed, stop};
  fifo_readout_reset();
  set_fifo_readout_module_calls(&kCalls);
  fifo_replay_reset();
  fifo_run_state_reset();
  photon_files_reset();
  for (auto& r : replay_log_rec) r = replay_log_record{};
  for (auto& m : FCSmod) {
    m.rec_read.store(0);
    m.rec_buf_start.store(0);
    m.rec_analysed.store(0);
    m.rec_calculated.store(0);
    m.buf_offset.store(0);
    m.calc_flags = 1;  // the channel tables exist: the reader alone is exercised
  }
  fifo_empty.fill(0);
  phot_buf_cnt.fill(0);
  phot_buf.fill(nullptr);
  phot_buf[0] = g_buf;
  phot_buf_size = 2 * kBufWords;
  mod_active = {1, 0, 0, 0};
  no_of_active_tpx = 1;
  fifo_mode = 1;
  fifo_image_mode = 0;
  fifo_autosave = 0;
  hardware = 0;
  max_ph_read = kMaxPhotRead;
  phot_from_file = 1;
  const bool evt = (format & 1) != 0;
  const bool wide = !evt && (format & 2) != 0;
  evt_module = evt ? 136 : 0;
  fifo_type = evt ? 8 : wide ? 2 : 5;
  words_per_frame = wide ? 3 : 2;
  bytes_per_frame = wide ? 6 : 4;
  tpx_state = evt ? 0x4080 : 0x80;
  mod_state[0] = tpx_state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  uint32_t log_len = 0;
  std::memcpy(&log_len, data + 1, 4);
  const size_t rest = size - 5;
  if (log_len > rest) log_len = static_cast<uint32_t>(rest);
  const qd_fuzz::Run run;
  qd_fuzz::InputFile log(data + 5, log_len, "log");
  qd_fuzz::InputFile phot(data + 5 + log_len, rest - log_len, "photons");
  if (!log.ok() || !phot.ok()) return 0;

  fresh_state(data[0]);
  tpxm::phot_fname[0] = phot.path();
  tpxm::log_fname[0] = log_len > 0 ? log.path() : "";
  for (int call = 0; call < 256; ++call) {
    const int16_t r = tpxm::save_photons144();
    const auto& m = tpxm::FCSmod[0];
    if (m.rec_read.load() < m.rec_analysed.load() || tpxm::phot_buf_cnt[0] > kBufWords) std::abort();
    if (r != 0) break;
    // the analysis consumes a pending marker
    for (auto& rec : tpxm::replay_log_rec)
      if (rec.kind >= 2) rec.kind = 0;
  }
  tpxm::fifo_replay_reset();
  tpxm::phot_fname[0].clear();
  tpxm::log_fname[0].clear();
  return 0;
}

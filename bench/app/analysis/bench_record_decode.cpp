// The analysis task's record decoding: Poisson photons at a mean spacing of 80 ticks on four
// channels with exponential micro times, overflow records where they fall, decoded portion by
// portion into the channel lists and the decay curves of the display buffer, as 32-bit
// (12-bit macro time) and as 48-bit records, beside a plain read of the same 32-bit records
// and the least work any decoder must do for these photons.
// The lists are checked once against the photons before timing; the counters give records
// per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/analysis/channel_lists.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/analysis/portions.h"
#include "app/analysis/record_decode.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_buffers.h"
#include "app/params/system_setter.h"
#include "tests/tpxlib/photon_encoder.h"

namespace {

using namespace tpxm;

constexpr size_t kPhotons = 2000000;
constexpr double kMeanTicks = 80.0;
constexpr int kChannels = 4;
constexpr int kBlock = 4096;
constexpr uint32_t kPortion = 16384;  // records per run, as a pool run takes them

struct Stream {
  std::vector<photon_test::Event> events;
  std::vector<uint16_t> words32, words48;  // the photon buffers, with a tail pad
  size_t records32 = 0, records48 = 0;
  Stream() {
    std::mt19937_64 rng(1);
    std::exponential_distribution<double> gap(1.0 / kMeanTicks), micro(1.0 / 400.0);
    double t = 0;
    events.resize(kPhotons);
    for (auto& e : events) {
      t += gap(rng);
      e.macro = static_cast<uint64_t>(t);
      e.micro = static_cast<uint16_t>(std::min(micro(rng), 4095.0));
      e.routing = static_cast<uint16_t>(rng() % kChannels);
    }
    const auto fill = [](const std::string& b, std::vector<uint16_t>* w, size_t rec_bytes) {
      w->assign(b.size() / 2 + 4, 0);
      for (size_t k = 0; k + 1 < b.size(); k += 2)
        (*w)[k / 2] = uint16_t(uint8_t(b[k]) | uint8_t(b[k + 1]) << 8);
      return b.size() / rec_bytes;
    };
    records32 = fill(photon_test::encode32(events, false, false), &words32, 4);
    records48 = fill(photon_test::encode48(events), &words48, 6);
  }
};
const Stream& stream() {
  static const Stream s;
  return s;
}

std::vector<uint32_t> g_disp;

// Slot 0 with four channels, the decay display on, the lists in memory.
void open_slot(int16_t type) {
  max_fifo_rchan = kChannels;
  no_diff_lists_files = 1;
  fifo_type = type;
  words_per_frame = type == 2 ? 3 : 2;
  ov_base = type == 2 ? 1u << 24 : 1u << 12;
  fifo_mode = 1;
  HSTpar[kHstFcs].enable = 1;
  block_length = kBlock;
  g_disp.assign(size_t{kChannels} * (kBlock + 2), 0);
  fifo_disp_buffer[0] = g_disp.data();
  disp_buf_size = uint32_t(g_disp.size() * 4);
  fcs_module_state& s = FCSmod[0];
  if (s.chan == nullptr) {
    s.chan = static_cast<chan_list_rec*>(std::calloc(kChannels + 4, sizeof(chan_list_rec)));
    (void)init_portions(&s);
  }
}

// Back to the start of a run, keeping the lists' memory.
void restart() {
  fcs_module_state& s = FCSmod[0];
  for (int c = 0; c < kChannels; ++c) {
    chan_list_rec& r = s.chan[c];
    r.list_cnt = r.photon_cnt = r.list_base = 0;
    r.long_dist_cnt = 0;
    r.last_phot = phot_stamp{};
    for (int k = 0; k <= s.portion_idx; ++k) r.portions[k] = chan_portion_rec{};
  }
  s.portion_idx = 0;
  phot[0] = phot_stamp{};
}

// One pass over the buffer in portions, as the analysis task's runs take them.
void decode_all(const std::vector<uint16_t>& buf, size_t records, int words) {
  record_decode_ctx c;
  c.slot_rec = c.mod_rec = &FCSmod[0];
  c.stamp = &phot[0];
  const size_t buf_words = records * size_t(words);
  for (size_t done = 0; done < records;) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(kPortion, records - done));
    RecordStep step;
    done += analysis_decode_portion(&c, buf.data(), buf_words, done * size_t(words), n, &step);
    if (step != RecordStep::next) std::abort();
  }
}

// The lists and the decay curves hold every photon.
bool lists_match(const Stream& s) {
  std::vector<std::vector<uint64_t>> want(kChannels);
  std::vector<uint64_t> last(kChannels, 0);
  std::vector<uint32_t> disp(g_disp.size(), 0);
  for (const auto& e : s.events) {
    ++disp[e.micro + size_t(e.routing) * (kBlock + 2) + 1];
    if (e.macro <= last[e.routing] && !want[e.routing].empty()) continue;
    if (e.macro == 0) continue;
    want[e.routing].push_back(e.macro - last[e.routing]);
    last[e.routing] = e.macro;
  }
  for (int c = 0; c < kChannels; ++c) {
    const chan_list_rec& r = FCSmod[0].chan[c];
    if (r.list_cnt != want[c].size()) return false;
    for (uint32_t k = 0; k < r.list_cnt; ++k)
      if (entry_distance(&r, k, r.diff_list[k]) != want[c][k]) return false;
  }
  return disp == g_disp;
}

void rate(benchmark::State& state, size_t records) {
  state.counters["records"] =
      benchmark::Counter(double(records) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_plain_read(benchmark::State& state) {
  const Stream& s = stream();
  const auto* w = s.words32.data();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (size_t k = 0; k < s.records32; ++k)
      sum += uint32_t(w[2 * k]) | uint32_t(w[2 * k + 1]) << 16;
    benchmark::DoNotOptimize(sum);
  }
  rate(state, s.records32);
}

// The least work any decoder must do for this stream: per photon one append of its distance
// to its channel's list, one micro-time store and one decay-curve count, over fields taken
// from the records beforehand (rated per record of the 32-bit stream, as the decoders are).
struct Fields {
  std::vector<uint8_t> chan;
  std::vector<uint16_t> adc;
  std::vector<uint32_t> dist;
  Fields() {
    const Stream& s = stream();
    std::vector<uint64_t> last(kChannels, 0);
    for (const auto& e : s.events) {
      if (e.macro <= last[e.routing]) continue;  // equal stamps drop the second photon
      chan.push_back(uint8_t(e.routing));
      adc.push_back(e.micro);
      dist.push_back(uint32_t(e.macro - last[e.routing]));
      last[e.routing] = e.macro;
    }
  }
};

void BM_bound_lists(benchmark::State& state) {
  const Stream& s = stream();
  static const Fields f;
  std::vector<std::vector<uint32_t>> lists(kChannels, std::vector<uint32_t>(f.dist.size()));
  std::vector<std::vector<uint16_t>> adcs(kChannels, std::vector<uint16_t>(f.dist.size()));
  std::vector<uint32_t> disp(size_t{kChannels} * (kBlock + 2), 0);
  const size_t n = f.dist.size();
  for (auto _ : state) {
    uint32_t cnt[kChannels] = {};
    for (size_t k = 0; k < n; ++k) {
      const unsigned ch = f.chan[k];
      const uint32_t i = cnt[ch]++;
      lists[ch][i] = f.dist[k];
      adcs[ch][i] = f.adc[k];
      ++disp[f.adc[k] + size_t{ch} * (kBlock + 2) + 1];
    }
    benchmark::DoNotOptimize(cnt);
    benchmark::ClobberMemory();
  }
  rate(state, s.records32);
}

void run_decode(benchmark::State& state, int16_t type) {
  const Stream& s = stream();
  const auto& buf = type == 2 ? s.words48 : s.words32;
  const size_t records = type == 2 ? s.records48 : s.records32;
  const int words = type == 2 ? 3 : 2;
  open_slot(type);
  restart();
  decode_all(buf, records, words);
  if (!lists_match(s)) {
    state.SkipWithError("the lists differ from the photons");
    return;
  }
  for (auto _ : state) {
    restart();
    decode_all(buf, records, words);
  }
  rate(state, records);
}

void BM_decode32_to_lists(benchmark::State& state) {
  set_record_decode_simd(2);
  run_decode(state, 4);
}
// The same decoding record by record, without the classification of plain photon runs.
void BM_decode32_record_by_record(benchmark::State& state) {
  set_record_decode_simd(0);
  run_decode(state, 4);
  set_record_decode_simd(2);
}
void BM_decode48_to_lists(benchmark::State& state) { run_decode(state, 2); }

BENCHMARK(BM_plain_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bound_lists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode32_to_lists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode32_record_by_record)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode48_to_lists)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

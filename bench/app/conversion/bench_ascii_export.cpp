// The ASCII export of a data file (convert_file) of 100 M 16-bit counts in 100 blocks
// (QD_BENCH_EXPORT_VALUES) and of an FCS data file of 10 M FIDA doubles in 10 blocks
// (QD_BENCH_EXPORT_DOUBLES), 8 columns with a tab, into a file in QD_BENCH_DIR (default
// /dev/shm), beside S, a writer that reads the same blocks through the same block reader and
// calls snprintf for every value, and the bound: the same bytes, formatted before the run,
// written through the same output path. S's file is checked to hold the export's bytes. Goal:
// the export at least 2 x S; where 2 x S lies above the bound, at least 0.8 x the bound.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/conversion/block_labels.h"
#include "app/conversion/data_file_export.h"
#include "app/conversion/fcs_export.h"
#include "app/conversion/wfx_conversion.h"
#include "app/conversion/wfx_conversion_panel.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/info_lines.h"
#include "app/datafiles/meas_info.h"
#include "app/measure/memory_config.h"
#include "app/program_state.h"
#include "app/shell/app_attr.h"
#include "app/shell/panel_handles.h"
#include "common/byte_codec.h"
#include "common/qd_file.h"
#include "platform/registry/registry.h"
#include "tests/app/support/wfx_conversion_panel_model.h"

namespace {

constexpr uint16_t kColumns = 8;
constexpr const char* kSep = "\t";
constexpr uint32_t kFidaKind = 3u << 20;

size_t from_env(const char* name, size_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoll(v) > 0 ? size_t(std::atoll(v)) : fallback;
}

std::string bench_dir() {
  static const std::string dir = [] {
    const char* d = std::getenv("QD_BENCH_DIR");
    std::string path = std::string(d != nullptr ? d : "/dev/shm") + "/qd_bench_export_" + std::to_string(getpid());
    std::filesystem::create_directories(path);
    return path;
  }();
  // registered once the name stands, so it runs before the name goes
  static const bool cleanup = [] {
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    return true;
  }();
  (void)cleanup;
  return dir;
}

struct Job {
  std::string source, dest;
  bool doubles = false;
  size_t values = 0;
  std::string expected;   // the export's bytes
};

// A data file of `blocks` blocks of `per_block` values: 16-bit counts in a long-block data
// file, or FIDA doubles in an FCS data file.
bool write_source(const std::string& path, bool doubles, size_t blocks, size_t per_block) {
  using namespace tpxm;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> d(0.0, 1000.0);
  meas_info_block desc{};
  put_meas_info_text(&desc, mi::kModelName, mi::kModelNameLength, "TPX-150");
  put_meas_info_i32(&desc, mi::kFidaPoints, int32_t(per_block));
  const std::string items = std::string("TITLE : bench\0VERSION : 2 880\0REVISION : 12\0\0", 45);
  qd::file_class f{};
  bool ok = qd::create_qdfile(&f, path.c_str(), nullptr) == 1 &&
            qd::put_info(&f, doubles ? fcs_data_identifier : data_identifier, 0, items.c_str()) == 0 &&
            qd::put_measure_info(&f, desc.bytes, 1, kMeasInfoLength, 8192) > 0;
  std::vector<uint8_t> data(per_block * (doubles ? 8 : 2));
  for (size_t b = 0; ok && b < blocks; ++b) {
    for (size_t i = 0; i < per_block; ++i) {
      if (doubles)
        qd::store_le_f64(data.data() + 8 * i, d(rng));
      else
        qd::store_le16(data.data() + 2 * i, uint16_t(rng() % 5000));
    }
    const int32_t number = int32_t(b + 1) | (doubles ? int32_t(kFidaKind) : 0);
    ok = qd::put_long_data_block(&f, number, 0, uint32_t(data.size()), 0, data.data()) > 0;
  }
  return qd::unlink_qdfile(&f) == 0 && ok;
}

// Makes the job's source the export's, every block chosen.
void take(const Job& job) {
  using namespace tpxm;
  std::snprintf(wfx_fname, sizeof wfx_fname, "%s", job.source.c_str());
  select_conv_source_file(0);
  std::fill(sel_block->begin(), sel_block->end(), 1);
  ctotal = c_file_total;
  std::snprintf(d_fname, sizeof d_fname, "%s", job.dest.c_str());
  file_format = 0;
  columns = kColumns;
  ascii_separator = kSep;
}

std::string read_all(const std::string& path) {
  std::string s;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return s;
  s.resize(size_t(std::filesystem::file_size(path)));
  const size_t got = std::fread(s.data(), 1, s.size(), f);
  std::fclose(f);
  s.resize(got);
  return s;
}

Job& job(bool doubles) {
  static Job jobs[2];
  Job& j = jobs[doubles ? 1 : 0];
  if (!j.source.empty()) return j;
  tpxm::program_state_reset();
  // the file information lists the blocks for a panel that shows it; the panel's destination
  // history goes to a registry in the benchmark's folder
  for (const auto h : {plat::registry::Hive::kUser, plat::registry::Hive::kMachine})
    plat::registry::set_hive_dir(h, bench_dir());
  tpxm::conv_panel = tpxm_test::make_wfx_conversion_panel();
  j.doubles = doubles;
  j.values = doubles ? from_env("QD_BENCH_EXPORT_DOUBLES", 10'000'000) : from_env("QD_BENCH_EXPORT_VALUES", 100'000'000);
  const size_t blocks = doubles ? 10 : 100;
  j.source = bench_dir() + (doubles ? "/fida.wfx" : "/counts.wfx");
  j.dest = bench_dir() + (doubles ? "/fida.asc" : "/counts.asc");
  if (!write_source(j.source, doubles, blocks, j.values / blocks)) std::abort();
  take(j);
  if (tpxm::convert_file() != int(blocks)) std::abort();
  j.expected = read_all(j.dest);
  return j;
}

// S: the blocks through the same reader, one snprintf per value, the same output path.
bool snprintf_export(const Job& j) {
  using namespace tpxm;
  const std::string head = j.expected.substr(0, j.expected.find("*BLOCK"));
  ExportTextFile out;
  if (qd::open_qdfile(&data_file, wfx_fname, nullptr) != 1 || !out.create(d_fname)) return false;
  (void)qd::get_info(&data_file, nullptr, conv_ident.c_str());   // reads the container's header
  out.text() = head;
  std::vector<uint16_t> room(size_t(file_block_length) + 8);
  const std::span<uint8_t> buffer(reinterpret_cast<uint8_t*>(room.data()), room.size() * 2);
  int64_t pos = 0;
  char buf[64];
  for (int32_t i = 0; i < c_file_total; ++i) {
    pos = get_data_block_from_file(file_block[size_t(i)], pos, buffer);
    if (pos < 0) return false;
    const std::string label = block_label({file_mod_no, c_fcs_data_file, c_mom_data_file}, file_block[size_t(i)]);
    std::string& t = out.text();
    t.append("*BLOCK ").append(label).append("\r\n");
    const size_t n = j.doubles ? size_t(get_meas_info_i32(&conv_m_info, mi::kFidaPoints))
                               : size_t(file_bl_length[size_t(i)]);
    for (size_t v = 0; v < n; ++v) {
      const int k = j.doubles ? std::snprintf(buf, sizeof buf, "%.8f%s", qd::load_le_f64(buffer.data() + 8 * v), kSep)
                              : std::snprintf(buf, sizeof buf, "%5u%s", unsigned(qd::load_le16(buffer.data() + 2 * v)), kSep);
      t.append(buf, size_t(k));
      if ((v + 1) % kColumns == 0 || v + 1 == n) t.append("\r\n");
      if ((v & 0xFFFF) == 0 && !out.flush_if_full()) return false;
    }
    t.append("*END\r\n");
  }
  (void)qd::unlink_qdfile(&data_file);
  return out.commit();
}

// The bound: the export's bytes from memory through the same output path.
bool preformatted(const Job& j) {
  tpxm::ExportTextFile out;
  if (!out.create(tpxm::d_fname)) return false;
  constexpr size_t kPiece = size_t{1} << 20;
  for (size_t at = 0; at < j.expected.size(); at += kPiece) {
    out.text().append(j.expected, at, kPiece);
    if (!out.flush_if_full()) return false;
  }
  return out.commit();
}

void finish(benchmark::State& state, const Job& j) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(j.expected.size()));
  state.counters["values/s"] = benchmark::Counter(double(j.values), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Export(benchmark::State& state, bool doubles) {
  Job& j = job(doubles);
  take(j);
  for (auto _ : state)
    if (tpxm::convert_file() <= 0) state.SkipWithError("export failed");
  finish(state, j);
}

void BM_Snprintf(benchmark::State& state, bool doubles) {
  Job& j = job(doubles);
  take(j);
  for (auto _ : state)
    if (!snprintf_export(j)) state.SkipWithError("snprintf writer failed");
  if (read_all(j.dest) != j.expected) state.SkipWithError("bytes differ from the export's");
  finish(state, j);
}

void BM_Bound(benchmark::State& state, bool doubles) {
  Job& j = job(doubles);
  take(j);
  for (auto _ : state)
    if (!preformatted(j)) state.SkipWithError("write failed");
  finish(state, j);
}

BENCHMARK_CAPTURE(BM_Export, u16, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Snprintf, u16, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Bound, u16, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Export, fida, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Snprintf, fida, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Bound, fida, true)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

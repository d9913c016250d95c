// The decompressed copy of a data file of 256 compressed blocks of 1 MiB (256 MiB expanded),
// beside the least work such a copy must do: every block's ZIP member inflated with zlib and
// the expanded bytes written plainly to a new file, synced and renamed over the name. The files
// lie in QD_BENCH_DIR, default /dev/shm, so that the disk's write-back does not hide what the
// copy costs. Both report the expanded bytes per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/conversion/wfx_conversion.h"
#include "app/conversion/wfx_conversion_panel.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/info_lines.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "bench/bench_dir.h"
#include "common/byte_codec.h"
#include "common/qd_file.h"
#include "platform/registry/registry.h"
#include "tests/app/support/wfx_conversion_panel_model.h"

namespace {

using namespace tpxm;

constexpr int kBlocks = 256;
constexpr uint32_t kBlockBytes = 1u << 20;

const std::string& bench_dir() { return qd_bench::bench_dir("uz"); }

// Curve-like data: counts that rise and fall with some noise, as 16-bit points.
std::vector<uint8_t> block_data(int block) {
  std::vector<uint8_t> d(kBlockBytes);
  uint32_t seed = 0x9E3779B9u * uint32_t(block + 1);
  for (uint32_t i = 0; i < kBlockBytes / 2; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const uint32_t x = i % 4096;
    const uint32_t v = (x < 600 ? x * 40 : 24000 * 600 / x) + (seed >> 28);
    qd::store_le16(d.data() + 2 * i, uint16_t(v));
  }
  return d;
}

// Where a block's ZIP archive lies in the source.
struct Archive {
  int64_t at, size;
};

struct Source {
  std::string path;
  std::vector<Archive> archives;
};

const Source& source() {
  static Source s;
  if (!s.path.empty()) return s;
  s.path = bench_dir() + "/source.wfx";
  qd::file_class f{};
  if (qd::create_qdfile(&f, s.path.c_str(), nullptr) != 1) std::abort();
  const char items[] = "TITLE : bench\0VERSION : 1 880\0REVISION : 12\0";
  if (qd::put_info(&f, data_identifier, 0, items) != 0) std::abort();
  std::vector<uint8_t> desc(512, 0);
  if (qd::put_measure_info(&f, desc.data(), 1, 512, kBlockBytes) <= 0) std::abort();
  for (int b = 0; b < kBlocks; ++b) {
    const std::vector<uint8_t> data = block_data(b);
    if (qd::put_long_data_block(&f, b + 1, 0x1003, kBlockBytes, 0, data.data()) <= 0) std::abort();
  }
  (void)qd::unlink_qdfile(&f);
  // the archives, from the block headers
  std::FILE* in = std::fopen(s.path.c_str(), "rb");
  if (in == nullptr) std::abort();
  uint8_t head[qd::kQdHeaderSize];
  if (std::fread(head, 1, sizeof head, in) != sizeof head) std::abort();
  qd::qdfile_header h;
  qd::decode_qdfile_header(head, &h);
  int64_t pos = uint32_t(h.data_block_offset);
  for (int b = 0; b < kBlocks; ++b) {
    uint8_t bh[qd::kQdBlockHeaderSize];
    if (std::fseek(in, long(pos), SEEK_SET) != 0 || std::fread(bh, 1, sizeof bh, in) != sizeof bh) std::abort();
    const int64_t data_at = qd::load_le32(bh + 2), next = qd::load_le32(bh + 6);
    if ((qd::load_le16(bh + 10) & qd::kQdCompressed) == 0) std::abort();
    s.archives.push_back({data_at, next - data_at});
    pos = next;
  }
  std::fclose(in);
  return s;
}

void BM_decompress_wfx_file(benchmark::State& state) {
  errmsg_to_screen = 0;
  const Source& s = source();
  // the destination history goes to a registry in the benchmark's folder
  plat::registry::set_hive_dir(plat::registry::Hive::kUser, bench_dir());
  plat::registry::set_hive_dir(plat::registry::Hive::kMachine, bench_dir());
  conv_panel = tpxm_test::make_wfx_conversion_panel();
  file_format = kConvFormatDecompressed;
  d_fname_ext = ".wfx";
  std::snprintf(wfx_fname, sizeof wfx_fname, "%s", s.path.c_str());
  select_conv_source_file(0);
  if (zip_total != kBlocks) state.SkipWithError("the source was not taken up");
  for (auto _ : state) {
    if (decompress_wfx_file() != kBlocks) state.SkipWithError("copy failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlocks * kBlockBytes);
}

// Inflates the deflate data of the one member of `zip` into `out`.
bool inflate_member(const std::vector<uint8_t>& zip, std::vector<uint8_t>* out) {
  if (zip.size() < 30 || qd::load_le32(zip.data()) != 0x04034b50u) return false;
  const size_t data = 30 + qd::load_le16(zip.data() + 26) + qd::load_le16(zip.data() + 28);
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(zip.data() + data);
  z.avail_in = uInt(zip.size() - data);
  z.next_out = out->data();
  z.avail_out = uInt(out->size());
  const int r = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return r == Z_STREAM_END && z.total_out == out->size();
}

void BM_inflate_and_plain_write(benchmark::State& state) {
  const Source& s = source();
  const std::string dest = bench_dir() + "/plain.wfx", temp = dest + ".TMP";
  std::vector<uint8_t> zip, out(kBlockBytes);
  for (auto _ : state) {
    const int src = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (src < 0 || fd < 0) std::abort();
    for (const Archive& a : s.archives) {
      zip.resize(size_t(a.size));
      if (::pread(src, zip.data(), zip.size(), a.at) != ssize_t(zip.size())) std::abort();
      if (!inflate_member(zip, &out)) std::abort();
      if (::write(fd, out.data(), out.size()) != ssize_t(out.size())) std::abort();
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::close(src) != 0) std::abort();
    if (std::rename(temp.c_str(), dest.c_str()) != 0) std::abort();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlocks * kBlockBytes);
}

BENCHMARK(BM_decompress_wfx_file)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_inflate_and_plain_write)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

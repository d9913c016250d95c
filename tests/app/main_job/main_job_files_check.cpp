// Checks the files of a main-job run with tools independent of the program:
//   main_job_files_check <data file> <photon file> <photons> <library parameter file>
//   main_job_files_check --counts <data file> <counts>
//   main_job_files_check --same-descriptions <data file> <other data file>
// The data file must pass the container checker and hold data blocks whose counts (the 32-bit
// values of the histograms) add up to <photons>, or to <counts>; in the first form the photon
// file, with the numbered files that follow it, must read back through the module library's
// photon-stream functions with exactly <photons> photons, its header taken for the header of
// the simulated records' clock.
// With --same-descriptions both data files must be sound and hold the same description blocks.
// Exit code 0 when all holds, 1 otherwise (the message says what differs), 2 usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/common/wfx_checker.h"
#include "tpxlib/fifo_read.h"
#include "tpxlib/tpx_capi.h"

namespace {

constexpr int16_t kFifoType184 = 5;   // the photon records of the TPX-184's FIFO mode
constexpr int16_t kStreamHeader = 1;  // the file begins with a header record
constexpr int16_t kReadPhotons = 1;
constexpr int16_t kWholeSequence = 0; // the file and every numbered file after it

int usage() {
  std::fprintf(stderr,
               "usage: main_job_files_check <data file> <photon file> <photons> <library parameter file>\n"
               "       main_job_files_check --counts <data file> <counts>\n"
               "       main_job_files_check --same-descriptions <data file> <other data file>\n");
  return 2;
}

// The data file passes the checker, has blocks and their counts add up to `want`.
bool data_file_sound(const char* path, unsigned long long want) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const wfx_check::Report r = wfx_check::check(bytes);
  for (const std::string& f : r.faults) std::fprintf(stderr, "%s: %s\n", path, f.c_str());
  if (bytes.empty() || !r.faults.empty() || r.block_count == 0) {
    std::fprintf(stderr, "%s: not a sound data file with data blocks (%u blocks)\n", path, r.block_count);
    return false;
  }
  unsigned long long counts = 0;
  for (const wfx_check::Block& b : r.blocks) {
    for (size_t i = 0; i + 4 <= b.data.size(); i += 4) {
      uint32_t v = 0;
      std::memcpy(&v, b.data.data() + i, 4);
      counts += v;
    }
  }
  if (counts != want) {
    std::fprintf(stderr, "%s: the blocks hold %llu counts, wanted %llu\n", path, counts, want);
    return false;
  }
  std::printf("%s: %u blocks of %llu counts, sound\n", path, r.block_count, counts);
  return true;
}

}  // namespace

std::string file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both data files sound, with the same description blocks byte for byte.
int same_descriptions(const char* a, const char* b) {
  const wfx_check::Report ra = wfx_check::check(file_bytes(a)), rb = wfx_check::check(file_bytes(b));
  for (const std::string& f : ra.faults) std::fprintf(stderr, "%s: %s\n", a, f.c_str());
  for (const std::string& f : rb.faults) std::fprintf(stderr, "%s: %s\n", b, f.c_str());
  if (!ra.faults.empty() || !rb.faults.empty()) return 1;
  if (ra.descriptions.empty() || ra.descriptions != rb.descriptions) {
    size_t at = 0;
    while (at < ra.descriptions.size() && at < rb.descriptions.size() && ra.descriptions[at] == rb.descriptions[at]) ++at;
    std::fprintf(stderr, "%s and %s: the descriptions differ (%zu and %zu bytes, first at byte %zu)\n", a, b,
                 ra.descriptions.size(), rb.descriptions.size(), at);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--same-descriptions") return same_descriptions(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--counts") == 0)
    return data_file_sound(argv[2], std::strtoull(argv[3], nullptr, 10)) ? 0 : 1;
  if (argc != 5) return usage();
  const unsigned long long want = std::strtoull(argv[3], nullptr, 10);
  if (!data_file_sound(argv[1], want)) return 1;

  // The stream functions work inside a started library (simulated modules).
  if (const int16_t rc = TPX_init(argv[4]); rc < 0) {
    std::fprintf(stderr, "%s: the module library does not start (%d)\n", argv[4], rc);
    return 1;
  }
  const int16_t h = TPX_init_phot_stream(kFifoType184, argv[2], kWholeSequence, kStreamHeader, kReadPhotons);
  if (h < 0) {
    std::fprintf(stderr, "%s: the photon stream cannot be opened (%d)\n", argv[2], h);
    (void)TPX_close();
    return 1;
  }
  unsigned long long photons = 0;
  TPXPhotInfo info{};
  while (TPX_get_photon(h, &info) == 0)
    if ((info.flags & 1) == 0) ++photons;
  TPXPhotStreamInfo stream{};
  const int16_t got_info = TPX_get_phot_stream_info(h, &stream);
  (void)TPX_close_phot_stream(h);
  (void)TPX_close();
  if (photons != want) {
    std::fprintf(stderr, "%s: %llu photons read back, the summary says %llu\n", argv[2], photons, want);
    return 1;
  }
  // The header is read as a header: it carries the clock the simulated records tick at, and
  // nothing of it is taken for a photon.
  if (got_info != 0 || stream.macro_clock != static_cast<int32_t>(tpx::kSimClockWordTpx) ||
      (stream.stream_type & kStreamHeader) == 0 || stream.invalid_count != 0 ||
      stream.photon_count != want) {
    std::fprintf(stderr,
                 "%s: the stream reads clock %d (0.1 ns), header flag %d, %u invalid records and "
                 "%u photons; wanted clock %u, the header, no invalid record and %llu photons\n",
                 argv[2], stream.macro_clock, stream.stream_type & kStreamHeader, stream.invalid_count,
                 stream.photon_count, tpx::kSimClockWordTpx, want);
    return 1;
  }
  std::printf("%s: %llu photons in %d file(s)\n", argv[2], photons, stream.file_count);
  return 0;
}

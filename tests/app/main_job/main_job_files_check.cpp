// Checks the files of a main-job run with tools independent of the program:
//   main_job_files_check <data file> <photon file> <photons> <library parameter file>
// The data file must pass the container checker and hold data blocks; the photon file must read
// back through the module library's photon-stream functions with exactly <photons> photons, its
// header taken for the header of the simulated records' clock.
// Exit code 0 when both hold, 1 otherwise (the message says what differs), 2 usage.
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: main_job_files_check <data file> <photon file> <photons> <library parameter file>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const wfx_check::Report r = wfx_check::check(bytes);
  for (const std::string& f : r.faults) std::fprintf(stderr, "%s: %s\n", argv[1], f.c_str());
  if (bytes.empty() || !r.faults.empty() || r.block_count == 0) {
    std::fprintf(stderr, "%s: not a sound data file with data blocks (%u blocks)\n", argv[1], r.block_count);
    return 1;
  }

  // The stream functions work inside a started library (simulated modules).
  if (const int16_t rc = TPX_init(argv[4]); rc < 0) {
    std::fprintf(stderr, "%s: the module library does not start (%d)\n", argv[4], rc);
    return 1;
  }
  const int16_t h = TPX_init_phot_stream(kFifoType184, argv[2], 1, kStreamHeader, kReadPhotons);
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
  const unsigned long long want = std::strtoull(argv[3], nullptr, 10);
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
  std::printf("%s: %u blocks, sound; %s: %llu photons\n", argv[1], r.block_count, argv[2], photons);
  return 0;
}

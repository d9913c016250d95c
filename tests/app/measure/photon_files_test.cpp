// Photon files: the header records per FIFO format, the EVT start-offset record, the writer
// that splits the buffer into numbered files, the disk limit and the failures of the files.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "app/datadisplay/rate_display.h"
#include "app/datafiles/data_file_state.h"
#include "app/shell/large_file.h"
#include "platform/fs/fs_fault.h"
#include "tpxlib/photon_stream.h"
#include "tests/app/measure/photon_files_fixture.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

uint32_t header32(int idx) {
  const auto& h = phot_file_header[static_cast<size_t>(idx)];
  return uint32_t{h[0]} | uint32_t{h[1]} << 16;
}

void set_par(int16_t id, float f) {
  parameter_value v{};
  v.f = f;
  ASSERT_EQ(set_parameter(syst_params, id, v), 0);
}
void set_par_i(int16_t id, int32_t i) {
  parameter_value v{};
  v.i = i;
  ASSERT_EQ(set_parameter(syst_params, id, v), 0);
}

// Photon records that every reader takes as plain photons: micro time and routing channel from
// the generator, a rising macro time, no flag bits.
std::vector<uint16_t> photon_words(int16_t type, size_t records, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint16_t> w;
  for (size_t k = 0; k < records; ++k) {
    const uint32_t adc = gen() & 0xFFF, r = gen() & 0xF, macro = static_cast<uint32_t>(k) & 0xFFF;
    if (type == 2) {
      w.push_back(static_cast<uint16_t>(adc));
      w.push_back(static_cast<uint16_t>(r << 8));
      w.push_back(static_cast<uint16_t>(k));
    } else {
      const uint32_t v = adc << 16 | r << 12 | macro;
      w.push_back(static_cast<uint16_t>(v));
      w.push_back(static_cast<uint16_t>(v >> 16));
    }
  }
  return w;
}

// Micro time and routing channel of each photon record, by the record tables.
std::vector<std::pair<int, int>> decode_records(int16_t type, const std::vector<uint16_t>& w) {
  std::vector<std::pair<int, int>> out;
  if (type == 2) {
    for (size_t i = 0; i + 2 < w.size(); i += 3)
      if ((w[i] & 0x1000) == 0) out.emplace_back(4095 - (w[i] & 0xFFF), (w[i + 1] & 0x7FFF) >> 8);
  } else {
    for (size_t i = 0; i + 1 < w.size(); i += 2) {
      const uint32_t v = uint32_t{w[i]} | uint32_t{w[i + 1]} << 16;
      if ((v & 0x80000000u) == 0) out.emplace_back(4095 - int((v >> 16) & 0xFFF), int((v >> 12) & 0xF));
    }
  }
  return out;
}

// Every photon file in `dir`, by name.
std::vector<std::string> photon_files_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".tpx") out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The files of index 0's sequence, in order, as the names prepare_spec_filename makes.
std::vector<std::string> sequence(const std::string& dir, const std::string& stem, int from) {
  std::vector<std::string> out;
  for (int n = from;; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%03d.tpx", stem.c_str(), n);
    const std::string p = dir + "/" + name;
    if (!std::filesystem::exists(p)) break;
    out.push_back(p);
  }
  return out;
}

class PhotonFiles : public PhotonFilesTest {
 protected:
  void SetUp() override {
    PhotonFilesTest::SetUp();
    MIMGpar.bin_width = 0.0f;  // no MCS-image clock: the internal clock
    MIMGpar.bin_clocks = 1;
  }
  // Index 0 of a run with its first file named (number 1), the header built.
  void start_run(int16_t type) {
    set_format(type);
    prepare_spec_filename(0, 1);
    phot_file_no[0] = 2;
    (void)prepare_phot_file_header(0, 1);
  }
};

TEST_F(PhotonFiles, HeaderRecordPerFifoType) {
  const struct {
    const char* name;
    int16_t type;
    int routing_bits;
    int16_t raw, image;
    int32_t rout;
    float tac_eh;
    std::vector<uint16_t> words;
    uint32_t clock;
  } kCases[] = {
      {"48-bit", 2, 3, 1, 0, 0, 50, {0x1300, 500, 0}, 500},
      {"type 0", 0, 2, 0, 0, 0, 50, {0x01F4, 0x9000, 0}, 500},
      {"type 1 raw", 1, 2, 1, 0, 0, 50, {0x01F4, 0x9400, 0}, 500},
      {"type 3", 3, 4, 0, 0, 0x0F00, 50, {0x01F4, 0xA000, 0}, 500},
      {"type 5", 5, 4, 0, 0, 0, 50, {0x01F4, 0xA000, 0}, 500},
      {"type 5 raw", 5, 4, 1, 0, 0, 50, {0x01F4, 0xA400, 0}, 500},
      {"type 6 image", 6, 3, 0, 1, 0, 50, {0x01F4, 0x9A00, 0}, 500},
      {"type 9 routed markers", 9, 0, 0, 0, 0x0100, 50, {0x01F4, 0x8200, 0}, 500},
      {"type 4 markers not routed", 4, 1, 0, 0, 0x10FF, 50, {0x01F4, 0x8800, 0}, 500},
      {"EVT", 8, 0, 0, 0, 0, 50, {0xC350, 0xC500, 0}, 50000},
      {"EVT image", 8, 3, 1, 1, 0, 50, {0xC350, 0xC700, 0}, 50000},
      {"EVT rounded", 8, 0, 0, 0, 0, 12.3456f, {0x303A, 0xC500, 0}, 12346},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    set_format(c.type);
    no_of_fifo_routing_bits = c.routing_bits;
    raw_switch = c.raw;
    fifo_image_mode = c.image;
    set_par_i(SP_ROUT, c.rout);
    set_par(SP_TAC_EH, c.tac_eh);
    const uint32_t clock = prepare_phot_file_header(1, 1);
    const auto& h = phot_file_header[1];
    EXPECT_EQ(std::vector<uint16_t>(h.begin(), h.end()), c.words);
    EXPECT_EQ(clock, c.clock);
  }
}

TEST_F(PhotonFiles, ExternalClockOfA184ModuleIsMultipliedForTheTables) {
  set_format(5);
  hardware = 1;
  module_type = 184;
  rates[0].sync_rate = 80e6f;  // 12.5 ns
  set_par_i(SP_MTCLK, 1);
  set_par_i(SP_SYN_FD, 4);
  EXPECT_EQ(prepare_phot_file_header(0, 0), 125u * 4);
  EXPECT_EQ(header32(0) & 0xFFFFFF, 125u);  // the file keeps the clock itself
  module_type = 150;
  EXPECT_EQ(prepare_phot_file_header(0, 0), 125u);
}

// A clock whose low 24 bits are 0 cannot be told from a missing header: the header is written
// as it is and the operator is warned.
TEST_F(PhotonFiles, AClockTheHeaderCannotHoldIsWarnedOf) {
  const struct {
    const char* name;
    float sync_rate;
    size_t warnings;
  } kCases[] = {
      {"12.5 ns", 80e6f, 0},
      {"2^24 x 0.1 ns", static_cast<float>(1.0 / 1.6777216e-3), 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tpxm_test::ReportRecorder recorder;
    set_format(5);
    hardware = 1;
    module_type = 184;
    rates[0].sync_rate = c.sync_rate;
    set_par_i(SP_MTCLK, 1);
    set_par_i(SP_SYN_FD, 1);
    (void)prepare_phot_file_header(0, 0);
    EXPECT_EQ(header32(0) >> 31, 1u);
    ASSERT_EQ(recorder.reports.size(), c.warnings);
    if (c.warnings > 0) {
      EXPECT_EQ(header32(0) & 0xFFFFFF, 0u);
      EXPECT_EQ(recorder.reports[0].id, "PHOT_HDR_CLOCK");
    }
  }
}

TEST_F(PhotonFiles, EvtStartRecordIsZeroUntilTheOffsetIsValid) {
  set_type_properties(136);
  hardware = 1;
  phot_per_file = 4;  // header, start record and two photons per file
  start_run(8);
  EXPECT_EQ(FCSmod[0].start_rec_present, 1);
  EXPECT_EQ(FCSmod[4].start_rec_present, 1);
  EXPECT_EQ(evt_start_rec[0], (std::array<uint16_t, 2>{0, 0}));

  give_buffer(0, 64, std::vector<uint16_t>(8, 0x0101));  // four photons: two files
  int shown = 0;
  module_calls.offset = 0x1ABCD;
  // the first files are written before the offset answers: a query per new file
  module_calls.offset_rc = -30;
  ASSERT_EQ(write_phot_files(0, phot_per_file, 0, &shown), 0);
  const auto first = parse_photon_file(dir_.file("fifo_raw_1-8_001.tpx"), 8);
  EXPECT_TRUE(first.has_start);
  EXPECT_EQ(first.start_offset, 0u);

  give_buffer(0, 64, std::vector<uint16_t>(8, 0x0101));
  module_calls.offset_rc = 0;
  ASSERT_EQ(write_phot_files(0, phot_per_file, 0, &shown), 0);
  const auto later = parse_photon_file(dir_.file("fifo_raw_1-8_003.tpx"), 8);
  EXPECT_TRUE(later.has_start);
  EXPECT_EQ(later.start_offset, 0x1ABCDu);
  EXPECT_EQ(FCSmod[0].start_valid, 1);
  // once valid it is not asked again
  const int queries = module_calls.offset_queries;
  give_buffer(0, 64, std::vector<uint16_t>(4, 0x0101));
  ASSERT_EQ(write_phot_files(0, phot_per_file, 0, &shown), 0);
  EXPECT_EQ(module_calls.offset_queries, queries);
  EXPECT_EQ(parse_photon_file(dir_.file("fifo_raw_1-8_005.tpx"), 8).start_offset, 0x1ABCDu);
}

TEST_F(PhotonFiles, SecondTdcOffsetReachesBothRecords) {
  set_type_properties(136);
  hardware = 1;
  set_format(8);
  module_calls.offset_rc = 0;
  module_calls.offset = 0x2345;
  (void)prepare_phot_file_header(4, 1);
  EXPECT_EQ(evt_start_rec[4], (std::array<uint16_t, 2>{0x2345, 0}));
  EXPECT_EQ(FCSmod[4].tdc2_offset, 0x2345u);
  EXPECT_EQ(FCSmod[0].tdc2_offset, 0x2345u);
  EXPECT_EQ(FCSmod[0].start_offset, 0u);
  // an EVT mode above 32 outside the FIFO modes gives the first TDC the second's offset
  evt_mode = 33;
  fifo_mode = 0;
  (void)prepare_phot_file_header(4, 1);
  EXPECT_EQ(FCSmod[0].start_offset, 0x2345u);
  // nothing read at this call, or in simulation: no query
  module_calls.offset_queries = 0;
  (void)prepare_phot_file_header(4, 0);
  hardware = 0;
  (void)prepare_phot_file_header(4, 1);
  EXPECT_EQ(module_calls.offset_queries, 0);
  EXPECT_EQ(evt_start_rec[4], (std::array<uint16_t, 2>{0, 0}));
}

TEST_F(PhotonFiles, FilesSplitTheBufferAndReadBackWhole) {
  simulate(164);
  for (const int16_t type : {int16_t{2}, int16_t{5}}) {
    SCOPED_TRACE(type);
    reset_fifo();
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      if (e.path().extension() == ".tpx") std::filesystem::remove(e.path());
    phot_per_file = 10;
    start_run(type);
    const uint32_t wpf = words_per_frame;
    std::vector<uint16_t> all;
    int shown = 0;
    int displays = 0;  // display cycles seen: each one consumes the overflow flag it shows
    // three read-out calls of different sizes: files fill across the calls
    for (const size_t n : {size_t{23}, size_t{4}, size_t{31}}) {
      const std::vector<uint16_t> part = photon_words(type, n, static_cast<uint32_t>(n));
      all.insert(all.end(), part.begin(), part.end());
      give_buffer(0, 200, part);
      FCSmod[0].rec_read.add(n);
      fifo_overflow[0] = 1;
      ASSERT_EQ(write_phot_files(0, phot_per_file, 0, &shown), 0);
      displays += fifo_overflow[0] == 0 ? 1 : 0;
      EXPECT_EQ(phot_buf_cnt[0], 0u);
    }
    fifo_overflow[0] = 0;
    EXPECT_EQ(FCSmod[0].rec_buf_start.load(), 58u);
    EXPECT_EQ(displays, 1);  // announced once per read-out call
    EXPECT_EQ(c_count, 0xFFFF);

    const std::vector<std::string> files = sequence(dir_.path(), "run", 1);
    ASSERT_EQ(files.size(), 7u);  // 58 records, nine in each full file
    std::vector<uint16_t> joined;
    uint64_t bytes = 0;
    for (const auto& f : files) {
      const PhotonFile p = parse_photon_file(f, type);
      EXPECT_LE(p.header.size() + p.data.size(), wpf * phot_per_file) << f;
      EXPECT_EQ(p.header, std::vector<uint16_t>(phot_file_header[0].begin(),
                                                phot_file_header[0].begin() + wpf));
      joined.insert(joined.end(), p.data.begin(), p.data.end());
      bytes += std::filesystem::file_size(f);
    }
    EXPECT_EQ(joined, all);
    EXPECT_EQ(stored_bytes[0], bytes);

    // the library's reader takes the sequence as one stream
    const int16_t h = TPX_init_phot_stream(type, const_cast<char*>(files[0].c_str()), 0,
                                           tpx::kStreamHeader, 1);
    ASSERT_GE(h, 0);
    std::vector<std::pair<int, int>> got;
    TPXPhotInfo info{};
    while (TPX_get_photon(h, &info) == 0) got.emplace_back(info.micro_time, info.routing_channel);
    TPXPhotStreamInfo si{};
    ASSERT_EQ(TPX_get_phot_stream_info(h, &si), 0);
    EXPECT_EQ(si.file_count, 7);
    EXPECT_EQ(si.macro_clock, 500);
    EXPECT_EQ(TPX_close_phot_stream(h), 0);
    EXPECT_EQ(got, decode_records(type, all));
  }
}

TEST_F(PhotonFiles, DiskLimitCutsTheDataAndStopsTheModule) {
  for (const int16_t image : {int16_t{0}, int16_t{1}}) {
    SCOPED_TRACE(image);
    reset_fifo();
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(e.path());
    fifo_image_mode = image;
    disk_space_limited = 1;
    fifo_files = 10;  // numbered files (a single file takes its size from the limit)
    disk_limit = 114;  // three full files of 32 bytes, then room for 4.5 records
    phot_per_file = 8;
    start_run(5);
    give_buffer(0, 400, photon_words(5, 100, 7));
    sav_fifo_overflow[0] = 1;
    FCSmod[0].gap_cnt.store(3);
    int shown = 0;
    ASSERT_EQ(write_phot_files(0, phot_per_file, 1, &shown), 0);
    // the overflows of the index go with its end; without analysis an image ends here
    EXPECT_EQ(fifo_overflow[0], 1);
    EXPECT_EQ(fifo_overflow_occured[0], 3);
    EXPECT_EQ(FCSmod[0].limit_state.load(), image ? 2 : 0);
    uint64_t total = 0;
    const std::vector<std::string> files = photon_files_in(dir_.path());
    ASSERT_EQ(files.size(), 4u);
    for (const auto& f : files) {
      total += std::filesystem::file_size(f);
      EXPECT_LE(std::filesystem::file_size(f), 32u);
    }
    EXPECT_LE(total, 114u);
    EXPECT_GT(total, 114u - 2 * 4);  // only what does not fit is dropped (whole records)
    EXPECT_EQ(stored_bytes[0], total);
    EXPECT_LT(std::filesystem::file_size(files.back()), 32u);  // the last file is shortened
    EXPECT_EQ(limit_reached[0], 1);
    EXPECT_EQ(fifo_limit_reached, 1);
    EXPECT_EQ(phot_buf_cnt[0], 0u);
    EXPECT_EQ(mod_stopped, 1);
    EXPECT_EQ(stopped_already[0], 1);
    EXPECT_EQ(module_calls.stops, std::vector<int16_t>(image ? 2 : 1, 0));
    // an index at its limit reads nothing more
    uint32_t to_read = 100, requested = 100;
    int final_portion = 0;
    cut_request_to_disk_limit(0, &to_read, &requested, &final_portion);
    EXPECT_EQ(to_read, 0u);
    EXPECT_EQ(requested, 0u);
  }
}

// One photon file under the size limit: its name has no number, so the file takes every
// record up to the limit, whatever the records per file say; nothing is written over it.
TEST_F(PhotonFiles, SingleFileUnderTheLimitHoldsEveryRecordUpToIt) {
  disk_space_limited = 1;
  fifo_files = 1;
  disk_limit = 400;   // 100 records of 4 bytes
  phot_per_file = 8;  // records per file from before the limit was set
  prepare_spec_filename(-1, 0);
  ASSERT_EQ(single_phot_file, 1);
  start_run(5);
  std::vector<uint16_t> all;
  int shown = 0;
  for (const size_t n : {size_t{23}, size_t{4}, size_t{31}}) {
    const std::vector<uint16_t> part = photon_words(5, n, static_cast<uint32_t>(n));
    all.insert(all.end(), part.begin(), part.end());
    give_buffer(0, 200, part);
    ASSERT_EQ(write_phot_files(0, phot_per_file, 0, &shown), 0);
  }
  const std::vector<std::string> files = photon_files_in(dir_.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], dir_.file("run.tpx"));
  const PhotonFile p = parse_photon_file(files[0], 5);
  EXPECT_EQ(p.data, all) << "every record in the one file";
  EXPECT_EQ(stored_bytes[0], std::filesystem::file_size(files[0]));
  EXPECT_EQ(limit_reached[0], 0);
}

// The request is cut to what fits under the limit beside the buffered data and the records of
// the files they will open: what is read is written whole, never analysed and then dropped.
TEST_F(PhotonFiles, RequestIsCutToTheRoomUnderTheLimit) {
  set_format(5);
  const struct {
    const char* name;
    int32_t limited;
    uint32_t limit;
    uint64_t stored;
    uint32_t open;  // words in the current file, 0: the next write opens a new one
    uint32_t buffered;
    uint32_t to_read;
    uint32_t want;  // words to read and requested; 0xFFFFFFFF: both left as they were
    int final_portion;
    int32_t per_file = 100000;
  } kCases[] = {
      {"no limit", 0, 100, 0, 0, 0, 1000, 0xFFFFFFFF, 0},
      {"room enough", 1, 10000, 100, 50, 20, 1000, 0xFFFFFFFF, 0},
      {"room above the request and a new file's header", 1, 2106, 0, 0, 50, 1000, 0xFFFFFFFF, 0},
      {"room at the request and a new file's header", 1, 2104, 0, 0, 50, 1000, 1000, 1},
      {"the new file's header takes a record's room", 1, 2100, 0, 0, 50, 1000, 998, 1},
      {"room at twice the request in an open file", 1, 2104, 4, 2, 50, 1000, 1000, 1},
      {"room short", 1, 1000, 100, 50, 40, 1000, 410, 1},
      {"the data fill a next file and reach another", 1, 1000, 380, 190, 0, 1000, 306, 1, 100},
      {"room under one record", 1, 1000, 997, 498, 0, 1000, 0, 0},
      {"buffer fills the room", 1, 1000, 900, 450, 50, 1000, 0, 0},
      {"stored beyond the limit", 1, 1000, 5000, 2500, 10, 1000, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    disk_space_limited = c.limited;
    disk_limit = c.limit;
    phot_per_file = c.per_file;
    stored_bytes[2] = c.stored;
    phot_file_cnt[2] = c.open;
    phot_buf_cnt[2] = c.buffered;
    uint32_t to_read = c.to_read, requested = c.to_read + 7;
    int final_portion = 0;
    cut_request_to_disk_limit(2, &to_read, &requested, &final_portion);
    EXPECT_EQ(to_read, c.want == 0xFFFFFFFF ? c.to_read : c.want);
    EXPECT_EQ(requested, c.want == 0xFFFFFFFF ? c.to_read + 7 : c.want);
    EXPECT_EQ(final_portion, c.final_portion);
  }
}

// A photon file that cannot be opened (its folder is missing, or another writer holds it) is
// reported once with its name and the system's reason; nothing is lost.
TEST_F(PhotonFiles, OpenFailureReportsTheFileAndWhy) {
  const struct {
    const char* what;
    bool held;  // another writer has the file open
    const char* reason;
  } kCases[] = {{"missing folder", false, "No such file or directory"},
                {"a second writer", true, "Resource temporarily unavailable"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    reset_fifo();
    reports.reports.clear();
    phot_per_file = 10;
    start_run(5);
    fifo_tpx_name[0] = c.held ? dir_.file("run_001.tpx") : dir_.file("missing/run_001.tpx");
    const int other = c.held ? OpenLargeFile(fifo_tpx_name[0].c_str(), 0, 0) : -1;
    if (c.held) {
      ASSERT_GE(other, 0);
    }
    give_buffer(0, 100, photon_words(5, 5, 1));
    int shown = 0;
    EXPECT_EQ(write_phot_files(0, phot_per_file, 0, &shown), -1);
    ASSERT_EQ(reports.ids(), std::vector<std::string>{"PHOT_NOT_SAVED"});
    ASSERT_EQ(reports.reports[0].args.size(), 2u);
    EXPECT_EQ(reports.reports[0].args[0], fifo_tpx_name[0]);
    EXPECT_NE(reports.reports[0].args[1].find("OpenLargeFile failed"), std::string::npos);
    EXPECT_NE(reports.reports[0].args[1].find(c.reason), std::string::npos) << reports.reports[0].args[1];
    EXPECT_EQ(phot_buf_cnt[0], 10u);  // nothing lost
    if (other >= 0) (void)CloseLargeFile(other);
  }
}

TEST_F(PhotonFiles, WriteFailuresEndTheCallWithTheFileError) {
  const struct {
    const char* name;
    int fail;  // which write of the call fails: 0 the header, 1 the first data
  } kCases[] = {{"header", 0}, {"data", 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    reset_fifo();
    phot_per_file = 10;
    start_run(5);
    const std::vector<uint16_t> data = photon_words(5, 5, 3);
    give_buffer(0, 100, data);
    reports.reports.clear();
    int shown = 0;
    {
      plat::fs_test::FailNth fail(c.fail, plat::fs_test::kWrite);
      EXPECT_EQ(write_phot_files(0, phot_per_file, 0, &shown), -1);
      EXPECT_EQ(fail.fired(), 1);
    }
    // one report: the file and the system's reason
    ASSERT_EQ(reports.ids(), std::vector<std::string>{"PHOT_NOT_SAVED"});
    EXPECT_EQ(reports.reports[0].args[0], fifo_tpx_name[0]);
    EXPECT_NE(reports.reports[0].args[1].find("WriteLargeFile failed"), std::string::npos)
        << reports.reports[0].args[1];
    EXPECT_EQ(phot_buf_cnt[0], 10u);  // the data stay for the next call
    EXPECT_EQ(std::vector<uint16_t>(bufs_[0].begin(), bufs_[0].begin() + 10), data);
  }
}

TEST_F(PhotonFiles, FailedSecondFileKeepsTheRestAtTheBufferStart) {
  phot_per_file = 4;
  start_run(5);
  const std::vector<uint16_t> data = photon_words(5, 5, 9);
  give_buffer(0, 100, data);
  int shown = 0;
  {
    // writes: header and data of the first file, then the header of the second
    plat::fs_test::FailNth fail(2, plat::fs_test::kWrite);
    EXPECT_EQ(write_phot_files(0, phot_per_file, 0, &shown), -1);
  }
  ASSERT_EQ(phot_buf_cnt[0], 4u);
  EXPECT_EQ(std::vector<uint16_t>(bufs_[0].begin(), bufs_[0].begin() + 4),
            std::vector<uint16_t>(data.begin() + 6, data.end()));
  EXPECT_EQ(FCSmod[0].rec_buf_start.load(), 3u);
}

TEST_F(PhotonFiles, DiscardAfterStopNamesNoNextFile) {
  phot_per_file = 4;
  start_run(5);
  fifo_stop_action = 3;
  give_buffer(0, 100, photon_words(5, 3, 2));  // exactly one file
  int shown = 0;
  ASSERT_EQ(write_phot_files(0, phot_per_file, 1, &shown), 0);
  EXPECT_EQ(phot_file_no[0], 2);
  EXPECT_EQ(fifo_tpx_name[0], dir_.file("run_001.tpx"));
  EXPECT_EQ(phot_file_cnt[0], 0u);
  // the same without the discard names the next file
  fifo_stop_action = 1;
  give_buffer(0, 100, photon_words(5, 3, 2));
  ASSERT_EQ(write_phot_files(0, phot_per_file, 1, &shown), 0);
  EXPECT_EQ(phot_file_no[0], 3);
  EXPECT_EQ(fifo_tpx_name[0], dir_.file("run_002.tpx"));
}

TEST_F(PhotonFiles, ReplayDropsTheRecordedHeaderOfItsFirstFile) {
  phot_per_file = 10;
  start_run(5);
  phot_from_file = 1;
  phot_file_no[0] = 1;
  fifo_files = 5;
  std::vector<uint16_t> words = {0x1111, 0x9111};  // the recorded file's header
  const std::vector<uint16_t> data = photon_words(5, 4, 8);
  words.insert(words.end(), data.begin(), data.end());
  give_buffer(0, 100, words);
  int shown = 0;
  ASSERT_EQ(write_phot_files(0, phot_per_file, 0, &shown), 0);
  const PhotonFile f = parse_photon_file(dir_.file("run_001.tpx"), 5);
  EXPECT_EQ(f.header, (std::vector<uint16_t>{phot_file_header[0][0], phot_file_header[0][1]}));
  EXPECT_EQ(f.data, data);
  EXPECT_EQ(FCSmod[0].rec_buf_start.load(), 5u);  // the dropped record has left the buffer
}

TEST_F(PhotonFiles, NextFileNumberInAndOutOfImageMode) {
  const struct {
    int16_t image;
    const char* next;
    int32_t no_after;
  } kCases[] = {{0, "run_005.tpx", 6}, {1, "run_006.tpx", 6}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.image);
    reset_fifo();
    fifo_image_mode = c.image;
    phot_per_file = 4;
    start_run(5);
    phot_file_no[0] = 5;
    give_buffer(0, 100, photon_words(5, 3, 4));
    int shown = 0;
    ASSERT_EQ(write_phot_files(0, phot_per_file, 0, &shown), 0);
    EXPECT_EQ(fifo_tpx_name[0], dir_.file(c.next));
    EXPECT_EQ(phot_file_no[0], c.no_after);
  }
}

}  // namespace
}  // namespace tpxm_test

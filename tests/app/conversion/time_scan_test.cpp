// The photon-file time scan over generated photon files: durations, overflows, overruns, the
// header facts, streams, pieces and the failures.
#include "app/conversion/time_scan.h"

#include <gtest/gtest.h>

#include <string>

#include "app/conversion/conversion_panel.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/photon_file_streams.h"
#include "app/shell/progress_dialog.h"
#include "platform/fs/fs_fault.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/conversion_doubles.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/photon_file_maker.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tpxm;
using tpxm_test::PhotonEvent;
using tpxm_test::PhotonFileSpec;
using tpxm_test::PhotonFileTruth;

// Fixture that writes generated photon files into a temporary directory, builds the global stream
// from them and runs the scan. Results come back through the time argument and through globals
// such as ovfl_cnt, ovr_list and mt_resolution.
class TimeScanTest : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  TimeScanTest() { init_fdata64(&stream); }
  // Writes the files as run000.tpx, run001.tpx, ... and builds the stream of `use` of them.
  std::string put(const std::vector<std::string>& files, int use = 0) {
    // The files are numbered without gaps from 000, because only the first name is passed on and
    // the stream is built from it.
    for (size_t i = 0; i < files.size(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "run%03zu.tpx", i);
      qd_test::write_bytes(dir.file(name), files[i]);
    }
    const std::string first = dir.file("run000.tpx");
    (void)test_fname64(first.c_str(), &stream, 0);
    // With use 0 the stream stays as it was built. Otherwise the size is summed again over the
    // files in use, so that it agrees with their number; use must not exceed the number of files
    // written.
    if (use > 0) {
      stream.files_to_use = use;
      stream.used_size = 0;
      for (int i = 0; i < use; ++i) stream.used_size += stream.file_size[static_cast<size_t>(i)];
    }
    return first;
  }
  // Scans the files of `spec` with the setup defaults of its format.
  int scan(const PhotonFileSpec& spec, const PhotonFileTruth& t, double* time) {
    // The scan takes its format and starting unit from these globals. The 50 ns stay unless a
    // header with its own clock replaces them, as in the 12-bit formats.
    file_fifo_mode = spec.fifo_type;
    fsyn_fd = 1;
    mt_resolution = 50e-9;
    const std::string first = put(t.files);
    return find_max_time(first.c_str(), time);
  }
  qd_test::TempDir dir;
};

PhotonEvent photon(uint64_t t) { return {PhotonEvent::kPhoton, t, false}; }
// A hidden gap stands for an overflow lost in the overrun: in the rows below the macro time passes
// a full period between the photon before the gap and the gap itself.
PhotonEvent gap(uint64_t t, bool hidden = false) { return {PhotonEvent::kGap, t, hidden}; }
PhotonEvent marker(uint64_t t) { return {PhotonEvent::kMarker, t, false}; }

TEST_F(TimeScanTest, DurationOverflowsAndOverrunsOfEveryFormat) {
  struct Case {
    const char* name;
    PhotonFileSpec spec;
    double resolution;  // the macro-time unit the scan ends with
  };
  // The last photon at 3000 lies below 4096, so the 12-bit counter never wraps.
  const std::vector<PhotonEvent> simple = {photon(10), photon(700), photon(3000)};
  // The times cross the period of each format they are used with: 950123 is 231 full periods of
  // 4096 plus 3947, or 7 periods of 131072 plus 32619.
  const std::vector<PhotonEvent> busy = {photon(5),      photon(4100),   gap(9000),
                                         photon(70000),  marker(140000), gap(300000),
                                         photon(300100), photon(950123)};
  // The header clock counts in 0.1 ns, so 125 means 12.5 ns. Each hidden row steps just over one
  // period: 4000 to 4100 passes 4096, 131000 to 131100 passes 131072, and 16777000 to 16777300
  // passes 16777216.
  const Case kCases[] = {
      {"type 5 without overflows", {.fifo_type = 5, .events = simple}, 25e-9},
      {"type 4 overflow records", {.fifo_type = 4, .events = busy}, 25e-9},
      {"type 6 overflow flags", {.fifo_type = 6, .mtov_flag = true, .events = busy}, 25e-9},
      {"type 9 raw", {.fifo_type = 9, .raw = true, .events = busy}, 25e-9},
      {"type 9 clock 12.5 ns", {.fifo_type = 9, .header_clock = 125, .events = busy}, 12.5e-9},
      {"type 3", {.fifo_type = 3, .events = busy}, 50e-9},
      {"type 3 raw", {.fifo_type = 3, .raw = true, .events = busy}, 50e-9},
      {"type 3 overflow flags", {.fifo_type = 3, .mtov_flag = true, .events = busy}, 50e-9},
      {"48-bit", {.fifo_type = 2, .events = {photon(5), photon(20000000), gap(40000000),
                                             photon(90000000)}}, 50e-9},
      {"gap right behind the header", {.fifo_type = 5, .events = {gap(100), photon(900)}}, 25e-9},
      {"type 5 hidden overflow", {.fifo_type = 5, .events = {photon(4000), gap(4100, true),
                                                             photon(9000)}}, 25e-9},
      {"type 3 hidden overflow", {.fifo_type = 3, .events = {photon(131000), gap(131100, true),
                                                             photon(300000)}}, 50e-9},
      {"48-bit hidden overflow",
       {.fifo_type = 2, .events = {photon(16777000), gap(16777300, true), photon(16777400)}},
       50e-9},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Counters and the overrun list are globals, so each row starts from a fresh state and then
    // sets up the stream again.
    const tpxm_test::FreshProgram fresh_row;
    init_fdata64(&stream);
    const PhotonFileTruth t = tpxm_test::make_photon_files(c.spec);
    double time = -1.0;
    EXPECT_GE(scan(c.spec, t, &time), 0);
    // The duration is in macro-time clocks, so the unit the scan ended with turns it into seconds.
    EXPECT_DOUBLE_EQ(time, double(t.duration) * c.resolution);
    EXPECT_DOUBLE_EQ(mt_resolution, c.resolution);
    EXPECT_EQ(ovfl_cnt, t.overflows);
    EXPECT_EQ(fifo_overruns, static_cast<int32_t>(t.overruns.size()));
    // The sizes have to agree before the loop indexes both lists.
    ASSERT_EQ(ovr_list.size(), t.overruns.size());
    for (size_t i = 0; i < t.overruns.size(); ++i) {
      EXPECT_EQ(ovr_list[i].ovfl_cnt, t.overruns[i].ovfl_cnt) << i;
      EXPECT_EQ(ovr_list[i].macro_time, t.overruns[i].macro) << i;
    }
    EXPECT_EQ(fifo_header_missing, 0);
    EXPECT_DOUBLE_EQ(stream.file_max_time, time);
    // The handle is back to 0 when the scan has returned.
    EXPECT_EQ(fhndl, 0);
  }
}

// Two overflow records of counts 3 and 1 and a last photon at 1000: 131,072 × 4 + 1000.
TEST_F(TimeScanTest, OverflowCountRecordsAddUp) {
  std::string f;
  // The low bits 0x1F4 are 500, the clock value that makes this a valid header for type 3.
  tpxm_test::put_record32(f, 0x800001F4u);
  // Type 3 holds the macro time from bit 8 up, so this is a photon at 5.
  tpxm_test::put_record32(f, 0x00000500u);
  // The low bits of an overflow record hold the number of overflows, so one record can stand for
  // several.
  tpxm_test::put_record32(f, 0xC0000003u);
  tpxm_test::put_record32(f, 0xC0000001u);
  tpxm_test::put_record32(f, 1000u << 8);
  file_fifo_mode = 3;
  mt_resolution = 50e-9;
  const std::string first = put({f});
  double time = 0;
  ASSERT_GE(find_max_time(first.c_str(), &time), 0);
  EXPECT_EQ(ovfl_cnt, 4);
  EXPECT_EQ(end_cnt, 1000u);
  // 4 x 131072 + 1000 is 525288 clocks, which at 50 ns are 0.0262644 s.
  EXPECT_DOUBLE_EQ(time, 525288 * 50e-9);
}

// Where a last record is an overflow record its macro time does not count, unless it is a
// marker or the file holds raw data.
TEST_F(TimeScanTest, TheLastRecordCountsByItsFlags) {
  struct Case {
    const char* name;
    uint32_t last;
    bool raw;
    uint32_t want_end;
  };
  // The macro time is in the low 12 bits, here 0x123. In the plain overflow record the low bits
  // hold a count of 1, which must not be taken for a time. The marker row differs from an overflow
  // record by bit 28.
  const Case kCases[] = {
      {"photon", 0x00000123u, false, 0x123},
      {"overflow record", 0xC0000001u, false, 0},
      {"raw overflow record", 0xC0000123u, true, 0x123},
      {"marker with overflow", 0xD0000123u, false, 0x123},
      {"invalid photon", 0x80000123u, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const tpxm_test::FreshProgram fresh_row;
    init_fdata64(&stream);
    std::string f;
    // Bit 26 of the header marks raw data, which makes the time in an overflow record count.
    tpxm_test::put_record32(f, 0x80000000u | (c.raw ? 1u << 26 : 0) | 250);
    // A photon at 16 comes first, so an end count of 0 shows that the scan does not fall back to
    // the last valid photon.
    tpxm_test::put_record32(f, 0x00000010u);
    tpxm_test::put_record32(f, c.last);
    file_fifo_mode = 5;
    const std::string first = put({f});
    double time = 0;
    ASSERT_GE(find_max_time(first.c_str(), &time), 0);
    EXPECT_EQ(end_cnt, c.want_end);
  }
}

// The record before a gap is carried across pieces: the result is the same whatever the piece
// size, also where a gap is the first record of a piece.
TEST_F(TimeScanTest, PiecesDoNotChangeTheResult) {
  for (int type : {5, 3, 2}) {
    // The macro-time period of the format in clocks, so the same pattern crosses an overflow in
    // each format.
    const uint64_t p = tpxm_test::photon_period(type);
    PhotonFileSpec spec{.fifo_type = type};
    for (uint64_t k = 0; k < 40; ++k) {
      // The photon lies 50 clocks before the end of a period and the gap 10 clocks behind it: for
      // type 5 at 4046 and 4106. The overflow between them can be seen only by comparing the two
      // records.
      spec.events.push_back(photon(k * p + p - 50));
      spec.events.push_back(gap((k + 1) * p + 10, true));
    }
    const PhotonFileTruth t = tpxm_test::make_photon_files(spec);
    const size_t rec = type == 2 ? 6 : 4;
    // With a piece of one record, the photon and its gap always fall into different pieces. 5 and
    // 7 bytes are no multiple of either record size.
    for (size_t piece : {size_t{0}, rec, 2 * rec, 3 * rec, 7 * rec, size_t{5}, size_t{7}}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " piece " << piece);
      const tpxm_test::FreshProgram fresh_row;
      init_fdata64(&stream);
      // Set after the fresh state, so that the new state cannot undo it.
      set_scan_piece_size(piece);
      double time = 0;
      ASSERT_GE(scan(spec, t, &time), 0);
      EXPECT_EQ(ovfl_cnt, t.overflows);
      EXPECT_EQ(fifo_overruns, 40);
      // Type 5 takes 25 ns from the header, half of the 50 ns that the other two types keep.
      EXPECT_DOUBLE_EQ(time, double(t.duration) * 50e-9 / (type == 5 ? 2 : 1));
    }
  }
}

TEST_F(TimeScanTest, OverrunsFromThe4096thAreCountedNotListed) {
  PhotonFileSpec spec{.fifo_type = 5};
  for (uint64_t k = 0; k < 4100; ++k) spec.events.push_back(gap(k * 2 + 1));
  const PhotonFileTruth t = tpxm_test::make_photon_files(spec);
  double time = 0;
  ASSERT_GE(scan(spec, t, &time), 0);
  EXPECT_EQ(fifo_overruns, 4100);
  // The list ends at 4095 entries while the count goes on, so fifo_overruns must not be used as
  // the length of ovr_list.
  EXPECT_EQ(ovr_list.size(), size_t{4095});
}

TEST_F(TimeScanTest, HeaderRecords) {
  struct Case {
    const char* name;
    int type;
    uint32_t header;       // 32-bit formats
    bool has_header;       // 48-bit: a header of w1 = 500
    bool recognised;
    double want_time;      // of a photon at 2000 clocks (the scan's macro-time unit)
    int32_t rout_chan;
    uint32_t flags;
  };
  // The unit before the scan; it remains where the header gives no usable clock.
  constexpr double kDefault = 50e-9;
  // Bits 27 and up hold the number of routing bits: 3 gives 8 channels, 2 gives 4. A header that
  // is not recognised leaves 8 channels and the default unit, as with clock 501 for type 3, where
  // the 2 in the header is ignored.
  const Case kCases[] = {
      {"12-bit clock 25 ns, 8 channels, markers", 5, 0x80000000u | 3u << 27 | 1u << 25 | 250,
       true, true, 2000 * 25e-9, 8, 1u << 25},
      {"12-bit clock 50000", 6, 0x80000000u | 50000, true, true, 2000 * 5e-6, 1, 0},
      {"12-bit clock 50", 9, 0x80000000u | 50, true, true, 2000 * 5e-9, 1, 0},
      {"12-bit clock 0", 5, 0x80000000u, true, false, 2000 * kDefault, 8, 0},
      {"12-bit no top bit", 4, 0x00000250u, true, false, 2000 * kDefault, 8, 0},
      {"type 3 clock 500", 3, 0x800001F4u | 2u << 27, true, true, 2000 * kDefault, 4, 0},
      {"type 3 other clock", 3, 0x800001F5u | 2u << 27, true, false, 2000 * kDefault, 8, 0},
      {"48-bit w1 500", 2, 0, true, true, 2000 * kDefault, 1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const tpxm_test::FreshProgram fresh_row;
    init_fdata64(&stream);
    std::string f;
    if (c.type == 2) {
      tpxm_test::put_record48(f, 0, 500, 0);
      tpxm_test::put_record48(f, 0, 0, 2000);
    } else {
      tpxm_test::put_record32(f, c.header);
      // The photon is at 2000 clocks in both layouts; type 3 keeps the macro time above the low 8
      // bits.
      tpxm_test::put_record32(f, c.type == 3 ? 2000u << 8 : 2000u);
    }
    file_fifo_mode = c.type;
    mt_resolution = kDefault;
    const std::string first = put({f});
    double time = -1;
    ASSERT_GE(find_max_time(first.c_str(), &time), 0);
    EXPECT_DOUBLE_EQ(time, c.want_time);
    EXPECT_EQ(fifo_header_missing, c.recognised ? 0 : 1);
    EXPECT_EQ(file_rout_chan, c.rout_chan);
    // Only bits 24 to 26 of the stream flags are compared.
    EXPECT_EQ(stream.flags & 0x07000000u, c.flags);
  }
}

TEST_F(TimeScanTest, HeadersThatEndTheScan) {
  struct Case {
    const char* name;
    int type;
    std::string first;
    int32_t header_missing;
  };
  std::string evt, wide;
  // Bit 24 marks the header of an EVT module; the clock value 250 would be valid otherwise.
  tpxm_test::put_record32(evt, 0x81000000u | 250);
  tpxm_test::put_record48(wide, 0, 501, 0);
  const Case kCases[] = {
      {"12-bit header of an EVT module", 4, evt, 0},
      {"48-bit without w1 = 500", 2, wide, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const tpxm_test::FreshProgram fresh_row;
    init_fdata64(&stream);
    std::string f = c.first;
    // Records with times of their own follow, so a time of 0 shows that they were not evaluated.
    for (int i = 0; i < 10; ++i) tpxm_test::put_record32(f, 0x00000100u | uint32_t(i));
    file_fifo_mode = c.type;
    mt_resolution = 50e-9;
    const std::string first = put({f});
    double time = -1;
    // Ending at the header is not a failure: the call succeeds and overwrites the -1 with 0.
    EXPECT_GE(find_max_time(first.c_str(), &time), 0);
    EXPECT_EQ(time, 0.0);
    EXPECT_EQ(fifo_header_missing, c.header_missing);
  }
}

// Three files, two in use: only those two are read, the later files' first records are skipped
// as headers, and the time is the stream's.
TEST_F(TimeScanTest, StreamOfFilesInUse) {
  // The splits give the files 10 and 5000, then the gap at 5001 and 9000, then 12000 and 30000.
  PhotonFileSpec spec{.fifo_type = 5,
                      .events = {photon(10), photon(5000), gap(5001), photon(9000),
                                 photon(12000), photon(30000)},
                      .split_after = {2, 4}};
  const PhotonFileTruth t = tpxm_test::make_photon_files(spec);
  ASSERT_EQ(t.files.size(), size_t{3});
  file_fifo_mode = 5;
  const std::string first = put(t.files, 2);
  double time = 0;
  ASSERT_GE(find_max_time(first.c_str(), &time), 0);
  // The last photon of the second file counts; reading the third as well would give 30000 clocks.
  EXPECT_DOUBLE_EQ(time, 9000 * 25e-9);
  EXPECT_EQ(stream.files_read, 2);
  EXPECT_DOUBLE_EQ(stream.stream_max_time, time);
  // The scan leaves the stream at its first file again, by index and by name.
  EXPECT_EQ(stream.next_index, 0);
  EXPECT_STREQ(stream.name, first.c_str());
  EXPECT_EQ(fifo_overruns, 1);
  EXPECT_EQ(fhndl, 0);
}

TEST_F(TimeScanTest, Failures) {
  struct Case {
    const char* name;
    int files;           // files written: 0 an empty first file
    bool unreadable_second;
    std::string want;    // conv_message; "%s" the file concerned
    const char* file;
  };
  const Case kCases[] = {
      {"empty stream", 0, false, "File %s is empty", "run000.tpx"},
      {"second file unreadable", 2, true, "Can't open file %s", "run001.tpx"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const tpxm_test::FreshProgram fresh_row;
    init_fdata64(&stream);
    std::vector<std::string> files;
    // The first file exists but has no bytes, so the scan can open it and finds nothing to read.
    if (c.files == 0) files.emplace_back();
    for (int i = 0; i < c.files; ++i) {
      std::string f;
      tpxm_test::put_record32(f, 0x80000000u | 250);
      tpxm_test::put_record32(f, 100);
      files.push_back(f);
    }
    file_fifo_mode = 5;
    const std::string first = put(files);
    double time = 7.0;
    {
      // The count starts at 0, so 1 fails the second open, the one for run001.tpx; 1000 is never
      // reached. The files are written before this, and the block ends the fault before the checks
      // below.
      plat::fs_test::FailNth fail(c.unreadable_second ? 1 : 1000, plat::fs_test::kOpen);
      EXPECT_LT(find_max_time(first.c_str(), &time), 0);
    }
    // On a failure the caller's time stays as it was.
    EXPECT_EQ(time, 7.0);
    std::string want = c.want;
    want.replace(want.find("%s"), 2, dir.file(c.file));
    EXPECT_EQ(std::string(conv_message), want);
    EXPECT_EQ(fhndl, 0);
  }
}

TEST_F(TimeScanTest, CancelStopsThisAndEveryLaterScan) {
  PhotonFileSpec spec{.fifo_type = 5};
  // At 4 bytes a record the file exceeds 4000 bytes, so pieces of 400 bytes make the scan pass its
  // cancel check several times.
  for (uint64_t k = 0; k < 1000; ++k) spec.events.push_back(photon(k * 10));
  const PhotonFileTruth t = tpxm_test::make_photon_files(spec);
  set_scan_piece_size(400);
  prog_hndl = CreateProgressDlg(0, "Scan", "", 0, 0, "Cancel");
  ASSERT_GT(prog_hndl.load(), 0);
  // the operator's press waits in the queue until the scan lets the dialog see it
  ASSERT_EQ(plat::ui::post_event(prog_hndl, plat::ui::panel_ctrls(prog_hndl).at(1),
                                 plat::ui::kEventCommit, 0, 0),
            0);
  double time = 7.0;
  EXPECT_EQ(scan(spec, t, &time), -1);
  EXPECT_EQ(time, 7.0);
  // This flag outlives the scan and makes the next call return at once.
  EXPECT_EQ(max_time_scan_cancelled, 1);
  {
    // Any file operation would fail and be counted here, so a count of 0 shows that the call
    // returned before it reached the file.
    plat::fs_test::FailNth fail(0, plat::fs_test::kAll);
    EXPECT_EQ(find_max_time(dir.file("run000.tpx").c_str(), &time), -1);
    EXPECT_EQ(fail.calls(), 0);  // a second call does not touch the file
  }
  EXPECT_STREQ(conv_message, "");
  // The dialog and the abort flag are cleared by hand, so that later tests do not find a pressed
  // Cancel.
  DiscardProgressDlg(prog_hndl);
  prog_hndl = 0;
  user_abort = 0;
}

TEST_F(TimeScanTest, EvtFilesGoToTheEvtScan) {
  // The EVT scan is a test double that returns these two values, so the test covers only the
  // hand-over for type 8 and the stored time, not the contents of the file.
  tpxm_test::evt_scan_result = 0;
  tpxm_test::evt_scan_time = 1.25;
  file_fifo_mode = 8;
  const std::string first = put({std::string(16, '\0')});
  double time = 0;
  EXPECT_EQ(find_max_time(first.c_str(), &time), 0);
  EXPECT_EQ(time, 1.25);
  EXPECT_EQ(stream.file_max_time, 1.25);
}

}  // namespace

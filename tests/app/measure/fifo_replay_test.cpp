// The FIFO read log and the replay of recorded runs: a scripted TPX and EVT run recorded and
// replayed give the same photon files and hold their reads back at the analysis markers as
// recorded; replayed files of other shapes (larger recorded reads than the buffer, an older
// EVT header, no function log, 48-bit records, a missing or damaged file).
#include "app/measure/fifo_replay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/measure/measurement_file_names.h"
#include "app/measure/module_version.h"
#include "app/shell/large_file.h"
#include "tests/app/measure/readout_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Appends v low byte first, the order in which read_log puts the four bytes together again: 0x0101
// becomes 01 01 00 00.
void put32(std::string* s, uint32_t v) {
  for (int k = 0; k < 4; ++k) s->push_back(static_cast<char>(v >> (8 * k)));
}
// Writes each 16-bit word low byte first. The stream is a temporary, so the file is flushed and
// closed when the statement ends and a replay can open it straight away.
void put_words(const std::string& path, const std::vector<uint16_t>& w) {
  std::string b;
  for (const uint16_t x : w) {
    b.push_back(static_cast<char>(x & 0xFF));
    b.push_back(static_cast<char>(x >> 8));
  }
  std::ofstream(path, std::ios::binary) << b;
}

// One 16-byte entry of the function log. Kind 1 is a read: count holds the words read and rec1 the
// records read so far, so two reads of 10 words give rec1 5 and then 10. Kind 2 is an analysis
// marker, with rec1 telling after how many records it stands.
struct LogRecord {
  uint32_t kind, count, rec1, rec2;
};
std::vector<LogRecord> read_log(const std::string& path) {
  const std::string b = qd_test::read_bytes(path);
  std::vector<LogRecord> out;
  const auto at = [&b](size_t p) {
    return uint32_t{uint8_t(b[p])} | uint32_t{uint8_t(b[p + 1])} << 8 |
           uint32_t{uint8_t(b[p + 2])} << 16 | uint32_t{uint8_t(b[p + 3])} << 24;
  };
  // Only whole entries are taken; a tail shorter than 16 bytes is left out instead of being read
  // past the end of the string.
  for (size_t p = 0; p + 16 <= b.size(); p += 16) out.push_back({at(p), at(p + 4), at(p + 8), at(p + 12)});
  return out;
}

// Each replay test either makes a recording with record() or writes a photon file by hand, then
// calls start_replay() and drives the read-out with run() or call(). start_replay() begins a new
// run, so buffers, module states and bank settings that differ from its own must be set after it.
class FifoReplayTest : public ReadoutTest {
 protected:
  void start_case() override {
    ReadoutTest::start_case();
    MIMGpar.bin_width = 0.0f;
    MIMGpar.bin_clocks = 1;
    fifo_files = 100;
    // More records than any run here has, so a recording and its replay each stay in one photon
    // file and can be compared as a whole.
    phot_per_file = 1000;
  }
  // The photon files of index 0 of a run named `stem`.
  void name_files(const std::string& stem) {
    base_spec_fname = dir_.file(stem + ".wfx");
    prepare_spec_filename(0, 1);
    phot_file_no[0] = 1;
  }
  // Runs the read-out until it reports the end; `after` sees each call's number.
  template <typename F>
  int run(int limit, F after) {
    // The limit turns a read-out that never ends into a result of 0, which fails the callers'
    // check for 1 instead of hanging the test.
    for (int n = 0; n < limit; ++n) {
      const int16_t r = call();
      // Called before the result is looked at, so the call that reports the end is seen as well.
      after(n);
      if (r != 0) return r;
    }
    return 0;
  }
  // A recorded run: `portion` words per read; after read `marker_after` the analysis's marker.
  void record(uint32_t records, uint32_t portion, int marker_after) {
    fifo_autosave = 1;
    name_files("rec");
    log_fifo = 1;
    open_log_files();
    ASSERT_GT(func_log_file[0], 0);
    readout_modules.fifo[0].words = numbered_records(records);
    max_ph_read = portion;
    tpx_state = 0x80;
    readout_modules.state[0] = mod_state[0] = evt_module != 0 ? 0x4080 : 0x80;
    // Rounded up so that a last, shorter read counts too: 20 records of two words in portions of
    // 10 are four reads, 12 records in portions of 8 are three.
    const int reads = static_cast<int>((records * words_per_frame + portion - 1) / portion);
    for (int n = 0; n < reads; ++n) {
      ASSERT_EQ(call(), 0);
      if (n == marker_after) {
        // The marker goes through the log handle the read-out itself uses, so it lands between the
        // entries of two reads. With marker_after 1 and five records per read its rec1 is 10.
        std::string b;
        put32(&b, 2);
        put32(&b, 0x0101);
        put32(&b, static_cast<uint32_t>(FCSmod[0].rec_read.load()));
        put32(&b, 0);
        ASSERT_EQ(WriteLargeFile(func_log_file[0], b.data(), 16), 16);
      }
    }
    fifo_stopped = 1;
    fifo_stop_action = 1;
    ASSERT_EQ(run(5, [](int) {}), 1);
    // The names are kept now because start_replay() gives the same globals the names of the
    // replay's files.
    recorded_file_ = fifo_tpx_name[0];
    phot_log_ = phot_log_name[0];
    func_log_ = func_log_name[0];
    photon_handoff_reset();  // closes the logs
  }
  // The logs of the recorded run are those kept in tests/app/measure/data (the fuzz target's
  // seeds); QD_UPDATE_GOLDEN writes them anew.
  void expect_golden_logs(const std::string& name) const {
    const std::string base =
        std::string(std::getenv("QD_TEST_SOURCE_DIR")) + "/tests/app/measure/data/" + name;
    if (std::getenv("QD_UPDATE_GOLDEN") != nullptr) {
      std::filesystem::copy_file(phot_log_, base + ".tpx",
                                 std::filesystem::copy_options::overwrite_existing);
      std::filesystem::copy_file(func_log_, base + ".log",
                                 std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_EQ(qd_test::read_bytes(phot_log_), qd_test::read_bytes(base + ".tpx"));
    EXPECT_EQ(qd_test::read_bytes(func_log_), qd_test::read_bytes(base + ".log"));
  }
  // The replay of the recorded files into the files of "rep".
  void start_replay(const std::string& phot, const std::string& log) {
    // Format and module type are taken before the resets and set again after them, so that the
    // replay decodes the records as they were recorded.
    const int16_t type = fifo_type;
    const int16_t evt = evt_module;
    begin_new_run();
    fifo_readout_reset();
    fifo_replay_reset();
    // Static, so that the table still exists when the read-out calls through it after this
    // function has returned.
    static constexpr FifoReadoutModuleCalls kFake{fake_get_parameter, fake_read_fifo,
                                                  fake_test_state, fake_readout_stop};
    set_fifo_readout_module_calls(&kFake);
    set_format(type);
    evt_module = evt;
    phot_buf_size = 2 * kBufWords;
    for (int i = 0; i < 8; ++i) give_buffer(i, kBufWords);
    for (auto& mod : FCSmod) mod.calc_flags = 1;
    fifo_stopped = 0;
    fifo_stop_action = 0;
    max_ph_read = kMaxPhotRead;
    phot_from_file = 1;
    phot_fname[0] = phot;
    log_fname[0] = log;
    fifo_autosave = 1;
    // Another stem than the recording's, so that the replay cannot write over the file it is
    // compared with.
    name_files("rep");
    tpx_state = 0x80;
  }

  std::string recorded_file_, phot_log_, func_log_;
};

TEST_F(FifoReplayTest, RecordedTpxRunReplaysIntoTheSameFileHeldAtItsMarker) {
  record(20, 10, 1);  // four reads of five records, a marker after the second
  const std::vector<LogRecord> log = read_log(func_log_);
  // Four reads and one marker make five entries.
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[0].kind, 1u);
  EXPECT_EQ(log[0].count, 10u);
  EXPECT_EQ(log[0].rec1, 5u);
  EXPECT_EQ(log[1].rec1, 10u);
  EXPECT_EQ(log[2].kind, 2u);
  EXPECT_EQ(log[3].rec1, 15u);
  const std::vector<uint16_t> plog = file_words(phot_log_);
  ASSERT_EQ(plog.size(), 2u + 40u) << "the header record, then every word read";
  EXPECT_EQ(plog[0], phot_file_header[0][0]);
  expect_golden_logs("replay_tpx");

  start_replay(phot_log_, func_log_);
  std::vector<uint64_t> read_after;
  bool seen = false;
  const int r = run(20, [&read_after, &seen](int) {
    read_after.push_back(FCSmod[0].rec_read.load());
    // the analysis consumes its marker one call after it became pending
    if (replay_log_rec[0].kind >= 2) {
      // The flag is tested before it is set: the marker is seen after the first call, stays
      // pending through the second and is cleared after it, so the third call is the first that
      // may read on.
      if (seen) replay_log_rec[0].kind = 0;
      seen = true;
    }
  });
  EXPECT_EQ(r, 1);
  ASSERT_GE(read_after.size(), 3u);
  // the first module's turn takes the two reads before the marker at once (and the header)
  EXPECT_EQ(read_after[0], 11u);
  EXPECT_EQ(read_after[1], 11u) << "held at the pending marker";
  EXPECT_EQ(read_after[2], 21u) << "the marker consumed, the reads behind it follow";
  EXPECT_EQ(read_after.back(), 21u);
  const std::string replayed = fifo_tpx_name[0];
  // Guards the comparison below, which would prove nothing if both names meant the same file.
  EXPECT_NE(replayed, recorded_file_);
  EXPECT_EQ(qd_test::read_bytes(replayed), qd_test::read_bytes(recorded_file_));
  EXPECT_EQ(replay_finished[0], 1);
}

TEST_F(FifoReplayTest, RecordedEvtRunReplaysIntoTheSameFile) {
  use_evt();
  readout_modules.bank[0] = 2;
  record(12, 8, -1);
  const std::vector<uint16_t> plog = file_words(phot_log_);
  ASSERT_EQ(plog.size(), 4u + 24u) << "header and start records, then the words read";
  expect_golden_logs("replay_evt");
  start_replay(phot_log_, func_log_);
  // Bank and module state are set again because start_replay() has begun a new run and sets only
  // tpx_state, to the value without the EVT bits.
  readout_modules.bank[0] = 2;
  tpx_state = 0x4080;
  readout_modules.state[0] = mod_state[0] = 0x4080;
  EXPECT_EQ(run(20, [](int) {}), 1);
  EXPECT_EQ(evt_module, 136) << "the type code stays; only the firmware variant follows";
  // The header and start records count as read, so 12 photon records give 14.
  EXPECT_EQ(FCSmod[0].rec_read.load(), 14u);
  EXPECT_EQ(qd_test::read_bytes(fifo_tpx_name[0]), qd_test::read_bytes(recorded_file_));
}

TEST_F(FifoReplayTest, RecordedReadsBeyondTheFreeRoomAreCarriedOver) {
  // A marker position of -1 matches no read, so the log holds reads only.
  record(20, 10, -1);
  start_replay(phot_log_, func_log_);
  // 16 words hold eight records, while a recorded read brings five. The second read therefore has
  // to be split, and its rest must open the next call: 8, 8 and 5 records make the 21 expected.
  give_buffer(0, 16);
  phot_buf_size = 32;
  fifo_autosave = 0;
  std::vector<uint32_t> words;
  uint64_t prev = 0;
  EXPECT_EQ(run(20, [&](int) {
              words.push_back(static_cast<uint32_t>(FCSmod[0].rec_read.load() - prev));
              prev = FCSmod[0].rec_read.load();
            }),
            1);
  EXPECT_EQ(words[0], 8u) << "the buffer's room: the header and seven records";
  EXPECT_EQ(words[1], 8u);
  EXPECT_EQ(FCSmod[0].rec_read.load(), 21u) << "no recorded word lost";
}

TEST_F(FifoReplayTest, WithoutFunctionLogThePhotonFileIsReadInBufferPortions) {
  std::vector<uint16_t> w = {0x01F4, 0x8000};  // TPX header: clock 500
  // With the header these are 41 records of two words, so a first portion of 32 leaves nine for
  // the second.
  const std::vector<uint16_t> data = numbered_records(40);
  w.insert(w.end(), data.begin(), data.end());
  const std::string path = dir_.file("plain.tpx");
  put_words(path, w);
  start_replay(path, "");
  fifo_autosave = 0;
  std::vector<uint64_t> read;
  EXPECT_EQ(run(20, [&read](int) { read.push_back(FCSmod[0].rec_read.load()); }), 1);
  ASSERT_GE(read.size(), 2u);
  EXPECT_EQ(read[0], 32u) << "a full buffer, the header included";
  EXPECT_EQ(read[1], 41u);
}

struct EvtHeaderCase {
  const char* what;
  std::vector<uint16_t> head;  // header and start records of the file
  uint32_t header;             // the header the index takes
  uint32_t start_offset;
};

TEST_F(FifoReplayTest, EvtHeaderAndStartRecordOfAReplayedFile) {
  // The two header words join low word first. In the first case 0x800186A0 has bit 31 but not bit
  // 30 and holds 0x186A0, which is 100000; the start words 0x1234 and 0x0001 give 0x11234. In the
  // second, 0xC4013880 holds 80000.
  const EvtHeaderCase cases[] = {
      {"older header without bit 30: a start record assumed", {0x86A0, 0x8001, 0x1234, 0x0001},
       0xC4000000u | 100000u, 0x1234u + 65536u},
      {"clock below 82000 ns: the dither variant", {0x3880, 0xC401, 0x0007, 0x0000},
       0xC4000000u | 80000u, 7},
  };
  for (const EvtHeaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh state, so that the header and start offset of the one before
    // cannot satisfy the checks.
    restart();
    use_evt();
    std::vector<uint16_t> w = c.head;
    const std::vector<uint16_t> data = numbered_records(3);
    w.insert(w.end(), data.begin(), data.end());
    const std::string path = dir_.file("evt.tpx");
    put_words(path, w);
    start_replay(path, "");
    readout_modules.bank[0] = 2;
    tpx_state = 0x4080;
    readout_modules.state[0] = mod_state[0] = 0x4080;
    fifo_autosave = 0;
    EXPECT_EQ(call(), 0);
    const uint32_t h = uint32_t{phot_file_header[0][0]} | uint32_t{phot_file_header[0][1]} << 16;
    EXPECT_EQ(h, c.header);
    EXPECT_EQ(FCSmod[0].start_rec_present, 1);
    EXPECT_EQ(FCSmod[0].start_offset, c.start_offset);
    EXPECT_EQ(FCSmod[0].rec_read.load(), 5u);
    EXPECT_EQ(FCSmod[0].rec_analysed.load(), 2u) << "header and start record count as analysed";
    EXPECT_EQ(evt_module, 136) << "the type code stays; only the firmware variant follows";
  }
}

TEST_F(FifoReplayTest, FortyEightBitRecordsTakeTheClockOfTheHeadersSecondWord) {
  set_format(2);
  // A record is three words here, the header included, so the four records added below make five
  // in the file.
  std::vector<uint16_t> w = {0x1400, 500, 0};
  for (uint16_t k = 0; k < 4; ++k) w.insert(w.end(), {static_cast<uint16_t>(k), 0x0100, 0});
  const std::string path = dir_.file("rec48.tpx");
  put_words(path, w);
  start_replay(path, "");
  set_format(2);
  for (auto& mod : FCSmod) mod.calc_flags = 0;  // the channel tables are built at the first read
  fifo_autosave = 0;
  (void)call();
  EXPECT_EQ(FCSmod[0].mt_clock, 500u);
  EXPECT_EQ(phot_file_header[0][1], 500);
  EXPECT_EQ(FCSmod[0].rec_read.load(), 5u);
}

TEST_F(FifoReplayTest, MissingOrDamagedFilesEndTheIndex) {
  start_replay(dir_.file("missing.tpx"), "");
  EXPECT_EQ(call(), 1);
  EXPECT_EQ(fifo_empty[0], 1);
  EXPECT_EQ(FCSmod[0].rec_read.load(), 0u);

  const std::string odd = dir_.file("odd.tpx");
  // Four bytes of header and three of a record that breaks off. The length is passed because the
  // bytes contain zeros, at which a plain C string would end.
  std::ofstream(odd, std::ios::binary) << std::string("\xF4\x01\x00\x80\x01\x00\x01", 7);
  start_replay(odd, dir_.file("short.log"));
  // Three bytes are less than one log entry. Writing the file after start_replay() is early
  // enough, as that only notes the name and the reading starts with the first call.
  std::ofstream(dir_.file("short.log"), std::ios::binary) << std::string("\x01\x00\x00", 3);
  fifo_autosave = 0;
  EXPECT_EQ(run(5, [](int) {}), 1);
  EXPECT_EQ(FCSmod[0].rec_read.load(), 1u) << "the header, and no part of a record";
}

}  // namespace
}  // namespace tpxm_test

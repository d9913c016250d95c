// The photon-stream table: names of file sequences, headers, the eight slots, re-opening,
// the state records and sequences beyond 4 GiB.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/utilities.h"
#include "platform/lvstr/lvstr.h"
#include "tests/support/special_files.h"
#include "tests/tpxlib/photon_fixture.h"

namespace tpx_test {
namespace {

using photon_test::put32;

// Eight bytes: the given word, then a second word of 1. Where the header takes one word, the
// second is a single record; for raw EVT data the header takes both and the 1 is the start offset.
std::string header_file(uint32_t word) {
  std::string b;
  put32(b, word);
  put32(b, 0x00000001);
  return b;
}

TEST_F(PhotonTest, NamesOfFileSequences) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // present in the folder
    std::string open_as;
    int16_t stream_type;
    std::string base;  // relative to the folder
    int16_t first_no, file_count;
    std::string first_file;
    // Expected bits 0x6 of the reported stream type. The name decides them, even against the
    // caller: m_1-8 opened with 0x4 must report 0x2.
    int16_t tdc_bits;
  };
  // The last three digits before the extension are the number of the first file: s1234 gives base
  // s1 and number 234. A name that ends in fewer digits counts as number 0 and keeps them in its
  // base, with an underscore added: run12 goes on with run12_001. A name without digits gets no
  // underscore, so run goes on with run001.
  const Case kCases[] = {
      {"plain_name_and_numbered_followers", {"run.tpx", "run001.tpx", "run002.tpx"}, "run.tpx",
       0, "run", 0, 3, "run.tpx", 0},
      {"three_digits_start_there", {"run007.tpx", "run008.tpx"}, "run007.tpx", 0, "run", 7, 2,
       "run007.tpx", 0},
      {"two_digits_alone", {"run12.tpx"}, "run12.tpx", 0, "run12_", 0, 1, "run12.tpx", 0},
      {"two_digits_continued", {"run12.tpx", "run12_001.tpx"}, "run12.tpx", 0, "run12_", 0, 2,
       "run12.tpx", 0},
      {"tdc1_name", {"m_1-8.tpx", "m_1-8_001.tpx"}, "m_1-8.tpx", 0x4, "m_1-8_", 0, 2,
       "m_1-8.tpx", 0x2},
      {"tdc2_name", {"m_9-16.tpx"}, "m_9-16.tpx", 0x2, "m_9-16_", 0, 1, "m_9-16.tpx", 0x4},
      {"tdc1_numbered_directly", {"r_1-8_001.tpx", "r_1-8_002.tpx"}, "r_1-8_001.tpx", 0,
       "r_1-8_", 1, 2, "r_1-8_001.tpx", 0x2},
      {"no_extension_gets_tpx", {"plain.tpx"}, "plain", 0, "plain", 0, 1, "plain.tpx", 0},
      {"four_digits_take_the_last_three", {"s1234.tpx", "s1235.tpx"}, "s1234.tpx", 0, "s1", 234,
       2, "s1234.tpx", 0},
      {"case_is_kept", {"Run.TPX", "Run001.TPX"}, "Run.TPX", 0, "Run", 0, 2, "Run.TPX", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A folder per case keeps the numbered files of one case out of another's file count.
    qd_test::TempDir d;
    for (const auto& f : c.files) qd_test::write_bytes(d.file(f), std::string(8, '\0'));
    const int16_t h = open(5, d.file(c.open_as), c.stream_type, 1);
    ASSERT_GE(h, 0);
    const TPXPhotStreamInfo i = info(h);
    EXPECT_EQ(std::string(i.base_name), d.file(c.base));
    EXPECT_EQ(i.first_file_no, c.first_no);
    EXPECT_EQ(i.current_file_no, c.first_no);
    EXPECT_EQ(i.file_count, c.file_count);
    EXPECT_EQ(i.total_bytes, 8u * c.file_count);
    EXPECT_EQ(std::string(i.current_file_name), d.file(c.first_file));
    EXPECT_EQ(i.stream_type & 0x6, c.tdc_bits);
    EXPECT_EQ(TPX_close_phot_stream(h), 0);
  }
}

TEST_F(PhotonTest, RelativeNamesBecomeAbsolute) {
  put_file("rel.tpx", std::string(4, '\0'));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  const int16_t h = open(5, "rel.tpx", 0, 1);
  // Goes back before the handle is checked: a failed ASSERT leaves the test at once, and the
  // working directory belongs to the whole process, so later tests would run in the temporary
  // folder.
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(std::string(info(h).current_file_name), dir_.file("rel.tpx"));
  TPXPhotInfo p{};
  EXPECT_EQ(TPX_get_photon(h, &p), 0);  // read after the directory changed back
}

TEST_F(PhotonTest, HeadersOfEveryFormat) {
  struct Case {
    const char* name;
    int16_t fifo_type;
    std::string bytes;
    int16_t stream_type;
    int32_t clock;
    int16_t routing;
    int16_t stream_type_after;
    uint32_t start_offset;
    uint32_t first_record_offset;  // where the first record begins
  };
  // In the 12-bit header the bits from 27 up give the routing channels as a power of two and the
  // low bits the clock: 3 << 27 gives 8 channels. 1 << 24 appears as 0x100 in the reported stream
  // type, 2 << 24 as 0x200. Without the top bit nothing is taken, which leaves clock 0 and 16
  // channels. Types 2 and 3 report clock 500 even for a header that does not match; just the
  // channel count then changes, to 256 and 16.
  const Case kCases[] = {
      {"12bit_valid", 5, header_file(0x80000000u | 3u << 27 | 1u << 24 | 250), 1, 250, 8, 0x101,
       0, 4},
      {"12bit_markers_flag", 7, header_file(0x80000000u | 2u << 24 | 250), 1, 250, 1, 0x201, 0,
       4},
      {"12bit_no_top_bit", 5, header_file(250), 1, 0, 16, 1, 0, 4},
      {"12bit_clock_50", 6, header_file(0x80000000u | 50), 1, 50, 1, 1, 0, 4},
      {"12bit_clock_50000", 9, header_file(0x80000000u | 50000), 1, 50000, 1, 1, 0, 4},
      {"12bit_without_header_flag", 5, header_file(0x80000000u | 250), 0, 0, 16, 0, 0, 0},
      {"8bit_match", 3, header_file(0x800001F4u | 2u << 27), 1, 500, 4, 1, 0, 4},
      {"8bit_other", 3, header_file(0x800001F5u), 1, 500, 16, 1, 0, 4},
      {"48bit_match", 2, std::string("\x00\x05\xF4\x01\x00\x00", 6) + std::string(6, '\0'), 1,
       500, 32, 1, 0, 6},
      {"48bit_other", 2, std::string("\x00\x05\xF5\x01\x00\x00", 6), 1, 500, 256, 1, 0, 6},
      {"evt_converted", 8, header_file(0xC1000000u | 1000), 1, 1000, 20, 0x101, 0, 4},
      {"evt_raw_short_clock", 8, header_file(50000) , 0x201, 50000, 20, 0x601, 1, 8},
      {"evt_raw_long_clock_doubles", 8, [] {
         std::string b;
         // The raw clock of 50000 above is reported as it stands; this one of 100000 must come out
         // doubled as 200000. The start offset is halved with it, from 300 to 150.
         put32(b, 100000);
         put32(b, 300);
         return b;
       }(), 1, 200000, 20, 0x401, 150, 8},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The _x keeps digits off the end of the name. Without it 12bit_clock_50000 would be taken as
    // file number 0 of a sequence with base 12bit_clock_50.
    const int16_t h = open(c.fifo_type, put_file(std::string(c.name) + "_x.tpx", c.bytes),
                           c.stream_type, 0x3F);
    ASSERT_GE(h, 0);
    const TPXPhotStreamInfo i = info(h);
    EXPECT_EQ(i.macro_clock, c.clock);
    EXPECT_EQ(i.routing_channels, c.routing);
    EXPECT_EQ(i.stream_type, c.stream_type_after);
    EXPECT_EQ(i.start_offset, c.start_offset);
    TPXPhotInfo p{};
    const int16_t rc = TPX_get_photon(h, &p);
    // Some cases hold no record after the header, such as evt_raw_short_clock, whose 8 bytes are
    // all header; they end at once with 2.
    EXPECT_TRUE(rc == 0 || rc == 2);
    EXPECT_GE(info(h).bytes_read, c.first_record_offset);
    EXPECT_EQ(TPX_close_phot_stream(h), 0);
  }
}

// The first record of every file of a stream opened with the header flag is its header and is
// skipped, recognised or not; without the flag every record is read. A header of the 12-bit
// formats is recognised by its top bit and a clock of at least 1, whatever the clock.
TEST_F(PhotonTest, HeaderRuleOfEveryFormat) {
  enum Variant { kRecognised, kClockOutsideOldWindow, kNoHeader };
  const std::vector<photon_test::Event> body = {{.macro = 50}, {.macro = 100}, {.macro = 200}};
  for (int16_t type : {2, 3, 4, 5, 6, 7, 9}) {
    for (Variant v : {kRecognised, kClockOutsideOldWindow, kNoHeader}) {
      for (int16_t flag : {int16_t{1}, int16_t{0}}) {
        SCOPED_TRACE(testing::Message() << "type " << type << " variant " << v << " flag " << flag);
        std::string head;
        int32_t clock = 0;  // the clock the header gives (formats 4-9)
        if (type == 2) {
          photon_test::put16(head, 1u << 8);
          photon_test::put16(head, v == kRecognised ? 500 : 50000);
          photon_test::put16(head, 0);
        } else if (type == 3) {
          put32(head, v == kRecognised ? 0x800001F4u : 0x80000000u | 50000);
        } else {
          clock = v == kRecognised ? 250 : 50000;
          put32(head, 0x80000000u | uint32_t(clock));
        }
        // the body's first photon stands in the header's place in a file without one
        const std::string records =
            type == 2 ? photon_test::encode48(body) : photon_test::encode32(body, type == 3, false);
        // The header replaces the first record, 6 bytes for type 2 and 4 for the rest, so all
        // variants have the same length and the photons at 100 and 200 stay in the same places.
        const std::string bytes = v == kNoHeader ? records : head + records.substr(type == 2 ? 6 : 4);
        const std::string path = put_file("hdr.tpx", bytes);
        const int16_t h = open(type, path, flag, 1);
        ASSERT_GE(h, 0);
        const TPXPhotStreamInfo i = info(h);
        EXPECT_EQ(i.stream_type & 1, flag);
        int32_t want_clock = 0;
        // Without the flag no header is looked at and the clock stays 0. With it, types 2 and 3
        // report 500 whatever the first record holds; the others report the header's own clock,
        // 250 or 50000, or 0 where a photon stands in its place.
        if (flag != 0) want_clock = type <= 3 ? 500 : (v == kNoHeader ? 0 : clock);
        EXPECT_EQ(i.macro_clock, want_clock);
        const std::vector<photon_test::Photon> got = drain(h);
        std::vector<uint64_t> macros;
        for (const auto& p : got) macros.push_back(p.macro);
        if (flag != 0 || v != kNoHeader) {
          // the header's place is skipped, or read as a record that is no valid photon
          const std::vector<uint64_t> tail(macros.end() - std::min<size_t>(macros.size(), 2),
                                           macros.end());
          // Just the last two macro times are compared, because a type 2 header read as a record
          // may add one in front. The min keeps the start of the range inside a result shorter
          // than two.
          EXPECT_EQ(tail, (std::vector<uint64_t>{100, 200}));
          if (flag != 0 || type != 2) {
            EXPECT_EQ(macros.size(), size_t{2});
          }
        } else {
          EXPECT_EQ(macros, (std::vector<uint64_t>{50, 100, 200}));
        }
        EXPECT_EQ(TPX_close_phot_stream(h), 0);
      }
    }
  }
}

TEST_F(PhotonTest, OpeningIsRefusedWithTheDocumentedErrors) {
  const std::string path = put_file("ok.tpx", header_file(0x80000000u | 250));
  struct Case {
    const char* name;
    int16_t fifo_type;
    const char* file;
    int16_t stream_type;
    int16_t want;
  };
  const Case kCases[] = {
      {"type_below", 1, path.c_str(), 1, -13},
      {"type_above", 10, path.c_str(), 1, -13},
      {"null_name", 5, nullptr, 1, -14},
      {"empty_name", 5, "", 1, -14},
      {"no_file", 5, "/nonexistent/dir/none.tpx", 1, -14},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Calls the library directly instead of through open(), which takes a std::string and so
    // cannot pass on a null name.
    EXPECT_EQ(TPX_init_phot_stream(c.fifo_type, const_cast<char*>(c.file), 0, c.stream_type, 1),
              c.want);
    EXPECT_EQ(tpx::tpx_error, c.want);
    EXPECT_EQ(tpx::open_phot_streams(), 0);
  }
}

// An acquisition that stopped before it wrote the header leaves an empty or short first file:
// it opens as a file without a header and reads to its end.
TEST_F(PhotonTest, FirstFileShorterThanItsHeaderOpens) {
  const struct {
    const char* name;
    int16_t fifo_type;
    std::string bytes;
    std::vector<int16_t> results;  // of TPX_get_photon until the end
  } kCases[] = {
      {"empty_12bit_adc", 5, "", {2}},
      {"empty_48bit", 2, "", {2}},
      {"empty_8bit_adc", 3, "", {2}},
      {"empty_evt", 8, "", {2}},
      // two bytes lie inside the header's place: the file holds no record
      {"two_bytes_12bit_adc", 5, std::string("\x01\x02", 2), {2}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int16_t h = open(c.fifo_type, put_file(std::string(c.name) + ".tpx", c.bytes), 1, 1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(info(h).total_bytes, c.bytes.size());
    std::vector<int16_t> got;
    TPXPhotInfo p{};
    // Collects results up to and including the first 2. The limit of four calls ends the loop if
    // the stream does not report its end, and the comparison then fails.
    for (int16_t rc = 0; rc != 2 && got.size() < 4;) got.push_back(rc = TPX_get_photon(h, &p));
    EXPECT_EQ(got, c.results);
    EXPECT_EQ(TPX_get_photon(h, &p), 2);  // the end repeats
    EXPECT_EQ(TPX_close_phot_stream(h), 0);
  }
}

// A FIFO as a photon file is refused as a file that cannot be opened, without blocking;
// device names keep their code (no numbered photon-file name).
TEST_F(PhotonTest, FifoIsRefusedAndDevicesReadAsFiles) {
  const std::string fifo = put_file("pipe.tpx", "");
  ASSERT_EQ(::unlink(fifo.c_str()), 0);
  ASSERT_TRUE(qd_test::make_fifo(fifo));
  // Opening a FIFO for reading normally waits for a writer, so a regression would hang the test
  // instead of failing it; the watchdog is set before the first opening.
  qd_test::Watchdog watchdog;
  const struct { std::string path; int16_t stream_type, want; } kCases[] = {
      {fifo, 1, -1}, {fifo, 0, -1}, {"/dev/null", 1, -14}, {"/dev/zero", 1, -14}, {"/dev/null", 0, -14}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.stream_type));
    const int16_t h = TPX_init_phot_stream(5, const_cast<char*>(c.path.c_str()), 0, c.stream_type, 1);
    // The refusal may come from the opening or from the first read; either way the code must be
    // the same.
    if (h >= 0) {
      TPXPhotInfo info{};
      EXPECT_EQ(TPX_get_photon(h, &info), c.want);
      TPX_close_phot_stream(h);
    } else {
      EXPECT_EQ(h, c.want);
    }
    EXPECT_EQ(tpx::open_phot_streams(), 0);
  }
}

TEST_F(PhotonTest, EvtStreamsNeedAnEvtModuleFirst) {
  const std::string path = put_file("e.tpx", header_file(0xC1000000u | 250));
  // The fixture has started the library with a module that type 8 accepts, so it is closed and
  // started again with another. Type 5 must still open under that one; its stream is left to
  // TearDown.
  TPX_close();
  ASSERT_EQ(init_with("SIMULATION = 184\r\nPCI_CARD_NO = 0\r\n"), 0);
  EXPECT_EQ(open(8, path, 1, 1), -13);
  EXPECT_GE(open(5, path, 1, 1), 0);
}

TEST_F(PhotonTest, NinthStreamIsRefusedUntilOneCloses) {
  std::vector<int16_t> handles;
  for (int k = 0; k < 8; ++k) {
    // Each opening needs a file of its own: the same thread opening the same file with the same
    // options would share a slot, and the table would not fill.
    const int16_t h = open(5, put_file("s" + std::to_string(k) + "x.tpx", header_file(0)), 1, 1);
    ASSERT_EQ(h, k);
    handles.push_back(h);
  }
  const std::string ninth = put_file("ninth.tpx", header_file(0));
  EXPECT_EQ(open(5, ninth, 1, 1), -39);
  EXPECT_EQ(tpx::tpx_error, -39);
  EXPECT_EQ(TPX_close_phot_stream(handles[3]), 0);
  // A handle is the index of its slot, so the one just freed comes back as 3.
  EXPECT_EQ(open(5, ninth, 1, 1), 3);
  EXPECT_EQ(TPX_close_phot_stream(3), 0);
  EXPECT_EQ(TPX_close_phot_stream(3), -13);
  EXPECT_EQ(TPX_close_phot_stream(-1), -13);
  EXPECT_EQ(TPX_close_phot_stream(8), -13);
}

// A header and five photons at macro times 1 to 5.
std::string five_photons() {
  std::string bytes;
  put32(bytes, 0x80000000u | 250);
  for (uint32_t m = 1; m <= 5; ++m) put32(bytes, m);
  return bytes;
}

TEST_F(PhotonTest, ReopeningRewindsAndEveryUserClosesOnce) {
  const std::string path = put_file("shared.tpx", five_photons());
  const int16_t a = open(5, path, 1, 1);
  ASSERT_GE(a, 0);
  TPXPhotInfo p{};
  ASSERT_EQ(TPX_get_photon(a, &p), 0);
  ASSERT_EQ(TPX_get_photon(a, &p), 0);
  EXPECT_EQ(p.macro_time_lo, 2u);
  // Same thread, file and options: the opening adds a user to the stream and rewinds it, so
  // photon_count is 0 again and the next photon is the first one.
  const int16_t b = open(5, path, 1, 1);
  EXPECT_EQ(b, a);
  EXPECT_EQ(info(b).photon_count, 0u);
  ASSERT_EQ(TPX_get_photon(b, &p), 0);
  EXPECT_EQ(p.macro_time_lo, 1u);
  // other reading options give a stream of its own
  const int16_t c = open(5, path, 1, 3);
  EXPECT_NE(c, a);
  EXPECT_EQ(TPX_close_phot_stream(c), 0);
  // the first user's close leaves the stream to the second
  EXPECT_EQ(TPX_close_phot_stream(a), 0);
  EXPECT_EQ(TPX_get_photon(b, &p), 0);
  // a and b are the same handle, so that close took away one of two users and left the position
  // alone: b had read photon 1 and goes on with 2.
  EXPECT_EQ(p.macro_time_lo, 2u);
  EXPECT_EQ(TPX_close_phot_stream(b), 0);
  EXPECT_EQ(TPX_get_photon(b, &p), -13);
  EXPECT_EQ(tpx::open_phot_streams(), 0);
}

TEST_F(PhotonTest, StateRecordsAndTheirChecks) {
  const std::string path = put_file("state_1-8.tpx", header_file(0x80000000u | 250));
  const int16_t h = open(5, path, 1, 1);
  ASSERT_GE(h, 0);
  EXPECT_EQ(TPX_get_phot_stream_info(h, nullptr), -14);
  // The handle is checked before the pointer: slot 7 is not open and gives -13, though the pointer
  // is null as well.
  EXPECT_EQ(TPX_get_phot_stream_info(7, nullptr), -13);
  TPXPhotStreamInfo i{};
  EXPECT_EQ(TPXstd_get_phot_stream_info(h, &i), 0);
  EXPECT_EQ(i.macro_clock, 250);

  TPXPhotStreamInfoLV lv{};
  lv.base_name = reinterpret_cast<TPXLStrHandle>(plat::lvstr::new_handle());
  lv.current_file_name = reinterpret_cast<TPXLStrHandle>(plat::lvstr::new_handle());
  ASSERT_EQ(TPX_LV_get_phot_stream_info(h, &lv), 0);
  char text[300];
  qd::CopyLVStringToCString(text, reinterpret_cast<plat::lvstr::LStrHandle>(lv.base_name),
                            sizeof text);
  EXPECT_EQ(std::string(text), dir_.file("state_1-8_"));
  qd::CopyLVStringToCString(text, reinterpret_cast<plat::lvstr::LStrHandle>(lv.current_file_name),
                            sizeof text);
  EXPECT_EQ(std::string(text), path);
  EXPECT_EQ(lv.macro_clock, 250);
  EXPECT_EQ(lv.total_bytes, 8u);
  EXPECT_EQ(lv.stream_type & 0x2, 0x2);
  {
    TPXPhotStreamInfoLV empty{};
    empty.base_name = reinterpret_cast<TPXLStrHandle>(plat::lvstr::new_handle());
    empty.current_file_name = empty.base_name;
    // Resizes of string handles fail while this object lives; the extra braces end that before the
    // later calls.
    plat::lvstr::FailResize fail;
    EXPECT_EQ(TPX_LV_get_phot_stream_info(h, &empty), plat::lvstr::kMemFull);
    plat::lvstr::dispose_handle(reinterpret_cast<plat::lvstr::LStrHandle>(empty.base_name));
  }
  EXPECT_EQ(TPX_LV_get_phot_stream_info(-2, &lv), -13);
  plat::lvstr::dispose_handle(reinterpret_cast<plat::lvstr::LStrHandle>(lv.base_name));
  plat::lvstr::dispose_handle(reinterpret_cast<plat::lvstr::LStrHandle>(lv.current_file_name));

  TPX_close();
  tpx::library_detach();
  tpx::library_attach();
  // A marker that shows which calls write the error variable: the first three refused calls leave
  // -7 in place, whereas the LV call sets it to 0 although it returns -28 too.
  tpx::tpx_error = -7;
  EXPECT_EQ(TPX_get_phot_stream_info(h, &i), -28);
  EXPECT_EQ(TPX_close_phot_stream(h), -28);
  EXPECT_EQ(TPX_init_phot_stream(5, const_cast<char*>(path.c_str()), 0, 1, 1), -28);
  EXPECT_EQ(tpx::tpx_error, -7);
  EXPECT_EQ(TPX_LV_get_phot_stream_info(h, &lv), -28);
  EXPECT_EQ(tpx::tpx_error, 0);
}

// Sparse files: sizes beyond 4 GiB without writing them.
TEST_F(PhotonTest, SequencesBeyondFourGibKeepTheirSize) {
  const uint64_t three_gib = 3ull << 30;
  std::vector<std::string> names = {"big.tpx", "big001.tpx"};
  for (const auto& n : names) {
    const std::string p = dir_.file(n);
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(three_gib)), 0);
    ::close(fd);
  }
  const int16_t h = open(5, dir_.file("big.tpx"), 0, 1);
  ASSERT_GE(h, 0);
  uint64_t total = 0, read = 0;
  ASSERT_EQ(tpx::get_phot_stream_bytes(h, &total, &read), 0);
  EXPECT_EQ(total, 2 * three_gib);
  // The 32-bit field is held at its maximum. Cut to 32 bits, 6 GiB would read as 2 GiB, a
  // plausible but wrong size.
  EXPECT_EQ(info(h).total_bytes, 0xFFFFFFFFu);
  // a one-file sequence differs from the two-file one even where 32-bit sizes would wrap
  const int16_t one = open(5, dir_.file("big.tpx"), 0, 1, 1);
  EXPECT_NE(one, h);
  ASSERT_EQ(tpx::get_phot_stream_bytes(one, &total, &read), 0);
  EXPECT_EQ(total, three_gib);
}

// Threads that each open, read and close streams at the same time, of their own files or all
// of one file: the table gives every thread a stream of its own, no thread rewinds or reads
// another's, and no stream is freed under its reader.
using PhotonStreamThreads = PhotonTest;

TEST_F(PhotonStreamThreads, OwnStreamsOpenReadAndCloseAtOnce) {
  // As many threads as slots: each holds at most one stream at a time, so no opening may fail for
  // want of a slot, not even when all threads open one file.
  constexpr int kThreads = tpx::kMaxStreams;
  constexpr int kRounds = 40;
  constexpr uint16_t kPhotons = 500;
  std::vector<std::string> paths;
  std::vector<std::vector<photon_test::Photon>> want(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    std::vector<photon_test::Event> events;
    for (uint16_t k = 0; k < kPhotons; ++k) {
      photon_test::Event e;
      // Macro times, micro times and channels depend on t, so photons from another thread's file
      // cannot pass as the right ones. The macro times rise to 499 * 97 = 48403 plus t, far past
      // 4096, so each stream must also keep its own overflow state through the file.
      e.macro = uint64_t{k} * 97 + static_cast<uint64_t>(t);
      e.micro = static_cast<uint16_t>((k * 7 + t) % 4096);
      e.routing = static_cast<uint16_t>(t);
      events.push_back(e);
      want[t].push_back({e.macro, e.micro, e.routing, 0});
    }
    std::string bytes;
    put32(bytes, 0x80000000u | 250);
    bytes += photon_test::encode32(events, false, false);
    paths.push_back(put_file("thread" + std::to_string(t) + ".tpx", bytes));
  }
  // Filled by one thread each and checked by the main thread after the joins, so the threads need
  // no lock and no test assertions of their own.
  struct Outcome {
    int opened = 0, read_right = 0, closed = 0;
    std::vector<int16_t> bad_handles;
  };
  for (bool one_file : {false, true}) {
    SCOPED_TRACE(one_file ? "one file" : "own files");
    auto file_of = [&](int t) { return one_file ? 0 : t; };
    // Sized before the threads start: each keeps a reference to its element, which a later resize
    // could invalidate.
    std::vector<Outcome> outcome(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is captured by value because the loop changes it while the threads run; the rest is
      // captured by reference and outlives them thanks to the joins below.
      threads.emplace_back([&, t] {
        Outcome& o = outcome[t];
        for (int r = 0; r < kRounds; ++r) {
          const int16_t h = open(5, paths[file_of(t)], 1, 1);
          if (h < 0 || h >= tpx::kMaxStreams) {
            o.bad_handles.push_back(h);
            continue;
          }
          ++o.opened;
          // Compares whole photons, not just their count: a rewind by another thread would repeat
          // photons here, and a foreign read would lose some.
          if (drain(h) == want[file_of(t)]) ++o.read_right;
          if (TPX_close_phot_stream(h) == 0) ++o.closed;
        }
      });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
      SCOPED_TRACE("thread " + std::to_string(t));
      // front() is evaluated just when the check fails, that is when the list has an element;
      // gtest does not run the streamed part otherwise.
      EXPECT_TRUE(outcome[t].bad_handles.empty()) << outcome[t].bad_handles.front();
      EXPECT_EQ(outcome[t].opened, kRounds);
      EXPECT_EQ(outcome[t].read_right, kRounds);
      EXPECT_EQ(outcome[t].closed, kRounds);
    }
    EXPECT_EQ(tpx::open_phot_streams(), 0);
  }
}

// A thread's opening of a sequence that another thread has open gets a stream of its own,
// which the other's reading and closing leave alone.
TEST_F(PhotonStreamThreads, AnotherThreadsOpeningOfTheSameFileIsAStreamOfItsOwn) {
  const std::string path = put_file("shared.tpx", five_photons());
  const int16_t a = open(5, path, 1, 1);
  ASSERT_GE(a, 0);
  TPXPhotInfo p{};
  ASSERT_EQ(TPX_get_photon(a, &p), 0);
  int16_t b = -1;
  // The temporary thread is joined at once, so the steps run strictly one after another and b can
  // be read without a lock.
  std::thread([&] {
    b = open(5, path, 1, 1);
    TPXPhotInfo q{};
    EXPECT_EQ(TPX_get_photon(b, &q), 0);
    EXPECT_EQ(q.macro_time_lo, 1u);
  }).join();
  ASSERT_GE(b, 0);
  EXPECT_NE(b, a);
  ASSERT_EQ(TPX_get_photon(a, &p), 0);  // a was not rewound
  EXPECT_EQ(p.macro_time_lo, 2u);
  EXPECT_EQ(open(5, path, 1, 1), a);  // the opener's own opening still shares its stream
  // Two closes, since the repeated opening above made a second user of a.
  EXPECT_EQ(TPX_close_phot_stream(a), 0);
  EXPECT_EQ(TPX_close_phot_stream(a), 0);
  // The main thread reads b here without having opened it: the opening thread matters for sharing,
  // but the handle works from another thread too. The stream still stands after its first photon.
  ASSERT_EQ(TPX_get_photon(b, &p), 0);
  EXPECT_EQ(p.macro_time_lo, 2u);
  EXPECT_EQ(TPX_close_phot_stream(b), 0);
  EXPECT_EQ(tpx::open_phot_streams(), 0);
}

}  // namespace
}  // namespace tpx_test

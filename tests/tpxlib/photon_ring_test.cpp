// Records decoded ahead: every call of a stream against a reference that reads the same files
// and decodes them one record at a time with the stream's rules, and the block decoders
// against that same record decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/tpxlib/photon_fixture.h"
#include "tpxlib/photon_block.h"
#include "tpxlib/photon_stream_internal.h"

namespace tpx_test {
namespace {

using photon_test::put16;
using photon_test::put32;

// What one call of TPX_get_photon gives and what the stream then reports.
struct Call {
  int16_t rc = 0;
  TPXPhotInfo info{};
  uint32_t photons = 0, gaps = 0, invalids = 0;
  uint32_t markers[4] = {};
  uint32_t bytes_read = 0, file_offset = 0;
  int16_t file_index = 0, current_file_no = 0;
};

std::string describe(const Call& c) {
  char text[256];
  std::snprintf(text, sizeof text,
                "rc %d macro %u:%u micro %u chan %u flags %#x | photons %u gaps %u invalid %u "
                "markers %u %u %u %u | read %u offset %u file %d no %d",
                c.rc, c.info.macro_time_hi, c.info.macro_time_lo, c.info.micro_time,
                c.info.routing_channel, c.info.flags, c.photons, c.gaps, c.invalids, c.markers[0],
                c.markers[1], c.markers[2], c.markers[3], c.bytes_read, c.file_offset, c.file_index,
                c.current_file_no);
  return text;
}

Call take_state(Call c, const tpx::PhotDecodeState& s) {
  c.photons = static_cast<uint32_t>(s.photon_count);
  c.gaps = static_cast<uint32_t>(s.gap_count);
  c.invalids = static_cast<uint32_t>(s.invalid_count);
  for (int k = 0; k < 4; ++k) c.markers[k] = static_cast<uint32_t>(s.marker_count[k]);
  return c;
}

// The calls a stream must answer: the files read whole, each header skipped, every record
// decoded by itself; a record cut by the end of a file gives -4 once, the end gives 2.
std::vector<Call> reference_calls(tpx::PhotDecoder d, const std::vector<std::string>& files,
                                  size_t header_bytes, int16_t first_no, size_t extra_ends) {
  static_cast<tpx::PhotDecodeState&>(d) = tpx::PhotDecodeState{};
  const size_t rec = tpx::phot_record_bytes(d.fifo_type);
  std::vector<Call> calls;
  uint32_t before = 0;  // bytes of the earlier files
  Call c;
  for (size_t f = 0; f < files.size(); ++f) {
    const std::string& bytes = files[f];
    c.file_index = static_cast<int16_t>(f);
    c.current_file_no = static_cast<int16_t>(first_no + f);
    size_t at = std::min(header_bytes, bytes.size());
    for (; at + rec <= bytes.size(); at += rec) {
      TPXPhotInfo info{};
      if (!tpx::decode_photon_record(d, reinterpret_cast<const uint8_t*>(bytes.data()) + at, &info)) continue;
      Call got = take_state(c, d);
      got.info = info;
      got.file_offset = static_cast<uint32_t>(at + rec);
      got.bytes_read = before + got.file_offset;
      calls.push_back(got);
    }
    if (at < bytes.size()) {
      Call cut = take_state(c, d);
      cut.rc = -4;
      cut.file_offset = static_cast<uint32_t>(bytes.size());
      cut.bytes_read = before + cut.file_offset;
      calls.push_back(cut);
    }
    before += static_cast<uint32_t>(bytes.size());
  }
  Call end = take_state(c, d);
  end.rc = 2;
  end.file_index = static_cast<int16_t>(files.size());
  end.file_offset = files.empty() ? 0 : static_cast<uint32_t>(files.back().size());
  end.bytes_read = before;
  for (size_t k = 0; k <= extra_ends; ++k) calls.push_back(end);
  return calls;
}

// Record words of a type, mostly plain photons, with every kind of special record mixed in.
std::string records(int16_t type, size_t n, std::mt19937& rng, int special_percent) {
  std::string out;
  auto pick = [&](int pct) { return static_cast<int>(rng() % 100) < pct; };
  for (size_t i = 0; i < n; ++i) {
    const uint32_t r = static_cast<uint32_t>(rng());
    if (type == 2) {
      uint16_t w0 = static_cast<uint16_t>(r & 0x2FFF);
      if (pick(special_percent)) w0 = static_cast<uint16_t>(r & 0xFFFF);
      put16(out, w0);
      put16(out, static_cast<uint16_t>(rng()));
      put16(out, static_cast<uint16_t>(rng()));
    } else if (type == 8) {
      uint32_t w = r & 0x3FFFFFFF;
      if (pick(special_percent)) {
        const uint32_t specials[] = {0x0FFFFFFF, 0x0F01FFFF, 0x0101FFFF, 0x0001FFFF, 0x4000000F | (r & 0xFF),
                                     0x8000AAAA, 0xC0001234, r};
        w = specials[rng() % 8];
      } else if (pick(20)) {
        w &= 0x03FFFFFF;  // channels of the marker range and low fine times
      }
      put32(out, w);
    } else {
      uint32_t w = r & 0x5FFFFFFF;  // photons, some with MTOV
      if ((w & 0x40000000u) != 0 && !pick(10)) w &= ~0x40000000u;
      if (pick(special_percent)) w = r;  // any record: markers, gaps, invalid, overflow counts
      put32(out, w);
    }
  }
  return out;
}

std::string header_for(int16_t type, bool markers, bool raw_evt) {
  std::string h;
  if (type == 2) {
    put16(h, 0x0400);
    put16(h, 500);
    put16(h, 0);
  } else if (type == 3) {
    put32(h, 0xA00001F4u);
  } else if (type == 8) {
    if (raw_evt) {
      put32(h, 0x00000000u | 50000 | (markers ? 0x2000000u : 0));
      put32(h, 1234);  // start offset
    } else {
      put32(h, 0xC0000000u | 250 | (markers ? 0x2000000u : 0));
    }
  } else {
    put32(h, 0x80000000u | 125 | (markers ? 0x2000000u : 0) | (4u << 27));
  }
  return h;
}

struct StreamCase {
  const char* name;
  int16_t fifo_type;
  bool header;
  bool markers;
  bool raw;          // overflow records count one each (32-bit) / raw TDC data (EVT)
  int16_t what_to_read;
  std::vector<size_t> record_counts;  // per file
  size_t cut_bytes;   // bytes of a record left at the end of the last file
  int special_percent;
};

class PhotonRingTest : public PhotonTest {
 protected:
  // Writes the case's files, opens them and compares every call with the reference.
  // The state is compared after every `every`-th call and after the last calls; the records
  // after every call.
  void check(const StreamCase& c, uint32_t seed, size_t every = 1) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(seed);
    std::vector<std::string> files;
    const size_t rec = tpx::phot_record_bytes(c.fifo_type);
    for (size_t f = 0; f < c.record_counts.size(); ++f) {
      std::string bytes = c.header ? header_for(c.fifo_type, c.markers, c.raw) : std::string();
      bytes += records(c.fifo_type, c.record_counts[f], rng, c.special_percent);
      if (f + 1 == c.record_counts.size()) bytes += records(c.fifo_type, 1, rng, 0).substr(0, c.cut_bytes % rec);
      files.push_back(bytes);
    }
    std::string first;
    const std::string base = "seq" + std::string(1, static_cast<char>('a' + seed % 26)) +
                             std::string(1, static_cast<char>('a' + seed / 26 % 26));
    for (size_t f = 0; f < files.size(); ++f) {
      const std::string path =
          put_file(f == 0 ? base + ".tpx" : tpx::numbered_name(base, static_cast<int>(f), ".tpx"), files[f]);
      if (f == 0) first = path;
    }
    int16_t stream_type = static_cast<int16_t>((c.header ? 1 : 0) | (c.markers ? 0x200 : 0));
    if (c.raw && c.fifo_type != 8) stream_type |= 0x400;
    const int16_t h = open(c.fifo_type, first, stream_type, c.what_to_read);
    ASSERT_GE(h, 0);
    const TPXPhotStreamInfo opened = info(h);
    const tpx::PhotStream& s = *tpx::stream_at(h);
    const std::vector<Call> want =
        reference_calls(s, files, s.header_bytes, opened.current_file_no, 2);
    EXPECT_EQ(opened.start_offset != 0, c.fifo_type == 8 && c.raw && c.header);
    for (size_t k = 0; k < want.size(); ++k) {
      Call got;
      got.rc = TPX_get_photon(h, &got.info);
      if (k % every != 0 && k + 8 < want.size()) {
        if (got.rc != want[k].rc || std::memcmp(&got.info, &want[k].info, sizeof got.info) != 0) {
          ADD_FAILURE() << "call " << k << " want " << describe(want[k]);
          break;
        }
        continue;
      }
      const TPXPhotStreamInfo i = info(h);
      if (got.rc != 0) got.info = want[k].info;
      got.photons = i.photon_count;
      got.gaps = i.gap_count;
      got.invalids = i.invalid_count;
      for (int m = 0; m < 4; ++m) got.markers[m] = i.marker_count[m];
      got.bytes_read = i.bytes_read;
      got.file_offset = i.file_offset;
      got.file_index = i.file_index;
      got.current_file_no = i.current_file_no;
      const std::string a = describe(got), b = describe(want[k]);
      if (a != b) {
        ADD_FAILURE() << "call " << k << "\n got  " << a << "\n want " << b;
        break;
      }
    }
    EXPECT_EQ(TPX_close_phot_stream(h), 0);
  }
};

constexpr size_t kBuf32 = 15000;  // records of 4 bytes in one read of the stream
constexpr size_t kBuf48 = 10000;

TEST_F(PhotonRingTest, EveryCallMatchesTheRecordByRecordReference) {
  const std::vector<StreamCase> cases = {
      {"type 5 photons", 5, true, false, false, 1, {3000}, 0, 2},
      {"type 5 all records", 5, true, false, false, 3, {3000}, 0, 30},
      {"type 5 markers", 5, true, true, false, 0x3D, {3000}, 0, 30},
      {"type 9 markers only", 9, true, true, false, 0x3C, {3000}, 0, 40},
      {"type 4 raw overflow records", 4, true, false, true, 1, {3000}, 0, 30},
      {"type 6 no header", 6, false, false, false, 1, {2000}, 0, 10},
      {"type 7 invalid only", 7, true, false, false, 2, {2000}, 0, 30},
      {"type 3", 3, true, false, false, 3, {3000}, 0, 30},
      {"type 3 markers", 3, true, true, false, 0x3F, {3000}, 0, 30},
      {"type 2", 2, true, false, false, 3, {3000}, 0, 30},
      {"type 2 photons", 2, true, false, false, 1, {3000}, 0, 3},
      {"type 2 no header", 2, false, false, false, 1, {2000}, 0, 10},
      {"EVT converted", 8, true, false, false, 0x21, {3000}, 0, 20},
      {"EVT converted markers", 8, true, true, false, 0x3D, {3000}, 0, 20},
      {"EVT raw", 8, true, false, true, 0x21, {3000}, 0, 20},
      {"EVT raw markers", 8, true, true, true, 0x3F, {3000}, 0, 20},
      {"two files type 5", 5, true, true, false, 0x3F, {1500, 1700}, 0, 20},
      {"two files type 2", 2, true, false, false, 3, {1500, 1700}, 0, 20},
      {"two files EVT raw", 8, true, false, true, 0x21, {1500, 1700}, 0, 20},
      {"cut record type 5", 5, true, false, false, 1, {1000}, 3, 5},
      {"cut record type 2", 2, true, false, false, 1, {1000}, 5, 5},
      {"second file holds only its header", 5, true, false, false, 1, {1000, 0}, 0, 5},
      {"empty stream", 5, true, false, false, 1, {0}, 0, 0},
      {"nothing delivered", 5, true, false, false, 2, {3000}, 0, 0},
  };
  uint32_t seed = 1;
  for (const StreamCase& c : cases) check(c, seed++);
}

// Files that end around the end of the first read of the stream, with and without a cut
// record, so the ring runs out at every place relative to the read.
TEST_F(PhotonRingTest, CutsAtTheBoundaryOfAReadMatchTheReference) {
  std::vector<StreamCase> cases;
  for (int16_t type : {5, 2, 8}) {
    const size_t per_read = type == 2 ? kBuf48 : kBuf32;
    const size_t rec = type == 2 ? 6 : 4;
    for (size_t around : {per_read - 1, per_read, per_read + 1}) {
      for (size_t cut = 0; cut < rec; cut += (type == 2 ? 2 : 1)) {
        cases.push_back({"read boundary", type, true, false, false, type == 8 ? int16_t(0x21) : int16_t(3),
                         {around}, cut, 5});
      }
    }
  }
  uint32_t seed = 100;
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.fifo_type << " records " << c.record_counts[0] << " cut "
                                      << c.cut_bytes);
    check(c, seed++, 7);
  }
}

// Files of every length from none to a few hundred records past the vector paths' runs, and
// around the end of the stream's read buffer, each read whole: the vector loads of the last
// runs and of the buffer's end stay inside the data (the sanitizer build checks every load).
TEST_F(PhotonRingTest, EveryFileLengthAroundTheVectorRunsAndTheBufferEnd) {
  struct Type {
    int16_t fifo_type;
    size_t per_read;
  };
  const Type types[] = {{5, kBuf32}, {2, kBuf48}};
  uint32_t seed = 300;
  for (const Type& t : types) {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (size_t n = t.per_read - 20; n <= t.per_read + 20; ++n) lengths.push_back(n);
    for (bool header : {true, false}) {
      for (size_t n : lengths) {
        SCOPED_TRACE(::testing::Message() << "type " << t.fifo_type << " records " << n
                                          << (header ? " header" : " no header"));
        // plain photons only, so that the straight paths take every run they can
        check({"length", t.fifo_type, header, false, false, 1, {n}, 0, 0}, seed++, 4093);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Threads that open the same files share one stream, and two of them reading it at once can
// leave its position past the data in its buffer. The next refill then starts from the next
// read of the files instead of decoding past the buffer's end.
TEST_F(PhotonRingTest, APositionPastTheBufferedDataReadsOnFromTheFiles) {
  std::mt19937 rng(77);
  const size_t n = kBuf32 + 5000;
  const std::string path = put_file("shared.tpx", header_for(5, false, false) + records(5, n, rng, 0));
  const int16_t h = open(5, path, 1, 1);
  ASSERT_GE(h, 0);
  TPXPhotInfo p{};
  ASSERT_EQ(TPX_get_photon(h, &p), 0);  // the first read of the file and one ring of records
  tpx::PhotStream& s = *tpx::stream_at(h);
  ASSERT_EQ(s.len, tpx::kStreamBufBytes);
  s.pos = s.len + 64;
  int16_t rc = 0;
  const size_t rest = drain(h, &rc).size();
  EXPECT_EQ(rc, 2);
  // the rest of the ring, then the records after the first read
  EXPECT_EQ(rest, tpx::kRingRecords - 1 + (n + 1 - kBuf32));
  EXPECT_EQ(TPX_close_phot_stream(h), 0);
}

TEST_F(PhotonRingTest, RewindAfterReadingAheadKeepsTheMarkerCountsSeen) {
  std::string bytes = header_for(5, true, false);
  put32(bytes, 0x90001000u);  // marker 0
  for (int k = 0; k < 100; ++k) put32(bytes, 0x90001000u + static_cast<uint32_t>(k));
  const std::string path = put_file("markers.tpx", bytes);
  const int16_t h = open(5, path, 0x201, 0x3D);
  TPXPhotInfo p{};
  ASSERT_EQ(TPX_get_photon(h, &p), 0);
  EXPECT_EQ(info(h).marker_count[0], 1u);
  EXPECT_EQ(open(5, path, 0x201, 0x3D), h);  // rewinds
  EXPECT_EQ(info(h).marker_count[0], 1u);
  EXPECT_EQ(info(h).bytes_read, 0u);
  TPX_close_phot_stream(h);
  TPX_close_phot_stream(h);
}

// The block decoders against the record decoder, on random and on damaged data.
TEST(PhotonBlockDecoder, AgreesWithTheRecordDecoderAndThePortablePath) {
  struct Rules {
    int16_t fifo_type, stream_type, what_to_read;
    uint32_t weight;
  };
  const Rules rules[] = {{5, 0, 1, 1u << 12},      {5, 0x200, 0x3D, 1u << 12}, {9, 0x400, 3, 1u << 12},
                         {4, 0, 2, 1u << 12},      {3, 0, 1, 1u << 17},        {3, 0x200, 0x3F, 1u << 17},
                         {2, 0, 1, 1u << 24},      {2, 0, 3, 1u << 24},        {8, 0x200, 0x3D, 1u << 24},
                         {8, 0x400, 0x21, 77760 * 128}};
  std::mt19937 rng(5);
  for (const Rules& r : rules) {
    for (int special : {0, 1, 10, 100}) {
      SCOPED_TRACE(::testing::Message() << "type " << r.fifo_type << " flags " << r.stream_type << " special "
                                        << special);
      tpx::PhotDecoder d;
      d.fifo_type = r.fifo_type;
      d.stream_type = r.stream_type;
      d.what_to_read = r.what_to_read;
      d.ovfl_weight = r.weight;
      d.step_len = 77760;
      d.marker_chan = {3, 4, 5, 9};
      d.ovfl = 0xFFFFFFF0u;  // the macro time's upper word moves within the block
      const size_t n = 4099;  // not a multiple of any run length
      const std::string data = records(r.fifo_type, n, rng, special);
      const auto* p = reinterpret_cast<const uint8_t*>(data.data());
      const size_t rec = tpx::phot_record_bytes(r.fifo_type);

      tpx::PhotDecoder ref = d;
      std::vector<tpx::PhotRecord> want;
      for (size_t i = 0; i < n; ++i) {
        tpx::PhotRecord o{};
        if (tpx::decode_photon_record(ref, p + i * rec, &o.info)) {
          o.end = static_cast<uint16_t>(i + 1);
          want.push_back(o);
        }
      }
      for (bool vector : {false, true}) {
        tpx::PhotDecoder b = d;
        const tpx::PhotBlockDecoder decode =
            vector ? tpx::photon_block_decoder(d) : tpx::photon_block_decoder_portable(d);
        std::vector<tpx::PhotRecord> got(n);
        const size_t k = decode(b, p, n, got.data());
        got.resize(k);
        ASSERT_EQ(k, want.size()) << (vector ? "vector" : "portable");
        for (size_t i = 0; i < k; ++i)
          ASSERT_EQ(std::memcmp(&got[i], &want[i], 16), 0) << (vector ? "vector " : "portable ") << i;
        EXPECT_EQ(b.ovfl, ref.ovfl);
        EXPECT_EQ(b.last_macro, ref.last_macro);
        EXPECT_EQ(b.photon_count, ref.photon_count);
        EXPECT_EQ(b.gap_count, ref.gap_count);
        EXPECT_EQ(b.invalid_count, ref.invalid_count);
        EXPECT_EQ(b.marker_count, ref.marker_count);
        EXPECT_EQ(b.cycle, ref.cycle);
      }
    }
  }
}

TEST(PhotonBlockDecoder, SpanDeliversEveryRecordToTheSink) {
  tpx::PhotDecoder d;
  d.fifo_type = 5;
  d.what_to_read = 1;
  d.ovfl_weight = 1u << 12;
  std::mt19937 rng(9);
  const std::string data = records(5, 5000, rng, 5);
  tpx::PhotDecoder ref = d;
  uint64_t want = 0, want_sum = 0;
  for (size_t i = 0; i < 5000; ++i) {
    TPXPhotInfo o{};
    if (tpx::decode_photon_record(ref, reinterpret_cast<const uint8_t*>(data.data()) + 4 * i, &o)) {
      ++want;
      want_sum += o.micro_time + o.macro_time_lo;
    }
  }
  uint64_t sum = 0;
  auto take = [](void* ctx, const tpx::PhotRecord* r, size_t n) {
    for (size_t i = 0; i < n; ++i) *static_cast<uint64_t*>(ctx) += r[i].info.micro_time + r[i].info.macro_time_lo;
  };
  EXPECT_EQ(tpx::decode_photon_span(d, reinterpret_cast<const uint8_t*>(data.data()), 5000, {&sum, take}), want);
  EXPECT_EQ(sum, want_sum);
  EXPECT_EQ(d.photon_count, ref.photon_count);
}

}  // namespace
}  // namespace tpx_test

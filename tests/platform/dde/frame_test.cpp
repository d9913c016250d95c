// The frame codec: what the writer puts on the wire, and what the reader takes or refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dde/dde_internal.h"
#include "tests/platform/dde/dde_peer.h"

namespace {

using plat::dde::detail::encode_frame;
using plat::dde::detail::Frame;
using plat::dde::detail::FrameReader;
using dde_test::frame;
using dde_test::raw_frame;

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

TEST(DdeFrame, TheWriterPutsTheFieldsInTheirPlaces) {
  std::vector<uint8_t> out;
  const uint8_t data[] = {0xde, 0xad, 0x00};
  encode_frame(3, 1, "DDE Data Exchange", "Data_Info", data, 3, &out);
  EXPECT_EQ(out, bytes_of(frame(3, 1, "DDE Data Exchange", "Data_Info",
                                std::string("\xde\xad\0", 3))));
  // Spelled out by hand, so it does not lean on the peer's writer: length 11 is the 10 header
  // bytes after the length field plus the one-byte item, and the item length 1 sits in bytes 8 and
  // 9, low byte first.
  const std::vector<uint8_t> want = {11, 0, 0, 0, 0x87, 0, 0, 0, 1, 0, 0, 0, 0, 0, 'Q'};
  out.clear();
  encode_frame(0x87, 0, "", "Q", nullptr, 0, &out);
  EXPECT_EQ(out, want);
}

// Feeds the whole stream, in pieces of `step` bytes, and collects what the reader gives.
struct Outcome {
  std::vector<Frame> frames;
  bool bad = false;
};
// Hands each piece to one reader, which must keep a half-read frame between calls. A piece may
// also hold several frames, so the inner loop feeds what is left of it until all is used.
Outcome read_all(const std::string& stream, size_t step) {
  Outcome o;
  FrameReader r;
  const auto* p = reinterpret_cast<const uint8_t*>(stream.data());
  for (size_t at = 0; at < stream.size() && !o.bad;) {
    const size_t piece = std::min(step, stream.size() - at);
    size_t off = 0;
    while (off < piece) {
      size_t used = 0;
      Frame f;
      const FrameReader::Result res = r.feed(p + at + off, piece - off, &used, &f);
      // Added before the result is looked at, since the bytes count as used whether or not they
      // completed a frame.
      off += used;
      if (res == FrameReader::kBad) {
        // The break leaves only the inner loop; the flag ends the outer one.
        o.bad = true;
        break;
      }
      if (res == FrameReader::kFrame) o.frames.push_back(std::move(f));
    }
    at += piece;
  }
  return o;
}

TEST(DdeFrame, GoodFramesOfEveryTypeComeThroughInAnyPieces) {
  std::string stream;
  for (uint8_t type = 1; type <= 7; ++type)
    stream += frame(type, 1, "topic", "item", std::string(type, 'x'));
  stream += frame(0x84, 1, "", "", "reply");
  // Topic, item and data each at their upper limit, which must still be accepted.
  stream += frame(3, 9, std::string(255, 't'), std::string(255, 'i'), std::string(1 << 20, 'd'));
  stream += frame(3, 1, "", "", "");   // the smallest frame: the header alone
  // Steps of 5 split the 14-byte header over three calls, 4093 cuts the large body at uneven
  // places, and the last step delivers all ten frames in one piece.
  for (const size_t step : {size_t{5}, size_t{4093}, stream.size()}) {
    SCOPED_TRACE(step);
    const Outcome o = read_all(stream, step);
    ASSERT_FALSE(o.bad);
    ASSERT_EQ(o.frames.size(), 10u);
    for (uint8_t type = 1; type <= 7; ++type) {
      const Frame& f = o.frames[type - 1];
      EXPECT_EQ(f.type, type);
      EXPECT_EQ(f.format, 1);
      EXPECT_EQ(f.topic, "topic");
      EXPECT_EQ(f.item, "item");
      EXPECT_EQ(std::vector<uint8_t>(f.data(), f.data() + f.data_size()),
                std::vector<uint8_t>(type, 'x'));
    }
    EXPECT_EQ(o.frames[7].type, 0x84);
    EXPECT_EQ(o.frames[8].format, 9);
    EXPECT_EQ(o.frames[8].topic.size(), 255u);
    EXPECT_EQ(o.frames[8].data_size(), size_t{1} << 20);
    EXPECT_EQ(o.frames[9].data_size(), 0u);
  }
}

TEST(DdeFrame, BadFramesStopTheStream) {
  const std::string good = frame(3, 1, "t", "i", "d");
  // The length field does not count its own four bytes, so a bare header has length 10 and 9 is
  // too short. With one byte each of topic, item and data the only fitting length is 13, which is
  // why both 12 and 14 are refused.
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"zero length", raw_frame(0, 3, 1, 0, 0, 0, "")},
      {"length below the header", raw_frame(9, 3, 1, 0, 0, 0, "")},
      {"length above the limit", raw_frame(10 + 510 + (1 << 20) + 1, 3, 1, 0, 0, 0, "")},
      {"lengths pass the frame's end", raw_frame(12, 3, 1, 1, 1, 1, "ti")},
      {"lengths stop short of the frame's end", raw_frame(14, 3, 1, 1, 1, 1, "tidx")},
      {"topic of 256 bytes", raw_frame(10 + 256, 3, 1, 256, 0, 0, std::string(256, 't'))},
      {"item of 256 bytes", raw_frame(10 + 256, 3, 1, 0, 256, 0, std::string(256, 'i'))},
      {"data above 1 MiB", raw_frame(10 + (1 << 20) + 1, 3, 1, 0, 0, (1 << 20) + 1, "")},
      {"type 0", frame(0, 1, "", "", "")},
      {"type 8", frame(8, 1, "", "", "")},
      {"answer of type 0", frame(0x80, 1, "", "", "")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Only the good frame before it comes out; what follows the bad one is never read.
    const Outcome o = read_all(good + c.bytes + good, 1);
    EXPECT_TRUE(o.bad);
    EXPECT_EQ(o.frames.size(), 1u);
  }
}

TEST(DdeFrame, ATruncatedFrameWaitsForTheRest) {
  const std::string f = frame(3, 1, "t", "item", "data");
  // Stops one byte short of the whole frame, so no cut may yield a frame or an error, not even the
  // empty stream at 0.
  for (size_t cut = 0; cut < f.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Outcome o = read_all(f.substr(0, cut), 3);
    EXPECT_FALSE(o.bad);
    EXPECT_TRUE(o.frames.empty());
  }
}

}  // namespace

// A body handed back serves a later frame that fits it, and the later frame reads only its own
// bytes; a frame larger than every spare gets a buffer of its own.
TEST(DdeFrame, HandedBackBodiesServeLaterFramesWithTheirOwnBytes) {
  // A body left over from an earlier test could otherwise be picked in place of the one handed
  // back here, and the pointer comparison below would fail.
  plat::dde::detail::reset_spare_bodies();
  Outcome big = read_all(frame(3, 1, "T", "Data_Part0", std::string(4000, 'a')), 4096);
  ASSERT_EQ(big.frames.size(), 1u);
  // Kept only to compare addresses; the frame gives up the body in the next step.
  const uint8_t* reused = big.frames[0].body.get();
  plat::dde::detail::recycle_body(&big.frames[0]);
  EXPECT_EQ(big.frames[0].body, nullptr);

  Outcome small = read_all(frame(3, 1, "T", "Data_Part1", "xyz"), 7);
  ASSERT_EQ(small.frames.size(), 1u);
  const Frame& f = small.frames[0];
  EXPECT_EQ(f.body.get(), reused);
  EXPECT_EQ(f.item, "Data_Part1");
  // The buffer held 4000 bytes before, so the size must come from the new frame's own length, not
  // from the buffer.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data()), f.data_size()), "xyz");

  // The stream is 9025 bytes with its header, topic and item, so the body arrives over two calls;
  // the check of byte 8999 covers its end.
  Outcome larger = read_all(frame(3, 1, "T", "Data_Part2", std::string(9000, 'b')), 9000);
  ASSERT_EQ(larger.frames.size(), 1u);
  EXPECT_NE(larger.frames[0].body.get(), reused);
  EXPECT_EQ(larger.frames[0].data_size(), 9000u);
  EXPECT_EQ(larger.frames[0].data()[8999], 'b');
}

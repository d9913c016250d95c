// The byte codec: the byte order of loads and stores, and the cursor's failure that sticks.
#include "common/byte_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

TEST(ByteCodec, LoadsReadTheLowByteFirst) {
  const std::array<uint8_t, 8> b = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
  EXPECT_EQ(qd::load_le16(b.data()), 0x0201u);
  EXPECT_EQ(qd::load_le32(b.data()), 0x04030201u);
  EXPECT_EQ(qd::load_le64(b.data()), 0x8807060504030201ull);
  // 1.0f is 0x3F800000, 1.0 is 0x3FF0000000000000.
  const std::array<uint8_t, 8> one_f = {0x00, 0x00, 0x80, 0x3F};
  const std::array<uint8_t, 8> one_d = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  EXPECT_EQ(qd::load_le_f32(one_f.data()), 1.0f);
  EXPECT_EQ(qd::load_le_f64(one_d.data()), 1.0);
  static_assert(qd::load_le32(std::array<uint8_t, 4>{0xFF, 0, 0, 0x80}.data()) == 0x800000FFu);
}

TEST(ByteCodec, StoresWriteTheLowByteFirst) {
  std::array<uint8_t, 8> b{};
  qd::store_le16(b.data(), 0xA1B2);
  EXPECT_EQ((std::array<uint8_t, 2>{b[0], b[1]}), (std::array<uint8_t, 2>{0xB2, 0xA1}));
  qd::store_le32(b.data(), 0x11223344u);
  EXPECT_EQ((std::vector<uint8_t>(b.begin(), b.begin() + 4)),
            (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
  qd::store_le64(b.data(), 0x0102030405060708ull);
  EXPECT_EQ((std::vector<uint8_t>(b.begin(), b.end())),
            (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
  qd::store_le_f32(b.data(), -2.0f);  // 0xC0000000
  EXPECT_EQ((std::vector<uint8_t>(b.begin(), b.begin() + 4)),
            (std::vector<uint8_t>{0, 0, 0, 0xC0}));
  qd::store_le_f64(b.data(), 0.5);  // 0x3FE0000000000000
  EXPECT_EQ((std::vector<uint8_t>(b.begin(), b.end())),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xE0, 0x3F}));
}

TEST(ByteCodec, CursorReadsFieldsInOrder) {
  const std::vector<uint8_t> b = {0x7F, 0xFE, 0xFF, 0x01, 0x00, 0x00, 0x80,
                                  0x00, 0x00, 0x80, 0x3F, 0xAA, 0xBB};
  qd::ByteCursor c{b};
  EXPECT_EQ(qd::get_u8(c), 0x7F);
  EXPECT_EQ(qd::get_i16(c), -2);
  EXPECT_EQ(qd::get_i32(c), static_cast<int32_t>(0x80000001u));
  EXPECT_EQ(qd::get_f32(c), 1.0f);
  std::array<uint8_t, 2> tail{};
  qd::get_bytes(c, tail.data(), tail.size());
  EXPECT_EQ(tail, (std::array<uint8_t, 2>{0xAA, 0xBB}));
  EXPECT_TRUE(c.ok);
  EXPECT_TRUE(c.rest.empty());
}

// After a read that found too few bytes, every later read fails too, even one that would fit
// in what remains, so a record cut short never yields fields read from the wrong place.
TEST(ByteCodec, CursorStaysFailedAfterAShortRead) {
  const struct {
    const char* name;
    size_t size;
    int short_read;  // 0 u16, 1 u32, 2 u64, 3 bytes(3), 4 skip(5)
  } kCases[] = {{"u16_of_one", 1, 0},
                {"u32_of_three", 3, 1},
                {"u64_of_seven", 7, 2},
                {"bytes_of_two", 2, 3},
                {"skip_of_four", 4, 4}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    const std::vector<uint8_t> b(k.size, 0x5A);
    qd::ByteCursor c{b};
    std::array<uint8_t, 3> out = {1, 2, 3};
    switch (k.short_read) {
      case 0:
        EXPECT_EQ(qd::get_u16(c), 0u);
        break;
      case 1:
        EXPECT_EQ(qd::get_u32(c), 0u);
        break;
      case 2:
        EXPECT_EQ(qd::get_u64(c), 0u);
        break;
      case 3:
        qd::get_bytes(c, out.data(), out.size());
        break;
      default:
        qd::skip_bytes(c, 5);
        break;
    }
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(out, (std::array<uint8_t, 3>{1, 2, 3}));  // a short copy leaves the target alone
    EXPECT_EQ(c.rest.size(), k.size);                   // nothing was taken
    EXPECT_EQ(qd::get_u8(c), 0u);                       // one byte would fit: still failed
    EXPECT_FALSE(c.ok);
  }
}

TEST(ByteCodec, ReadingExactlyWhatRemainsSucceeds) {
  const std::vector<uint8_t> b = {1, 0, 0, 0};
  qd::ByteCursor c{b};
  EXPECT_EQ(qd::get_u32(c), 1u);
  EXPECT_TRUE(c.ok);
  qd::skip_bytes(c, 0);
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(qd::get_u8(c), 0u);
  EXPECT_FALSE(c.ok);
}

}  // namespace

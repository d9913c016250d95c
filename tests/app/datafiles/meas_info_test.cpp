// The description store: fields land little-endian at their offsets, nothing is written outside
// the block, and the numbered descriptions come and go without touching the working one.
#include "app/datafiles/meas_info.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/app/support/fresh_program.h"

namespace {

using namespace tpxm;

class MeasInfoTest : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override { meas_info_reset(); }
  void TearDown() override { meas_info_reset(); }
};

TEST_F(MeasInfoTest, ResetGivesEverySlotAZeroedWorkingDescription) {
  // One slot, the current number and the count are moved off their start values, so the checks
  // after the reset cannot pass by chance.
  put_meas_info_i16(m_cur_meas_info[2], mi::kTrigger, 7);
  cur_meas_info_no = 5;
  no_of_meas_info_blocks = 3;
  meas_info_reset();
  for (int slot = 0; slot < kMeasInfoSlots; ++slot) {
    ASSERT_NE(m_meas_info[slot], nullptr);
    // The working description is entry 0 of the slot's table, not separate storage.
    EXPECT_EQ(m_cur_meas_info[slot], m_meas_info[slot][0]);
    EXPECT_EQ(m_meas_info[slot][1], nullptr);
  }
  // The pointer is fetched again from the table because a pointer taken before the reset may no
  // longer be valid.
  EXPECT_EQ(get_meas_info_i16(m_cur_meas_info[2], mi::kTrigger), 0);
  EXPECT_EQ(cur_meas_info, m_cur_meas_info[0]);
  EXPECT_EQ(cur_meas_info_no, 0);
  EXPECT_EQ(no_of_meas_info_blocks, 1);
}

TEST_F(MeasInfoTest, FieldsAreLittleEndianAtTheirOffsets) {
  meas_info_block* b = cur_meas_info;
  put_meas_info_i16(b, mi::kModuleType, int16_t(-2));  // 0xFFFE
  put_meas_info_i32(b, mi::kFlybackY, 0x01020304);
  put_meas_info_f32(b, mi::kCfdLimitLow, 1.0f);  // 0x3F800000
  put_meas_info_char(b, mi::kStopOnOvfl, 'S');
  // The raw bytes are checked beside the getters, since a getter and a setter with the same wrong
  // byte order would still agree. 0x01020304 puts 0x04 at 149 and 0x01 at 152; 1.0f ends with 0x80
  // and 0x3F at 40 and 41.
  const uint8_t* p = b->bytes;
  EXPECT_EQ(p[195], 0xFE);
  EXPECT_EQ(p[196], 0xFF);
  EXPECT_EQ(p[149], 0x04);
  EXPECT_EQ(p[152], 0x01);
  EXPECT_EQ(p[38], 0x00);
  EXPECT_EQ(p[41], 0x3F);
  EXPECT_EQ(p[40], 0x80);
  EXPECT_EQ(p[102], 'S');
  EXPECT_EQ(get_meas_info_i16(b, mi::kModuleType), -2);
  EXPECT_EQ(get_meas_info_i32(b, mi::kFlybackY), 0x01020304);
  EXPECT_EQ(get_meas_info_f32(b, mi::kCfdLimitLow), 1.0f);
  EXPECT_EQ(get_meas_info_char(b, mi::kStopOnOvfl), 'S');
  // odd offsets are fine: the block is bytes, not a struct
  put_meas_info_f32(b, mi::kSyncThreshold, -12.5f);
  EXPECT_EQ(get_meas_info_f32(b, mi::kSyncThreshold), -12.5f);
}

TEST_F(MeasInfoTest, NothingIsWrittenOutsideTheBlockOrThroughNull) {
  meas_info_block* b = cur_meas_info;
  // Only three bytes are left here for a four-byte value. The write is refused as a whole, so not
  // even the part that fits is stored.
  put_meas_info_i32(b, kMeasInfoLength - 3, -1);
  put_meas_info_i16(b, -1, -1);
  // The width of the field decides, not the length of the text: "abc" would fit in the last four
  // bytes, but a field of 8 would not.
  put_meas_info_text(b, kMeasInfoLength - 4, 8, "abc");
  put_meas_info_i32(nullptr, 0, 1);
  for (uint8_t byte : b->bytes) ASSERT_EQ(byte, 0);
  put_meas_info_i32(b, kMeasInfoLength - 4, -1);  // the last field that fits
  EXPECT_EQ(get_meas_info_i32(b, kMeasInfoLength - 4), -1);
  // A read past the end gives 0 even though the bytes still inside the block are now 0xFF.
  EXPECT_EQ(get_meas_info_i32(b, kMeasInfoLength - 3), 0);
  EXPECT_EQ(get_meas_info_i16(nullptr, 0), 0);
}

TEST_F(MeasInfoTest, TextFieldIsPaddedAndAlwaysEndsWithNul) {
  meas_info_block* b = cur_meas_info;
  // The fill covers one byte more than the field, so both missing padding and a write beyond the
  // end become visible.
  std::memset(b->bytes + mi::kModelName, 'x', mi::kModelNameLength + 1);
  put_meas_info_text(b, mi::kModelName, mi::kModelNameLength, "TPX-116");
  char out[mi::kModelNameLength + 1];
  get_meas_info_text(b, mi::kModelName, mi::kModelNameLength, out);
  EXPECT_STREQ(out, "TPX-116");
  EXPECT_EQ(b->bytes[mi::kModelName + 15], 0);
  EXPECT_EQ(b->bytes[mi::kModelName + 16], 'x');  // the next field is untouched
  // A text longer than the field is cut to 15 characters, which leaves the sixteenth byte for the
  // NUL.
  put_meas_info_text(b, mi::kModelName, mi::kModelNameLength, "M1  EVT-136-A v.2 long");
  get_meas_info_text(b, mi::kModelName, mi::kModelNameLength, out);
  EXPECT_STREQ(out, "M1  EVT-136-A v");
}

TEST_F(MeasInfoTest, NumberedDescriptionsStartAsCopiesAndAreFreedAlone) {
  put_meas_info_i16(m_cur_meas_info[1], mi::kMode, 13);
  meas_info_block* d3 = new_meas_info_block(1, 3);
  ASSERT_NE(d3, nullptr);
  EXPECT_EQ(get_meas_info_i16(d3, mi::kMode), 13);
  // Asking again for an existing number returns the same block instead of allocating a second one.
  EXPECT_EQ(new_meas_info_block(1, 3), d3);  // an existing one is kept
  // The copy is made once, at creation; later changes to the numbered description must not reach
  // the working one.
  put_meas_info_i16(d3, mi::kMode, 2);
  EXPECT_EQ(get_meas_info_i16(m_cur_meas_info[1], mi::kMode), 13);
  // Numbers run from 0 to kMaxMeasInfoBlocks - 1, so the limit itself is already refused.
  EXPECT_EQ(new_meas_info_block(1, kMaxMeasInfoBlocks), nullptr);
  EXPECT_EQ(new_meas_info_block(4, 1), nullptr);
  free_meas_info_block(1, 3);
  EXPECT_EQ(m_meas_info[1][3], nullptr);
  free_meas_info_block(1, 0);  // the working description stays
  EXPECT_NE(m_meas_info[1][0], nullptr);
}

TEST_F(MeasInfoTest, FreedSlotHasNoDescriptionsUntilAllocatedAgain) {
  // The current description is pointed into the slot about to be freed, to show that freeing also
  // clears this pointer and leaves none dangling.
  cur_meas_info = m_cur_meas_info[3];
  free_meas_info(3);
  EXPECT_EQ(m_meas_info[3], nullptr);
  EXPECT_EQ(m_cur_meas_info[3], nullptr);
  EXPECT_EQ(cur_meas_info, nullptr);
  // Even number 0 cannot be made this way on a freed slot; allocate_meas_info has to bring the
  // slot back first.
  EXPECT_EQ(new_meas_info_block(3, 0), nullptr);
  EXPECT_EQ(allocate_meas_info(3), 0);
  ASSERT_NE(m_cur_meas_info[3], nullptr);
  EXPECT_EQ(get_meas_info_i16(m_cur_meas_info[3], mi::kMode), 0);
  EXPECT_EQ(allocate_meas_info(-1), -1);
}

}  // namespace

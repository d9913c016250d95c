// Block labels: each kind of file with one module and with several, auto and cross pairs of
// FCS data files, and kinds without a name.
#include "app/conversion/block_labels.h"

#include <gtest/gtest.h>

namespace {

using namespace tpxm;

// An entry of an ordinary file: module index, kind, number.
constexpr uint32_t block(uint32_t module, uint32_t kind, uint32_t number) {
  return module << 24 | kind << 20 | number;
}
// An entry of an FCS data file: first module index, kind, second module, first channel index,
// second channel.
constexpr uint32_t fcs(uint32_t m1, uint32_t kind, uint32_t m2, uint32_t c1, uint32_t c2) {
  return m1 << 24 | kind << 20 | m2 << 16 | c1 << 8 | c2;
}

TEST(BlockLabels, EachKindOfFileWithOneModuleAndWithSeveral) {
  const struct Case {
    const char* name;
    BlockLabelFacts facts;
    uint32_t entry;
    const char* want;
  } kCases[] = {
      {"ordinary", {1, 0, 0}, block(0, 0, 3), "3"},
      {"ordinary_7", {1, 0, 0}, block(0, 0, 7), "7"},
      {"ordinary_two_modules", {2, 0, 0}, block(1, 0, 5), "2_5"},
      {"ordinary_number_takes_the_kind_bits", {1, 0, 0}, block(0, 1, 2), "1048578"},
      {"combined_auto", {1, 1, 0}, fcs(0, 1, 0, 1, 2), "2Fcs_Dec"},
      {"combined_cross", {1, 1, 0}, fcs(0, 1, 0, 0, 2), "1-2Fcs_Dec"},
      {"combined_auto_two_modules", {2, 1, 0}, fcs(1, 1, 1, 2, 3), "2_3Fcs_Dec"},
      {"combined_same_channel_other_module", {2, 1, 0}, fcs(0, 1, 1, 2, 3), "1_3-2_3Fcs_Dec"},
      {"separate_fcs_auto", {1, 2, 0}, fcs(0, 2, 0, 2, 3), "3 Fcs"},
      {"separate_fcs_cross", {1, 2, 0}, fcs(0, 2, 0, 0, 2), "1-2 Fcs"},
      {"separate_fcs_across_modules", {2, 2, 0}, fcs(0, 2, 1, 2, 4), "1_3-2_4 Fcs"},
      {"separate_one_module_ignores_the_modules", {1, 2, 0}, fcs(0, 2, 3, 1, 2), "2 Fcs"},
      {"separate_decay", {1, 2, 0}, fcs(0, 0, 0, 0, 4), "4 Decay"},
      {"separate_fida_two_modules", {2, 2, 0}, fcs(1, 3, 0, 0, 2), "2_2 Fida"},
      {"separate_filda", {1, 2, 0}, fcs(0, 4, 0, 0, 1), "1 Filda"},
      {"separate_mcs", {1, 2, 0}, fcs(0, 5, 0, 0, 1), "1 Mcs"},
      {"separate_mcs_ta", {1, 2, 0}, fcs(0, 7, 0, 0, 1), "1 Mcs_TA"},
      {"separate_image_mcs", {1, 2, 0}, fcs(0, 8, 0, 0, 1), "1 Image MCS"},
      {"separate_kind_without_name", {1, 2, 0}, fcs(0, 12, 0, 0, 1), "1"},
      {"moments_decay", {1, 0, 1}, block(0, 1, 4), "4 Decay"},
      {"moments_moments_two_modules", {3, 0, 1}, block(2, 2, 9), "3_9 Moments"},
      {"moments_kind_0_has_no_name", {1, 0, 1}, block(0, 0, 4), "4"},
      {"largest_fields", {4, 0, 0}, block(255, 15, 0xFFFFF), "256_16777215"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(block_label(c.facts, c.entry), c.want);
  }
}

}  // namespace

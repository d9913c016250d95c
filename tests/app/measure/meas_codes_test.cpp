// The module-type family table: one row per model, families that nest as the models do, and
// nothing granted to a code that is no model's.
#include "app/measure/meas_codes.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace tpxm;

TEST(TypeFamilies, EveryModelHasOneRowAndTheFamiliesNest) {
  std::set<int> seen;
  for (const TypeFamily& f : kTypeFamilies) {
    SCOPED_TRACE(testing::Message() << "type " << f.type);
    EXPECT_TRUE(seen.insert(f.type).second) << "a second row";
    EXPECT_EQ(type_family(f.type), &f);
    EXPECT_TRUE(!f.fam_116 || f.fam_11x) << "the 116 family is part of the 11x family";
    // The 11x family is the newer ADC with one memory unit; the EVT modules alone have two.
    EXPECT_EQ(f.fam_11x, f.new_adc && f.big_mem == 1);
    EXPECT_EQ(f.evt, f.big_mem == 2);
    EXPECT_LE(int{f.fam_11x} + int{f.fam_16x} + int{f.fam_17x} + int{f.evt}, 1);
  }
  for (int t : {kTpx112, kTpx112Em, kTpx114, kTpx116, kTpx118, kEvt121, kEvt136, kTpx164, kTpx166,
                kTpx172, kTpx174, kTpx184, kTpx194})
    EXPECT_TRUE(is_module_type(t)) << t;
  EXPECT_EQ(seen.size(), 13u);
}

TEST(TypeFamilies, CodesOfNoModelCanDoNothing) {
  // Older models' codes read from files, a zero, and a code that only its low 16 bits would
  // make a model's.
  for (int t : {0, 130, 154, 157, 173, 0x10000 + kEvt121, -1}) {
    SCOPED_TRACE(testing::Message() << "type " << t);
    const TypeFamily f = family_of(t);
    EXPECT_FALSE(is_module_type(t));
    EXPECT_FALSE(is_evt_type(t));
    EXPECT_FALSE(f.evt || f.fifo || f.scan || f.new_adc || f.fam_116 || f.fam_11x || f.fam_16x ||
                 f.fam_17x || f.long_serdac || f.new_family);
    EXPECT_EQ(f.big_mem, 0);
  }
}

}  // namespace

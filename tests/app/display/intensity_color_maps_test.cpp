// The colour maps of the intensity images and the OpenGL surface from a trace's colour scale:
// the order of the entries, whole values, merged colours of equal values, the smallest map.
#include <gtest/gtest.h>

#include <vector>

#include "app/datadisplay/color_scale.h"
#include "app/display/intensity_plots.h"
#include "tests/app/support/fresh_program.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

struct Step {
  double value;
  int color;
  bool operator==(const Step&) const = default;
};

std::vector<Step> steps(const plot_color_map& m, int n) {
  std::vector<Step> out;
  for (int i = 0; i < n; ++i) out.push_back({m[static_cast<size_t>(i)].value, m[static_cast<size_t>(i)].color});
  return out;
}

class ColorMapsTest : public testing::Test {
  FreshProgram fresh_;

 protected:
  // Trace 2's scale: entry 0 lowest, 1 highest, 2 .. between.
  static void scale(const std::vector<color_map_entry>& e) {
    for (size_t i = 0; i < e.size(); ++i) ColorMap[2][i] = e[i];
  }
};

TEST_F(ColorMapsTest, EntriesInAscendingOrder) {
  const struct {
    const char* name;
    std::vector<color_map_entry> scale;
    int n;
    std::vector<Step> intens, ogl;
  } cases[] = {
      {"two_colours", {{0.5f, 0, 1}, {100.7f, 0, 2}}, 2, {{0, 1}, {100, 2}}, {{0.5, 1}, {100.7f, 2}}},
      {"four_colours",
       {{0, 0, 1}, {300, 0, 2}, {100.9f, 0, 3}, {200, 0, 4}},
       4,
       {{0, 1}, {100, 3}, {200, 4}, {300, 2}},
       {{0, 1}, {100.9f, 3}, {200, 4}, {300, 2}}},
      // values 2 and 3 equal: the later takes the earlier's colour (not in the OpenGL map)
      {"equal_values_merge",
       {{0, 0, 1}, {300, 0, 2}, {100, 0, 3}, {100, 0, 4}},
       4,
       {{0, 1}, {100, 3}, {100, 3}, {300, 2}},
       {{0, 1}, {100, 3}, {100, 4}, {300, 2}}},
      // a value below 0 of a setup's scale counts as 0
      {"negative_value", {{-5, 0, 1}, {10, 0, 2}}, 2, {{0, 1}, {10, 2}}, {{-5, 1}, {10, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scale(c.scale);
    MakeIntensColorMap(window_slot(2), c.n);
    MakeOGLColorMap(window_slot(2), c.n);
    EXPECT_EQ(steps(intens_color_map, c.n), c.intens);
    EXPECT_EQ(steps(ogl_color_map, c.n), c.ogl);
  }
}

TEST_F(ColorMapsTest, NumberOfColoursIsLimitedToTheMap) {
  for (size_t i = 0; i < kMapEntries; ++i) ColorMap[1][i] = {static_cast<float>(i), 0, static_cast<int32_t>(i)};
  MakeIntensColorMap(window_slot(1), 40);
  EXPECT_EQ(intens_color_map[10].color, 1);  // the highest entry last
  MakeIntensColorMap(window_slot(1), 0);
  EXPECT_EQ(steps(intens_color_map, 2), (std::vector<Step>{{0, 0}, {1, 1}}));
}

}  // namespace
}  // namespace tpxm_test

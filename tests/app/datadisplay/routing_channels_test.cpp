// The routing channels of each module type's FIFO data.
#include <gtest/gtest.h>

#include "app/datadisplay/histogram_parameters.h"
#include "app/measure/measure_state.h"

namespace {

TEST(RoutingChannels, ByModuleType) {
  struct Case {
    int type;
    int16_t new_112;
    int32_t channels;
  };
  // Type 112 alone is listed with both flag values: 0 expects 8 channels, 1 expects 16.
  const Case cases[] = {
      {164, 0, 256}, {166, 0, 256}, {121, 0, 20}, {136, 0, 20}, {172, 0, 0},  {174, 0, 0},
      {112, 0, 8},   {112, 1, 16},  {184, 0, 16}, {130, 0, 16}, {194, 1, 16}, {0, 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The flag reaches the function through this global, so it must be set before the call.
    tpxm::new_112_module = c.new_112;
    EXPECT_EQ(tpxm::find_max_rchan(c.type), c.channels);
  }
  // The global outlives the test, so it ends at 0 whichever row ran last.
  tpxm::new_112_module = 0;
}

}  // namespace

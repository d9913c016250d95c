// The program's names of the module library's parameter ids stand at the positions of the
// library's own keys.
#include "app/params/tpx_par_ids.h"

#include <gtest/gtest.h>

#include <string>

#include "tpxlib/tpx_params.h"

namespace {

using namespace tpxm;

struct Named {
  int16_t id;
  const char* key;
};

// Builds the value and the key text from one spelling, so the two cannot drift apart:
// QD_ID(TAC_RANGE) becomes Named{TAC_RANGE, "TAC_RANGE"}.
#define QD_ID(x) Named{x, #x}
// The order of the rows is the data under test: row i must hold the parameter whose id is i.
// TAC_RANGE stands ninth, so its id must be 8. A new parameter goes in at its own position, not
// simply at the end.
constexpr Named kIds[] = {
    QD_ID(CFD_LIMIT_LOW),   QD_ID(CFD_LIMIT_HIGH),  QD_ID(CFD_ZC_LEVEL),    QD_ID(CFD_HOLDOFF),
    QD_ID(SYNC_ZC_LEVEL),   QD_ID(SYNC_FREQ_DIV),   QD_ID(SYNC_HOLDOFF),    QD_ID(SYNC_THRESHOLD),
    QD_ID(TAC_RANGE),       QD_ID(TAC_GAIN),        QD_ID(TAC_OFFSET),      QD_ID(TAC_LIMIT_LOW),
    QD_ID(TAC_LIMIT_HIGH),  QD_ID(ADC_RESOLUTION),  QD_ID(EXT_LATCH_DELAY), QD_ID(COLLECT_TIME),
    QD_ID(DISPLAY_TIME),    QD_ID(REPEAT_TIME),     QD_ID(STOP_ON_TIME),    QD_ID(STOP_ON_OVFL),
    QD_ID(DITHER_RANGE),    QD_ID(COUNT_INCR),      QD_ID(MEM_BANK),        QD_ID(DEAD_TIME_COMP),
    QD_ID(SCAN_CONTROL),    QD_ID(ROUTING_MODE),    QD_ID(TAC_ENABLE_HOLD), QD_ID(MODE),
    QD_ID(SCAN_SIZE_X),     QD_ID(SCAN_SIZE_Y),     QD_ID(SCAN_ROUT_X),     QD_ID(SCAN_ROUT_Y),
    QD_ID(SCAN_POLARITY),   QD_ID(SCAN_FLYBACK),    QD_ID(SCAN_BORDERS),    QD_ID(PIXEL_TIME),
    QD_ID(PIXEL_CLOCK),     QD_ID(LINE_COMPRESSION), QD_ID(TRIGGER),        QD_ID(EXT_PIXCLK_DIV),
    QD_ID(RATE_COUNT_TIME), QD_ID(MACRO_TIME_CLK),  QD_ID(ADD_SELECT),      QD_ID(ADC_ZOOM),
    QD_ID(XY_GAIN),         QD_ID(IMG_SIZE_X),      QD_ID(IMG_SIZE_Y),      QD_ID(IMG_ROUT_X),
    QD_ID(IMG_ROUT_Y),      QD_ID(MASTER_CLOCK),    QD_ID(ADC_SAMPLE_DELAY), QD_ID(DETECTOR_TYPE),
    QD_ID(X_AXIS_TYPE),     QD_ID(CHAN_ENABLE),     QD_ID(CHAN_SLOPE),      QD_ID(CHAN_SPEC_NO),
};
#undef QD_ID
// Stops the build when the parameter count and the table disagree, so a parameter cannot be added
// and stay untested.
static_assert(std::size(kIds) == kNoOfTpxParameters);

TEST(TpxParIds, EveryIdIsThePositionOfItsKey) {
  const auto& keys = tpx::module_key_names();
  for (size_t i = 0; i < std::size(kIds); ++i) {
    EXPECT_EQ(kIds[i].id, static_cast<int16_t>(i)) << kIds[i].key;
    // The lookup uses the id rather than i, which ties the program's name to the library's key.
    EXPECT_EQ(std::string(keys[static_cast<size_t>(kIds[i].id)]), kIds[i].key);
  }
}

}  // namespace

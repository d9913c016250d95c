// The indicator tables of the main panel and the scan-clock panel.
#include "app/datadisplay/main_panel_indicators.h"

#include "uir/tpx_meas.h"

namespace tpxm {

namespace {
// The k tables hold the ids as the panel files define them, both as start values and as the source
// for the reset.
constexpr std::array<int32_t, 4> kSled{MAIN_SLED_1, MAIN_SLED_2, MAIN_SLED_3, MAIN_SLED_4};
constexpr std::array<int32_t, 4> kScled{MAIN_SCLED_1, MAIN_SCLED_2, MAIN_SCLED_3, MAIN_SCLED_4};
// Indexed by FIFO slot, not by module, hence eight entries; the order must match kFslide so that a
// slot's LED and bar belong together.
constexpr std::array<int32_t, 8> kFled{MAIN_FLED_1, MAIN_FLED_2, MAIN_FLED_3, MAIN_FLED_4,
                                       MAIN_FLED_5, MAIN_FLED_6, MAIN_FLED_7, MAIN_FLED_8};
constexpr std::array<int32_t, 8> kFslide{MAIN_FSLIDE_1, MAIN_FSLIDE_2, MAIN_FSLIDE_3,
                                         MAIN_FSLIDE_4, MAIN_FSLIDE_5, MAIN_FSLIDE_6,
                                         MAIN_FSLIDE_7, MAIN_FSLIDE_8};
constexpr std::array<int32_t, 4> kFrled{SCANCLK_FRLED_1, SCANCLK_FRLED_2, SCANCLK_FRLED_3,
                                        SCANCLK_FRLED_4};
constexpr std::array<int32_t, 4> kLinled{SCANCLK_LINLED_1, SCANCLK_LINLED_2, SCANCLK_LINLED_3,
                                         SCANCLK_LINLED_4};
constexpr std::array<int32_t, 4> kPixled{SCANCLK_PIXLED_1, SCANCLK_PIXLED_2, SCANCLK_PIXLED_3,
                                         SCANCLK_PIXLED_4};
}  // namespace

// These are copies, so rearranging them for a single module leaves the constants intact.
std::array<int32_t, 4> sled_ctrl = kSled;
std::array<int32_t, 4> scled_ctrl = kScled;
std::array<int32_t, 8> fled_ctrl = kFled;
std::array<int32_t, 8> fslide_ctrl = kFslide;
std::array<int32_t, 4> frled_ctrl = kFrled;
std::array<int32_t, 4> linled_ctrl = kLinled;
std::array<int32_t, 4> pixled_ctrl = kPixled;
int32_t last_fled = 0;
std::array<int16_t, 8> fifo_led_on{};
// Holds a panel handle, with 0 as the mark for not loaded.
int scanclk_panel = 0;
std::array<int16_t, 4> last_scan_clk_state{};
int16_t test_sync_clk = 0;
int32_t ext_pxl_clk = 0;
MousePoint mouse_pt{};

// Repeats the initial value of each variable above; one added there needs its line here too, or it
// would carry over its old value.
void main_panel_indicators_reset() {
  sled_ctrl = kSled;
  scled_ctrl = kScled;
  fled_ctrl = kFled;
  fslide_ctrl = kFslide;
  frled_ctrl = kFrled;
  linled_ctrl = kLinled;
  pixled_ctrl = kPixled;
  last_fled = 0;
  fifo_led_on = {};
  // Only the handle is cleared; the call itself discards no panel.
  scanclk_panel = 0;
  last_scan_clk_state = {};
  test_sync_clk = 0;
  ext_pxl_clk = 0;
  mouse_pt = {};
}

}  // namespace tpxm

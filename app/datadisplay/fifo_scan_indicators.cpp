// The FIFO-usage, FIFO-overflow and scan-clock indicators of the main panel and the scan-clock
// panel: their set-up per measurement mode, their steps in the rate display cycle, and the
// scan-clock panel shown while the pointer is over the scan-clock LEDs.
#include "app/datadisplay/main_panel_indicators.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>

#include "app/datadisplay/rate_display.h"
#include "app/datadisplay/window_display.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/fifo_readout.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/command_line.h"
#include "app/shell/panel_handles.h"
#include "common/limits.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

namespace {

constexpr int32_t kModeScanSyncIn = 9;   // the scan mode that takes the scanner's clocks
constexpr int32_t kLineClockUnused = 2;  // SP_POL_L: FIFO images without line clock
constexpr int16_t kModuleActiveBit = 0x80;  // mod_state: the module is measuring
// Bits of the state word that get_scan_clk_state delivers for a module. State 6 means line and
// frame clock without pixel clock, 7 means all three.
constexpr int16_t kPixelClock = 1, kLineClock = 2, kFrameClock = 4;
constexpr int kGreen = 0x00FF00;
constexpr int kYellow = 0xFFFF00;
constexpr int kRed = 0xFF0000;
constexpr double kYellowAbove = 75.0;     // percent of the FIFO in use
constexpr double kMouseEventPeriod = 0.1;  // seconds

size_t at(int i) { return static_cast<size_t>(i); }

bool active(int m) { return mod_active[at(m)] != 0; }

// Does nothing while the panel handle is zero or negative, so the set-up code below can run for a
// panel that is not loaded without checking it at each call.
void show(int panel, int ctrl, bool on) {
  if (panel > 0) (void)ui::set_ctrl_attr(panel, ctrl, ui::kAttrVisible, on ? 1 : 0);
}
void set_val(int panel, int ctrl, const ui::Value& v) {
  if (panel > 0) (void)ui::set_ctrl_val(panel, ctrl, v);
}
void set_on_color(int ctrl, int color) {
  if (meas_panel > 0) (void)ui::set_ctrl_attr(meas_panel, ctrl, ui::kAttrOnColor, color);
}

// The FIFO slots of module m: one for a TPX module, two for an EVT module.
struct FifoSlot {
  int fifo;    // FIFO number: the module, or module + 4 for an EVT module's second FIFO
  int slot;    // its bar and LED
  int16_t usage_no;  // the number the usage call takes
};
// Fills `out`, which needs room for two entries, and returns how many are valid. Module 1 as a TPX
// module gives FIFO 1, slot 1, usage number 1; as an EVT module it gives FIFO 1, slot 2, number 1
// and FIFO 5, slot 3, number 9.
int fifo_slots(int m, FifoSlot* out) {
  if (evt_module == 0) {
    out[0] = {m, m, static_cast<int16_t>(m)};
    return 1;
  }
  out[0] = {m, 2 * m, static_cast<int16_t>(m)};
  out[1] = {m + 4, 2 * m + 1, static_cast<int16_t>(m + 8)};
  return 2;
}

bool measuring(int m) { return (mod_state[at(m)] & kModuleActiveBit) != 0; }

// Null when the module has no description table. The current index is used without a range check,
// so it must be valid for each table that exists.
meas_info_block* current_description(int m) {
  meas_info_block** table = m_meas_info[at(m)];
  return table != nullptr ? table[cur_meas_info_no] : nullptr;
}

void set_ext_mouse(int m, bool on) {
  if (meas_panel <= 0) return;
  if (on) (void)ui::enable_extended_mouse_events(meas_panel, scled_ctrl[at(m)], kMouseEventPeriod);
  else (void)ui::disable_extended_mouse_events(meas_panel, scled_ctrl[at(m)]);
}

// The scan-clock LED of module m in use: lit red until its clocks arrive, shown when the
// module has clocks; the rightmost one shown takes the pointer moves.
void use_scan_clock_led(int m) {
  const int led = scled_ctrl[at(m)];
  // The LED stays switched on; red or green comes from its on-colour alone, which is what
  // show_scan_clocks changes later.
  set_val(meas_panel, led, 1);
  set_on_color(led, kRed);
  const bool shown = scan_clk_available[at(m)] != 0;
  show(meas_panel, led, shown);
  // A hidden LED gets no pointer moves. The modes without scan clocks take the events away again
  // in init_fifo_scan_leds.
  if (m == last_fled && shown) set_ext_mouse(m, true);
}

void show_headings(bool scan_head, bool fifo_head, bool clocks, bool fifo) {
  // With one active module the two module headings are left as they are.
  if (no_of_active_tpx > 1) {
    show(meas_panel, MAIN_MOD_HEAD_SCAN, scan_head);
    show(meas_panel, MAIN_MOD_HEAD_FIFO, fifo_head);
  }
  show(meas_panel, MAIN_SCLED_HEAD, clocks);
  show(meas_panel, MAIN_FLED_HEAD, fifo);
  show(meas_panel, MAIN_FSLIDE_HEAD, fifo);
}

// Prepares the scan-clock panel for the mode just set. Plain FIFO modes without images return at
// once, which also leaves ext_pxl_clk at its earlier value.
void set_up_scan_clock_panel() {
  if (scanclk_panel <= 0 || (fifo_mode != 0 && fifo_image_mode == 0)) return;
  const bool lines =
      !(fifo_image_mode != 0 && read_parameter(syst_params, SP_POL_L).i == kLineClockUnused);
  // Kept in shared state because show_scan_clocks needs it to decide whether a missing pixel clock
  // counts as a fault.
  ext_pxl_clk = read_parameter(syst_params, SP_PIX_CLK).i;
  show(scanclk_panel, SCANCLK_LIN_HEAD, lines);
  show(scanclk_panel, SCANCLK_PIX_HEAD, ext_pxl_clk != 0);
  for (int m = 0; m < 4; ++m) {
    if (!active(m)) continue;
    // All three LEDs go dark to match the cleared last_scan_clk_state. The frame LED is reset but
    // its visibility is not touched, since the frame clock has no setting here that would hide it.
    for (const int led : {frled_ctrl[at(m)], linled_ctrl[at(m)], pixled_ctrl[at(m)]})
      set_val(scanclk_panel, led, 0);
    show(scanclk_panel, pixled_ctrl[at(m)], ext_pxl_clk != 0);
    show(scanclk_panel, linled_ctrl[at(m)], lines);
  }
}

int ctrl_left(int panel, int ctrl) {
  // Stays 0, the left border, when the attribute cannot be read.
  int v = 0;
  (void)ui::get_ctrl_attr(panel, ctrl, ui::kAttrLeft, &v);
  return v;
}

}  // namespace

// Usage is a fraction that is limited to 0..1 before it becomes a percentage. 0.75 gives exactly
// 75 and is still green; 0.8 gives about 80 and is yellow.
UsageLook fifo_usage_look(float usage) {
  const double percent = static_cast<double>(qd::limf(usage, 0.0f, 1.0f)) * 100.0;
  return {percent, percent > kYellowAbove ? kYellow : kGreen};
}

// Line and frame clock are both required, the pixel clock just when it is external. State 6 is
// good with an internal pixel clock and bad with an external one.
bool scan_clocks_good(int16_t state, bool external_pixel_clock) {
  const bool lines = (state & kLineClock) != 0 && (state & kFrameClock) != 0;
  return lines && (!external_pixel_clock || (state & kPixelClock) != 0);
}

// The region runs from the smaller of the two left positions to the LED's right edge, with right
// and bottom edges excluded. An LED at 100, 20 wide, with left edge 60 accepts x from 60 to 119.
bool inside_hover_region(int led_top, int led_left, int led_height, int led_width, int left_edge,
                         int x, int y) {
  const int left = std::min(led_left, left_edge);
  return x >= left && x < led_left + led_width && y >= led_top && y < led_top + led_height;
}

// Chooses one of three layouts: scan-clock LEDs without FIFO controls, FIFO bars and LEDs (with
// scan-clock LEDs for FIFO images), or none of them. Modules that are not active are skipped
// throughout.
void init_fifo_scan_leds() {
  // State 0 matches the red LEDs set up below, so show_scan_clocks can skip a module that still
  // reports no clocks and repaints it at the first clock that arrives.
  last_scan_clk_state = {};
  FifoSlot slots[2];
  if (scan_mode != 0 && meas_mode == kModeScanSyncIn && no_of_scan_clk_mod != 0) {
    test_sync_clk = 1;
    show_headings(fifo_image_module == 0, false, true, false);
    for (int m = 0; m < 4; ++m) {
      if (!active(m)) continue;
      for (int j = 0, n = fifo_slots(m, slots); j < n; ++j) {
        show(meas_panel, fslide_ctrl[at(slots[j].slot)], false);
        show(meas_panel, fled_ctrl[at(slots[j].slot)], false);
      }
      use_scan_clock_led(m);
    }
  } else if (fifo_mode != 0 || evt_module != 0) {
    // ScanClkCbk tests this flag, so in FIFO modes the scan-clock panel can appear just when
    // images are recorded.
    test_sync_clk = fifo_image_mode != 0 ? 1 : 0;
    show_headings(false, true, test_sync_clk != 0, true);
    for (int m = 0; m < 4; ++m) {
      if (!active(m)) continue;
      show(meas_panel, scled_ctrl[at(m)], test_sync_clk != 0);
      for (int j = 0, n = fifo_slots(m, slots); j < n; ++j) {
        const int led = fled_ctrl[at(slots[j].slot)];
        const int bar = fslide_ctrl[at(slots[j].slot)];
        set_val(meas_panel, led, 0);
        show(meas_panel, led, true);
        set_val(meas_panel, bar, 0.0);
        if (meas_panel > 0) (void)ui::set_ctrl_attr(meas_panel, bar, ui::kAttrFillColor, kGreen);
        show(meas_panel, bar, true);
      }
      if (fifo_image_mode == 0) {
        if (scan_clk_available[at(m)] != 0 && m == last_fled) set_ext_mouse(m, false);
      } else {
        // Narrows the visibility set above: an active module without scan clocks has its LED
        // hidden again.
        use_scan_clock_led(m);
      }
    }
  } else {
    for (const int head : {MAIN_MOD_HEAD_SCAN, MAIN_MOD_HEAD_FIFO, MAIN_SCLED_HEAD, MAIN_FLED_HEAD,
                           MAIN_FSLIDE_HEAD})
      show(meas_panel, head, false);
    for (int m = 0; m < 4; ++m) {
      if (!active(m)) continue;
      if (scan_clk_available[at(m)] != 0 && m == last_fled) set_ext_mouse(m, false);
      show(meas_panel, scled_ctrl[at(m)], false);
      for (int j = 0, n = fifo_slots(m, slots); j < n; ++j) {
        show(meas_panel, fled_ctrl[at(slots[j].slot)], false);
        show(meas_panel, fslide_ctrl[at(slots[j].slot)], false);
      }
    }
  }
  set_up_scan_clock_panel();
}

// One step of the display cycle: sets each bar from the FIFO usage, then turns a pending overflow
// flag into a lit LED and clears the flag.
void show_fifo_indicators() {
  FifoSlot slots[2];
  for (int i = 0; i < 4; ++i) {
    if (!active(i)) continue;
    for (int j = 0, n = fifo_slots(i, slots); j < n; ++j) {
      const FifoSlot& f = slots[j];
      const size_t k = at(f.fifo);
      const bool saving = sav_fifo_in_progress[k] != 0;
      // While the FIFO's data are being saved, the overflow is reported in a separate flag with
      // atomic-style access; otherwise the plain flag counts. The same choice must be made when
      // the flag is cleared below.
      const bool overflow = saving ? sav_fifo_overflow[k].load() != 0 : fifo_overflow[k] != 0;
      // Outside a measurement, and for a module that is not measuring, the usage stays 0 and the
      // bar falls to empty. If the usage call fails, the bar keeps its last value.
      float usage = 0.0f;
      bool usage_known = true;
      if (measure_in_progress != 0) {
        // Photons read from a file have no hardware FIFO to ask, so the bar shows full on an
        // overflow and empty otherwise.
        if (phot_from_file != 0) usage = overflow ? 1.0f : 0.0f;
        else if (measuring(i)) usage_known = rate_module_calls().get_fifo_usage(f.usage_no, &usage) == 0;
      }
      const int bar = fslide_ctrl[at(f.slot)];
      if (usage_known && meas_panel > 0) {
        const UsageLook look = fifo_usage_look(usage);
        (void)ui::set_ctrl_val(meas_panel, bar, look.percent);
        (void)ui::set_ctrl_attr(meas_panel, bar, ui::kAttrFillColor, look.fill_color);
      }
      const int led = fled_ctrl[at(f.slot)];
      if (overflow) {
        // The flag is consumed here. The LED stays lit until a later pass finds no new overflow,
        // and goes out in the branch below.
        if (saving) sav_fifo_overflow[k].store(0);
        else fifo_overflow[k] = 0;
        if (measuring(i)) {
          set_val(meas_panel, led, 1);
          fifo_led_on[at(f.slot)] = 1;
        }
        if (measure_in_progress != 0) put_meas_info_u16(current_description(i), mi::kStopFlags, 1);
      } else if (fifo_led_on[at(f.slot)] != 0) {
        set_val(meas_panel, led, 0);
        fifo_led_on[at(f.slot)] = 0;
      }
    }
  }
}

void show_scan_clocks() {
  for (int m = 0; m < 4; ++m) {
    if (!active(m) || scan_clk_available[at(m)] == 0) continue;
    int16_t state = 0;
    // A failed call counts as no clocks, which turns the LED red.
    if (rate_module_calls().get_scan_clk_state(static_cast<int16_t>(m), &state) < 0) state = 0;
    if (measure_in_progress != 0) {
      meas_info_block* d = current_description(m);
      // The clock bits are added to those already stored, so a clock seen once during the
      // measurement stays recorded. This comes before the test for an unchanged state, which would
      // otherwise skip it.
      put_meas_info_u16(d, mi::kStopFlags,
                        static_cast<uint16_t>(get_meas_info_u16(d, mi::kStopFlags) | static_cast<uint16_t>(state)));
    }
    if (state == last_scan_clk_state[at(m)]) continue;
    set_on_color(scled_ctrl[at(m)], scan_clocks_good(state, ext_pxl_clk != 0) ? kGreen : kRed);
    set_val(scanclk_panel, frled_ctrl[at(m)], (state & kFrameClock) != 0 ? 1 : 0);
    set_val(scanclk_panel, linled_ctrl[at(m)], (state & kLineClock) != 0 ? 1 : 0);
    set_val(scanclk_panel, pixled_ctrl[at(m)], (state & kPixelClock) != 0 ? 1 : 0);
    last_scan_clk_state[at(m)] = state;
  }
}

int ScanClkCbk(int panel, int control, int event, void*, int e1, int e2) {
  if (event != ui::kEventMouseMove || test_sync_clk == 0 || scanclk_panel <= 0) return 0;
  // The event passes the vertical position first, so the two values are swapped into x and y.
  mouse_pt = {e2, e1};
  ui::Rect r;
  if (ui::get_ctrl_bounding_rect(panel, control, &r) != 0) return 0;
  // The hover region starts at the heading or the first module's LED, whichever is further left,
  // and so covers the row of LEDs although one control receives the events.
  const int left_edge =
      std::min(ctrl_left(panel, MAIN_SCLED_HEAD), ctrl_left(panel, scled_ctrl[0]));
  if (inside_hover_region(r.top, r.left, r.height, r.width, left_edge, mouse_pt.x, mouse_pt.y))
    (void)ui::display_panel(scanclk_panel);
  else
    (void)ui::hide_panel(scanclk_panel);
  return 0;
}

}  // namespace tpxm

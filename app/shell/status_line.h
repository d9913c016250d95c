// The status line of the main window and the module LEDs M1 to M4: what the measurement is
// doing, where a multi-step or multi-cycle run stands, the time left or done, the photons of a
// FIFO run, and after a run why it ended and what is shown.
#pragma once

#include <array>
#include <cstdint>

#include "app/measure/meas_codes.h"
#include "app/shell/tpx_status.h"

namespace tpxm {

inline constexpr int kStatusTextSize = 512;    // status_text, NUL included
inline constexpr int kStatusScratchSize = 128;  // the scratch buffer of append_event_totals

inline constexpr int32_t kLedGreen = 0x00FF00;
inline constexpr int32_t kLedRed = 0xFF0000;
inline constexpr int32_t kLedYellow = 0xFFFF00;
inline constexpr int32_t kLedBlack = 0x000000;

extern char status_text[kStatusTextSize];  // the text being composed
// Kind of the text last written: 0 during a run, 1..7 the idle texts (1 file data shown,
// 2 user break, 3 stop on overflow, 4 device memory, 5 simulated data, 6 nothing to display,
// 7 file data written now). Setting it to 0 makes the next call rewrite the line.
extern int status_type;
extern std::array<int32_t, kModuleSlots> led_color;   // the on-colour each module's LED is to get
extern std::array<int32_t, kModuleSlots> mled_color;  // the on-colour last applied to each LED
extern std::array<int, kModuleSlots> mled_ctrl;       // control ids of the module LEDs on the main panel
extern int32_t led_off_color;              // colour of the LED of a module that is not collecting

// display_tpx_status (tpx_status.h) composes the line and writes it when needed.

// Appends to status_text: with part 0 the photon totals of a FIFO run, then the overflow note;
// with part 1 the overflow note only. `scratch` (at least kStatusScratchSize characters) is
// the caller's formatting buffer. Shows the calculation-error indicator when was_calc_err is
// set, hides it otherwise.
void append_event_totals(int part, char* scratch);

// Applies the colour rule to `colours` (led_color): with one active module its entry gets
// `colour` when (tpx_state & mask) == value; with several, each active module by its
// mod_state word (see the .cpp).
void set_module_led_colors(uint16_t value, uint16_t mask, int32_t colour, int32_t* colours);

// Back to the state at program start (also forgets the step, cycle and LED-off marks).
void status_line_reset();

}  // namespace tpxm

// The status line of the main window and the module LEDs.
#include "app/shell/status_line.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/analysis/analysis_run_flags.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/data_file_writer.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/start_sequence.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/overflow_correction.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_files.h"
#include "app/measure/scan_time.h"
#include "app/measure/state_machine.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/scanner/step_device.h"
#include "app/shell/panel_handles.h"
#include "app/shell/progress_dialog.h"
#include "common/limits.h"
#include "platform/ui/ui.h"
#include "tpxlib/tpx_capi.h"
#include "uir/tpx_meas.h"

namespace tpxm {

// Composes the one-line state of the measurement in status_text and keeps the module LEDs in step
// with it. display_tpx_status goes to compose_idle after a run, or to compose_running during one,
// which picks a base text by system_status and lets append_progress add steps, cycles and times.
// The finished text reaches the control when the returned kind differs from status_type. r_count
// and c_count hold the second last shown, or a mark, so that repeated calls within a second can
// leave the line alone. The LED colours are first collected in led_color and then pushed where
// they changed.
char status_text[kStatusTextSize] = {};
// The kind of the text last written. Composing code also changes it on purpose, to make the
// comparison in display_tpx_status fail and so force a write.
int status_type = 0;
std::array<int32_t, 4> led_color{};
std::array<int32_t, 4> mled_color{};
std::array<int, 4> mled_ctrl{MAIN_MLED_1, MAIN_MLED_2, MAIN_MLED_3, MAIN_MLED_4};
int32_t led_off_color = 0;

namespace {

namespace ui = plat::ui;

constexpr int32_t kSaving = 0xFFFE;   // r_count: results are being saved
constexpr int32_t kRefresh = 0xFFFF;  // r_count, c_count: refresh at the next call

// Memory between calls. steps and cycles may stand at 0 while the last step or cycle is still to
// be named; the first two flags keep the counters in the line then. status_line_reset clears them.
struct StatusLineState {
  int step_shown = 0;         // a step counter has been shown in this program run
  int cycle_shown = 0;        // a cycle counter has been shown
  int leds_switched_off = 0;  // LEDs of modules at their FIFO limit are off
} g_line;

// Appends a formatted text to status_text, cut at its size.
[[gnu::format(printf, 1, 2)]] void append(const char* fmt, ...) {
  const size_t used = std::strlen(status_text);
  // With no room for more than the terminator the text is dropped; this also keeps the size passed
  // below above 1.
  if (used + 1 >= sizeof status_text) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(status_text + used, sizeof status_text - used, fmt, ap);
  va_end(ap);
}

void set_text(const char* text) {
  // Copied through "%s" so that a per cent sign in the text stays plain text.
  std::snprintf(status_text, sizeof status_text, "%s", text);
}

// The whole second of a phase time: truncated, low 16 bits; negative or non-finite times are 0.
int32_t whole_second(float seconds) {
  const double s = seconds;
  if (!std::isfinite(s) || s < 0.0) return 0;
  // 65537.9 is truncated to 65537 and reduced to 1. Reducing before the cast keeps a very long
  // time within the range of the integer type.
  return static_cast<int32_t>(std::fmod(std::trunc(s), 65536.0));
}

bool armed(int16_t state) {
  // EVT modules count as armed with either of two bits set, the others with 0x0080 alone. The
  // unsigned cast keeps a set top bit from being sign-extended.
  const auto s = static_cast<uint16_t>(state);
  return (s & (evt_module != 0 ? 0x4080u : 0x0080u)) != 0;
}

bool several_modules() { return no_of_active_tpx > 1; }

// The mask keeps the index inside the four-element arrays whatever act_mod holds; EVT modules have
// their second set of counters at this index + 4.
size_t shown() { return static_cast<size_t>(act_mod) & 3u; }

// A frame size of 0, as before it is set, gives a count of 0 instead of a division by zero.
uint64_t per(uint64_t n, uint32_t d) { return d == 0 ? 0 : n / d; }

// The module whose collection timer tells the time: the module shown when it is armed and
// several modules run, else the first armed active module, else the module shown.
int16_t timer_module() {
  if (several_modules() && armed(mod_state[shown()])) return act_mod;
  for (int i = 0; i < 4; ++i)
    if (mod_active[static_cast<size_t>(i)] != 0 && armed(mod_state[static_cast<size_t>(i)]))
      return static_cast<int16_t>(i);
  return act_mod;
}

// Time left of a waiting period of `period` seconds after `t` seconds; 0 below one second.
float time_left(float period, float t) {
  if (period < 1.0f) return 0.0f;
  // Period 10 after 3.4 s gives 7; after 12 s the difference is negative and 0 comes back, which
  // the callers take as nothing to show.
  return qd::limf(std::round(period - t), 0.0f, period);
}

void set_led_value(int i, int on) {
  (void)ui::set_ctrl_val(meas_panel, mled_ctrl[static_cast<size_t>(i)], on);
}

void push_led(size_t i) {
  // mled_color holds what the control was last given, so an unchanged colour costs no UI call.
  // Whoever changes the control's colour must change this copy too.
  if (led_color[i] == mled_color[i]) return;
  (void)ui::set_ctrl_attr(meas_panel, mled_ctrl[i], ui::kAttrOnColor, led_color[i]);
  mled_color[i] = led_color[i];
}

bool step_started() { return steps != 0 || g_line.step_shown != 0; }

// The texts of a run that has ended (kind 1..7); returns the kind.
int compose_idle(char* scratch) {
  // The tests run from the strongest reason to the weakest: no data, data from a file, a normal
  // end, then a break or an overflow stop. The first that fits decides the kind.
  const size_t a = shown();
  if (measure_data_available == 0 && measure_data3D_available == 0 && stored_bytes[a] == 0) {
    // Kind 6 has one fixed text, which is still in place when it was the last kind shown.
    if (status_type != 6) set_text("   Nothing to display");
    return 6;
  }
  if (data_from_file != 0) {
    // The first call for a file composes the text and returns 7. The next finds the name in the
    // line and returns 1, which writes the same text once more; from then on 1 equals status_type
    // and nothing is written.
    if (std::strstr(status_text, data_name.c_str()) != nullptr) return 1;
    // Moves status_type away from 7, so that a second file shown straight after another is written
    // as well.
    status_type = 1;
    std::snprintf(status_text, sizeof status_text, "   Displaying data from file %s",
                  data_name.c_str());
    if (fifo_mode != 0 && data_from_file == 2) append_event_totals(1, scratch);
    return 7;
  }
  if (user_break == 0 && stop_on_overflow == 0) {
    if (hardware == 0) {
      if (fifo_mode == 0) {
        set_text("   Displaying simulated data");
      } else {
        status_text[0] = '\0';
        append_event_totals(0, scratch);
      }
      return 5;
    }
    // One text is chosen in this order: the correction factor, the gaps of flow mode, plain device
    // memory, and the event totals for FIFO data or EVT data without evt_hard_hist.
    if (overflow_count != 0.0f) {
      std::snprintf(status_text, sizeof status_text,
                    "   Data from device memory - Overflow correction factor = %.2f",
                    static_cast<double>(overflow_count));
    } else if (flow_mode != 0 && no_of_gaps[a] != 0) {
      std::snprintf(status_text, sizeof status_text, "   %u gaps occured,  max gap = %.3f msec",
                    no_of_gaps[a], static_cast<double>(max_gap[a]));
    } else if (fifo_mode == 0 && !(evt_module != 0 && evt_hard_hist == 0)) {
      set_text("   Displaying data from device memory");
    } else {
      status_text[0] = '\0';
      append_event_totals(0, scratch);
    }
    return 4;
  }
  int kind = 0;
  int n = 0;
  // A user break takes precedence when stop_on_overflow is set too.
  if (user_break == 0) {
    kind = 3;
    set_text("   Stop on overflow ");
    if (several_modules()) {
      for (int i = 0; i < 4; ++i) {
        const auto s = static_cast<size_t>(i);
        // Lists the active modules whose state has bit 0x0001, as in "on M1, M3"; n remembers how
        // many for the word " first" below.
        if (mod_active[s] == 0 || (static_cast<uint16_t>(mod_state[s]) & 0x0001u) == 0) continue;
        append(n == 0 ? "on M%d" : ", M%d", i + 1);
        ++n;
      }
    }
  } else {
    kind = 2;
    set_text("   User break ");
    if (fifo_mode != 0) append_event_totals(0, scratch);
    if (overflow_count != 0.0f && user_break == 2)
      append(" - Overflow correction factor = %.2f", static_cast<double>(overflow_count));
  }
  const auto total = static_cast<unsigned>(no_of_cycles);
  const auto left = static_cast<unsigned>(cycles);
  if (g_line.step_shown == 0 && incr_page_address == 0) {
    // With 10 banks and 6 left, flow mode 1 gives "after bank 3 of 10" and the other flow modes 4.
    // With 9 left the phrase is left out.
    if (flow_mode != 0 && total != left + 1u) {
      if (no_of_gaps[a] != 0) {
        append("after bank %u of %u - %u gaps, max - %.3f msec", total - left - 1u, total,
               no_of_gaps[a], static_cast<double>(max_gap[a]));
      } else {
        append("after bank %u of %u", flow_mode == 1 ? total - left - 1u : total - left, total);
      }
      if (flow_mode == 2)
        append(", accu_cycle %u of %u", static_cast<unsigned>(accu_cycles),
               static_cast<unsigned>(flow_accu_cycles));
    }
  } else {
    // 5 steps with 2 left give step 3. A difference of 0 stands for the last step, so 5 left are
    // shown as step 5 of 5.
    int step = no_of_steps - steps;
    if (step == 0) step = no_of_steps;
    if (g_line.step_shown != 0) append(", step %d of %d", step, no_of_steps);
    if (total > 1u && incr_page_address != 0) append(", cycle %u of %u", total - left, total);
  }
  if (kind == 3 && ovfl_time > 0.0f) {
    // With several modules named, the time belongs to the earliest overflow, hence "on M1, M3
    // first after 0.1234 sec".
    if (n > 1) append(" first");
    append(" after %.4f sec", static_cast<double>(ovfl_time));
  }
  return kind;
}

// Appends the time left (positive) or the per cent done (negative).
void append_left(float left) {
  // The sign selects the wording: 12.5 gives "time left 12.5sec", -40 gives "40.0 % done", and 0
  // adds nothing.
  if (left > 0.0f) append(", time left %.1fsec", static_cast<double>(left));
  else if (left < 0.0f) append(", %.1f %% done", static_cast<double>(-left));
}

// The step, cycle and time counters of histogram modes, FIFO modes and flow mode.
void append_progress(int16_t st, float t) {
  const bool wait_trig = st == STAT_WAIT_TRIG;
  const auto total = static_cast<unsigned>(no_of_cycles);
  const auto left_cycles = static_cast<unsigned>(cycles);
  // cycles reaches 0 in the last cycle, so the flag keeps the counter in the line once it has been
  // shown.
  const bool cycles_due = total > 1u && (cycles != 0 || g_line.cycle_shown != 0) &&
                          (update_status != 0 || wait_trig);
  const size_t a = shown();
  if (flow_mode == 0 && fifo_mode == 0 && r_count != kSaving) {
    int step = 0;
    if (no_of_steps > 1 && step_started() && (update_status != 0 || wait_trig)) {
      // With 4 steps and 3 left this is step 1, and the flag is set. With none left it is step 4,
      // and step_started relies on the flag set earlier.
      step = no_of_steps - steps;
      if (step == 0) step = no_of_steps;
      else if (steps != 0) g_line.step_shown = 1;
      append(" step %d of %d", step, no_of_steps);
    }
    if (cycles_due) {
      unsigned cyc = total - left_cycles;
      // In the wait after the last step the cycle just done is named, one lower than the running
      // count: 5 cycles with 2 left give 2. A result of 0 is shown as the total.
      if (st == STAT_WAIT_POS && (step == no_of_steps || no_of_steps == 1)) {
        cyc -= 1u;
        if (cyc == 0u) cyc = total;
      }
      if (g_line.step_shown != 0 && update_status != 0) append(",");
      if (!(st == STAT_WAIT_POS && axio_used != 0 && g_line.cycle_shown == 0))
        append(" cycle %u of %u", cyc, total);
      if (cycles != 0) g_line.cycle_shown = 1;
    }
    if (read_parameter(syst_params, SP_STOPT).i == 0 && st != STAT_WAIT_POS &&
        st != STAT_WAIT_FLYBACK) {
      // The first second adds no time. On EVT modules the time runs from old_cycletime: 75.2 s
      // with a start at 60 s shows 15sec.
      if (whole_second(t) != 0 && !wait_trig)
        append(", time from start -  %dsec",
               static_cast<int>(evt_module != 0 ? whole_second(t - old_cycletime)
                                                : whole_second(t)));
    } else {
      // Positive for seconds left, negative for per cent done, as append_left expects; 0 stays
      // when no time is known.
      float left = 0.0f;
      if (st == STAT_WAIT_POS && axio_used == 0) {
        left = time_left(rep_time, t);
      } else if (st == STAT_WAIT_POS || st == STAT_WAIT_FLYBACK) {
        left = time_left(flyback_time, t);
      } else if (scan_mode == 0 && col_time > 1.0f && !wait_trig) {
        // Where the module has no collection timer (a simulated histogram run) the library
        // leaves the time alone: the phase time stands for it, the time collected (time left
        // on EVT modules).
        float c = evt_module != 0 ? col_time - t : t;
        // A failing call shows nothing. On hardware c is the time still to go, so 5 of 20 s gives
        // -75, "75.0 % done". In a simulated run c is the time passed, and the same 5 s gives -25.
        if (TPX_get_actual_coltime(timer_module(), &c) != 0) left = 0.0f;
        else if (evt_module != 0) left = c;
        else if (hardware != 0) left = -100.0f * (col_time - c) / col_time;
        else left = -100.0f * c / col_time;
      } else if (scan_mode != 0 && !wait_trig && st != STAT_WAIT_FRAME && st != STAT_END_COLL) {
        left = time_left(scan_time, t);
      }
      append_left(left);
    }
    // Replaces the whole line, step and time included, so it has to come after they are appended.
    if (read_parameter(syst_params, SP_EXTST).i != 0 && stepping_used != 0 && goto_idx == 2 &&
        stepping_in_progress != 0)
      set_text("   Stepping to Start Wavelength");
  } else if (fifo_mode != 0 && flow_mode == 0) {
    const bool scan_ending = (static_cast<uint16_t>(tpx_state) & 0x2000u) != 0;
    // The time left is dropped while bit 0x2000 is set, the state in which FIFO image mode reports
    // waiting for the scan signals to stop.
    if (stop_on_time != 0 && !scan_ending && (st == STAT_RUN || st == STAT_RESTART)) {
      float left = 0.0f;
      float c = 0.0f;
      // A failing call leaves the time at 0, and no time is appended.
      if (col_time > 1.0f && TPX_get_actual_coltime(timer_module(), &c) == 0)
        left = qd::limf(c, 0.0f, col_time);
      if (left > 0.0f) append(", time left %.1fsec", static_cast<double>(left));
    }
    if (cycles_due) {
      unsigned cyc = total - left_cycles;
      // Names the cycle just finished, without a comma because compose_running has already added "
      // after": "Waiting for repeat after cycle 2 of 5".
      if (st == STAT_WAIT_POS) {
        cyc -= 1u;
        if (cyc == 0u) cyc = total;
        append(" cycle %u of %u", cyc, total);
      } else {
        append(", cycle %u of %u", cyc, total);
      }
      if (cycles != 0) g_line.cycle_shown = 1;
    }
    if (st == STAT_WAIT_POS && stop_on_time != 0) {
      const float left = time_left(rep_time, t);
      if (left > 0.0f) append(", time left %.1fsec", static_cast<double>(left));
    }
  } else if (flow_mode != 0 && r_count == kRefresh) {
    if (last_gap[a] == 0.0f) {
      if (total >= 2u) append(" for bank %u of %u", total - left_cycles, total);
    } else {
      append(" for bank %u of %u - last gap %.3f msec", total - left_cycles, total,
             static_cast<double>(last_gap[a]));
    }
    if (flow_mode == 2)
      append(", accu_cycle %u of %u", static_cast<unsigned>(accu_cycles),
             static_cast<unsigned>(flow_accu_cycles));
  } else if (flow_mode != 0) {
    // With 8 banks and 5 left this is bank 3, or 4 when new_sequence is set.
    if (total > 1u)
      append(" for bank %u of %u", total - left_cycles + (new_sequence != 0 ? 1u : 0u), total);
    if (flow_mode == 2)
      append(", accu_cycle %u of %u", static_cast<unsigned>(accu_cycles),
             static_cast<unsigned>(flow_accu_cycles));
    // One pass covers all pages: 2 s on 16 pages make 32 s, so 22.0sec are left after 10 s.
    const float left = time_left(col_time * static_cast<float>(max_page), t);
    if (left > 0.0f && !wait_trig && st != STAT_END_COLL)
      append(", time left %.1fsec", static_cast<double>(left));
  }
  // A run reports kind 0, and its text changes while the kind does not. Counting up makes
  // status_type differ from 0, so display_tpx_status writes the line and sets it back to 0.
  ++status_type;
  if (!several_modules()) {
    push_led(a);
  } else {
    for (size_t i = 0; i < 4; ++i)
      if (mod_active[i] != 0) push_led(i);
  }
}

// The FIFO part of the collecting branch.
void compose_fifo_collecting(char* scratch) {
  const size_t a = shown();
  const bool evt = evt_module != 0;
  // These base texts replace one another, the later test winning; the counters are appended after
  // the choice is made.
  if (fifo_image_mode != 0 && (static_cast<uint16_t>(tpx_state) & 0x2000u) != 0) {
    set_text("   Waiting for scan signals to stop");
  } else if (r_count == kSaving || (fifo_stopped.load(std::memory_order_relaxed) != 0 &&
                                    prog_hndl <= 0)) {
    set_text("   Saving results");
    r_count = 0;
  }
  // Pending analysis overrides both texts above once the module is no longer armed or while a
  // progress dialog is open.
  if ((!armed(tpx_state) || prog_hndl > 0) &&
      AnalyzeNotFinished.load(std::memory_order_relaxed) != 0)
    set_text("   Analyzing data");
  if (several_modules()) {
    // Switches off the LEDs of modules that are finished while others still run. The flag tells
    // compose_running to switch them on again when the limit and stop marks are gone.
    if (fifo_limit_reached != 0 || mod_stopped != 0) {
      for (int i = 0; i < 4; ++i) {
        const auto s = static_cast<size_t>(i);
        if (mod_active[s] == 0 || (limit_reached[s] == 0 && stopped_already[s] == 0)) continue;
        set_led_value(i, 0);
        g_line.leds_switched_off = 1;
      }
    }
    if (limit_reached[a] != 0 || stopped_already[a] != 0) {
      std::snprintf(status_text, sizeof status_text, "   M%d ready", act_mod + 1);
    } else if (fifo_image_mode != 0 &&
               (static_cast<uint16_t>(mod_state[a]) & 0x00C0u) == 0x0080u) {
      std::snprintf(status_text, sizeof status_text,
                    "   M%d - Waiting for Scan signals to start ", act_mod + 1);
    }
  }
  // Counters that the read-out and the analysis update: a value caught mid-update is shown
  // once and corrected at the next call.
  const uint64_t s1 = stored_bytes[a];
  const uint64_t s2 = evt ? stored_bytes[a + 4] : 0;
  const uint64_t s = s1 + s2;
  const uint32_t b1 = phot_buf_cnt[a];
  const uint32_t b2 = evt ? phot_buf_cnt[a + 4] : 0;
  uint64_t count = 0;
  if (s != 0 || b1 != 0 || b2 != 0) {
    // Adds what is still in the buffer to what is stored. With 2 words and 4 bytes per frame,
    // 100000 words and 4000000 bytes give 50000 + 1000000 events. EVT modules add their second
    // half the same way.
    count = per(b1, words_per_frame) + per(s1, bytes_per_frame);
    if (evt) count += per(b2, words_per_frame) + per(s2, bytes_per_frame);
  }
  const char* word = fifo_stopped.load(std::memory_order_relaxed) != 0 ? "read" : "collected";
  if (s != 0 && fifo_autosave != 0)
    append(" - %" PRIu64 " events %s , %.3f MB stored", count, word,
           static_cast<double>(s) / 1048576.0);
  else
    append(" - %" PRIu64 " events %s ", count, word);
  // Part 1 adds the overflow note without the totals, since the count is already in the line.
  append_event_totals(1, scratch);
  if (several_modules() && fifo_image_mode != 0 && was_measure == 0)
    set_module_led_colors(0, 0x0040, kLedYellow, led_color.data());
}

// The collecting branch; false when the line stays as it is.
bool compose_collecting(float* t, char* scratch) {
  const int32_t sec = whole_second(stime);
  // Histogram modes compose once per second; FIFO modes go on, as their event count moves within
  // the second.
  if (fifo_mode == 0 && sec == c_count) return false;
  // Green is the starting colour; the calls to set_module_led_colors further on change it for
  // modules in another state, so it must come first.
  led_color.fill(kLedGreen);
  *t = stime;
  c_count = sec;
  if (r_count == kSaving && (fifo_mode == 0 || (fifo_image_mode != 0 && fifo_autosave == 0))) {
    std::snprintf(status_text, sizeof status_text, "   Saving results in the file %s",
                  spec_filename.c_str());
    // Clearing the mark shows the file name once; the next call composes the usual text.
    r_count = 0;
    return true;
  }
  set_text("   Collecting data");
  if (fifo_mode != 0) {
    *t = 0.0f;
    compose_fifo_collecting(scratch);
    return true;
  }
  // EVT modules without evt_hard_hist show event notes in place of the step phrase. In flow mode
  // the mark is set for append_progress.
  if (!(scan_module != 0 && flow_mode == 0 && evt_module == 0)) {
    if (evt_module != 0 && evt_hard_hist == 0) {
      append_event_totals(1, scratch);
      return true;
    }
    if (flow_mode != 0) r_count = kRefresh;
  }
  // Leads into what append_progress adds: "Collecting data for step 2 of 4".
  if (step_started() && update_status != 0) append(" for");
  if (several_modules()) {
    if (stop_all_on_ovfl == 0) set_module_led_colors(1, 0x0001, kLedRed, led_color.data());
    if (scan_mode != 0 && was_measure == 0)
      set_module_led_colors(0, 0x0040, kLedYellow, led_color.data());
  }
  return true;
}

// The waiting states with their second-plus-one marker; false when the second is shown.
bool wait_second_due() {
  // One is added so that the mark differs from the 0 an idle line leaves in r_count. At 0.4 s the
  // mark is 1, and the waiting text appears at once.
  const int32_t mark = whole_second(stime) + 1;
  if (mark == r_count) return false;
  r_count = mark;
  return true;
}

// A run in progress: composes the line; false when it stays as it is.
bool compose_running(float* t, char* scratch) {
  // Both marks must be clear before the LEDs return, or compose_fifo_collecting would switch them
  // off again in the same call.
  if (g_line.leds_switched_off != 0 && fifo_limit_reached == 0 && mod_stopped == 0) {
    for (int i = 0; i < 4; ++i)
      if (mod_active[static_cast<size_t>(i)] != 0) set_led_value(i, 1);
    g_line.leds_switched_off = 0;
  }
  const int16_t st = system_status;
  switch (st) {
    case STAT_RUN:
    case STAT_RESTART:
      if (!compose_collecting(t, scratch)) return false;
      break;
    case STAT_END_COLL:
      // The end of a run without steps, or one that is saving, is treated as still collecting.
      // Otherwise the time stays 0, so no time from start follows.
      if ((steps == 0 && g_line.step_shown == 0 && (meas_mode < 9 || fifo_image_mode != 0)) ||
          r_count == kSaving) {
        if (!compose_collecting(t, scratch)) return false;
        break;
      }
      set_text("   Collecting data");
      if (update_status != 0 && step_started() && flow_mode == 0) append(" for");
      break;
    case STAT_WAIT_POS: {
      const int32_t sec = whole_second(stime);
      if (sec == r_count || update_status == 0) return false;
      r_count = sec;
      *t = stime;
      // With 5 cycles the word " after" is added from 3 left downwards, or once a cycle has been
      // shown; append_progress then completes the phrase.
      const bool cycle_test = no_of_cycles > 1u &&
                              (static_cast<unsigned>(cycles) < no_of_cycles - 1u ||
                               g_line.cycle_shown != 0);
      if (axio_used != 0) {
        set_text("   Setting Axio Observer Z Axis");
        if (cycle_test) append(" after");
      } else {
        set_text("   Waiting for repeat");
        if (fifo_mode != 0 ? cycle_test : (no_of_steps > 1 && step_started())) append(" after");
      }
      // No module collects during this wait, so the green of the last collection must not stay.
      led_color.fill(kLedBlack);
      break;
    }
    case STAT_WAIT_FLYBACK:
      if (!wait_second_due()) return false;
      *t = stime;
      set_text("   Waiting for scanner fly-back");
      set_module_led_colors(0, 0x0800, kLedYellow, led_color.data());
      break;
    case STAT_WAIT_TRIG:
      if (!wait_second_due()) return false;
      *t = stime;
      set_text("   Waiting for external trigger");
      set_module_led_colors(0x1000, 0x1000, kLedYellow, led_color.data());
      break;
    case STAT_WAIT_FRAME:
      if (!wait_second_due()) return false;
      *t = stime;
      if (meas_mode == 10) {
        set_text("   Waiting for completing frame");
      } else {
        set_text("   Waiting for Scan signals");
        append(was_measure != 0 ? " to stop" : " to start");
      }
      set_module_led_colors(0, 0x0040, kLedYellow, led_color.data());
      break;
    // A state without a text leaves the line, the LEDs and status_type untouched.
    default:
      return false;
  }
  append_progress(st, *t);
  return true;
}

bool histogram_counted() {
  if (fifo_mode == 0 || fifo_image_mode != 0) return false;
  // The first histogram counts through bit 2 of its enable field, the others through any non-zero
  // value. The result decides whether overflow notes carry a number.
  if ((HSTpar[0].enable & 2) != 0) return true;
  for (size_t k = 1; k < HSTpar.size(); ++k)
    if (HSTpar[k].enable != 0) return true;
  return false;
}

}  // namespace

// Colours the LEDs of modules whose state bits under the mask equal value. With one module
// tpx_state is tested and a mismatch changes nothing. With several, each active module is judged
// by its own state, and a mismatch also sets a colour, depending on the mask.
void set_module_led_colors(uint16_t value, uint16_t mask, int32_t colour, int32_t* colours) {
  if (colours == nullptr) return;
  if (!several_modules()) {
    if ((static_cast<uint16_t>(tpx_state) & mask) == value) colours[shown()] = colour;
    return;
  }
  for (size_t i = 0; i < 4; ++i) {
    if (mod_active[i] == 0) continue;
    const int16_t s = mod_state[i];
    const bool on = armed(s);
    if ((static_cast<uint16_t>(s) & mask) == value) {
      // For bit 0x0040 a clear bit also fits a module that is not armed, which gets the off colour
      // instead of the waiting one.
      colours[i] = mask == 0x0040 && !on ? led_off_color : colour;
    } else if (mask == 0x0001) {
      // In the overflow test an armed module without the bit keeps the colour it had.
      if (!on) colours[i] = led_off_color;
    } else {
      colours[i] = on ? kLedGreen : kLedRed;
    }
  }
}

// Part 0 appends the totals and the overflow note, any other part the note alone. scratch must
// hold kStatusScratchSize characters; null ends the call before the error indicator is updated.
void append_event_totals(int part, char* scratch) {
  if (scratch == nullptr) return;
  const size_t a = shown();
  uint64_t s = stored_bytes[a];
  int ovf = fifo_overflow_occured[a];
  int files = s != 0 && fifo_autosave != 0 ? phot_file_no[a] : 0;
  if (evt_module != 0) {
    ovf += fifo_overflow_occured[a + 4];
    // EVT data come in two halves, at a and a + 4. Without autosave both are summed. With it,
    // stored_evt_bytes gives the size of one joint file; while that is 0 the halves are summed and
    // files stays 0, which selects the "collected" wording.
    if (fifo_autosave == 0) {
      if (stored_bytes[a + 4] != 0) {
        s += stored_bytes[a + 4];
        files += phot_file_no[a + 4];
      }
    } else if (stored_evt_bytes[a] == 0) {
      s += stored_bytes[a + 4];
      files = 0;
    } else {
      s = stored_evt_bytes[a];
      files = 1;
    }
  }
  bool note = true;
  if (part == 0) {
    if (user_break != 0) append(" - ");
    if (s == 0) {
      append(" No events collected");
      note = false;
    } else {
      const uint64_t count = per(s, bytes_per_frame);
      const double mb = static_cast<double>(s) / 1048576.0;
      // 8388608 bytes at 4 per frame in 2 files read "Total 2097152 events stored (8.000 MB) in 2
      // file(s)".
      if (fifo_autosave != 0 && files != 0)
        std::snprintf(scratch, kStatusScratchSize,
                      " Total %" PRIu64 " events stored (%.3f MB) in %d file(s)", count, mb, files);
      else
        std::snprintf(scratch, kStatusScratchSize, " Total %" PRIu64 " events collected (%.3f MB)",
                      count, mb);
      append("%s%s", scratch, several_modules() ? " (per module)" : "");
      // a run the size limit of its photon files cut short says so: its later photons are lost
      if (fifo_limit_reached != 0 && disk_space_limited != 0 && phot_from_file == 0)
        append(" - stopped at the size limit of the photon files");
    }
  }
  if (note) {
    const bool counted = histogram_counted();
    const int calc = calc_hst.load(std::memory_order_relaxed);
    if (!several_modules()) {
      if (ovf != 0) {
        if (counted || calc != 0) std::snprintf(scratch, kStatusScratchSize,
                                                ", %d overflow(s) occured", ovf);
        else std::snprintf(scratch, kStatusScratchSize, ", overflow occured");
        append("%s", scratch);
        // The kinds returned after this call are 0, 2, 4, 5 or 7, so a status_type of 1 makes the
        // changed note reach the control.
        if (calc != calculate_hst) status_type = 1;
      }
    } else {
      bool first = true;
      for (int i = 0; i < 4; ++i) {
        const auto m = static_cast<size_t>(i);
        if (mod_active[m] == 0) continue;
        // Both halves of an EVT module count as one, giving for example "on M1 (3) M3 (1)".
        const int n = fifo_overflow_occured[m] + (evt_module != 0 ? fifo_overflow_occured[m + 4] : 0);
        if (n == 0) continue;
        if (first) append(", overflow(s) occured on");
        first = false;
        if (counted) std::snprintf(scratch, kStatusScratchSize, " M%d (%d)", i + 1, n);
        else std::snprintf(scratch, kStatusScratchSize, " M%d", i + 1);
        append("%s", scratch);
      }
    }
  }
  (void)ui::set_ctrl_attr(meas_panel, MAIN_CALC_ERR, ui::kAttrVisible, was_calc_err != 0 ? 1 : 0);
}

// Safe to call repeatedly: when compose_running finds nothing new it returns before the control or
// status_type is touched.
void display_tpx_status() {
  char scratch[kStatusScratchSize];
  scratch[0] = '\0';
  int kind = 0;
  if (measure_in_progress == 0) {
    // Clears the marks of the last run, a leftover saving or refresh mark included, so that the
    // next run does not act on them.
    r_count = 0;
    c_count = 0;
    kind = compose_idle(scratch);
  } else {
    float t = 0.0f;
    if (!compose_running(&t, scratch)) return;
  }
  // Ended runs write once per kind; running ones arrive with status_type moved off 0 and are
  // written whenever the line was composed.
  if (kind != status_type) {
    (void)ui::set_ctrl_val(meas_panel, MAIN_STATUS, std::string(status_text));
    status_type = kind;
  }
}

// The colours sent and the flags go back together with the text; a flag left set would bring step
// or cycle counters into the next run's line.
void status_line_reset() {
  status_text[0] = '\0';
  status_type = 0;
  led_color = {};
  mled_color = {};
  mled_ctrl = {MAIN_MLED_1, MAIN_MLED_2, MAIN_MLED_3, MAIN_MLED_4};
  led_off_color = 0;
  g_line = StatusLineState{};
}

}  // namespace tpxm

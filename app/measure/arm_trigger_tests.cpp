// Arm, trigger and flyback tests of a collection.
#include "app/measure/arm_trigger_tests.h"

#include <algorithm>

#include "app/measure/measure_state.h"
#include "app/measure/module_type_text.h"
#include "app/measure/scan_time.h"
#include "app/measure/state_machine.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "common/utilities.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

// Keeps each module's last answer between calls, so test_flyback can fall back on it when a read
// fails.
std::array<int16_t, kModuleSlots> mod_state{};
int16_t ovfl_time_not_read = 1;
float ovfl_time = 0.0f;
std::array<float, kModuleSlots> current_gap{};
std::array<int16_t, kModuleSlots> no_of_gaps{};
std::array<float, kModuleSlots> max_gap{};
int trigger_on = 0;
int new_sequence = 0;
int trigger_each_start = 0;
int16_t state_read_reported = 0;

namespace {

constexpr uint16_t kArmed = 0x80;
constexpr uint16_t kOverflowStop = 0x1;
constexpr uint16_t kFifoOverflow = 0x400;
constexpr uint16_t kFlybackDone = 0x800;
constexpr uint16_t kEvtArmed2 = 0x4000;
// The masks cover bits 0-1 and bits 8-9 of the trigger word; the value below is the 01 pattern
// within bits 8-9.
constexpr int16_t kTriggerCondition = 0x3;
constexpr int16_t kSequencerTrigger = 0x300;
constexpr int16_t kSequencerTriggerOn = 0x100;

// The module's state word into mod_state[slot]; false when it cannot be read. A module that
// does not answer counts as not armed, or a collection could never end; its first failure in
// a run is reported.
bool read_state(int slot, int16_t* word) {
  const int16_t rc = TPX_test_state(static_cast<int16_t>(slot), word);
  if (rc < 0) {
    // Only the two armed bits are cleared; the others stay as the module last answered. *word is
    // not to be used after a failure, and both callers skip the slot.
    mod_state[slot] = static_cast<int16_t>(mod_state[slot] & ~(kArmed | kEvtArmed2));
    if (state_read_reported == 0) {
      state_read_reported = 1;
      (void)manage_tpx_error(rc);
    }
    return false;
  }
  mod_state[slot] = *word;
  return true;
}

// Needs a parameter set in the slot; callers check mod_par for null first.
int32_t trigger_word(int slot) { return read_parameter(mod_par[slot], MP_TRIGGER).i; }

// Applies the trigger word the slot's parameter set holds again.
void apply_trigger(int slot) {
  // A slot out of range or without a parameter set is passed over, so callers need not check it.
  if (slot < 0 || slot >= kModuleSlots || mod_par[slot] == nullptr) return;
  (void)set_module_parameter(static_cast<int16_t>(slot), MP_TRIGGER,
                             read_parameter(mod_par[slot], MP_TRIGGER));
}

// Writes to the module without going through the parameter set. The set thus keeps the operator's
// word, from which apply_trigger can restore it.
void write_trigger(int slot, int32_t word) {
  (void)TPX_set_parameter(static_cast<int16_t>(slot), TRIGGER, static_cast<float>(word));
}

}  // namespace

int16_t test_if_armed() {
  // Combined as unsigned, so that a word with the top bit set is not sign-extended on the way.
  uint16_t result = 0;
  for (int i = 0; i < kModuleSlots; ++i) {
    if (mod_active[i] == 0) continue;
    int16_t w = 0;
    if (!read_state(i, &w)) continue;
    const auto word = static_cast<uint16_t>(w);
    // The gap, overflow and FIFO tests below apply to the other modules only; with EVT modules
    // this function just combines the words.
    if (evt_module == 0) {
      if ((word & kArmed) == 0) {
        if (flow_mode == 1) {
          float gap = 0.0f;
          // A failed read leaves the last gap in place.
          if (TPX_read_gap_time(static_cast<int16_t>(i), &gap) == 0) current_gap[i] = gap;
        }
        if ((word & kOverflowStop) != 0 && ovfl_time_not_read == 1) {
          float t = 0.0f;
          if (TPX_get_break_time(static_cast<int16_t>(i), &t) == 0) ovfl_time = t;
          // Cleared even when the time could not be read, so the module is asked once per run and
          // ovfl_time then keeps its earlier value.
          ovfl_time_not_read = 0;
        }
      } else if (fifo_mode != 0 && (word & kFifoOverflow) != 0 && system_status != STAT_WAIT_FRAME &&
                 phot_from_file == 0) {
        fifo_overflow[i] = 1;
      }
    }
    result |= word;
  }
  return static_cast<int16_t>(result);
}

int16_t test_if_evt_armed() {
  struct Tdc {
    uint16_t armed, empty, overflow;
    int index_offset;
  };
  // One row per TDC, with its armed, empty and overflow bits and the offset of its overflow
  // record. A word of 0x4800 from module 1 matches the second row and is recorded at index 5.
  constexpr Tdc kTdcs[] = {{0x80, 0x100, 0x400, 0}, {0x4000, 0x200, 0x800, 4}};
  uint16_t result = 0;
  for (int i = 0; i < kModuleSlots; ++i) {
    if (mod_active[i] == 0) continue;
    int16_t w = 0;
    if (!read_state(i, &w)) continue;
    const auto word = static_cast<uint16_t>(w);
    for (const Tdc& t : kTdcs) {
      if ((word & t.armed) == 0 || (word & t.empty) != 0 || (word & t.overflow) == 0) continue;
      const int index = i + t.index_offset;
      if (phot_from_file == 0) fifo_overflow[index] = 1;
      // Copies the record, not the bit just read. During a replay the line above does not set the
      // record, so an overflow bit seen then is not passed on by itself.
      if (calculate_hst == 0) fifo_overflow_occured[index] = fifo_overflow[index];
    }
    result |= word;
  }
  return static_cast<int16_t>(result);
}

void switch_trigger() {
  // Comes before the sequence logic and leaves new_sequence and trigger_on as they are.
  if (trigger_each_start != 0) {
    if (trig_master >= 0) apply_trigger(trig_master);
    return;
  }
  if (new_sequence != 0) {
    if (trigger_master >= 0) {
      apply_trigger(trigger_master);
    } else {
      for (int i = 0; i < kModuleSlots; ++i) {
        // The null test is needed because trigger_word reads the slot's parameter set without
        // checking it.
        if (mod_active[i] == 0 || mod_par[i] == nullptr) continue;
        if (flow_mode != 0) {
          // The sequencer waits for the trigger of its first cycle only; the parameter set
          // keeps the operator's word.
          write_trigger(i, (trigger_word(i) & ~kSequencerTrigger) | kSequencerTriggerOn);
        } else {
          apply_trigger(i);
          if (common_settings != 0) break;  // the setter serves every module
        }
      }
    }
    // The sequence has begun, so the next call takes the other branch and switches the condition
    // bits off.
    new_sequence = 0;
    trigger_on = 1;
  } else if (trigger_on != 0) {
    // A word of 0x101 is written as 0x100: the condition goes, the sequencer bits stay.
    for (int i = 0; i < kModuleSlots; ++i)
      if (mod_active[i] != 0 && mod_par[i] != nullptr)
        write_trigger(i, trigger_word(i) & ~kTriggerCondition);
    // Later collections of the sequence now find nothing to switch, and the modules keep the word
    // written here.
    trigger_on = 0;
  }
}

void test_flyback() {
  // With a single module its word can stand alone in tpx_state; with several, the flyback bit
  // needs the agreement of all.
  const auto active = std::count_if(mod_active.begin(), mod_active.end(), [](int a) { return a != 0; });
  if (active <= 1) {
    int16_t w = 0;
    if (TPX_test_state(act_mod, &w) == 0) tpx_state = w;
    return;
  }
  for (int i = 0; i < kModuleSlots; ++i) {
    if (mod_active[i] == 0) continue;
    // Starts from the last known word, so a failed read leaves that word deciding for this module.
    int16_t w = mod_state[i];
    if (TPX_test_state(static_cast<int16_t>(i), &w) == 0) mod_state[i] = w;
    tpx_state = static_cast<int16_t>(tpx_state | mod_state[i]);
    // An earlier module may already have put 0x800 into the combined word: with 0x800 from module
    // 0 and 0 from module 1 it has to be taken out again. The return leaves the modules after this
    // one unread in this pass.
    if ((static_cast<uint16_t>(mod_state[i]) & kFlybackDone) == 0) {
      tpx_state = static_cast<int16_t>(tpx_state & ~kFlybackDone);
      return;
    }
  }
}

int start_flyback_wait() {
  // Subtracted in double and narrowed afterwards, so a large timer value does not cost the
  // difference its precision.
  const auto elapsed = static_cast<float>(qd::QDTimer() - static_cast<double>(rtime));
  if (hardware != 0) {
    test_flyback();
    // A flyback already finished returns before old_time and stime are written; with hardware they
    // change only when the wait begins.
    if ((static_cast<uint16_t>(tpx_state) & kFlybackDone) != 0) return 0;
    old_time = stime = elapsed;
    (void)set_status(STAT_WAIT_FLYBACK);
    return 1;
  }
  old_time = elapsed;
  // A start time still ahead of the timer gives a negative difference, which counts as no time
  // passed.
  stime = std::max(elapsed, 0.0f);
  // With a flyback of 0.5 s the wait starts at 0.2 s elapsed; at exactly 0.5 s it is over and the
  // function gives 0.
  if (flyback_time > stime) {
    (void)set_status(STAT_WAIT_FLYBACK);
    return 1;
  }
  return 0;
}

// Also clears the shared values declared in fifo_run_state.h, but touches neither the modules nor
// their parameter sets.
void arm_trigger_tests_reset() {
  mod_state = {};
  tpx_state = 0;
  fifo_overflow = {};
  fifo_overflow_occured = {};
  calculate_hst = 0;
  // Starts at 1, not 0, or the first overflow stop would never have its time read.
  ovfl_time_not_read = 1;
  ovfl_time = 0.0f;
  current_gap = {};
  no_of_gaps = {};
  max_gap = {};
  trigger_on = 0;
  new_sequence = 0;
  trigger_each_start = 0;
  state_read_reported = 0;
}

}  // namespace tpxm

// The step-motor controller library: initialisation, modes, positions, moves and limits on
// the simulated controllers (no hardware controller can be reached here).
#include "mtr/mtr_library.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

#include "mtr/build_variant.h"
#include "mtr/mtr_config.h"
#include "mtr/mtr_errors.h"
#include "mtr/mtr_internal.h"

extern "C" {
MTRdata mtrdata{};
}

static_assert(sizeof(MTRdevicedata) == 36 && offsetof(MTRdevicedata, unit) == 12);
static_assert(sizeof(MTRmotordata) == 12 && offsetof(MTRmotordata, stepping) == 8);
static_assert(sizeof(MTRdata) == 104 && offsetof(MTRdata, device) == 8 &&
              offsetof(MTRdata, motor) == 80);

namespace mtr {

int16_t mtr_error = 0;
int16_t mtr_module_type = -1;
int16_t mtr_pci_modules = 0;
SimFaults sim_faults;

namespace {

// Steps a move off a limit switch takes, at most the device range.
constexpr int64_t kStepsOffLimit = 10;

struct LibState {
  sim::Card* card = nullptr;  // the simulated controller held, null when none
} g;

bool initialised() { return g.card != nullptr && mtrdata.init_marker == MTR_INIT_MARKER; }

bool motor_used(int mot) { return (mtrdata.use_mot & (1u << mot)) != 0; }

// A move of a used motor of an initialised controller blocks a new initialisation.
bool stepping_in_progress() {
  if (!initialised()) return false;
  for (int m = 0; m < MTR_MOTORS; ++m)
    if (motor_used(m) && g.card->motor[m].moving) return true;
  return false;
}

// Register value of a device position.
int64_t grid(double value, double inc) { return std::llround(value / inc); }

struct Switch {
  bool fitted;
  int64_t at;       // register value of the switch
  int64_t outward;  // +1 or -1: the direction that leaves the device range through it
};

// The lower (direction 0, at the device's min) or upper (1, at its max) limit switch.
Switch limit_switch(int mot, int direction) {
  const MTRdevicedata& d = mtrdata.device[device_of_motor(mtrdata, mot)];
  const double inc = step_increment(mtrdata, mot);
  const MTRmotordata& r = mtrdata.motor[mot];
  const int64_t lo = grid(d.min, inc);
  const int64_t hi = grid(d.max, inc);
  const int64_t at = direction == 0 ? lo : hi;
  const int64_t other = direction == 0 ? hi : lo;
  const bool fitted = ((direction == 0 ? r.min_lim : r.max_lim) & 1u) != 0;
  return {fitted && at != other, at, at > other ? 1 : -1};
}

// A motor that stops on a fitted limit switch knows where it is.
void settle(int mot) {
  sim::Motor& m = g.card->motor[mot];
  for (int dir = 0; dir < 2; ++dir) {
    const Switch s = limit_switch(mot, dir);
    if (s.fitted && m.count == s.at) m.known = true;
  }
}

// The device range [low, high]; a target within half a step of it is taken as at its end.
int16_t check_in_range(int mot, double pos, double* clamped) {
  const MTRdevicedata& d = mtrdata.device[device_of_motor(mtrdata, mot)];
  const double low = std::min(d.min, d.max);
  const double high = std::max(d.min, d.max);
  const double half = step_increment(mtrdata, mot) / 2;
  if (!std::isfinite(pos) || pos < low - half || pos > high + half) return kErrOutOfRange;
  *clamped = std::clamp(pos, low, high);
  return kOk;
}

// Checks for a call that starts a move of the motor.
int16_t motor_for_move(int16_t mot_no, sim::Motor** out) {
  if (const int16_t rc = motor_for_call(mot_no, out); rc != kOk) return rc;
  if ((*out)->moving) return kErrStepping;
  if (!(*out)->active) return kErrMotorOff;
  return kOk;
}

int16_t step_by(int16_t mot_no, int64_t steps) {
  if (steps < INT32_MIN || steps > INT32_MAX) return fail(kErrOutOfRange);
  return MTR_step(mot_no, static_cast<int32_t>(steps));
}

void release_controller() {
  sim::stop_all(g.card);
  g.card = nullptr;
  mtrdata.init_marker = 0;
  for (MTRmotordata& r : mtrdata.motor) r.stepping = 0;
  mtr_module_type = -1;
}

// Takes controller card `card_no` of `mode` with the configuration in mtrdata.
int16_t open_controller(int16_t mode, int16_t card_no) {
  release_controller();
  mtrdata.mode = mode;
  if (mode == MTR_MODE_HARDWARE) {
    // No driver for the controller's card exists here, so a hardware controller is never found.
    mtr_pci_modules = 0;
    return fail(kErrModuleId);
  }
  g.card = sim::card(mode, card_no);
  if (g.card == nullptr) return fail(kErrModNo);
  mtrdata.pci_card_no = card_no;
  mtr_module_type = mode;
  mtr_pci_modules = sim::kCards;
  mtrdata.init_marker = MTR_INIT_MARKER;
  for (int m = 0; m < MTR_MOTORS; ++m) {
    MTRmotordata& r = mtrdata.motor[m];
    r.stepping = 0;
    r.position = MTR_UNKNOWN_POSITION;
    if (!motor_used(m)) continue;
    sim::Motor& s = g.card->motor[m];
    if (!s.placed) {
      // A motor first seen stands somewhere inside its range, at a position not yet known.
      const MTRdevicedata& d = mtrdata.device[device_of_motor(mtrdata, m)];
      s.count = grid((static_cast<double>(d.min) + d.max) / 2, step_increment(mtrdata, m));
      s.placed = true;
    }
    s.active = true;
    refresh(m);
  }
  return kOk;
}

}  // namespace

int16_t fail(int16_t error) {
  mtr_error = error;
  return error;
}

int16_t motor_for_call(int16_t mot_no, sim::Motor** out) {
  if (!initialised()) return kErrNotInitialised;
  if (mot_no < 0 || mot_no >= MTR_MOTORS) return kErrMotorNo;
  // a use bit set on the record for a motor the configuration left out gives no step grid
  if (!motor_used(mot_no) || !(step_increment(mtrdata, mot_no) > 0)) return kErrMotorNotUsed;
  *out = &g.card->motor[mot_no];
  return kOk;
}

int64_t stop_at_switches(int mot, int64_t from, int64_t steps) {
  int64_t target = from + steps;
  const int64_t travel = steps > 0 ? 1 : -1;
  for (int dir = 0; dir < 2 && steps != 0; ++dir) {
    const Switch s = limit_switch(mot, dir);
    if (!s.fitted || travel != s.outward) continue;
    // the switch lies ahead, from where the motor stands, and the move would pass it
    if ((s.at - from) * travel >= 0 && (target - s.at) * travel > 0) target = s.at;
  }
  return target;
}

void refresh(int mot) {
  const sim::Motor& s = g.card->motor[mot];
  MTRmotordata& r = mtrdata.motor[mot];
  r.stepping = s.moving ? 1 : 0;
  r.position = s.known ? static_cast<float>(static_cast<double>(s.count) * step_increment(mtrdata, mot))
                       : MTR_UNKNOWN_POSITION;
}

int32_t sim_polls_per_step() { return kSimPollsPerStep; }

void library_reset() {
  g = LibState{};
  mtrdata = MTRdata{};
  mtr_error = 0;
  mtr_module_type = -1;
  mtr_pci_modules = 0;
  sim_faults = SimFaults{};
  set_config_error_detail("");
  sim::reset();
}

}  // namespace mtr

using namespace mtr;

extern "C" {

int16_t MTR_init(const char* config_file) {
  if (stepping_in_progress()) return fail(kErrStepping);
  mtr_reset_globals();
  MTRdata read{};
  int16_t rc = kOk;
  try {
    rc = read_config(config_file, &read);
  } catch (const std::bad_alloc&) {
    rc = kErrReadConfig;
  }
  if (rc != kOk) {
    release_controller();
    return fail(rc);
  }
  sim::stop_all(g.card);  // moves left by a caller that dropped the controller end here
  if (const int16_t fault = std::exchange(sim_faults.init, int16_t{0}); fault != kOk) {
    release_controller();
    mtrdata = read;
    return fail(fault);
  }
  mtrdata = read;
  return open_controller(read.mode, read.pci_card_no);
}

int16_t MTR_set_mode(int16_t mode, int16_t force_use, int16_t mod_no) {
  // No other program can hold a simulated controller, and no hardware one is reached, so
  // taking a controller by force changes nothing but the answers the test seam gives.
  if (mode != MTR_MODE_HARDWARE && mode != MTR_MODE_SIM_ISA && mode != MTR_MODE_SIM_PCI)
    return fail(kErrMode);
  if (mod_no < -1 || mod_no >= sim::kCards) return fail(kErrModNo);
  if (stepping_in_progress()) return fail(kErrStepping);
  if (force_use != 0 && mod_no != -1) {
    if (const int16_t fault = std::exchange(sim_faults.forced_mode, int16_t{0}); fault != kOk) {
      if (fault == kErrEepChecksum) (void)open_controller(MTR_MODE_SIM_PCI, mod_no);
      return fail(fault);
    }
  }
  if (mod_no == -1) {
    release_controller();
    mtrdata.mode = mode;
    return kOk;
  }
  return open_controller(mode, mod_no);
}

int16_t MTR_get_error_string(int16_t error, char* text, int16_t max_length) {
  return get_error_string(error, text, max_length);
}

int16_t MTR_get_parameters(MTRdata* data) {
  if (data == nullptr) return fail(kErrArgument);
  const bool ok = initialised();
  if (ok)
    for (int m = 0; m < MTR_MOTORS; ++m)
      if (motor_used(m)) refresh(m);
  *data = mtrdata;
  return ok ? kOk : fail(kErrNotInitialised);
}

int16_t MTR_get_position(int16_t mot_no, float* position) {
  if (position == nullptr) return fail(kErrArgument);
  sim::Motor* m = nullptr;
  if (const int16_t rc = motor_for_call(mot_no, &m); rc != kOk) return fail(rc);
  refresh(mot_no);
  *position = mtrdata.motor[mot_no].position;
  return kOk;
}

int16_t MTR_calibrate(int16_t mot_no, float* position) {
  if (position == nullptr) return fail(kErrArgument);
  sim::Motor* m = nullptr;
  if (const int16_t rc = motor_for_call(mot_no, &m); rc != kOk) return fail(rc);
  if (m->moving) return fail(kErrStepping);
  double pos = 0;
  if (const int16_t rc = check_in_range(mot_no, *position, &pos); rc != kOk) return fail(rc);
  m->count = grid(pos, step_increment(mtrdata, mot_no));
  m->known = true;
  refresh(mot_no);
  *position = mtrdata.motor[mot_no].position;
  return kOk;
}

int16_t MTR_set_position(int16_t mot_no, float position) {
  sim::Motor* m = nullptr;
  if (const int16_t rc = motor_for_move(mot_no, &m); rc != kOk) return fail(rc);
  if (!m->known) return fail(kErrPositionUnknown);
  double pos = 0;
  if (const int16_t rc = check_in_range(mot_no, position, &pos); rc != kOk) return fail(rc);
  return step_by(mot_no, grid(pos, step_increment(mtrdata, mot_no)) - m->count);
}

int16_t MTR_step_to_limit(int16_t mot_no, int16_t direction) {
  if (direction != 0 && direction != 1) return fail(kErrArgument);
  sim::Motor* m = nullptr;
  if (const int16_t rc = motor_for_move(mot_no, &m); rc != kOk) return fail(rc);
  const Switch s = limit_switch(mot_no, direction);
  if (!s.fitted) return fail(kErrNoLimitSwitch);
  return step_by(mot_no, s.at - m->count);
}

int16_t MTR_step_off_limit(int16_t mot_no, int16_t direction) {
  if (direction != 0 && direction != 1) return fail(kErrArgument);
  sim::Motor* m = nullptr;
  if (const int16_t rc = motor_for_move(mot_no, &m); rc != kOk) return fail(rc);
  const Switch s = limit_switch(mot_no, direction);
  if (!s.fitted) return fail(kErrNoLimitSwitch);
  if (m->count != s.at) return fail(kErrNotOnLimit);
  const Switch other = limit_switch(mot_no, 1 - direction);
  return step_by(mot_no, -s.outward * std::min<int64_t>(kStepsOffLimit, std::llabs(s.at - other.at)));
}

int16_t MTR_test_if_stepping(int16_t mot_no, float* position) {
  if (position == nullptr) return fail(kErrArgument);
  sim::Motor* m = nullptr;
  if (const int16_t rc = motor_for_call(mot_no, &m); rc != kOk) return fail(rc);
  const bool moving = sim::poll(m);
  if (!moving) settle(mot_no);
  refresh(mot_no);
  *position = mtrdata.motor[mot_no].position;
  return moving ? 1 : 0;
}

int16_t MTR_cancel_stepping(int16_t mot_no, float* position) {
  if (position == nullptr) return fail(kErrArgument);
  sim::Motor* m = nullptr;
  if (const int16_t rc = motor_for_call(mot_no, &m); rc != kOk) return fail(rc);
  sim::stop(m);
  settle(mot_no);
  refresh(mot_no);
  *position = mtrdata.motor[mot_no].position;
  return kOk;
}

int16_t MTR_activate_motor(int16_t mot_no, int16_t active) {
  sim::Motor* m = nullptr;
  if (const int16_t rc = motor_for_call(mot_no, &m); rc != kOk) return fail(rc);
  if (active == 0) {
    // a motor without power stops where it stands
    sim::stop(m);
    settle(mot_no);
  }
  m->active = active != 0;
  refresh(mot_no);
  return kOk;
}

void mtr_cleanup(void) { release_controller(); }

}  // extern "C"

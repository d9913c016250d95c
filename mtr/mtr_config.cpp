// Reading the controller's configuration file with the parameter-file routines.
#include "mtr/mtr_config.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "common/param_file.h"
#include "mtr/mtr_errors.h"
#include "platform/fs/fs.h"

namespace mtr {
namespace {

enum class Kind { kInt, kFloat, kText };

struct KeySpec {
  const char* key;
  Kind kind;
  double lo, hi;  // accepted range of a number; for a text the longest length in hi
  bool required;  // must be given when its section is in use
};

// Keys of each section, in the order of their ids in the section's key set.
enum BaseKey { kMode, kPciCardNo, kUseMot, kUseDev };
constexpr std::array<KeySpec, 4> kBaseKeys{{
    {"MODE", Kind::kInt, 0, MTR_MODE_SIM_PCI, false},
    {"PCI_CARD_NO", Kind::kInt, 0, 7, false},
    {"USE_MOT", Kind::kInt, 0, 3, false},
    {"USE_DEV", Kind::kInt, 0, MTR_DEVICES, false},
}};
enum DeviceKey { kMin, kMax, kTurnIncr, kUnit, kScale };
constexpr std::array<KeySpec, 5> kDeviceKeys{{
    {"MIN", Kind::kFloat, -1e30, 1e30, true},
    {"MAX", Kind::kFloat, -1e30, 1e30, true},
    {"TURN_INCR", Kind::kFloat, 0, 1e30, true},  // zero is refused below
    {"UNIT", Kind::kText, 0, sizeof(MTRdevicedata::unit) - 1, false},
    {"SCALE", Kind::kText, 0, sizeof(MTRdevicedata::scale) - 1, false},
}};
enum MotorKey { kMinLim, kMaxLim, kSteps };
constexpr std::array<KeySpec, 3> kMotorKeys{{
    {"MIN_LIM", Kind::kInt, 0, 1, false},
    {"MAX_LIM", Kind::kInt, 0, 1, false},
    {"STEPS", Kind::kInt, 1, 65535, true},
}};
constexpr std::array<const char*, MTR_DEVICES> kDeviceSections{"MTR_DEVICE1", "MTR_DEVICE2"};
constexpr std::array<const char*, MTR_MOTORS> kMotorSections{"MTR_MOTOR1", "MTR_MOTOR2"};

struct Value {
  bool present = false;
  double number = 0;
  std::string text;
};

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A section's key set, released with the object.
struct Section {
  qd::parset set;
  ~Section() { qd::free_parset(&set); }
};

// Blanks and TABs at the end: the reader keeps TABs, a number must not carry them.
std::string trimmed(const char* s) {
  std::string t(s);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  return t;
}

// A whole decimal integer, or hexadecimal after "0x"; nothing may follow it.
bool parse_int(const std::string& t, double* out) {
  if (t.empty()) return false;
  const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(t.c_str(), &end, hex ? 16 : 10);
  if (end == t.c_str() || *end != '\0' || errno == ERANGE) return false;
  if (!hex && !(t[0] == '-' || t[0] == '+' || (t[0] >= '0' && t[0] <= '9'))) return false;
  *out = static_cast<double>(v);
  return true;
}

// A whole finite decimal number; hexadecimal, "inf" and "nan" forms are refused.
bool parse_float(const std::string& t, double* out) {
  if (t.empty() || t.find_first_not_of("0123456789eE+-.") != std::string::npos) return false;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

int16_t value_error(const char* section, const std::string& what) {
  set_config_error_detail(what + " in [" + section + "]");
  return kErrConfigValue;
}

// Reads every key of `keys` in `section` into `values`. A section or a required key that is
// missing is an error only when `in_use`.
int16_t read_section(FILE* file, const char* section, std::span<const KeySpec> keys, bool in_use,
                     Value* values) {
  std::array<const char*, 8> names{};
  for (size_t i = 0; i < keys.size(); ++i) names[i] = keys[i].key;
  Section s;
  if (qd::create_parset(&s.set, static_cast<int32_t>(keys.size()), names.data()) != 0)
    return kErrReadConfig;
  s.set.section = section;
  const int32_t pos = qd::get_section_pos(file, &s.set);
  if (pos < 0) {
    if (!in_use) return kOk;
    set_config_error_detail(std::string("section [") + section + "] missing");
    return kErrConfigValue;
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    const KeySpec& k = keys[i];
    std::array<char, qd::kParLineBuf> buf{};
    const int16_t r = qd::get_parameter(file, &s.set, pos, static_cast<int32_t>(i), buf.data(),
                                        qd::PAR_S);
    if (r < 0) return kErrReadConfig;
    if (r == 0) {
      if (in_use && k.required) return value_error(section, std::string(k.key) + " missing");
      continue;
    }
    Value& v = values[i];
    v.text = trimmed(buf.data());
    bool ok = false;
    switch (k.kind) {
      case Kind::kInt: ok = parse_int(v.text, &v.number); break;
      case Kind::kFloat: ok = parse_float(v.text, &v.number); break;
      case Kind::kText: ok = true; v.number = static_cast<double>(v.text.size()); break;
    }
    if (!ok || v.number < k.lo || v.number > k.hi)
      return value_error(section, std::string(k.key) + " = " + v.text);
    v.present = true;
  }
  return kOk;
}

// Every line must fit the reader's window: a longer one would be read as two lines.
int16_t check_line_lengths(FILE* file) {
  std::array<char, qd::kParReadBuf> buf{};
  for (;;) {
    const int32_t r = qd::read_string(file, buf.data(), qd::kParLineBuf);
    if (r == 0) return std::ferror(file) ? kErrReadConfig : kOk;
    if (r < 0) return kErrReadConfig;
  }
}

double number_or(const Value& v, double fallback) { return v.present ? v.number : fallback; }

void copy_text(const Value& v, char* dest, size_t size) {
  std::memset(dest, 0, size);
  if (v.present) std::memcpy(dest, v.text.data(), std::min(v.text.size(), size - 1));
}

}  // namespace

int device_of_motor(const MTRdata& data, int mot) {
  return (data.use_dev >= 1 && data.use_dev <= MTR_DEVICES) ? data.use_dev - 1 : mot;
}

double step_increment(const MTRdata& data, int mot) {
  const MTRdevicedata& d = data.device[device_of_motor(data, mot)];
  const uint16_t steps = data.motor[mot].steps;
  return steps == 0 ? 0.0 : static_cast<double>(d.turn_incr) / steps;
}

int16_t read_config(const char* path, MTRdata* out) {
  set_config_error_detail("");
  if (path == nullptr || out == nullptr) return kErrOpenConfig;
  File file(plat::fs::open_stream(path, "rb"));
  if (file == nullptr) return kErrOpenConfig;
  if (const int16_t rc = check_line_lengths(file.get()); rc != kOk) return rc;
  if (const int16_t rc = qd::check_if_valid(path, kConfigTag); rc != 0)
    return rc == -1 ? kErrOpenConfig : rc == -2 ? kErrNotValidConfig : kErrReadConfig;

  std::array<Value, kBaseKeys.size()> base;
  if (const int16_t rc = read_section(file.get(), "MTR_BASE", kBaseKeys, true, base.data());
      rc != kOk)
    return rc;
  MTRdata d{};
  d.mode = static_cast<int16_t>(number_or(base[kMode], MTR_MODE_SIM_PCI));
  if (d.mode != MTR_MODE_HARDWARE && d.mode != MTR_MODE_SIM_ISA && d.mode != MTR_MODE_SIM_PCI)
    return value_error("MTR_BASE", "MODE = " + base[kMode].text);
  d.pci_card_no = static_cast<int16_t>(number_or(base[kPciCardNo], 0));
  d.use_mot = static_cast<uint8_t>(number_or(base[kUseMot], 0));
  d.use_dev = static_cast<uint8_t>(number_or(base[kUseDev], 0));

  // A device is in use when it is the device in use or, with none, the device of a used motor.
  std::array<bool, MTR_DEVICES> device_used{};
  for (int m = 0; m < MTR_MOTORS; ++m)
    if (d.use_mot & (1u << m)) device_used[device_of_motor(d, m)] = true;
  if (d.use_dev != 0) device_used[d.use_dev - 1] = true;

  for (int n = 0; n < MTR_DEVICES; ++n) {
    std::array<Value, kDeviceKeys.size()> v;
    if (const int16_t rc = read_section(file.get(), kDeviceSections[n], kDeviceKeys,
                                        device_used[n], v.data());
        rc != kOk)
      return rc;
    MTRdevicedata& dev = d.device[n];
    dev.min = static_cast<float>(number_or(v[kMin], 0));
    dev.max = static_cast<float>(number_or(v[kMax], 0));
    dev.turn_incr = static_cast<float>(number_or(v[kTurnIncr], 0));
    copy_text(v[kUnit], dev.unit, sizeof dev.unit);
    copy_text(v[kScale], dev.scale, sizeof dev.scale);
    if (device_used[n] && dev.turn_incr <= 0)
      return value_error(kDeviceSections[n], "TURN_INCR = " + v[kTurnIncr].text);
    if (device_used[n] && dev.min == dev.max)
      return value_error(kDeviceSections[n], "MIN equal to MAX");
  }

  for (int m = 0; m < MTR_MOTORS; ++m) {
    const bool used = (d.use_mot & (1u << m)) != 0;
    std::array<Value, kMotorKeys.size()> v;
    if (const int16_t rc = read_section(file.get(), kMotorSections[m], kMotorKeys, used, v.data());
        rc != kOk)
      return rc;
    MTRmotordata& mot = d.motor[m];
    mot.min_lim = static_cast<uint8_t>(number_or(v[kMinLim], 0));
    mot.max_lim = static_cast<uint8_t>(number_or(v[kMaxLim], 0));
    mot.steps = static_cast<uint16_t>(number_or(v[kSteps], 0));
    mot.position = MTR_UNKNOWN_POSITION;
    if (!used) continue;
    // The device range in motor steps must stay far inside the controller's 32-bit counter.
    const MTRdevicedata& dev = d.device[device_of_motor(d, m)];
    const double inc = step_increment(d, m);
    if (std::fabs(dev.min) / inc > kMaxGridSteps || std::fabs(dev.max) / inc > kMaxGridSteps)
      return value_error(kMotorSections[m], "STEPS: device range too large for the step grid");
  }
  *out = d;
  return kOk;
}

}  // namespace mtr

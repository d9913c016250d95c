// The microscope focus drive as the program reaches it: the calls of the microscope maker's
// object interface (connection, login, root and devices, active configuration, components,
// focus monitoring, position in micrometres, busy and hardware-limit state, logout), each
// returning a status (negative on failure) and, when the member threw, an exception handle
// whose message can be read. Objects are integer handles; 0 is none.
//
// Back ends, chosen once from QD_FOCUS_BACKEND: "sim" (default), a simulated drive; "mtb", the
// maker's interface, which does not exist on Linux: its load fails with kErrNoAssembly and a
// text that says so, and without a load no handle is valid. Tests install a TestFocus: a
// simulated drive whose names, configuration, motion and failures they script.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::focus {

using Handle = int32_t;
inline constexpr Handle kNone = 0;

enum Status : int {
  kOk = 0,
  kErrException = -30,     // the member threw; its exception handle holds the message
  kErrBadHandle = -31,     // a handle that is no live object of the right kind
  kErrBadArgument = -32,   // a null output or an index out of range
  kErrNoService = -6571,   // the microscope service cannot be reached
  kErrNoAssembly = -6579,  // the interface assembly is not installed
  kErrNoRuntime = -6597,   // the runtime that hosts the assembly is not installed
};

// The unit of every position: the Latin-1 micro sign and "m".
inline constexpr std::string_view kMicrometre = "\xB5m";
// The focus component's names, English and German.
inline constexpr std::string_view kFocusName = "Motorized Focus";
inline constexpr std::string_view kFocusNameGerman = "Motorisierter Fokus";
inline constexpr std::string_view kMicroscopeName = "Axio Observer.Z1";
// Hardware-limit states of IsOnHWLimit.
inline constexpr int32_t kLimitNone = 0;
inline constexpr int32_t kLimitUpper = 1;
inline constexpr int32_t kLimitLower = 2;

// The interface members a drive answers, in the order a connection calls them.
enum class Call {
  kLoad, kCreate, kLogin, kRoot, kDeviceCount, kDevice, kDeviceName, kConfiguration,
  kActiveConfiguration, kComponentCount, kComponent, kComponentName, kStartMonitoring,
  kIsMonitoring, kTravelRange, kPosition, kSetPosition, kIsBusy, kHwLimit, kStopMonitoring,
  kLogout,
};
std::string_view call_name(Call call);

// What a failing call gives: its status, the message of its exception ("" for a failure
// without one) and the description of the status.
struct Failure {
  int status = kErrException;
  std::string exception;
  std::string description;
};

// A simulated focus drive: one device with its components, an active configuration text, a
// focus that moves at `speed` micrometres per second on the platform clock between hardware
// limits, and failures injected at any call.
class Drive {
 public:
  struct Entry {
    Call call;
    double value = 0.0;   // the target of kSetPosition
  };

  // The drive as the simulated microscope shows it: "Axio Observer.Z1" with a turret and the
  // "Motorized Focus", in the microscope software's own simulation mode, at 0 within
  // -14000..14000 micrometres, 2000 micrometres per second.
  Drive();

  // Scripting.
  bool installed = true;               // false: no interface here; the load fails
  std::string device_name;
  bool has_device = true;
  std::vector<std::string> components;
  std::string configuration;           // the active configuration text
  double lower = -14000.0, upper = 14000.0;
  double speed = 2000.0;               // micrometres per second; <= 0 arrives at once
  double busy_until = 0.0;             // busy before this moment of the clock, moving or not
  std::optional<int32_t> forced_busy;  // the busy flag regardless of motion and moment
  std::optional<int32_t> forced_limit; // the limit state regardless of the position
  std::map<Call, Failure> failures;    // calls that fail, every time until erased

  // Writes the configuration text with the simulation mode on or off.
  void set_simulation_mode(bool on);
  // Places the focus at `position` at rest.
  void place(double position);
  // Where the focus stands now (between start and target while it moves).
  double position() const;
  bool moving() const;
  bool monitored() const { return monitored_; }
  bool logged_in() const { return !client_.empty(); }
  // Every call in order; the targets of the moves asked for.
  const std::vector<Entry>& log() const { return log_; }
  std::vector<double> moves() const;
  void clear_log() { log_.clear(); }
  // Handles given out and not discarded (the assembly and the connection).
  int open_handles() const;

  // The interface. Every call but `discard` and `exception_message` logs itself, answers an
  // injected failure, and leaves *exception kNone unless the member threw.
  int load(Handle* assembly, Handle* exception);
  int discard(Handle h);
  int create(Handle* connection, Handle* exception);
  int login(Handle connection, std::string_view language, std::string* id, Handle* exception);
  int root(Handle connection, std::string_view id, Handle* root, Handle* exception);
  int device_count(Handle root, int32_t* count, Handle* exception);
  int device(Handle root, int32_t index, Handle* device, Handle* exception);
  int device_name_of(Handle device, std::string* name, Handle* exception);
  int configuration_of(Handle connection, Handle* configuration, Handle* exception);
  int active_configuration(Handle configuration, std::string_view id, std::string* text,
                           Handle* exception);
  int component_count(Handle device, int32_t* count, Handle* exception);
  int component(Handle device, int32_t index, Handle* component, Handle* exception);
  int component_name(Handle component, std::string* name, Handle* exception);
  int start_monitoring(Handle focus, std::string_view id, Handle* exception);
  int is_monitoring(Handle focus, std::string_view id, bool* monitoring, Handle* exception);
  // The drive's travel between its hardware limits, in `unit`.
  int travel_range(Handle focus, std::string_view unit, double* low, double* high,
                   Handle* exception);
  int get_position(Handle focus, std::string_view unit, double* position, Handle* exception);
  // Starts a move; mode 0 is the only command mode the drive knows.
  int set_position(Handle focus, double position, std::string_view unit, int32_t mode,
                   Handle* exception);
  int is_busy(Handle focus, bool* busy, Handle* exception);
  int hw_limit(Handle focus, int32_t* state, Handle* exception);
  int stop_monitoring(Handle focus, std::string_view id, Handle* exception);
  int logout(Handle connection, std::string_view id, Handle* exception);
  // The message of an exception handle (read once; the handle is then released).
  int exception_message(Handle exception, std::string* text);
  // A text for a status of this layer or of a failure the drive was scripted with.
  std::string describe(int status) const;

 private:
  int call(Call c, Handle* exception);
  int fail(const Failure& f, Handle* exception);
  int throw_(std::string text, Handle* exception);
  bool connection_ok(Handle h) const;
  bool focus_ok(Handle h) const;
  bool client_ok(std::string_view id) const { return !client_.empty() && id == client_; }

  bool loaded_ = false, created_ = false, monitored_ = false;
  std::string client_;
  int logins_ = 0;
  double from_ = 0.0, to_ = 0.0, start_ = 0.0, arrive_ = 0.0;
  std::map<Handle, std::string> exceptions_;
  std::map<int, std::string> descriptions_;
  Handle next_exception_ = 0;
  std::vector<Entry> log_;
};

// A back end: its name and the drive it reaches.
struct Backend {
  std::string_view name;
  Drive* drive;
};
// Replaces the back end; nullptr restores the one chosen from QD_FOCUS_BACKEND.
const Backend* set_backend(const Backend* backend);
const Backend* backend();
// The simulated drive of the "sim" back end.
Drive& sim_drive();

// The drive of the back end in force.
Drive& current();

// Installs a fresh simulated drive as the back end for the lifetime of the object.
class TestFocus {
 public:
  TestFocus();
  ~TestFocus();
  TestFocus(const TestFocus&) = delete;
  TestFocus& operator=(const TestFocus&) = delete;
  Drive& drive() { return drive_; }
  const Drive& drive() const { return drive_; }
  Drive* operator->() { return &drive_; }

 private:
  Drive drive_;
  Backend backend_;
  const Backend* previous_;
};

}  // namespace plat::focus

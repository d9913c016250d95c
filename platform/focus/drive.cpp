// The simulated focus drive: handles for the interface's objects, a login per connection, a
// focus that travels between its hardware limits on the platform clock, and injected failures.
#include <algorithm>
#include <cmath>

#include "platform/clock/clock.h"
#include "platform/focus/focus.h"
#include "platform/focus/focus_internal.h"

namespace plat::focus {
namespace {

// One fixed number per kind of object, since the drive has a single one of each. The number alone
// proves nothing: a handle counts as live only while the matching flags, such as `loaded_` and
// `created_`, are set.
constexpr Handle kAssemblyHandle = 1;
constexpr Handle kConnectionHandle = 2;
constexpr Handle kRootHandle = 3;
constexpr Handle kConfigurationHandle = 4;
constexpr Handle kDeviceHandle = 10;
// Component i has the handle 100 + i, so with the default components the turret is 100 and the
// focus 101.
constexpr Handle kFirstComponent = 100;
// Starts far above the component handles, so that `discard` can tell an exception from the other
// objects by its number.
constexpr Handle kFirstException = 100000;

// Indexed by the numeric value of `Call`, so the names must stay in the order of that enumeration
// and grow with it.
constexpr std::string_view kCallNames[] = {
    "Load", "MTBConnection", "Login", "GetRoot", "GetDeviceCount", "GetDevice", "DeviceName",
    "GetConfiguration", "ReadActiveConfiguration", "GetComponentCount", "GetComponent",
    "ComponentName", "StartMonitoring", "IsMonitoringForClient", "GetTravelRange", "GetPosition",
    "SetPosition", "IsBusy", "IsOnHWLimit", "StopMonitoring", "Logout",
};

}  // namespace

std::string_view call_name(Call call) { return kCallNames[static_cast<int>(call)]; }

Drive::Drive()
    : device_name(kMicroscopeName), components{"Reflector Turret", std::string(kFocusName)} {
  set_simulation_mode(true);
}

// Replaces the whole text, so a configuration scripted earlier is lost.
void Drive::set_simulation_mode(bool on) {
  configuration = std::string("<Configuration><Name>Default</Name><SimulationMode>") +
                  (on ? "true" : "false") + "</SimulationMode></Configuration>";
}

// Equal start and arrival times mark a focus at rest, which ends a move under way. The position is
// taken as given, without clamping to the limits.
void Drive::place(double position) {
  from_ = to_ = position;
  start_ = arrive_ = 0.0;
}

double Drive::position() const {
  const double now = clock::now();
  // The second test also keeps the divisor below positive: a move that takes no time has `arrive_`
  // equal to `start_`.
  if (now >= arrive_ || arrive_ <= start_) return to_;
  // Linear travel: from 0 to 1000 at 2000 micrometres per second takes 0.5 s, so 0.25 s after the
  // start the focus stands at 500.
  return from_ + (to_ - from_) * (now - start_) / (arrive_ - start_);
}

bool Drive::moving() const { return clock::now() < arrive_; }

std::vector<double> Drive::moves() const {
  std::vector<double> out;
  for (const Entry& e : log_) {
    if (e.call == Call::kSetPosition) out.push_back(e.value);
  }
  return out;
}

// Counts just the assembly and the connection; unread exceptions and the fixed handles of root,
// device and configuration are not included.
int Drive::open_handles() const { return (loaded_ ? 1 : 0) + (created_ ? 1 : 0); }

// Stores the message under a fresh number, which is not reused after the message is read. The
// result is the status the interface member returns.
int Drive::throw_(std::string text, Handle* exception) {
  const Handle h = kFirstException + next_exception_++;
  exceptions_[h] = std::move(text);
  if (exception != nullptr) *exception = h;
  return kErrException;
}

// The description stays registered for `describe` even after the failure is erased from
// `failures`. The result of `throw_` is dropped on purpose: a failure scripted with -6571 and a
// message returns -6571 and still hands out an exception handle.
int Drive::fail(const Failure& f, Handle* exception) {
  if (!f.description.empty()) descriptions_[f.status] = f.description;
  if (f.exception.empty()) return f.status;
  throw_(f.exception, exception);
  return f.status;
}

// Logs the call and answers a failure injected for it; kOk when none is.
int Drive::call(Call c, Handle* exception) {
  // Cleared first, so that a handle left from an earlier call is not taken for this one's.
  if (exception != nullptr) *exception = kNone;
  // Logged before the lookup, so calls that are made to fail appear in the log as well.
  log_.push_back(Entry{c, 0.0});
  const auto it = failures.find(c);
  return it == failures.end() ? kOk : fail(it->second, exception);
}

bool Drive::connection_ok(Handle h) const { return created_ && h == kConnectionHandle; }

bool Drive::focus_ok(Handle h) const {
  // A handle below 100 wraps to a huge index here; the range tests in the next line reject it
  // before the index is used.
  const auto i = static_cast<size_t>(h - kFirstComponent);
  if (!created_ || !has_device || h < kFirstComponent || i >= components.size()) return false;
  // The focus is known by its name, not its place in the list, so renaming that component makes
  // its handle invalid for the focus calls.
  return components[i] == kFocusName || components[i] == kFocusNameGerman;
}

int Drive::load(Handle* assembly, Handle* exception) {
  // As in the other logged members, the injected failure comes before the checks and leaves the
  // outputs untouched. Only a negative status ends the call.
  if (const int s = call(Call::kLoad, exception); s < 0) return s;
  if (!installed) return kErrNoAssembly;
  if (assembly == nullptr) return kErrBadArgument;
  loaded_ = true;
  *assembly = kAssemblyHandle;
  return kOk;
}

// Releasing the connection also ends the login and the monitoring. Releasing the assembly leaves
// an existing connection alive. kNone is accepted, but a second discard of the same handle gives
// kErrBadHandle.
int Drive::discard(Handle h) {
  if (h == kAssemblyHandle && loaded_) {
    loaded_ = false;
    return kOk;
  }
  if (h == kConnectionHandle && created_) {
    created_ = false;
    monitored_ = false;
    client_.clear();
    return kOk;
  }
  if (exceptions_.erase(h) != 0) return kOk;
  return h == kNone ? kOk : kErrBadHandle;
}

int Drive::create(Handle* connection, Handle* exception) {
  if (const int s = call(Call::kCreate, exception); s < 0) return s;
  if (connection == nullptr) return kErrBadArgument;
  // A missing assembly is reported as an exception, not as a bad handle, because this call takes
  // no handle to check.
  if (!loaded_) return throw_("The interface assembly is not loaded", exception);
  created_ = true;
  *connection = kConnectionHandle;
  return kOk;
}

int Drive::login(Handle connection, std::string_view language, std::string* id,
                 Handle* exception) {
  if (const int s = call(Call::kLogin, exception); s < 0) return s;
  if (!connection_ok(connection)) return kErrBadHandle;
  if (id == nullptr) return kErrBadArgument;
  if (language.empty()) return throw_("No language given for the login", exception);
  // Each login replaces the previous id, and the counter is not reset by logout: after "client-1"
  // comes "client-2", and calls that pass the old id then throw.
  client_ = "client-" + std::to_string(++logins_);
  *id = client_;
  return kOk;
}

int Drive::root(Handle connection, std::string_view id, Handle* root, Handle* exception) {
  if (const int s = call(Call::kRoot, exception); s < 0) return s;
  if (!connection_ok(connection)) return kErrBadHandle;
  if (root == nullptr) return kErrBadArgument;
  if (!client_ok(id)) return throw_("Unknown client", exception);
  *root = kRootHandle;
  return kOk;
}

int Drive::device_count(Handle root, int32_t* count, Handle* exception) {
  if (const int s = call(Call::kDeviceCount, exception); s < 0) return s;
  // The root handle is valid as long as the connection is; the login was checked when `root` gave
  // it out.
  if (!created_ || root != kRootHandle) return kErrBadHandle;
  if (count == nullptr) return kErrBadArgument;
  *count = has_device ? 1 : 0;
  return kOk;
}

int Drive::device(Handle root, int32_t index, Handle* device, Handle* exception) {
  if (const int s = call(Call::kDevice, exception); s < 0) return s;
  if (!created_ || root != kRootHandle) return kErrBadHandle;
  if (device == nullptr || !has_device || index != 0) return kErrBadArgument;
  *device = kDeviceHandle;
  return kOk;
}

int Drive::device_name_of(Handle device, std::string* name, Handle* exception) {
  if (const int s = call(Call::kDeviceName, exception); s < 0) return s;
  // Clearing `has_device` in mid-session invalidates a device handle already given out.
  if (!created_ || !has_device || device != kDeviceHandle) return kErrBadHandle;
  if (name == nullptr) return kErrBadArgument;
  *name = device_name;
  return kOk;
}

int Drive::configuration_of(Handle connection, Handle* configuration_handle, Handle* exception) {
  if (const int s = call(Call::kConfiguration, exception); s < 0) return s;
  if (!connection_ok(connection)) return kErrBadHandle;
  if (configuration_handle == nullptr) return kErrBadArgument;
  *configuration_handle = kConfigurationHandle;
  return kOk;
}

int Drive::active_configuration(Handle configuration_handle, std::string_view id,
                                std::string* text, Handle* exception) {
  if (const int s = call(Call::kActiveConfiguration, exception); s < 0) return s;
  if (!created_ || configuration_handle != kConfigurationHandle) return kErrBadHandle;
  if (text == nullptr) return kErrBadArgument;
  // The configuration handle is given out without a client id, so the login is checked here, when
  // the text is read.
  if (!client_ok(id)) return throw_("Unknown client", exception);
  *text = configuration;
  return kOk;
}

int Drive::component_count(Handle device, int32_t* count, Handle* exception) {
  if (const int s = call(Call::kComponentCount, exception); s < 0) return s;
  if (!created_ || !has_device || device != kDeviceHandle) return kErrBadHandle;
  if (count == nullptr) return kErrBadArgument;
  *count = static_cast<int32_t>(components.size());
  return kOk;
}

int Drive::component(Handle device, int32_t index, Handle* component, Handle* exception) {
  if (const int s = call(Call::kComponent, exception); s < 0) return s;
  if (!created_ || !has_device || device != kDeviceHandle) return kErrBadHandle;
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (component == nullptr || index < 0 || static_cast<size_t>(index) >= components.size())
    return kErrBadArgument;
  *component = kFirstComponent + index;
  return kOk;
}

int Drive::component_name(Handle component, std::string* name, Handle* exception) {
  if (const int s = call(Call::kComponentName, exception); s < 0) return s;
  const auto i = static_cast<size_t>(component - kFirstComponent);
  // Accepts any component, unlike `focus_ok`, so that a caller can go through the names to find
  // the focus.
  if (!created_ || component < kFirstComponent || i >= components.size()) return kErrBadHandle;
  if (name == nullptr) return kErrBadArgument;
  *name = components[i];
  return kOk;
}

int Drive::start_monitoring(Handle focus, std::string_view id, Handle* exception) {
  if (const int s = call(Call::kStartMonitoring, exception); s < 0) return s;
  if (!focus_ok(focus)) return kErrBadHandle;
  if (!client_ok(id)) return throw_("Unknown client", exception);
  monitored_ = true;
  return kOk;
}

// A client id that is not logged in gives false with kOk, not an exception.
int Drive::is_monitoring(Handle focus, std::string_view id, bool* monitoring, Handle* exception) {
  if (const int s = call(Call::kIsMonitoring, exception); s < 0) return s;
  if (!focus_ok(focus)) return kErrBadHandle;
  if (monitoring == nullptr) return kErrBadArgument;
  *monitoring = monitored_ && client_ok(id);
  return kOk;
}

int Drive::travel_range(Handle focus, std::string_view unit, double* low, double* high,
                        Handle* exception) {
  if (const int s = call(Call::kTravelRange, exception); s < 0) return s;
  if (!focus_ok(focus)) return kErrBadHandle;
  if (low == nullptr || high == nullptr) return kErrBadArgument;
  // Compared byte by byte with the Latin-1 text, so a UTF-8 micro sign, which takes two bytes, is
  // an unknown unit.
  if (unit != kMicrometre) return throw_("Unknown unit", exception);
  *low = lower;
  *high = upper;
  return kOk;
}

int Drive::get_position(Handle focus, std::string_view unit, double* position_out,
                        Handle* exception) {
  if (const int s = call(Call::kPosition, exception); s < 0) return s;
  if (!focus_ok(focus)) return kErrBadHandle;
  if (position_out == nullptr) return kErrBadArgument;
  if (unit != kMicrometre) return throw_("Unknown unit", exception);
  *position_out = position();
  return kOk;
}

// A target beyond a hardware limit stops the focus at that limit.
int Drive::set_position(Handle focus, double target, std::string_view unit, int32_t mode,
                        Handle* exception) {
  if (const int s = call(Call::kSetPosition, exception); s < 0) return s;
  // `call` has just appended this entry. The target is stored before the checks, so `moves` also
  // lists targets refused below.
  log_.back().value = target;
  if (!focus_ok(focus)) return kErrBadHandle;
  if (unit != kMicrometre) return throw_("Unknown unit", exception);
  if (mode != 0) return throw_("Unknown command mode", exception);
  // NaN would pass through the clamp and spoil the positions and the arrival time; infinities are
  // refused too.
  if (!std::isfinite(target)) return throw_("Position is not a number", exception);
  // Read before the fields below change, since `position` computes from them. A new move during
  // travel thus starts where the focus is now.
  const double here = position();
  const double there = std::clamp(target, lower, upper);
  const double now = clock::now();
  from_ = here;
  to_ = there;
  start_ = now;
  // A target of 20000 from 0 is clamped to 14000 and takes 7 s at 2000 micrometres per second.
  // Without a positive speed the arrival equals the start, and `position` gives the target at
  // once.
  arrive_ = speed > 0.0 ? now + std::fabs(there - here) / speed : now;
  return kOk;
}

int Drive::is_busy(Handle focus, bool* busy, Handle* exception) {
  if (const int s = call(Call::kIsBusy, exception); s < 0) return s;
  if (!focus_ok(focus)) return kErrBadHandle;
  if (busy == nullptr) return kErrBadArgument;
  *busy = forced_busy ? *forced_busy != 0 : moving() || clock::now() < busy_until;
  return kOk;
}

int Drive::hw_limit(Handle focus, int32_t* state, Handle* exception) {
  if (const int s = call(Call::kHwLimit, exception); s < 0) return s;
  if (!focus_ok(focus)) return kErrBadHandle;
  if (state == nullptr) return kErrBadArgument;
  if (forced_limit) {
    *state = *forced_limit;
  } else {
    // A clamped move ends exactly on the limit, so equality has to count as being on it.
    const double here = position();
    *state = here >= upper ? kLimitUpper : here <= lower ? kLimitLower : kLimitNone;
  }
  return kOk;
}

int Drive::stop_monitoring(Handle focus, std::string_view id, Handle* exception) {
  if (const int s = call(Call::kStopMonitoring, exception); s < 0) return s;
  if (!focus_ok(focus)) return kErrBadHandle;
  if (!client_ok(id)) return throw_("Unknown client", exception);
  monitored_ = false;
  return kOk;
}

// Ends the login and the monitoring but keeps the connection, which can log in again or be
// discarded.
int Drive::logout(Handle connection, std::string_view id, Handle* exception) {
  if (const int s = call(Call::kLogout, exception); s < 0) return s;
  if (!connection_ok(connection)) return kErrBadHandle;
  if (!client_ok(id)) return throw_("Unknown client", exception);
  client_.clear();
  monitored_ = false;
  return kOk;
}

int Drive::exception_message(Handle exception, std::string* text) {
  const auto it = exceptions_.find(exception);
  if (it == exceptions_.end()) return kErrBadHandle;
  // Returns before the message is taken, so a null output leaves it available for another read.
  if (text == nullptr) return kErrBadArgument;
  *text = std::move(it->second);
  exceptions_.erase(it);
  return kOk;
}

// A scripted description wins over the layer's own text, even for one of the layer's own statuses.
std::string Drive::describe(int status) const {
  const auto it = descriptions_.find(status);
  return it != descriptions_.end() ? it->second : status_text(status);
}

}  // namespace plat::focus

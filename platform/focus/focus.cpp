// The back end in force and the calls that go through it; the texts of the layer's statuses.
#include <cstdlib>

#include "platform/focus/focus.h"
#include "platform/focus/focus_internal.h"

namespace plat::focus {
namespace {

// The maker's interface: it exists only on the system it was written for.
Drive& missing_interface() {
  // Built once, with `installed` cleared before anyone can reach it, so a load cannot succeed
  // unless a caller sets the flag again.
  static Drive d = [] {
    Drive m;
    m.installed = false;
    return m;
  }();
  return d;
}

const Backend kSimBackend{"sim", &sim_drive()};
const Backend kMtbBackend{"mtb", &missing_interface()};

// Only the exact value "mtb" selects that back end; an unset variable or any other value gives the
// simulation.
const Backend* chosen() {
  const char* env = std::getenv("QD_FOCUS_BACKEND");
  if (env != nullptr && std::string_view(env) == kMtbBackend.name) return &kMtbBackend;
  return &kSimBackend;
}

const Backend* g_backend = nullptr;

}  // namespace

std::string status_text(int status) {
  switch (status) {
    case kOk: return "";
    case kErrException: return "The interface member threw an exception";
    case kErrBadHandle: return "Invalid object handle";
    case kErrBadArgument: return "Invalid argument";
    case kErrNoService: return "The microscope service cannot be reached";
    case kErrNoAssembly:
      return "The microscope maker's interface assembly is not available: it does not exist on "
             "Linux";
    case kErrNoRuntime: return "The runtime of the microscope interface is not installed";
    default: return "Unknown error " + std::to_string(status);
  }
}

Drive& sim_drive() {
  static Drive d;
  return d;
}

const Backend* set_backend(const Backend* b) {
  // Goes through `backend`, so the result is never null, even when nothing was chosen before.
  const Backend* previous = backend();
  g_backend = b != nullptr ? b : chosen();
  return previous;
}

const Backend* backend() {
  // Chosen on first use and then kept; a later change of the variable counts only after
  // `set_backend(nullptr)`.
  if (g_backend == nullptr) g_backend = chosen();
  return g_backend;
}

Drive& current() { return *backend()->drive; }

// Members are initialised in declaration order, so the drive and its back end exist before they
// are installed.
TestFocus::TestFocus() : backend_{"test", &drive_}, previous_(set_backend(&backend_)) {}

// Runs before the members are destroyed. Nested objects must end in reverse order, or a back end
// already gone is put back.
TestFocus::~TestFocus() { set_backend(previous_); }

}  // namespace plat::focus

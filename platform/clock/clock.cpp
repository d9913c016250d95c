// Selection of the clock back end and the calls through it.
#include "platform/clock/clock.h"

#include <atomic>

namespace plat::clock {
namespace {
std::atomic<const Backend*> g_backend{&kSteadyBackend};
}  // namespace

double now() { return g_backend.load()->now(); }
void sleep(double seconds) { g_backend.load()->sleep(seconds); }
Date today() { return g_backend.load()->today(); }
LocalTime local_time() { return g_backend.load()->local_time(); }

const Backend* set_backend(const Backend* b) { return g_backend.exchange(b ? b : &kSteadyBackend); }
const Backend* backend() { return g_backend.load(); }

}  // namespace plat::clock

// The allocation seam: no refusal until a test installs a refuser.
#include "common/alloc.h"

#include <atomic>

namespace qd {
namespace {

// Both parts are atomic so that worker threads may ask while the test thread waits for them.
std::atomic<alloc_test::Refuser> g_refuse{nullptr};
std::atomic<void*> g_user{nullptr};

}  // namespace

bool alloc_refused(std::string_view site, size_t bytes) {
  const alloc_test::Refuser refuse = g_refuse.load(std::memory_order_acquire);
  return refuse != nullptr && refuse(site, bytes, g_user.load(std::memory_order_acquire));
}

namespace alloc_test {
Seam set_seam(Seam s) {
  Seam old{g_refuse.load(), g_user.load()};
  g_refuse.store(nullptr, std::memory_order_release);  // never the new user with the old refuser
  g_user.store(s.user, std::memory_order_release);
  g_refuse.store(s.refuse, std::memory_order_release);
  return old;
}
}  // namespace alloc_test

}  // namespace qd

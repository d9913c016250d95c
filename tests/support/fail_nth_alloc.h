// Test support: refusing buffers through the allocation seam for the lifetime of an object,
// the n-th use (once, or from then on) or every use a predicate picks; the seam in force before
// is back when the object goes.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/alloc.h"

namespace qd_test {

// Refuses the uses for which `pick(site, bytes)` is true, and counts the uses it saw.
class RefuseAlloc {
 public:
  using Pick = std::function<bool(std::string_view site, size_t bytes)>;
  explicit RefuseAlloc(Pick pick) : pick_(std::move(pick)) {
    previous_ = qd::alloc_test::set_seam({&RefuseAlloc::refuse, this});
  }
  ~RefuseAlloc() { (void)qd::alloc_test::set_seam(previous_); }
  RefuseAlloc(const RefuseAlloc&) = delete;
  RefuseAlloc& operator=(const RefuseAlloc&) = delete;

  int fired() const { return fired_.load(); }  // how many uses were refused
  int calls() const { return calls_.load(); }  // how many uses the seam saw

 private:
  static bool refuse(std::string_view site, size_t bytes, void* user) {
    auto* self = static_cast<RefuseAlloc*>(user);
    self->calls_.fetch_add(1);
    if (!self->pick_(site, bytes)) return false;
    self->fired_.fetch_add(1);
    return true;
  }
  Pick pick_;
  qd::alloc_test::Seam previous_;
  std::atomic<int> calls_{0}, fired_{0};
};

// Refuses use number `n` (counting from 0 over the uses at `site`, or over all uses when `site`
// is empty); with `persistent` every later use there too.
class FailNthAlloc {
 public:
  explicit FailNthAlloc(int n, std::string site = {}, bool persistent = false)
      : refuse_([this, n, site = std::move(site), persistent](std::string_view at, size_t) {
          if (!site.empty() && at != site) return false;
          const int i = seen_.fetch_add(1);
          return i == n || (persistent && i > n);
        }) {}
  int fired() const { return refuse_.fired(); }
  int seen() const { return seen_.load(); }  // uses counted towards n

 private:
  std::atomic<int> seen_{0};
  RefuseAlloc refuse_;
};

}  // namespace qd_test

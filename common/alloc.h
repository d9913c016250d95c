// Buffers sized from a setting, a file or the operator are taken through this seam, so that a
// test can refuse the n-th of them, as the file layer's calls can be made to fail.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

namespace qd {

// The seam, asked before every such buffer is taken: `site` names the buffer, `bytes` its size.
// False outside tests; true when a test refuses this use, which the caller treats as memory
// that is short.
[[nodiscard]] bool alloc_refused(std::string_view site, size_t bytes);

// `v` resized to `n` elements (new ones value-initialised); false, with `v` as it was, when
// memory is short or the seam refuses.
template <class T>
[[nodiscard]] bool try_resize(std::vector<T>& v, size_t n, std::string_view site) {
  if (n > v.max_size() || alloc_refused(site, n * sizeof(T))) return false;
  try {
    v.resize(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Frees a block of the C allocator and forgets it.
template <class T>
void free_and_clear(T*& p) {
  std::free(p);
  p = nullptr;
}

// Test support: what decides a refusal. The refuser sees every use of the seam; `user` is
// handed back to it. One refuser at a time; set it while no other thread takes buffers.
namespace alloc_test {
using Refuser = bool (*)(std::string_view site, size_t bytes, void* user);
struct Seam {
  Refuser refuse = nullptr;  // null: nothing is refused
  void* user = nullptr;
};
// Installs `s`; returns the seam that was in force.
Seam set_seam(Seam s);
}  // namespace alloc_test

}  // namespace qd

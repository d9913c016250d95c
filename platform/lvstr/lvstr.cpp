// Counted-string handles on the C heap, so that C callers may hold and pass them.
#include "platform/lvstr/lvstr.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace plat::lvstr {
namespace {

// Counts the FailResize objects alive, so they may nest: with two alive, resize keeps failing
// until both are gone.
std::atomic<int> g_fail_resize{0};

// Leaves room for at least one character, so a count of 0 takes 5 bytes and a count of 10 takes
// 14.
size_t block_size(int32_t cnt) { return offsetof(LStr, str) + static_cast<size_t>(cnt > 0 ? cnt : 1); }

}  // namespace

LStrHandle new_handle(int32_t cnt) {
  if (cnt < 0) return nullptr;
  auto* h = static_cast<LStrHandle>(std::malloc(sizeof(LStrPtr)));
  if (h == nullptr) return nullptr;
  *h = static_cast<LStrPtr>(std::calloc(1, block_size(cnt)));
  if (*h == nullptr) {
    std::free(h);
    return nullptr;
  }
  (*h)->cnt = cnt;
  return h;
}

void dispose_handle(LStrHandle h) {
  if (h == nullptr) return;
  std::free(*h);
  std::free(h);
}

int32_t resize(LStrHandle h, int32_t cnt) {
  if (h == nullptr || *h == nullptr || cnt < 0) return kArgError;
  if (g_fail_resize.load() > 0) return kMemFull;
  // realloc keeps the old block when it fails, so the handle is changed only after the null check.
  // Bytes added by growth are not zeroed.
  auto* p = static_cast<LStrPtr>(std::realloc(*h, block_size(cnt)));
  if (p == nullptr) return kMemFull;
  *h = p;
  p->cnt = cnt;
  return kNoError;
}

FailResize::FailResize() { g_fail_resize.fetch_add(1); }
FailResize::~FailResize() { g_fail_resize.fetch_sub(1); }

}  // namespace plat::lvstr

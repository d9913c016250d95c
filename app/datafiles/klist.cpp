// The page ring of item lists longer than one list page.
#include "app/datafiles/klist.h"

#include <cstdio>

#include "common/limits.h"
#include "platform/ui/ui.h"

namespace tpxm {

// Rounds the item count up to whole pages, pulls the caller's page into that range and rebuilds
// the ring from empty, so it can be called again whenever the list changes.
int32_t create_klist(int32_t n, int panel, int ring, int32_t* page) {
  namespace ui = plat::ui;
  // Widened to 64 bits because adding 1023 could overflow; 1024 items give 1 page, 1025 give 2.
  const int32_t pages = n > 0 ? static_cast<int32_t>((static_cast<int64_t>(n) + kListPageItems - 1) /
                                                     kListPageItems)
                              : 0;
  *page = pages > 0 ? qd::lim(*page, 0, pages - 1) : 0;
  (void)ui::clear_list_ctrl(panel, ring);
  if (n <= kListPageItems) return pages;
  char label[48];
  for (int32_t p = 0; p < pages; ++p) {
    const int64_t first = static_cast<int64_t>(p) * kListPageItems + 1;
    // The last label names a full page too: 1500 items end with "1025 .. 2048".
    std::snprintf(label, sizeof label, "%lld .. %lld", static_cast<long long>(first),
                  static_cast<long long>(first + kListPageItems - 1));
    (void)ui::insert_list_item(panel, ring, -1, label, p);
  }
  (void)ui::set_ctrl_val(panel, ring, *page);
  return pages;
}

}  // namespace tpxm

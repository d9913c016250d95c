// The page ring of item lists longer than one list page: one entry per page of 1024 items.
#pragma once

#include <cstdint>

namespace tpxm {

// Items one list page shows.
inline constexpr int32_t kListPageItems = 1024;

// Fills ring `ring` of `panel` for a list of `n` items: *page is clamped to the pages there
// are (0 when there is none); with more than kListPageItems items the ring gets one entry per
// page p, value p, label "%d .. %d" (p * 1024 + 1, p * 1024 + 1024), and shows *page; with fewer
// it stays empty. Returns the number of pages.
int32_t create_klist(int32_t n, int panel, int ring, int32_t* page);

}  // namespace tpxm

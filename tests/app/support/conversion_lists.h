// Test support: what the conversion record's channel lists hold, read back through the list
// fetch (spilled entries included).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/analysis/channel_lists.h"
#include "app/conversion/conversion_state.h"

namespace tpxm_test {

// The distances in ticks of the one-word entries of channel `c` of FCSconv.
inline std::vector<uint64_t> conv_distances(int c) {
  tpxm::chan_list_rec* r = &tpxm::FCSconv.chan[c];
  uint32_t* buf = nullptr;
  uint32_t size = 0, count = r->photon_cnt;
  uint32_t *first = nullptr, *last = nullptr;
  std::vector<uint64_t> out;
  if (count == 0) return out;
  EXPECT_EQ(tpxm::copy_diff_list(r, 0, &buf, &count, &first, &last, &size), 0);
  for (uint32_t i = 0; i < count; ++i) out.push_back(tpxm::entry_distance(r, i, first[i]));
  std::free(buf);
  return out;
}

}  // namespace tpxm_test

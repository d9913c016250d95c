// The record of the graph-window callback double: one entry per call.
#pragma once

#include <cstdint>
#include <vector>

namespace tpxm_test {

struct GraphCallbackCall {
  int panel, event, item;   // item: the callback data as the sizing's menu item
  bool operator==(const GraphCallbackCall&) const = default;
};
extern std::vector<GraphCallbackCall> graph_callback_calls;

}  // namespace tpxm_test

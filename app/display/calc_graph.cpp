// The curve window being computed.
#include "app/display/calc_graph.h"

namespace tpxm {

namespace {
CalcGraph g_main_graph;
}  // namespace

CalcGraph* calc_gr = &g_main_graph;

}  // namespace tpxm

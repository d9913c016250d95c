// The curve window whose curves are being computed: a graph-window record (calc_gr).
#pragma once

#include "app/display/graph_windows.h"

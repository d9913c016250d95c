// Stand-in for show_dmes: the real one shows or hides the message text over a window's graph; this
// one does nothing.
#include "app/display/display_controls.h"

namespace tpxm {

void show_dmes(graph_window*, const char*, int) {}

}  // namespace tpxm

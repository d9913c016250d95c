// Stand-in. The real one fits the main panel's rate labels and texts to the rates window's text
// size; this one leaves them as they are.
#include "app/datadisplay/rate_display.h"

namespace tpxm {

void fit_rate_texts() {}

}  // namespace tpxm

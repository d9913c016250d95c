// Controls of the display-parameter panel that the count scale and the colour scale read and
// write, and the working values their handlers hand to the completion of a commit. Both
// variants of the panel carry the shared controls under the same ids; the colour controls are
// on the full variant only.
#pragma once

#include "app/display/trace3d.h"

namespace tpxm {

enum DparControl : int {
  DPAR_SCALE = 1,  // Y scale: linear or logarithmic
  DPAR_MAXCNT,     // maximum
  DPAR_BLINE,      // lower limit of the linear scale
  DPAR_LBLINE,     // lower limit of the logarithmic scale
  DPAR_ASCALE,     // automatic maximum
  DPAR_COL_NO,     // number of colours
  DPAR_COLOR0,     // the colour of map entry 0; entries 1 to 10 follow
  DPAR_HICOL = DPAR_COLOR0 + 11,  // colour above the map
  DPAR_INTCOL,     // interpolate colours
  DPAR_INTPIX,     // interpolate pixels
  DPAR_COLSCALE,   // the colour-bar graph
};

// What a commit on the panel asks of the completion that follows it: set to these values before
// the control's handler runs, changed by the handler.
struct DparWork {
  bool full = true;               // the full completion: redisplay, panels, mode check
  int light = 0;                  // 1: only the 3D display is redrawn, by its style
  int reason = T3D_ATTRIBUTES;    // why the 3D trace is recomputed; -1 keeps its geometry
  int selector = -1;              // the 3D-trace panel: 0 refilled, else this entry selected
  int extra = 0;                  // display code of the mode check when the main window shows
};

// Set by a handler when the change needs the window's 3D trace recomputed and a full redisplay.
extern int dpar_redisplay;

// Back to no redisplay asked for.
void dpar_state_reset();

}  // namespace tpxm

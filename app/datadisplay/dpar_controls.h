// Controls of the display-parameter panel that the count scale and the colour scale read and
// write. Both variants of the panel carry the shared controls under the same ids; the colour
// controls are on the full variant only.
#pragma once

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

}  // namespace tpxm

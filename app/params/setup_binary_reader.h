// The binary part of a SETUP section: the window, histogram, moments, scanner, fit,
// external-device and MCS-image records, taken one after the other by the lengths the part's
// directory gives, so that files with shorter or longer records than the program's still load.
// Each record is range-checked, fitted to the modules and memory at hand, and its window placed
// on the screen; the load options keep the current colours, geometry, scanner and fit settings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/display/graph_windows.h"
#include "common/app_settings.h"

namespace tpxm {

// Reads the binary part that follows the line "BIN_PARA_BEGIN:" of the section text. Nothing
// happens without that line or when the part is shorter than 86 bytes. The part's length word
// is bounded by the `size` bytes of the text: a cut or lying part is read as far as it goes.
// With size SIZE_MAX the text is taken to hold the whole part. Nothing is reported.
void read_setup_binary_part(const char* text, size_t size);

// A loaded geometry kept inside the current one: left not below 0, top not below 20; a width
// or height larger than the current takes the current position and size on that axis.
void limit_pnl_attr(qd::pnl_attr* loaded, const qd::pnl_attr* current);

// Put the kept fields of `copy` back into the loaded record (nothing while the measurement
// buffer is not allocated): with option 0x10 the geometry and display style (window 0: the
// measurement panel's geometry too), with option 8 the colours.
void keep_grpara_fields(int32_t options, int window, const graph_par* copy);
void keep_hstpar_fields(int32_t options, int block, const hst_par_block* copy);
void keep_mompar_fields(int32_t options, int record, const MomWindowPar* copy);

}  // namespace tpxm

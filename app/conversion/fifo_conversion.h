// FIFO file conversion: the routing bits of the photon records of a FIFO format.
#pragma once

namespace tpxm {

struct fcs_module_state;

// Routing bits of `fifo_format` for x by y channels: 0 for format 0, 4 for format 8; else
// x is limited to 1..c and y to 1..c / 2^bx, where c is the format's channel maximum (256 for
// format 2, 8 for format 3, 16 with `flag`, for formats 5, 6 and 9 or a module that can be
// trigger master, else 8), and the result is bx + by, the bits that x and y need. No failure.
int find_rout_bits(int fifo_format, int x, int y, int flag);

// Frees the per-channel photon-time buffers of the FCS calculation of one analysis record.
void free_FCSchan_buffers(fcs_module_state* mod);
// The same for the records of every active module.
void free_all_FCSchan();

}  // namespace tpxm

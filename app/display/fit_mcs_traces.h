// What the parameter panels use of the FCS-fit and MCS-image traces.
#pragma once

namespace tpxm {

// Marks the FCS fit curves of every trace for recalculation.
void invalidate_fit_traces();
// Marks the 3D traces of the MCS image of `module` (-1 all) as not current.
void invalidate_3dmcs_traces(int module, int draw);
// Rebuilds the MCS-image 3D traces after their geometry changed.
void update_mcs_3d_traces();

}  // namespace tpxm

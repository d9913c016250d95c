// The windows of the data axes: per axis (0 routing X, 1 routing Y, 2 time, 3 scan X, 4 scan Y,
// 5 the image record, 6 the moments record) the number of windows and their bounds.
#pragma once

namespace tpxm {

// Takes the window count and the even-split flag of `axis` from the system parameters into
// its record; the windows a larger count adds get the bounds of the first. Divides the axis
// again only when its length differs from the stored one. No failure; the result is unused.
int update_window(int axis);

}  // namespace tpxm

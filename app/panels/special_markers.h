// The marker enable check boxes of the special parameters panel, as other panels set them.
#pragma once

namespace tpxm {

// Sets the enable check box of marker 0..3 on the special parameters panel when it is loaded.
void set_special_marker(int marker, int on);

}  // namespace tpxm

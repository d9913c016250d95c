// State of the main panel's events.
#pragma once

namespace tpxm {

extern int full_screen;  // 1 while the main panel has the size 1024 x 768

}  // namespace tpxm

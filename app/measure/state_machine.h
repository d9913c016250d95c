// The measurement state machine.
#pragma once

namespace tpxm {

extern float rtime;  // QDTimer time of the last step end, repeat wait or flyback start

}  // namespace tpxm

// The load action: what the load panel's Load button does with the choice made on the panel.
#pragma once

namespace tpxm {

// Runs the load of the chosen file from the load panel `panel`.
void load_action(int panel);

}  // namespace tpxm

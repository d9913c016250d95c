// The input configuration panel of EVT modules: what the other panels call of it.
#pragma once

namespace tpxm {

// Fills the whole input configuration panel from the parameters of the active module.
void init_inpconf_panel();

}  // namespace tpxm

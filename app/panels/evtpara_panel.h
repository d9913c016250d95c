// The EVT parameters panel (a service panel of EVT modules): what the other panels call of it.
#pragma once

namespace tpxm {

// Opens the EVT parameters panel (control callback, acts on commit).
int InitEVTParaCallback(int panel, int control, int event, void* data, int e1, int e2);

}  // namespace tpxm

// Stand-in. The real one loads the file or shows the data a link client handed over; this one does
// nothing.
#include "app/shell/data_hand_over.h"

namespace tpxm {

void update_server(std::string_view) {}

}  // namespace tpxm

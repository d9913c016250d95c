// Taking over what a link client handed to the program's server.
#pragma once

#include <string_view>

namespace tpxm {

// After the server took item "File_Name" (the file is in client_fname) or "Data_End" (the
// measurement arrived whole): loads the file, or applies srv_info again and shows the data.
void update_server(std::string_view item);

}  // namespace tpxm

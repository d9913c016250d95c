// What the back ends of the focus layer share.
#pragma once

#include <string>

namespace plat::focus {

// The layer's own text for a status.
std::string status_text(int status);

}  // namespace plat::focus

// Ending the program on request.
#pragma once

namespace tpxm {

// A link client's "Quit": while server_active is set, asks the program to end (done = 1);
// otherwise nothing.
void quit_server();

}  // namespace tpxm

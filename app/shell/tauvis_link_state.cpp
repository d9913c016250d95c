// What the main menu bar knows of Tauvis and Lumora.
#include "app/shell/tauvis_link.h"

namespace tpxm {

int image_installed = 0;
int lumora_installed = 0;
std::string lumora_path;
std::string lumora_data_fname;

}  // namespace tpxm

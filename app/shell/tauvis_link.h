// What the main menu bar knows of the lifetime-analysis program Tauvis and the sibling
// program Lumora.
#pragma once

namespace tpxm {

extern int image_installed;   // Tauvis was found at start
extern int lumora_installed;  // Lumora's paths are registered

// Reads Lumora's program and data paths from the registry; sets lumora_installed.
void init_lumora_paths();

}  // namespace tpxm

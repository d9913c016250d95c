// The 16 colours of the old text-mode palette as RGB values.
#include <array>

#include "platform/ui/ui.h"

namespace plat::ui {

namespace {

constexpr std::array<int, 16> kDosColors = {
    0x000000,  // black
    0x000080,  // blue
    0x008000,  // green
    0x008080,  // cyan
    0x800000,  // red
    0x800080,  // magenta
    0x808000,  // brown
    0xC0C0C0,  // light gray
    0x808080,  // dark gray
    0x0000FF,  // light blue
    0x00FF00,  // light green
    0x00FFFF,  // light cyan
    0xFF0000,  // light red
    0xFF00FF,  // light magenta
    0xFFFF00,  // yellow
    0xFFFFFF,  // white
};

}  // namespace

int dos_color_to_rgb(int index) {
  if (index < 0 || index >= static_cast<int>(kDosColors.size())) return index;
  return kDosColors[static_cast<size_t>(index)];
}

}  // namespace plat::ui

// The conversion commands of the main menu bar.
#pragma once

namespace tpxm {

// Opens the conversion panel of the modules whose Convert command has no submenu.
void InitConvCallback(int menu_bar, int menu_item, void* callback_data, int panel);

}  // namespace tpxm

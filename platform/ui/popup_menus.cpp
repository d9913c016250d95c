// Pop-up menus: a menu of a menu bar offered at a place on a panel, answered by the responder.
#include "platform/ui/ui_internal.h"

namespace plat::ui {

using detail::find_bar;
using detail::find_item;
using detail::MenuBar;
using detail::MenuItem;

namespace {

// The items below `parent` in order, each followed by the items of the submenu it opens.
// Dimmed branches are listed (the operator sees them) but marked so.
void gather(const MenuBar& b, int parent, std::vector<MenuEntry>* out) {
  for (const MenuItem& i : b.items) {
    if (i.parent != parent || i.is_submenu) continue;
    out->push_back({i.id, parent, i.name, i.dimmed, i.checked, i.submenu});
    if (i.submenu != 0) gather(b, i.submenu, out);
  }
}

const MenuEntry* entry(const std::vector<MenuEntry>& entries, int id) {
  for (const MenuEntry& e : entries)
    if (e.id == id) return &e;
  return nullptr;
}

// The item that opens the submenu `e` lies in, null for an entry of the menu itself.
const MenuEntry* opener(const std::vector<MenuEntry>& entries, const MenuEntry& e) {
  for (const MenuEntry& o : entries)
    if (o.submenu != 0 && o.submenu == e.parent) return &o;
  return nullptr;
}

// Whether the operator can choose `id` from the entries: an item that opens no submenu, not
// dimmed, in no dimmed submenu.
bool choosable(const std::vector<MenuEntry>& entries, int id) {
  const MenuEntry* e = entry(entries, id);
  if (e == nullptr || e->submenu != 0) return false;
  for (; e != nullptr; e = opener(entries, *e))
    if (e->dimmed) return false;
  return true;
}

}  // namespace

int run_popup_menu(int menubar, int menu, int panel, int top, int left) {
  MenuBar* b = find_bar(menubar);
  if (b == nullptr) return kErrBadMenuBar;
  const MenuItem* m = find_item(b, menu);
  if (m == nullptr || (m->parent != 0 && !m->is_submenu)) return kErrBadMenuItem;
  if (detail::find_panel(panel) == nullptr) return kErrBadPanel;
  PopupRequest r;
  r.kind = PopupKind::kMenu;
  r.title = m->name;
  r.menu = menu;
  r.panel = panel;
  r.top = top;
  r.left = left;
  gather(*b, menu, &r.entries);
  const PopupAnswer a = show_popup(r);
  return a.result > 0 && choosable(r.entries, a.result) ? a.result : 0;
}

}  // namespace plat::ui

// Menu bars: menus, items and submenus with their attributes and callbacks.
#include <algorithm>

#include "platform/ui/ui_internal.h"

namespace plat::ui {

using detail::find_bar;
using detail::find_item;
using detail::find_panel;
using detail::MenuBar;
using detail::MenuItem;
using detail::notify;
using detail::state;

namespace {

// The result is one above the highest id in use, with 1 as the floor: an empty bar gives 2, and a
// bar holding ids 3 and 7 gives 8. Menus, items and submenus share this numbering, since
// `find_item` looks them up by id alone. Removing the entry with the highest id lets that id be
// given out again.
int next_item_id(const MenuBar& b) {
  int id = 1;
  for (const MenuItem& i : b.items) id = std::max(id, i.id);
  return id + 1;
}

// Inserts before the sibling `before` (0 or not found: at the end of the siblings).
void insert_item(MenuBar* b, MenuItem item, int before) {
  // The vector holds the entries of all menus in one flat list, and the order of entries with the
  // same parent is their order in the menu. An id that belongs to another parent does not count as
  // a position, so the new entry then goes last.
  auto at = b->items.end();
  if (before != 0)
    for (auto it = b->items.begin(); it != b->items.end(); ++it)
      if (it->id == before && it->parent == item.parent) { at = it; break; }
  b->items.insert(at, std::move(item));
}

// Removes `id` and everything below it (its submenu and the submenu's items).
void erase_tree(MenuBar* b, int id) {
  // The ids are gathered first because each recursive call erases from `b->items`, which would
  // invalidate an iterator or pointer held across it.
  std::vector<int> children;
  for (const MenuItem& i : b->items)
    if (i.parent == id) children.push_back(i.id);
  for (const int c : children) erase_tree(b, c);
  // Looked up again by id, since the recursion may have moved the entries. A submenu whose parent
  // is this item was already erased above and its link reset to 0, so this step acts only on a
  // link that is still set.
  if (MenuItem* it = find_item(b, id); it != nullptr && it->submenu != 0) erase_tree(b, it->submenu);
  // Whichever item opened the erased entry as its submenu loses the link. For item 5 with submenu
  // 6 holding item 7, the calls remove 7, then 6 and the link in 5, and last 5 itself.
  for (MenuItem& i : b->items)
    if (i.submenu == id) i.submenu = 0;
  std::erase_if(b->items, [id](const MenuItem& i) { return i.id == id; });
}

}  // namespace

namespace detail {

MenuBar* find_bar(int menubar) {
  auto& bars = state().bars;
  const auto it = bars.find(menubar);
  return it == bars.end() ? nullptr : &it->second;
}

// Accepts a null bar, so the result of `find_bar` can be passed straight in. The pointer returned
// points into the items vector and holds only until an entry is inserted or erased.
MenuItem* find_item(MenuBar* b, int item) {
  if (b == nullptr) return nullptr;
  for (MenuItem& i : b->items)
    if (i.id == item) return &i;
  return nullptr;
}

// Resolves each callback name while filling a local bar, so an unknown name returns
// `kErrNoCallback` before a handle is taken or a panel is touched.
int build_menu_bar(int panel, const MenuBarDesc& d) {
  MenuBar b;
  for (const MenuItemDesc& m : d.items) {
    MenuItem i;
    i.id = m.id;
    i.parent = m.parent;
    i.is_submenu = m.is_submenu;
    i.const_name = m.const_name;
    i.name = m.label;
    i.dimmed = m.dimmed;
    i.checked = m.checked;
    i.shortcut = m.shortcut;
    i.submenu = m.submenu;
    if (!m.callback.empty()) {
      i.cb = find_menu_callback(m.callback);
      if (i.cb == nullptr) return kErrNoCallback;
      i.cb_name = m.callback;
    }
    b.items.push_back(std::move(i));
  }
  const int handle = new_menu_bar(panel);
  if (handle < 0) return handle;
  // `new_menu_bar` has announced the bar while it was still empty, so it is announced again once
  // the items are in.
  find_bar(handle)->items = std::move(b.items);
  notify(ChangeKind::kMenuBar, handle);
  return handle;
}

}  // namespace detail

// Panel 0 makes a bar that is attached to no panel; `set_panel_menu_bar` can attach it later.
int new_menu_bar(int panel) {
  if (panel != 0 && find_panel(panel) == nullptr) return kErrBadPanel;
  detail::State& s = state();
  const int handle = s.next_bar++;
  MenuBar b;
  b.handle = handle;
  s.bars.emplace(handle, std::move(b));
  // The bar must already be in the map here, because `set_panel_menu_bar` finds it by handle and
  // sets the links on both sides.
  if (panel != 0) (void)set_panel_menu_bar(panel, handle);
  notify(ChangeKind::kMenuBar, handle);
  return handle;
}

int discard_menu_bar(int menubar) {
  MenuBar* b = find_bar(menubar);
  if (b == nullptr) return kErrBadMenuBar;
  // The panel's link is cleared before the bar goes, so it is not left with the handle of a
  // discarded bar.
  if (detail::Panel* p = find_panel(b->panel); p != nullptr && p->menubar == menubar) p->menubar = 0;
  state().bars.erase(menubar);
  notify(ChangeKind::kMenuBar, menubar);
  return kOk;
}

int get_panel_menu_bar(int panel) {
  const detail::Panel* p = find_panel(panel);
  return p == nullptr ? kErrBadPanel : p->menubar;
}

// A negative error code from `get_panel_menu_bar` is passed on, a bar handle gives
// `kMenuBarHeight`, and 0 (no bar) gives height 0.
int menu_bar_height(int panel) {
  const int bar = get_panel_menu_bar(panel);
  return bar < 0 ? bar : bar > 0 ? kMenuBarHeight : 0;
}

// Keeps panels and bars paired one to one. If panel 1 has bar 7 and panel 2 has bar 8, giving bar
// 8 to panel 1 leaves bar 7 and panel 2 without a partner. A `menubar` of 0 only detaches. Both
// handles are checked before a link changes.
int set_panel_menu_bar(int panel, int menubar) {
  detail::Panel* p = find_panel(panel);
  if (p == nullptr) return kErrBadPanel;
  MenuBar* b = nullptr;
  if (menubar != 0 && (b = find_bar(menubar)) == nullptr) return kErrBadMenuBar;
  if (MenuBar* old = find_bar(p->menubar); old != nullptr) old->panel = 0;
  if (b != nullptr) {
    if (detail::Panel* other = find_panel(b->panel)) other->menubar = 0;
    b->panel = panel;
  }
  p->menubar = menubar;
  notify(ChangeKind::kPanelAttr, panel);
  return kOk;
}

int new_menu(int menubar, std::string_view name, int before) {
  MenuBar* b = find_bar(menubar);
  if (b == nullptr) return kErrBadMenuBar;
  MenuItem m;
  m.id = next_item_id(*b);
  m.name = std::string(name);
  const int id = m.id;
  insert_item(b, std::move(m), before);
  notify(ChangeKind::kMenuBar, menubar, id);
  return id;
}

int new_menu_item(int menubar, int menu, std::string_view name, int before, int shortcut,
                  MenuCallback cb, void* data) {
  MenuBar* b = find_bar(menubar);
  if (b == nullptr) return kErrBadMenuBar;
  const MenuItem* parent = find_item(b, menu);
  // Entries can go under a menu, whose parent is 0, or under a submenu entry. A plain item is
  // refused; it needs `new_sub_menu` first, and the id that returns is the one to pass here.
  if (parent == nullptr || (parent->parent != 0 && !parent->is_submenu)) return kErrBadMenuItem;
  MenuItem m;
  m.id = next_item_id(*b);
  m.parent = menu;
  m.name = std::string(name);
  m.shortcut = shortcut;
  m.cb = cb;
  m.data = data;
  // Finds the registered name of the function, so that `kMenuCallbackName` can report it. An
  // unregistered or null callback leaves the name empty.
  for (const auto& [n, fn] : detail::menu_registry())
    if (cb != nullptr && fn == cb) m.cb_name = n;
  const int id = m.id;
  insert_item(b, std::move(m), before);
  notify(ChangeKind::kMenuBar, menubar, id);
  return id;
}

int new_sub_menu(int menubar, int item) {
  MenuBar* b = find_bar(menubar);
  if (b == nullptr) return kErrBadMenuBar;
  MenuItem* it = find_item(b, item);
  // Only an ordinary item can open a submenu, not a menu on the bar and not a submenu entry.
  if (it == nullptr || it->parent == 0 || it->is_submenu) return kErrBadMenuItem;
  // Asking twice is harmless: the existing submenu's id is returned and nothing is added.
  if (it->submenu != 0) return it->submenu;
  MenuItem sub;
  sub.id = next_item_id(*b);
  sub.parent = item;
  sub.is_submenu = true;
  const int id = sub.id;
  // Must come before `push_back`, which may reallocate the vector and leave `it` dangling.
  it->submenu = id;
  b->items.push_back(std::move(sub));
  notify(ChangeKind::kMenuBar, menubar, id);
  return id;
}

int discard_menu_item(int menubar, int item) {
  MenuBar* b = find_bar(menubar);
  if (b == nullptr) return kErrBadMenuBar;
  const MenuItem* it = find_item(b, item);
  // Submenu entries have their own call, `discard_sub_menu`. Menus on the bar are accepted here
  // and go with all their items.
  if (it == nullptr || it->is_submenu) return kErrBadMenuItem;
  erase_tree(b, item);
  notify(ChangeKind::kMenuBar, menubar, item);
  return kOk;
}

int discard_sub_menu(int menubar, int submenu) {
  MenuBar* b = find_bar(menubar);
  if (b == nullptr) return kErrBadMenuBar;
  const MenuItem* it = find_item(b, submenu);
  if (it == nullptr || !it->is_submenu) return kErrBadMenuItem;
  // The item that opened the submenu stays; `erase_tree` resets its `submenu` to 0, so
  // `new_sub_menu` can give it a new one.
  erase_tree(b, submenu);
  notify(ChangeKind::kMenuBar, menubar, submenu);
  return kOk;
}

bool menu_item_exists(int menubar, int item) { return find_item(find_bar(menubar), item) != nullptr; }

// With `menu` 0 this lists the menus on the bar. Submenu entries are left out because they are
// containers, reached through `kMenuSubmenuId` of their item. An unknown bar gives an empty list.
std::vector<int> menu_items(int menubar, int menu) {
  std::vector<int> out;
  if (const MenuBar* b = find_bar(menubar))
    for (const MenuItem& i : b->items)
      if (i.parent == menu && !i.is_submenu) out.push_back(i.id);
  return out;
}

int set_menu_bar_attr(int menubar, int item, int attr, const Value& v) {
  MenuBar* b = find_bar(menubar);
  if (b == nullptr) return kErrBadMenuBar;
  MenuItem* it = find_item(b, item);
  if (it == nullptr) return kErrBadMenuItem;
  int i = 0;
  switch (attr) {
    case kMenuItemName:
      if (!std::holds_alternative<std::string>(v)) return kErrValueType;
      it->name = std::get<std::string>(v);
      break;
    case kMenuDimmed:
    case kMenuChecked:
    case kMenuShortcut:
      if (const int rc = detail::to_int(v, &i); rc != kOk) return rc;
      if (attr == kMenuDimmed) it->dimmed = i != 0;
      else if (attr == kMenuChecked) it->checked = i != 0;
      else it->shortcut = i;
      break;
    // These two change through `install_menu_callback` and `new_sub_menu`, which keep the
    // function, its name and the linked entries in step.
    case kMenuCallbackName:
    case kMenuSubmenuId: return kErrAttrReadOnly;
    default: return kErrBadAttribute;
  }
  notify(ChangeKind::kMenuBar, menubar, item);
  return kOk;
}

int get_menu_bar_attr(int menubar, int item, int attr, Value* v) {
  if (v == nullptr) return kErrBadArgument;
  MenuBar* b = find_bar(menubar);
  if (b == nullptr) return kErrBadMenuBar;
  const MenuItem* it = find_item(b, item);
  if (it == nullptr) return kErrBadMenuItem;
  switch (attr) {
    case kMenuItemName: *v = it->name; return kOk;
    case kMenuDimmed: *v = it->dimmed ? 1 : 0; return kOk;
    case kMenuChecked: *v = it->checked ? 1 : 0; return kOk;
    case kMenuShortcut: *v = it->shortcut; return kOk;
    case kMenuCallbackName: *v = it->cb_name; return kOk;
    case kMenuSubmenuId: *v = it->submenu; return kOk;
    default: return kErrBadAttribute;
  }
}

// The typed overloads read through the `Value` version, so they share its error codes; `value_as`
// then converts the result.
int get_menu_bar_attr(int menubar, int item, int attr, int* v) {
  Value x;
  if (const int rc = get_menu_bar_attr(menubar, item, attr, &x); rc != kOk) return rc;
  return detail::value_as(x, v);
}

int get_menu_bar_attr(int menubar, int item, int attr, std::string* v) {
  Value x;
  if (const int rc = get_menu_bar_attr(menubar, item, attr, &x); rc != kOk) return rc;
  return detail::value_as(x, v);
}

int install_menu_callback(int menubar, int item, MenuCallback cb, void* data) {
  MenuBar* b = find_bar(menubar);
  if (b == nullptr) return kErrBadMenuBar;
  MenuItem* it = find_item(b, item);
  if (it == nullptr) return kErrBadMenuItem;
  it->cb = cb;
  it->data = data;
  // Cleared first, so that a function without a registered name does not keep the name of the one
  // it replaces.
  it->cb_name.clear();
  for (const auto& [n, fn] : detail::menu_registry())
    if (cb != nullptr && fn == cb) it->cb_name = n;
  return kOk;
}

}  // namespace plat::ui

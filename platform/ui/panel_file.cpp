// Panel files: reading and checking the TOML description, loading panels and menu bars from it.
//
// A file holds [[panel]] tables (name, number, callback, menu_bar and panel attributes by key)
// with [[panel.control]] tables (name, id, type, callback, items, value and control attributes
// by key), and [[menu_bar]] tables with [[menu_bar.menu]], their [[...item]] tables and, below
// an item with a `submenu` id, its own [[...item]] tables.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>

#include <toml++/toml.h>

#include "platform/fs/fs.h"
#include "platform/ui/ui_internal.h"

namespace plat::ui {

using detail::CtrlDesc;
using detail::MenuBarDesc;
using detail::MenuItemDesc;
using detail::PanelDesc;
using detail::PanelFileDesc;

namespace {

// Pairs the spelling of a control type in a file with its `ControlType`; `read_ctrl` searches the
// table by name.
struct TypeName {
  std::string_view name;
  ControlType type;
};
constexpr std::array kControlTypeNames{
    TypeName{"numeric", ControlType::kNumeric},
    TypeName{"string", ControlType::kString},
    TypeName{"text_box", ControlType::kTextBox},
    TypeName{"text_message", ControlType::kTextMessage},
    TypeName{"command_button", ControlType::kCommandButton},
    TypeName{"toggle_button", ControlType::kToggleButton},
    TypeName{"check_box", ControlType::kCheckBox},
    TypeName{"led", ControlType::kLed},
    TypeName{"ring", ControlType::kRing},
    TypeName{"list_box", ControlType::kListBox},
    TypeName{"picture", ControlType::kPicture},
    TypeName{"timer", ControlType::kTimer},
    TypeName{"tree", ControlType::kTree},
    TypeName{"path_entry", ControlType::kPathEntry},
    TypeName{"decoration", ControlType::kDecoration},
    TypeName{"graph", ControlType::kGraph},
    TypeName{"slide", ControlType::kSlide},
};
// Stops the build when a control type is added without a name in the table.
static_assert(kControlTypeNames.size() == kControlTypeCount);

// Attributes whose values files may give by name.
struct NamedValue {
  Attr attr;
  std::string_view name;
  int value;
};
// A name counts only together with its attribute, so the same word could serve two attributes with
// different values. `read_attrs` consults this table only when a string is given for an integer
// attribute; plain numbers remain valid.
constexpr std::array kNamedValues{
    NamedValue{kAttrCtrlMode, "normal", kModeNormal},
    NamedValue{kAttrCtrlMode, "indicator", kModeIndicator},
    NamedValue{kAttrCtrlMode, "hot", kModeHot},
    NamedValue{kAttrDataType, "int", kTypeInt},
    NamedValue{kAttrDataType, "float", kTypeFloat},
    NamedValue{kAttrDataType, "double", kTypeDouble},
    NamedValue{kAttrDataType, "unsigned_short", kTypeUnsigned16},
    NamedValue{kAttrDataType, "unsigned_int", kTypeUnsigned32},
    NamedValue{kAttrFormat, "floating", kFormatFloating},
    NamedValue{kAttrFormat, "scientific", kFormatScientific},
    NamedValue{kAttrFormat, "decimal", kFormatDecimal},
    NamedValue{kAttrFormat, "hex", kFormatHex},
    NamedValue{kAttrFormat, "engineering", kFormatEngineering},
    NamedValue{kAttrFloating, "never", kFloatNever},
    NamedValue{kAttrFloating, "app_active", kFloatAppActive},
    NamedValue{kAttrFloating, "always", kFloatAlways},
};

// A malformed file: the reader stops at the first fault.
struct FormatError {};

// Names end up as constants in a generated header, so only capitals, digits and underscores pass,
// with no digit in front: `MAIN_2` is accepted, `2_MAIN` and `Main` are not.
bool is_constant_name(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  return std::ranges::all_of(s, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

std::string need_name(const toml::table& t) {
  const auto name = t["name"].value<std::string>();
  if (!name || !is_constant_name(*name)) throw FormatError{};
  return *name;
}

// Ids and numbers must lie between 1 and 0x7FFFFFFF. Zero is kept out because it stands for "none"
// in parents, submenus and handles, and the upper limit makes the cast to `int` lossless.
int need_positive(const toml::table& t, std::string_view key) {
  const auto v = t[key].value<int64_t>();
  if (!v || *v <= 0 || *v > 0x7FFFFFFF) throw FormatError{};
  return static_cast<int>(*v);
}

// A missing key gives an empty string, but a key of another type is a fault, so a mistyped value
// is not mistaken for an absent one.
std::string opt_string(const toml::table& t, std::string_view key) {
  const toml::node* n = t.get(key);
  if (n == nullptr) return {};
  if (!n->is_string()) throw FormatError{};
  return **n->as_string();
}

// Booleans count as 1 and 0, so `dimmed = true` and `dimmed = 1` mean the same. A floating-point
// number is refused rather than rounded.
int opt_int(const toml::table& t, std::string_view key, int fallback) {
  const toml::node* n = t.get(key);
  if (n == nullptr) return fallback;
  if (n->is_boolean()) return **n->as_boolean() ? 1 : 0;
  if (!n->is_integer()) throw FormatError{};
  const int64_t v = **n->as_integer();
  if (v < -0x7FFFFFFF || v > 0x7FFFFFFF) throw FormatError{};
  return static_cast<int>(v);
}

// Arrays, tables and dates have no `Value` form and are refused. Booleans become the integers 1
// and 0, which is also how the flag attributes are stored.
Value to_value(const toml::node& n) {
  if (n.is_integer()) {
    const int64_t v = **n.as_integer();
    if (v < -0x7FFFFFFF || v > 0x7FFFFFFF) throw FormatError{};
    return static_cast<int>(v);
  }
  if (n.is_floating_point()) return **n.as_floating_point();
  if (n.is_boolean()) return **n.as_boolean() ? 1 : 0;
  if (n.is_string()) return **n.as_string();
  throw FormatError{};
}

// The attributes of a panel or control table: every key but the structural ones.
std::vector<std::pair<int, Value>> read_attrs(const toml::table& t, uint32_t target,
                                               std::initializer_list<std::string_view> skip) {
  std::vector<std::pair<int, Value>> out;
  // toml++ walks a table in key order, not in the order of the file, so code that uses the
  // resulting list must not depend on the author's ordering. `build_ctrl` holds back the index
  // attribute for this reason.
  for (const auto& [k, node] : t) {
    const std::string_view key = k.str();
    if (std::ranges::find(skip, key) != skip.end()) continue;
    // The lookup is limited to `target`, so a misspelled key, an attribute of another control type
    // and a read-only one all make the file invalid instead of being skipped.
    const AttrInfo* info = detail::attr_by_key(key, target);
    if (info == nullptr || info->read_only) throw FormatError{};
    Value v = to_value(node);
    // A string given for an integer attribute must be one of the names listed for that attribute:
    // "hot" for `kAttrCtrlMode` becomes `kModeHot`. Other type mismatches are left to the checks
    // in `build_ctrl` and `read_panel`.
    if (const std::string* s = std::get_if<std::string>(&v); s != nullptr && info->kind == AttrKind::kInt) {
      const auto named = std::ranges::find_if(kNamedValues, [&](const NamedValue& nv) {
        return nv.attr == info->id && nv.name == *s;
      });
      if (named == kNamedValues.end()) throw FormatError{};
      v = named->value;
    }
    out.emplace_back(info->id, std::move(v));
  }
  return out;
}

std::vector<detail::Item> read_items(const toml::table& t) {
  std::vector<detail::Item> out;
  const toml::node* n = t.get("items");
  if (n == nullptr) return out;
  const toml::array* arr = n->as_array();
  if (arr == nullptr) throw FormatError{};
  for (const toml::node& e : *arr) {
    const toml::table* it = e.as_table();
    if (it == nullptr) throw FormatError{};
    detail::Item item;
    item.label = opt_string(*it, "label");
    const toml::node* v = it->get("value");
    // An item without a value gets its zero-based position: the third item defaults to 2, whatever
    // values the items before it were given.
    item.value = v != nullptr ? to_value(*v) : Value{static_cast<int>(out.size())};
    item.label_color = opt_int(*it, "color", -1);
    for (const auto& [k, node] : *it)
      if (k.str() != "label" && k.str() != "value" && k.str() != "color") throw FormatError{};
    out.push_back(std::move(item));
  }
  return out;
}

// Returns null for a missing key. Since each element of a returned array is known to be a table,
// callers dereference `as_table()` without a test.
const toml::array* opt_tables(const toml::table& t, std::string_view key) {
  const toml::node* n = t.get(key);
  if (n == nullptr) return nullptr;
  const toml::array* arr = n->as_array();
  if (arr == nullptr || !arr->is_array_of_tables()) throw FormatError{};
  return arr;
}

// Loads a control description into a scratch control, so that a bad value is found when the
// file is read rather than half-way through building a panel.
int build_ctrl(const CtrlDesc& d, detail::Control* c) {
  *c = detail::make_ctrl(d.type, d.id);
  c->const_name = d.name;
  // The index refers to an item, but the items are loaded only after the attributes, so it is set
  // aside and applied below.
  std::optional<Value> index;
  for (const auto& [attr, v] : d.attrs) {
    if (attr == kAttrCtrlIndex) { index = v; continue; }
    if (const int rc = detail::apply_ctrl_attr(c, attr, v); rc != kOk) return rc;
  }
  if (!d.items.empty() && !detail::is_list_type(d.type)) return kErrAttrNotForType;
  c->items = d.items;
  // A filled list starts on its first item, except for a path entry. An index from the file then
  // replaces this: with three items and index 2, the control goes from 0 to 2.
  if (!c->items.empty() && d.type != ControlType::kPathEntry) c->index = 0;
  if (index)
    if (const int rc = detail::apply_ctrl_attr(c, kAttrCtrlIndex, *index); rc != kOk) return rc;
  // Applied last, so that the value meets the final attributes, items and index. `has_value` keeps
  // a control without a value apart from one whose value is zero or empty.
  if (d.has_value)
    if (const int rc = detail::apply_ctrl_value(c, d.value); rc != kOk) return rc;
  detail::start_timer(c);
  return kOk;
}

CtrlDesc read_ctrl(const toml::table& t) {
  CtrlDesc d;
  d.name = need_name(t);
  d.id = need_positive(t, "id");
  const std::string type = opt_string(t, "type");
  // A missing type reads as an empty string, which matches no table entry and so fails like an
  // unknown one.
  const auto it = std::ranges::find(kControlTypeNames, type, &TypeName::name);
  if (it == kControlTypeNames.end()) throw FormatError{};
  d.type = it->type;
  d.callback = opt_string(t, "callback");
  d.items = read_items(t);
  if (const toml::node* v = t.get("value")) {
    d.has_value = true;
    d.value = to_value(*v);
  }
  // Needs `d.type` to be set already, because its bit selects the attributes this control may
  // have. The skipped keys are those read above.
  d.attrs = read_attrs(t, detail::type_bit(d.type), {"name", "id", "type", "callback", "items", "value"});
  // A trial build whose result is thrown away. It lets `load_desc` ignore the return code when it
  // builds the same description again.
  detail::Control scratch;
  if (build_ctrl(d, &scratch) != kOk) throw FormatError{};
  return d;
}

PanelDesc read_panel(const toml::table& t) {
  PanelDesc d;
  d.name = need_name(t);
  d.number = need_positive(t, "number");
  d.callback = opt_string(t, "callback");
  d.menu_bar = opt_string(t, "menu_bar");
  d.attrs = read_attrs(t, detail::kPanelTarget, {"name", "number", "callback", "menu_bar", "control"});
  // Only the verdict matters here; `load_desc` repeats the check to get the converted value.
  for (const auto& [attr, v] : d.attrs) {
    Value stored;
    if (detail::check_panel_attr(*attr_info(attr), v, &stored) != kOk) throw FormatError{};
  }
  // Control ids must differ within one panel, while two panels may use the same ids.
  std::set<int> ids;
  if (const toml::array* ctrls = opt_tables(t, "control"))
    for (const toml::node& n : *ctrls) {
      CtrlDesc c = read_ctrl(*n.as_table());
      if (!ids.insert(c.id).second) throw FormatError{};
      d.ctrls.push_back(std::move(c));
    }
  return d;
}

// Flattens the nested tables depth first into `bar->items`, each entry before those below it. In
// menu `MAIN_FILE`, an item `OPEN` becomes `MAIN_FILE_OPEN`, and an item `LAST` in its submenu
// becomes `MAIN_FILE_OPEN_LAST`.
void read_menu_items(const toml::array& arr, int parent, const std::string& prefix, MenuBarDesc* bar) {
  for (const toml::node& n : arr) {
    const toml::table& t = *n.as_table();
    MenuItemDesc m;
    m.const_name = prefix + "_" + need_name(t);
    m.id = need_positive(t, "id");
    m.parent = parent;
    m.label = opt_string(t, "label");
    m.callback = opt_string(t, "callback");
    m.shortcut = opt_int(t, "shortcut", 0);
    m.dimmed = opt_int(t, "dimmed", 0) != 0;
    m.checked = opt_int(t, "checked", 0) != 0;
    m.submenu = opt_int(t, "submenu", 0);
    // Every key is checked against the known ones, so a misspelled `shortcut` is reported instead
    // of silently taking the default 0.
    for (const auto& [k, node] : t) {
      const std::string_view key = k.str();
      constexpr std::array kKeys{"name", "id", "label", "callback", "shortcut", "dimmed", "checked", "submenu", "item"};
      if (std::ranges::find(kKeys, key) == kKeys.end()) throw FormatError{};
    }
    const toml::array* sub = opt_tables(t, "item");
    // Nested items need the id of a submenu entry as their parent, so an item that has them must
    // give a positive `submenu`.
    if (sub != nullptr && m.submenu <= 0) throw FormatError{};
    // Copied because `m` is moved into the list before the submenu entry is made.
    const std::string name = m.const_name;
    const int id = m.id, submenu = m.submenu;
    bar->items.push_back(std::move(m));
    if (submenu > 0) {
      // The file has no table for the submenu itself, only its id, so the entry is made here. For
      // item 5 with `submenu = 6` it gets id 6 and parent 5, and the nested items get parent 6.
      MenuItemDesc s;
      s.const_name = name + "_SUBMENU";
      s.id = submenu;
      s.parent = id;
      s.is_submenu = true;
      bar->items.push_back(std::move(s));
      if (sub != nullptr) read_menu_items(*sub, submenu, name, bar);
    }
  }
}

// Produces one flat list in which menus, items and submenu entries refer to each other by id, the
// form `build_menu_bar` copies entry by entry.
MenuBarDesc read_bar(const toml::table& t) {
  MenuBarDesc d;
  d.name = need_name(t);
  d.number = need_positive(t, "number");
  for (const auto& [k, node] : t)
    if (k.str() != "name" && k.str() != "number" && k.str() != "menu") throw FormatError{};
  if (const toml::array* menus = opt_tables(t, "menu")) {
    // Menus list their items under "item", like items list those of their submenus.
    for (const toml::node& n : *menus) {
      const toml::table& mt = *n.as_table();
      MenuItemDesc m;
      m.const_name = d.name + "_" + need_name(mt);
      m.id = need_positive(mt, "id");
      m.label = opt_string(mt, "label");
      m.dimmed = opt_int(mt, "dimmed", 0) != 0;
      m.shortcut = opt_int(mt, "shortcut", 0);
      m.callback = opt_string(mt, "callback");   // a command on the bar itself
      for (const auto& [k, node] : mt)
        if (k.str() != "name" && k.str() != "id" && k.str() != "label" && k.str() != "dimmed" &&
            k.str() != "shortcut" && k.str() != "callback" && k.str() != "item")
          throw FormatError{};
      const std::string name = m.const_name;
      const int id = m.id;
      d.items.push_back(std::move(m));
      if (const toml::array* items = opt_tables(mt, "item")) read_menu_items(*items, id, name, &d);
    }
  }
  // Checked once the whole list is complete, because ids must be unique across the bar and not
  // just within a menu: `find_item` returns the first match wherever it sits.
  std::set<int> ids;
  for (const MenuItemDesc& m : d.items)
    if (!ids.insert(m.id).second) throw FormatError{};
  return d;
}

// The bytes of the regular file `path`, read through the file-system seam; false when it is
// not one or cannot be read whole.
bool read_whole_file(const std::string& path, std::string* text) {
  const auto& ops = plat::fs::ops();
  const int fd = plat::fs::open_existing(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  // Asks the open descriptor rather than the path, so the answer is about the very file that is
  // read. A directory can be opened for reading too and is turned away here.
  bool ok = ops.fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  while (ok) {
    char chunk[16384];
    const ssize_t n = ops.read(fd, chunk, sizeof chunk);
    // A read interrupted by a signal is repeated. Otherwise 0 means the end of the file and
    // success, and a negative result means failure, in which case `text` may hold part of the
    // file.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text->append(chunk, static_cast<size_t>(n));
  }
  (void)ops.close(fd);
  return ok;
}

// A bare name such as `main.toml` is looked for in `panel_dir()`, while anything with a slash,
// even `./main.toml`, is used as given.
std::string resolve(std::string_view file) {
  if (file.find('/') != std::string_view::npos) return std::string(file);
  return panel_dir() + "/" + std::string(file);
}

// Control names get their panel's name in front: control `OK` with id 3 in panel `MAIN` gives
// `MAIN_OK` = 3. Menu entries were given their full names while reading. The constants are
// appended; clearing `out` is up to the caller.
void collect_constants(const PanelFileDesc& d, std::vector<FileConstant>* out) {
  for (const PanelDesc& p : d.panels) {
    out->push_back({p.name, p.number});
    for (const CtrlDesc& c : p.ctrls) out->push_back({p.name + "_" + c.name, c.id});
  }
  for (const MenuBarDesc& b : d.bars) {
    out->push_back({b.name, b.number});
    for (const MenuItemDesc& m : b.items) out->push_back({m.const_name, m.id});
  }
}

int load_desc(int parent, std::string_view file, const PanelFileDesc& desc, const PanelDesc& pd) {
  // Every name is bound before anything is built, so a missing one leaves no half panel.
  CtrlCallback panel_cb = nullptr;
  if (!pd.callback.empty() && (panel_cb = find_callback(pd.callback)) == nullptr) return kErrNoCallback;
  for (const CtrlDesc& c : pd.ctrls)
    if (!c.callback.empty() && find_callback(c.callback) == nullptr) return kErrNoCallback;
  const MenuBarDesc* bar = nullptr;
  if (!pd.menu_bar.empty()) {
    const auto it = std::ranges::find(desc.bars, pd.menu_bar, &MenuBarDesc::name);
    if (it == desc.bars.end()) return kErrNoResource;
    bar = &*it;
    for (const MenuItemDesc& m : bar->items)
      if (!m.callback.empty() && find_menu_callback(m.callback) == nullptr) return kErrNoCallback;
  }
  // Created without an announcement, since its attributes and controls are still to come; the
  // notice follows once they are in. The size of 300 by 400 holds only where the file gives no
  // other.
  const int handle = detail::create_panel(parent, "", 0, 0, 300, 400, false);
  detail::Panel* p = detail::find_panel(handle);
  p->file = std::string(file);
  p->resource_name = pd.name;
  p->resource_number = pd.number;
  p->cb = panel_cb;
  p->cb_name = pd.callback;
  for (const auto& [attr, v] : pd.attrs) {
    Value stored;
    (void)detail::check_panel_attr(*attr_info(attr), v, &stored);   // checked when read
    // Written straight into the map rather than through `set_panel_attr`, so there is no notice
    // for each attribute and nothing is displayed or activated while loading.
    p->attrs[attr] = stored;
    // Remembered separately so that setting `kFloatRestore` later can return to the style from the
    // file.
    if (attr == kAttrFloating) p->file_float_style = std::get<int>(stored);
  }
  for (const CtrlDesc& cd : pd.ctrls) {
    detail::Control c;
    (void)build_ctrl(cd, &c);   // checked when the file was read
    c.cb = find_callback(cd.callback);
    c.cb_name = cd.callback;
    detail::find_panel(handle)->ctrls.push_back(std::move(c));
  }
  detail::notify(ChangeKind::kPanelCreated, handle);
  // The panel must exist first, because `new_menu_bar` attaches the bar through the panel's
  // handle. If building the bar fails, the panel is discarded again and the caller gets the error
  // code.
  if (bar != nullptr) {
    const int mb = detail::build_menu_bar(handle, *bar);
    if (mb < 0) {
      (void)discard_panel(handle);
      return mb;
    }
  }
  return handle;
}

}  // namespace

namespace detail {

// Reads and checks the whole file, whichever panel or bar the caller wants, so a fault anywhere in
// it makes every load from it fail. The description is built in a local and moved to `out` at the
// end, leaving `out` untouched on failure.
int read_panel_file(std::string_view file, PanelFileDesc* out) {
  const std::string path = resolve(file);
  std::string text;
  if (!read_whole_file(path, &text)) return kErrFileNotFound;
  try {
    const toml::table root = toml::parse(text, path);
    PanelFileDesc d;
    for (const auto& [k, node] : root)
      if (k.str() != "panel" && k.str() != "menu_bar") throw FormatError{};
    // Numbers must be unique because `load_panel` selects by number and would otherwise take the
    // first match. Menu bars have a number range of their own.
    std::set<int> numbers;
    if (const toml::array* panels = opt_tables(root, "panel"))
      for (const toml::node& n : *panels) {
        d.panels.push_back(read_panel(*n.as_table()));
        if (!numbers.insert(d.panels.back().number).second) throw FormatError{};
      }
    std::set<int> bar_numbers;
    if (const toml::array* bars = opt_tables(root, "menu_bar"))
      for (const toml::node& n : *bars) {
        d.bars.push_back(read_bar(*n.as_table()));
        if (!bar_numbers.insert(d.bars.back().number).second) throw FormatError{};
      }
    // Checked after both kinds of table are read, so a panel may name a bar that stands further
    // down in the file. The bar must be in the same file.
    for (const PanelDesc& p : d.panels)
      if (!p.menu_bar.empty() && std::ranges::find(d.bars, p.menu_bar, &MenuBarDesc::name) == d.bars.end())
        throw FormatError{};
    // Constants must be unique, or the generated header would not compile.
    std::vector<FileConstant> constants;
    // Clashes can arise from joined names as well as repeated ones: panel `A` with control `B_C`
    // and panel `A_B` with control `C` both give `A_B_C`.
    collect_constants(d, &constants);
    std::set<std::string> names;
    for (const FileConstant& c : constants)
      if (!names.insert(c.name).second) throw FormatError{};
    *out = std::move(d);
    return kOk;
  } catch (const FormatError&) {
    return kErrFileFormat;
  } catch (const toml::parse_error&) {
    return kErrFileFormat;
  }
}

}  // namespace detail

// The parent is checked before the file is opened, so a bad handle is reported ahead of any fault
// in the file. Each call reads and checks the file anew.
int load_panel(int parent, std::string_view file, int resource) {
  if (parent != 0 && detail::find_panel(parent) == nullptr) return kErrBadPanel;
  PanelFileDesc desc;
  if (const int rc = detail::read_panel_file(file, &desc); rc != kOk) return rc;
  const auto it = std::ranges::find(desc.panels, resource, &PanelDesc::number);
  if (it == desc.panels.end()) return kErrNoResource;
  return load_desc(parent, file, desc, *it);
}

int load_panel_by_name(int parent, std::string_view file, std::string_view name) {
  if (parent != 0 && detail::find_panel(parent) == nullptr) return kErrBadPanel;
  PanelFileDesc desc;
  if (const int rc = detail::read_panel_file(file, &desc); rc != kOk) return rc;
  const auto it = std::ranges::find(desc.panels, name, &PanelDesc::name);
  if (it == desc.panels.end()) return kErrNoResource;
  return load_desc(parent, file, desc, *it);
}

// With `panel` 0 the bar is built but not attached. Its callback names are resolved in
// `build_menu_bar`, which creates nothing if one is unknown.
int load_menu_bar(int panel, std::string_view file, int resource) {
  if (panel != 0 && detail::find_panel(panel) == nullptr) return kErrBadPanel;
  PanelFileDesc desc;
  if (const int rc = detail::read_panel_file(file, &desc); rc != kOk) return rc;
  const auto it = std::ranges::find(desc.bars, resource, &MenuBarDesc::number);
  if (it == desc.bars.end()) return kErrNoResource;
  return detail::build_menu_bar(panel, *it);
}

int panel_file_constants(std::string_view path, std::vector<FileConstant>* out) {
  if (out == nullptr) return kErrBadArgument;
  PanelFileDesc desc;
  if (const int rc = detail::read_panel_file(path, &desc); rc != kOk) return rc;
  // Cleared only after a successful read, so a failure leaves the caller's list as it was.
  out->clear();
  collect_constants(desc, out);
  return kOk;
}

}  // namespace plat::ui

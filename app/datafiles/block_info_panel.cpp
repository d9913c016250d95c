// The block information panel: the data blocks of the module memory or of a data file.
#include "app/datafiles/block_info_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/conversion/conversion_block_list.h"
#include "app/datafiles/data_file_reader_internal.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/info_lines.h"
#include "app/datafiles/klist.h"
#include "app/datafiles/save_selection_lists.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/measure_para.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/measure/reinit_after_change.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "app/shell/main_window_calls.h"
#include "app/shell/panel_handles.h"
#include "common/file_class.h"
#include "common/limits.h"
#include "common/panel_utils.h"
#include "common/qd_file.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

// 0 while no panel is loaded; display_block_info writes to the controls only when the handle is
// above 0.
int block_panel = 0;
// 1 for the blocks of a data file, 0 for module memory. It selects which set of mode flags the
// item texts follow.
int16_t info_in_file = 0;
std::string info_fname;
// Set by build_items for a list of descriptions. memory_block_shown reads it too and then finds a
// block through the run it belongs to, so it must be cleared when the panel closes.
int16_t page_list = 0;

namespace {

namespace ui = plat::ui;

constexpr const char* kPanelFile = "tpx_meas.uir";
constexpr const char* kConfirmText =
    "Are you sure that you want to overwrite actual system parameters ?";

// Null stands for changed_para_action.
TakeAction g_take_action = nullptr;
// Largest number of items a list may ask for; 0 sets no limit.
uint64_t g_list_limit = 0;

// One opening of the panel.
struct Opening {
  std::vector<uint32_t> items;   // item values of the list
  int32_t list_count = 0;        // items of the list as built
  int32_t total = 0;             // items the list shows now (all blocks with the toggle on)
  // Counts across pages: the row in the list is its remainder by kListPageItems.
  int32_t presel = 0;            // preselected position
  int32_t page = 0;
  int list_mode = 0;             // -1 descriptions, 0 explicit items, 1 all blocks
  bool from_save = false;        // opened by the save panel: its chosen modules make the lists
  bool from_conversion = false;  // opened by the data-file conversion panel
  bool done = false;
} g_open;

// Module numbers in rising order. Positions in the lists and in the caller's block table are
// turned into modules through this order.
std::vector<int> active_modules() {
  std::vector<int> m;
  for (int i = 0; i < kModuleSlots; ++i)
    if (mod_active[static_cast<size_t>(i)] != 0) m.push_back(i);
  return m;
}

// Whether the lists take module `m`: on the save panel only the modules chosen for the file.
bool module_chosen(int m) {
  return !g_open.from_save || (m >= 0 && m < kModuleSlots && mod_save[static_cast<size_t>(m)] != 0);
}

// The modules whose blocks a list runs through: the active modules chosen for the file on the
// save panel, else every active module.
std::vector<int> list_modules() {
  std::vector<int> m = active_modules();
  std::erase_if(m, [](int i) { return !module_chosen(i); });
  return m;
}

// Widened before the product; a negative max_block_no counts as no blocks.
int64_t all_blocks_of(const std::vector<int>& mods) {
  return static_cast<int64_t>(mods.size()) * std::max(max_block_no, 0);
}

// Decides in one place whether texts and labels carry the module number, from the file's module
// count or the active modules.
bool several_modules() {
  if (info_in_file != 0) return file_mod_no > 1;
  return no_of_active_tpx > 1;
}

// Item array of `n` entries, computed in 64 bits; false when it cannot be had.
bool allocate_items(std::vector<uint32_t>* items, uint64_t n) {
  // Positions and counts are int32_t, so a larger list is refused before memory is asked for.
  if ((g_list_limit != 0 && n > g_list_limit) || n > static_cast<uint64_t>(INT32_MAX)) return false;
  try {
    items->assign(static_cast<size_t>(n), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The text of a FIFO item: channel bits 8-15 (+1), cross module bits 16-17 (+1), cross channel
// the low 8 bits of the stored value (key + 1).
std::string fifo_item_text(uint32_t v, int name_index, bool auto_form_kind) {
  // With several modules, 0x01010204 reads as module 2, channel 3, cross module 2 and cross
  // channel 4, and in the pair form gives "2_3-2_4" plus the name. The low byte already includes
  // the + 1 of the stored value, so it gets none here.
  const int module = static_cast<int>(v >> 24) + 1;
  const int ch = static_cast<int>((v >> 8) & 0xFF) + 1;
  const int cmod = static_cast<int>((v >> 16) & 3) + 1;
  const int cch = static_cast<int>(v & 0xFF);
  const char* name = hist_types[name_index];
  char t[96];
  // Outside the pair form, the low byte alone names the channel.
  if (!auto_form_kind) {
    if (several_modules())
      std::snprintf(t, sizeof t, "%d_%d%s", module, cch, name);
    else
      std::snprintf(t, sizeof t, "%d%s", cch, name);
    return t;
  }
  if (several_modules()) {
    // A channel paired with itself is shown once; with several modules, the module must be the
    // same too.
    if (ch == cch && module == cmod)
      std::snprintf(t, sizeof t, "%d_%d%s", module, ch, name);
    else
      std::snprintf(t, sizeof t, "%d_%d-%d_%d%s", module, ch, cmod, cch, name);
  } else if (ch == cch) {
    std::snprintf(t, sizeof t, "%d%s", ch, name);
  } else {
    std::snprintf(t, sizeof t, "%d-%d%s", ch, cch, name);
  }
  return t;
}

// `module` counts from 0 and is shown from 1: module 0, number 12 gives "1_12" with several
// modules and "12" with one.
std::string number_text(int module, uint32_t number, const char* suffix) {
  char t[64];
  if (several_modules())
    std::snprintf(t, sizeof t, "%d_%u%s", module + 1, number, suffix);
  else
    std::snprintf(t, sizeof t, "%u%s", number, suffix);
  return t;
}

bool fifo_items() {
  return info_in_file != 0 ? i_fcs_data_file != 0 : fifo_mode != 0;
}
// Places the panel in the middle of the screen.
void centre_on_screen(int panel) {
  int sh = 0, sw = 0, h = 0, w = 0;
  // If a size cannot be read, the panel stays where it is. The lower limit of 0 keeps the top left
  // corner on the screen when the panel is larger than the screen.
  if (ui::get_screen_size(&sh, &sw) < 0 || ui::get_panel_attr(panel, ui::kAttrHeight, &h) < 0 ||
      ui::get_panel_attr(panel, ui::kAttrWidth, &w) < 0)
    return;
  (void)ui::set_panel_pos(panel, std::max(0, (sh - h) / 2), std::max(0, (sw - w) / 2));
}

bool moments_items() {
  return info_in_file != 0 ? i_mom_data_file != 0 : moments_mode != 0;
}

std::string item_text(int list_mode, uint32_t v) {
  const int module = static_cast<int>(v >> 24);
  const int kind = static_cast<int>((v >> 20) & 15);
  if (fifo_items()) {
    int index = kind;
    // In an explicit list of such a file, the kind bits are not used and name 1 applies to each
    // item.
    if (list_mode == 0 && info_in_file != 0 && i_fcs_data_file == 1) index = 1;
    if (index > 8) index = 0;
    // Description lists test the stored kind, where build_items has turned kind 1 into 0; explicit
    // lists test the name index. Hence the two different pairs of numbers.
    const bool pair_form = list_mode == -1 ? (kind == 0 || kind == 2) : (index == 1 || index == 2);
    return fifo_item_text(v, index, pair_form);
  }
  // Kinds above 2 get no name, which also keeps the index inside 0 to 2.
  if (moments_items()) return number_text(module, v & 0xFFFFF, kind <= 2 ? mom_types[kind] : "");
  return number_text(module, v & 0xFFFFFF, "");
}

// The item at `position` of an all-blocks list: the list's modules, or every active module
// when the total covers them all.
uint32_t all_blocks_value(int32_t position) {
  // Works out the value from the position alone. With 100 blocks per module and modules 0 and 2 in
  // the list, position 105 is module 2, block 6, or 0x02000006. The index is held at the last
  // module.
  std::vector<int> mods = active_modules();
  if (g_open.total < all_blocks_of(mods)) mods = list_modules();
  const int32_t per = std::max(max_block_no, 1);
  const size_t idx = std::min(static_cast<size_t>(position / per), mods.empty() ? 0 : mods.size() - 1);
  const int m = mods.empty() ? 0 : mods[idx];
  return static_cast<uint32_t>(m) << 24 | static_cast<uint32_t>(position % per + 1);
}

void select_row(int32_t row) {
  int32_t n = 0;
  (void)ui::get_num_list_items(block_panel, BLOCK_LIST, &n);
  // An empty list has no row to select, and n - 1 would be no valid upper limit.
  if (n <= 0) return;
  (void)ui::set_ctrl_index(block_panel, BLOCK_LIST, qd::lim(row, 0, n - 1));
}

uint32_t selected_value() {
  int v = 0;
  (void)ui::get_ctrl_val(block_panel, BLOCK_LIST, &v);
  // The list holds int values; the cast brings back the bit pattern even if the module byte has
  // set the sign.
  return static_cast<uint32_t>(v);
}

void show_selected() {
  // Both 0 (no description) and -1 (failed read) dim the take button, so it can be used only when
  // there is something to take.
  const int r = display_block_info(selected_value(), 0, info_in_file, info_fname.c_str());
  (void)ui::set_ctrl_attr(block_panel, BLOCK_TAKE, ui::kAttrDimmed, r < 1 ? 1 : 0);
}

// Shows another page and selects the row with the same offset as before. presel itself is not
// changed here; SelCallback moves it when the user picks a row.
void refill(int32_t page) {
  g_open.page = page;
  fill_block_list(g_open.list_mode, g_open.total, g_open.page, g_open.items.data());
  select_row(g_open.presel % kListPageItems);
  show_selected();
}

void set_page_ring(int32_t total) {
  (void)ui::set_ctrl_attr(block_panel, BLOCK_PAGE, ui::kAttrVisible, total > kListPageItems ? 1 : 0);
  (void)create_klist(total, block_panel, BLOCK_PAGE, &g_open.page);
}

// Switching on needs no new item array, since the values of list mode 1 are worked out from the
// position. The built items stay in place for switching back.
void on_show_all() {
  int on = 0;
  (void)ui::get_ctrl_val(block_panel, BLOCK_SHOW_ALL, &on);
  if (on != 0) {
    g_open.total = static_cast<int32_t>(all_blocks_of(list_modules()));
    g_open.list_mode = 1;
  } else {
    g_open.total = g_open.list_count;
    g_open.list_mode = page_list != 0 ? -1 : 0;
    // presel may point far into the long list. Coming back to a list of 20, a position of 500
    // becomes 19, and the page is worked out from that.
    g_open.presel = qd::lim(g_open.presel, 0, std::max(g_open.list_count - 1, 0));
    g_open.page = g_open.presel / kListPageItems;
  }
  // create_klist is given the address of g_open.page, so the page is read for the refill only
  // after this call.
  set_page_ring(g_open.total);
  refill(g_open.page);
}

void on_take() {
  const int answer = ui::generic_message_popup("Confirmation", kConfirmText, "Yes", "No", "", 2, 2, 2);
  // Only the first button, "Yes", goes on.
  if (answer != 1) return;
  // Without a description or after a failed read nothing was taken over, so the action that
  // follows a parameter change is not run.
  if (display_block_info(selected_value(), 1, info_in_file, info_fname.c_str()) < 1) return;
  // d2d_visible goes before dd3_visible when both are set.
  const int kind = d2d_visible != 0 ? 1 : dd3_visible != 0 ? 2 : 0;
  (g_take_action != nullptr ? g_take_action : changed_para_action)(kind);
}

// Closing only sets a flag; manage_block_info_panel leaves its loop on it and does the clean-up.
// Selections in the list come through SelCallback instead.
void handle(int ctrl) {
  switch (ctrl) {
    case BLOCK_SHOW_ALL: on_show_all(); break;
    case BLOCK_TAKE: on_take(); break;
    case BLOCK_CLOSE: g_open.done = true; break;
    case BLOCK_PAGE: {
      int page = 0;
      (void)ui::get_ctrl_val(block_panel, BLOCK_PAGE, &page);
      refill(page);
      break;
    }
    default: break;
  }
}

// The handle is set to 0, so a second call does nothing.
void discard_block_panel() {
  if (block_panel > 0) (void)ui::discard_panel(block_panel);
  block_panel = 0;
}

// Builds the items; false when the list cannot be had (reported).
bool build_items(int mode, const uint32_t* blocks, uint32_t selected, int32_t count) {
  // Four forms of input: a table of descriptions, explicit entries for mode 0, a single value that
  // stands for a full list, or a table of use codes. True with no items is a valid result, and the
  // caller then opens no panel.
  auto& items = g_open.items;
  items.clear();
  g_open.presel = 0;
  page_list = 0;
  const std::vector<int> mods = active_modules();
  const uint64_t nact = mods.size();
  uint64_t capacity = static_cast<uint64_t>(std::max(count, 0));
  if (info_in_file == 0) {
    const uint64_t rchan = static_cast<uint64_t>(std::max(max_fifo_rchan, 0));
    // Room for the largest FIFO list, where each module is paired with each module and each
    // channel with each channel: 2 modules of 16 channels need 1024 items.
    capacity = fifo_mode != 0 ? nact * nact * rchan * rchan
                              : nact * static_cast<uint64_t>(std::max(max_block_no, 0)) *
                                    (moments_mode != 0 ? 2 : 1);
    capacity = std::max(capacity, static_cast<uint64_t>(std::max(count, 0)));
  }
  std::vector<uint32_t> room;
  if (!allocate_items(&room, capacity)) {
    (void)error("NOT_ALLOC", "block_list");
    return false;
  }
  // Clearing keeps the allocated memory, so items up to that capacity are added without a new
  // allocation that could fail halfway.
  room.clear();
  items.swap(room);
  auto add = [&](uint32_t v, bool preselect) {
    // Taken before the item is added, so it is the item's own position. If several match, the last
    // one stays selected.
    if (preselect) g_open.presel = static_cast<int32_t>(items.size());
    items.push_back(v);
  };

  if ((mode & kBlockListDescriptions) != 0) {
    page_list = 1;
    // The table holds `d` entries for each active module, one after the other. In moments mode
    // with 5 descriptions d is 10, so k = 13 is the second module, r = 3, which gives description
    // 1 of kind 2.
    const int32_t d = fifo_mode != 0 ? max_fifo_meas_info
                                     : no_of_meas_info_blocks * (moments_mode != 0 ? 2 : 1);
    // Also keeps the divisions by d below from dividing by zero.
    if (d <= 0) return true;
    for (int32_t k = 0; k < count; ++k) {
      if (blocks[k] == 0) continue;
      const int32_t r = k % d;
      if (fifo_mode == 0 && r == 0) continue;
      const size_t mi = static_cast<size_t>(k / d);
      if (mi >= mods.size()) break;
      const int m = mods[mi];
      // The table has entries for modules not chosen too. They must be skipped here; taking them
      // out of `mods` would shift the entries of the modules after them.
      if (!module_chosen(m)) continue;
      const uint32_t mod = static_cast<uint32_t>(m) << 24;
      // `entry` names the record and is what `selected` is compared with; `value` names the first
      // block and is what the list carries.
      uint32_t entry = 0, value = 0;
      if (fifo_mode != 0) {
        // Eight kinds follow each other for every record: r = 19 is record 2, kind 4.
        const int32_t rec = r / 8, kind = r % 8 + 1;
        entry = mod | static_cast<uint32_t>(kind) << 20 | static_cast<uint32_t>(rec);
        const auto& recs = m_fcs_minfo[static_cast<size_t>(m)];
        if (rec >= no_of_fcs_info_blocks[static_cast<size_t>(m)] || static_cast<size_t>(rec) >= recs.size())
          continue;
        const uint32_t key = static_cast<uint32_t>(recs[static_cast<size_t>(rec)].first_block);
        // Kind 1 is stored as 0. The mask keeps the block key from running into the kind bits.
        value = mod | static_cast<uint32_t>(kind == 1 ? 0 : kind) << 20 | ((key + 1) & 0xFFFFF);
      } else if (moments_mode != 0) {
        const int32_t desc = r / 2, kind = r % 2 + 1;
        if (desc >= no_of_meas_info_blocks) continue;
        entry = mod | static_cast<uint32_t>(kind) << 20 | static_cast<uint32_t>(desc);
        const uint32_t first = static_cast<uint32_t>(m_minfo[static_cast<size_t>(m)][static_cast<size_t>(desc)].first_block);
        value = mod | static_cast<uint32_t>(kind) << 20 | ((first + 1) & 0xFFFFF);
      } else {
        if (r >= no_of_meas_info_blocks) continue;
        entry = mod | static_cast<uint32_t>(r);
        const uint32_t first = static_cast<uint32_t>(m_minfo[static_cast<size_t>(m)][static_cast<size_t>(r)].first_block);
        value = mod | ((first + 1) & 0xFFFFFF);
      }
      add(value, entry == selected);
    }
    return true;
  }
  if (mode == 0) {
    for (int32_t k = 0; k < count; ++k) {
      uint32_t e = blocks[k];
      if (e == 0) continue;
      // the conversion panel does not offer replaced blocks: neither listed nor counted
      if (g_open.from_conversion && info_in_file != 0 && conv_block_excluded(k)) continue;
      // the kind of a moments entry lies above its 20-bit number
      const uint32_t number = e & (moments_mode != 0 ? 0xFFFFFu : 0xFFFFFFu);
      // Numbers past the module memory are dropped. For files max_block_no does not apply.
      if (info_in_file == 0 && fifo_mode == 0 && static_cast<int64_t>(number) > max_block_no) continue;
      if (info_in_file == 0 && fifo_mode != 0 && ((e >> 20) & 15) != 2)
        e = (e & ~0xFF00u) | (((e & 0xFF) - 1) & 0xFF) << 8;
      // Here `selected` is a position in the built list, not a value, so skipped entries do not
      // count.
      add(e, static_cast<int32_t>(items.size()) == static_cast<int32_t>(selected));
    }
    return true;
  }
  if (count == 1) {
    // The single entry is the value to select; the list itself is made of all possible blocks.
    const uint32_t sel = blocks[0];
    const std::vector<int> chosen = list_modules();
    // With no module chosen on the save panel, the lists over the active modules below are used.
    if (g_open.from_save && !chosen.empty()) {
      for (int m : chosen)
        for (int32_t b = 0; b < max_block_no; ++b) {
          const uint32_t v = static_cast<uint32_t>(m) << 24 | static_cast<uint32_t>(b + 1);
          add(v, v == sel);
        }
      return true;
    }
    for (int m : mods) {
      const uint32_t mod = static_cast<uint32_t>(m) << 24;
      if (fifo_mode == 0) {
        // In moments mode, `mode` is also the kind. Kinds above 1 have two entries for each
        // description instead of one for each block.
        const int32_t n = moments_mode != 0 && mode > 1 ? 2 * no_of_meas_info_blocks : max_block_no;
        const uint32_t kind = moments_mode != 0 ? static_cast<uint32_t>(mode) << 20 : 0;
        for (int32_t b = 0; b < n; ++b) {
          const uint32_t v = mod | kind | static_cast<uint32_t>(b + 1);
          add(v, v == sel);
        }
      } else if (mode == 3) {
        const uint32_t rc = static_cast<uint32_t>(std::max(max_fifo_rchan, 0));
        for (int pm : mods)
          for (uint32_t i = 0; i < rc * rc; ++i) {
            // Runs through all channel pairs: with 16 channels, i = 35 is channel 2 and cross
            // channel 3, and partner module 1 makes the key 0x10203.
            const uint32_t key = static_cast<uint32_t>(pm) << 16 | (i / rc) << 8 | (i % rc);
            const uint32_t v = mod | 2u << 20 | ((key + 1) & 0xFFFFF);
            add(v, v == sel);
          }
      } else {
        for (int32_t c = 0; c < max_fifo_rchan; ++c) {
          // Both channel fields get the same number, and the module is its own partner, so the
          // text shows a single channel.
          const uint32_t key = static_cast<uint32_t>(m) << 16 | static_cast<uint32_t>(c) << 8 |
                               static_cast<uint32_t>(c);
          const uint32_t v = mod | static_cast<uint32_t>(mode - 1) << 20 | ((key + 1) & 0xFFFFF);
          add(v, v == sel);
        }
      }
    }
    return true;
  }
  // Several entries: one use code per block of every module chosen for saving.
  const std::vector<int> chosen = list_modules();
  // At least 1, so that the divisions below hold. With 100 blocks, k = 105 is block 6 of the
  // second chosen module.
  const int32_t per = std::max(max_block_no, 1);
  for (int32_t k = 0; k < count; ++k) {
    const size_t mi = static_cast<size_t>(k / per);
    if (mi >= chosen.size()) break;
    // Codes up to 4 are not offered, the same limit as in memory_block_shown.
    if (blocks[k] <= 4) continue;
    const uint32_t v = static_cast<uint32_t>(chosen[mi]) << 24 | static_cast<uint32_t>(k % per + 1);
    add(v, v == selected + 1);  // `selected` is the block's entry, the item carries it plus 1
  }
  return true;
}

}  // namespace

// A type that is not named here counts as having the threshold, so a new type without one must be
// added to the list.
int has_sync_threshold(int type) {
  switch (type) {
    case 1: case 3: case 5: case 7: case 15: case 153: case 154: case 164: case 172: return 0;
    default: return 1;
  }
}

// Returns the action set before, so that a caller can put it back; null returns to the default.
TakeAction set_block_take_action(TakeAction action) {
  const TakeAction old = g_take_action;
  g_take_action = action;
  return old;
}

uint64_t set_block_list_limit(uint64_t limit) {
  const uint64_t old = g_list_limit;
  g_list_limit = limit;
  return old;
}

void fill_block_list(int list_mode, int32_t total, int32_t page, const uint32_t* items) {
  const int32_t last = total / kListPageItems;
  // The last page takes the remainder: with pages of 100, page 2 of 250 items has 50 rows. `page`
  // must lie between 0 and the last page, and outside list mode 1 `items` must hold `total`
  // entries, as they are read without a check.
  const int32_t on_page = page == last ? total % kListPageItems : kListPageItems;
  if (total > kListPageItems) (void)ui::set_ctrl_val(block_panel, BLOCK_PAGE, page);
  (void)ui::clear_list_ctrl(block_panel, BLOCK_LIST);
  const int32_t first = page * kListPageItems;
  for (int32_t i = 0; i < on_page; ++i) {
    const int32_t p = first + i;
    const uint32_t v = list_mode == 1 ? all_blocks_value(p) : items[p];
    (void)ui::insert_list_item(block_panel, BLOCK_LIST, -1, item_text(list_mode, v), static_cast<int>(v));
  }
}

int SelCallback(int panel, int control, int event, void*, int, int) {
  if (event != ui::kEventValueChanged || panel != block_panel || control != BLOCK_LIST) return 0;
  int row = 0;
  (void)ui::get_ctrl_index(block_panel, BLOCK_LIST, &row);
  // Stored as a position across pages, so that the show-all switch and page changes start from the
  // user's last choice.
  g_open.presel = g_open.page * kListPageItems + row;
  show_selected();
  return 0;
}

// Runs the panel as a popup and returns after it is closed. The items are built before the panel
// is loaded, so an empty or failed list opens nothing. `blocks` is read only while the items are
// built.
void manage_block_info_panel(int parent, int mode, const uint32_t* blocks, uint32_t selected,
                             int32_t count, int in_file, const char* file_name) {
  // Must come first: build_items reads from_save and from_conversion, which are set just below.
  g_open = Opening{};
  g_open.from_save = parent > 0 && parent == savepnl_panel;
  g_open.from_conversion = parent > 0 && parent == conv_panel;
  info_in_file = static_cast<int16_t>(in_file != 0 ? 1 : 0);
  info_fname = in_file != 0 && file_name != nullptr ? file_name : "";
  if (count <= 0 || blocks == nullptr) return;
  if (!build_items(mode, blocks, selected, count)) return;
  g_open.list_count = static_cast<int32_t>(g_open.items.size());
  g_open.total = g_open.list_count;
  if (g_open.total == 0) return;
  g_open.list_mode = page_list != 0 ? -1 : 0;

  if (block_panel <= 0) {
    block_panel = qd::LoadPanel55(0, kPanelFile, BLOCK);
    if (block_panel <= 0) {
      // A failed load may give a negative handle; 0 is the value used for no panel.
      block_panel = 0;
      (void)error("LOAD_PANEL", "BLOCK");
      return;
    }
    centre_on_screen(block_panel);
  }
  (void)ui::install_ctrl_callback(block_panel, BLOCK_LIST, SelCallback, nullptr);
  set_panel_title(block_panel, "Block Info", 0);

  const int64_t all = all_blocks_of(active_modules());
  // Offered for memory outside FIFO mode, as list mode 1 knows plain block numbers only, and only
  // if it would add blocks to the list.
  const bool show_all = info_in_file == 0 && fifo_mode == 0 && g_open.total < all;
  (void)ui::set_ctrl_attr(block_panel, BLOCK_SHOW_ALL, ui::kAttrVisible, show_all ? 1 : 0);
  (void)ui::set_ctrl_val(block_panel, BLOCK_SHOW_ALL, 0);
  char label[qd::kFileNameSize + 8];
  if (info_in_file != 0) {
    // A name longer than the buffer is cut off and still ends in a zero.
    std::snprintf(label, sizeof label, "File %s", info_fname.c_str());
    (void)ui::set_ctrl_attr(block_panel, BLOCK_FILE, ui::kAttrLabelText, std::string(label));
  }
  const bool several = several_modules();
  (void)ui::set_ctrl_attr(block_panel, BLOCK_BLOCK_LABEL, ui::kAttrLabelText,
                          std::string(several ? "Mod_Block" : "Block"));
  (void)ui::set_ctrl_attr(block_panel, BLOCK_HINT, ui::kAttrLabelText,
                          std::string(several ? "(Mod_Block)" : ""));
  const bool page_zero = info_in_file != 0 ? (i_fcs_data_file != 0 || i_mom_data_file != 0)
                                           : (fifo_mode != 0 || moments_mode != 0);
  g_open.page = page_zero ? 0 : g_open.presel / kListPageItems;
  set_page_ring(g_open.total);
  fill_block_list(g_open.list_mode, g_open.total, g_open.page, g_open.items.data());
  select_row(g_open.presel % kListPageItems);
  show_selected();
  if (ui::display_panel(block_panel) < 0 || ui::install_popup(block_panel) < 0) {
    discard_block_panel();
    (void)error("DISP_PANEL", "BLOCK");
    return;
  }
  while (!g_open.done) {
    int panel = 0, ctrl = 0;
    if (ui::get_user_event(true, &panel, &ctrl) != 1) break;  // no input can come any more
    // Events from other panels are taken from the queue and dropped.
    if (panel == block_panel) handle(ctrl);
  }
  (void)ui::remove_popup(block_panel);
  discard_block_panel();
  // Frees the items. Clearing page_list below lets later calls of display_block_info look up
  // single blocks again.
  g_open = Opening{};
  page_list = 0;
}

// Goes further than closing the panel: the take action and the list limit return to their defaults
// too, so a caller that needs them must set them again.
void block_info_panel_reset() {
  discard_block_panel();
  info_in_file = 0;
  info_fname.clear();
  page_list = 0;
  g_open = Opening{};
  g_take_action = nullptr;
  g_list_limit = 0;
}

}  // namespace tpxm

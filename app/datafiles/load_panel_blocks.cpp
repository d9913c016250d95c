// The load panel's block choice: the two lists, the destinations of the file's blocks, the
// buttons and numbers that derive them, Shift ranges, and the load path's warnings.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "app/analysis/photon_state.h"
#include "app/datafiles/block_info_panel.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/file_view_state.h"
#include "app/datafiles/klist.h"
#include "app/datafiles/load_panel.h"
#include "app/datafiles/load_panel_internal.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

namespace load_panel_detail {

// Turns the blocks of a chosen data file into destinations for the load. Entry i of file_block is
// what the file offers and entry i of mem_block is where it goes, with 0 for nowhere; both lists
// show one page of these arrays, so row r stands for entry page_first() + r. The buttons derive
// destinations for the whole file, while list commits, Shift ranges and the number field change
// them through toggle or assign. load_total counts the assigned entries and update_allowed reads
// it, so the count must be right before that call.
int block_info_list = 0;

namespace {

// Progress of a Shift range: kStarted after a first Shift click, kExtending once the next
// selection change with Shift is to close the range and toggle its rows.
enum class Range { kNone, kStarted, kExtending };
struct Ranges {
  Range state = Range::kNone;
  // Rows here are relative to the page. A pending row of 0 or more replaces the anchor when the
  // range closes; -1 leaves the anchor as it is.
  int32_t anchor = -1;
  int32_t pending = -1;
  int32_t previous = -1;   // the row selected before the current selection change
} g_range;

int P() { return loadpnl_panel; }

void set_dimmed(int ctrl, bool on) { (void)ui::set_ctrl_attr(P(), ctrl, ui::kAttrDimmed, on ? 1 : 0); }
void set_visible(int ctrl, bool on) { (void)ui::set_ctrl_attr(P(), ctrl, ui::kAttrVisible, on ? 1 : 0); }

// An entry holds its module, counted from 0, in bits 24-31. In a FIFO entry bits 20-23 are the
// histogram kind, 16-17 the module of the pair's routing channel, 8-15 the first channel counted
// from 0, and 0-7 the routing channel counted from 1. Thus 0x01210003 is kind 2, module 1 channel
// 0 paired with module 1 channel 3, shown as 2_1-2_3 and a type text.
constexpr uint32_t kModuleBits = 0xFF000000u;
constexpr uint32_t kKindBits = 0x00F00000u;
constexpr uint32_t kPairModuleBits = 0x00030000u;

uint32_t module_of(uint32_t e) { return e >> 24; }
uint32_t routing(uint32_t e) { return e & 0xFFu; }
uint32_t first_channel(uint32_t e) { return (e >> 8) & 0xFFu; }
uint32_t pair_module(uint32_t e) { return (e >> 16) & 3u; }

// The histogram kind of a FIFO entry: every entry of the older FCS layout counts as kind 2.
uint32_t fifo_kind(uint32_t e) {
  if (fcs_data_file == 1) return 2;
  const uint32_t k = (e >> 20) & 15u;
  // Kinds above 8 fall back to 0, because the result indexes hist_types.
  return k > 8 ? 0 : k;
}

bool fifo_data() { return fcs_data_file != 0; }

// With mom_data_file set, bits 20-23 carry a kind, so just the low 20 bits are the number;
// otherwise the number takes all 24 bits below the module.
uint32_t block_number(uint32_t e) { return e & (mom_data_file != 0 ? 0xFFFFFu : 0xFFFFFFu); }

// The entries of the file that have a destination slot.
int32_t entries() {
  // The smallest of three limits, so that an index below it is valid in both arrays. It is 0 while
  // a setup file is chosen.
  return std::min<int32_t>(offered_entries(), static_cast<int32_t>(std::min(file_block.size(), mem_block.size())));
}

int32_t page_first() { return load_page * kListPageItems; }
// The last page may be partly filled, and a page past the end gives 0 rows instead of a negative
// count.
int32_t page_rows() { return std::clamp<int32_t>(entries() - page_first(), 0, kListPageItems); }

// The module that receives file entry e, or -1 when it goes nowhere.
int dest_module(uint32_t e) {
  // A chosen module is returned without asking whether it is in use; a module derived from the
  // entry must be active.
  if (load_module >= 0) return load_module;
  const int m = static_cast<int>(module_of(e));
  return module_in_use(m) ? m : -1;
}

// Bits 16-17 of an FCS destination follow a chosen module when the pair is of one module.
uint32_t pair_to_module(uint32_t d, uint32_t e) {
  // Example: an entry of module 1 with pair module 1 and load_module 2 gets 2 in bits 16-17. A
  // pair across two modules keeps its bits.
  if (load_module < 0 || pair_module(e) != (module_of(e) & 3u)) return d;
  return (d & ~kPairModuleBits) | static_cast<uint32_t>(load_module) << 16;
}

// Entries of the older layout may carry another kind in these bits; writing 2 lets dest_row_text,
// which reads the kind from the destination itself, show them as pairs.
uint32_t older_layout_kind(uint32_t d) { return fcs_data_file == 1 ? (d & ~kKindBits) | 2u << 20 : d; }

void set_row(int32_t i, uint32_t d) {
  const int row = i - page_first();
  // Entries on other pages have no row to update; their text is built when their page is filled.
  if (row < 0 || row >= page_rows()) return;
  (void)ui::replace_list_item(P(), LOAD_DEST, row, dest_row_text(d), static_cast<int>(d));
}

// Entry i assigned or unassigned, keeping load_total and its row.
void assign(int32_t i, uint32_t d) {
  uint32_t& slot = mem_block[static_cast<size_t>(i)];
  // The count moves only when the slot changes between empty and assigned, so replacing one
  // destination by another leaves it alone.
  if (slot == 0 && d != 0) ++load_total;
  if (slot != 0 && d == 0) --load_total;
  slot = d;
  set_row(i, d);
}

// A destination list commit on entry i: unassigned entries get their default destination,
// assigned ones are unassigned. True when the entry is assigned afterwards.
bool toggle(int32_t i) {
  if (mem_block[static_cast<size_t>(i)] != 0) {
    assign(i, 0);
    return false;
  }
  char text[32];
  if (set_default_dest(i, text) == 0) return false;
  // set_default_dest has stored the destination and counted it but does not touch the list, so the
  // row is refreshed here.
  set_row(i, mem_block[static_cast<size_t>(i)]);
  return true;
}

void select_first_rows() {
  int n = 0;
  (void)ui::get_num_list_items(P(), LOAD_FILE_BLOCKS, &n);
  if (n > 0) (void)ui::set_ctrl_index(P(), LOAD_FILE_BLOCKS, 0);
  (void)ui::get_num_list_items(P(), LOAD_DEST, &n);
  if (n > 0) (void)ui::set_ctrl_index(P(), LOAD_DEST, 0);
}

// After apply offset and all blocks.
void after_rederive() {
  // The list is rebuilt first because it must have rows before one can be selected, and
  // update_allowed comes last, once load_total is final.
  fill_dest_list();
  load_index = 0;
  select_first_rows();
  show_load_total();
  show_dest_block_of(page_first());
  update_allowed();
}

// Derives the entries that are assigned now once more, from their file entry and the current
// offset. Since the old destination is not used, applying the same offset twice does not add it
// twice. An entry whose new number falls out of range becomes unassigned and is not counted.
void apply_offset() {
  load_total = 0;
  const int32_t n = entries();
  for (int32_t i = 0; i < n; ++i) {
    uint32_t& slot = mem_block[static_cast<size_t>(i)];
    // Tested before the slot is cleared: unassigned entries must stay so, as the offset applies to
    // the operator's choice alone.
    if (slot == 0) continue;
    const uint32_t e = file_block[static_cast<size_t>(i)];
    slot = 0;
    uint32_t d = 0;
    if (!fifo_data()) {
      const int64_t b = static_cast<int64_t>(block_number(e)) + load_offset;
      if (b < 1 || b > load_limit) continue;
      d = static_cast<uint32_t>(b) | (mom_data_file != 0 ? e & kKindBits : 0);
    } else if (fifo_kind(e) == 2) {
      int64_t ch = routing(e), f = first_channel(e);
      // An auto-correlation has routing - 1 equal to the first channel, and both move: routing 3,
      // first 2 with offset 2 gives 5 and 4. For a cross-correlation only the first channel moves:
      // routing 3, first 0 with offset 1 gives 3 and 1, while offset 2 would make it 3 and 2, an
      // auto-correlation, and is dropped.
      const bool cross = ch - 1 != f;
      if (!cross) ch += load_offset;
      f += load_offset;
      if (f < 0 || f >= max_fifo_rchan || ch < 1 || ch > max_fifo_rchan) continue;
      // a cross-correlation whose first channel lands on its partner is no auto-correlation
      if (cross && ch - 1 == f) continue;
      d = pair_to_module(static_cast<uint32_t>(f) << 8 | static_cast<uint32_t>(ch) | (e & 0xFF0000u), e);
    } else {
      const int64_t ch = static_cast<int64_t>(routing(e)) + load_offset;
      if (ch < 1 || ch > max_fifo_rchan) continue;
      d = static_cast<uint32_t>(ch) | (e & 0xFFFF00u);
    }
    if (fifo_data()) d = older_layout_kind(d);
    const int m = dest_module(e);
    if (m < 0) continue;
    slot = d | static_cast<uint32_t>(m) << 24;
    ++load_total;
  }
  after_rederive();
}

// Assigns every entry that fits to its own number, whatever was chosen before. The offset is left
// out here; apply_offset adds it afterwards to the entries assigned.
void all_blocks() {
  load_total = 0;
  const int32_t n = entries();
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t e = file_block[static_cast<size_t>(i)];
    uint32_t& slot = mem_block[static_cast<size_t>(i)];
    slot = 0;
    uint32_t d = 0;
    if (!fifo_data()) {
      const uint32_t b = block_number(e);
      if (b < 1 || static_cast<int64_t>(b) > load_limit) continue;
      d = b | (mom_data_file != 0 ? e & kKindBits : 0);
    } else {
      const bool fcs = fifo_kind(e) == 2;
      if (static_cast<int64_t>(routing(e)) > max_fifo_rchan) continue;
      // The first channel counts from 0 and the routing channel from 1, hence >= here and > above.
      if (fcs && static_cast<int64_t>(first_channel(e)) >= max_fifo_rchan) continue;
      d = e & 0xFFFFFFu;
      if (fcs) d = pair_to_module(d, e);
      d = older_layout_kind(d);
    }
    const int m = dest_module(e);
    if (m < 0) continue;
    slot = d | static_cast<uint32_t>(m) << 24;
    ++load_total;
  }
  after_rederive();
}

void no_blocks() {
  clear_choice();
  (void)ui::default_ctrl(P(), LOAD_DEST_BLOCK);
  if (file_total > 0) {
    fill_dest_list();
    select_first_rows();
  }
  show_load_total();
  // Set directly, since update_allowed forbids an empty choice in load_mode 1 only.
  load_allowed = 0;
}

void on_dest_block() {
  int v = 0;
  (void)ui::get_ctrl_val(P(), LOAD_DEST_BLOCK, &v);
  const int32_t row = selected_row();
  const int32_t i = load_index + kListPageItems * load_page;
  const bool have_row = row >= 0 && i >= 0 && i < entries();
  if (v < 1) {
    (void)ui::default_ctrl(P(), LOAD_DEST_BLOCK);
    if (have_row) assign(i, 0);
  } else if (have_row) {
    const int32_t value = std::clamp<int32_t>(v, 1, std::max<int32_t>(load_limit, 1));
    const int64_t dest = static_cast<int64_t>(value) + load_offset;
    if (dest >= 1 && dest <= load_limit) {
      const uint32_t e = file_block[static_cast<size_t>(i)];
      const int m = load_module == -1 ? static_cast<int>(module_of(e)) : load_module;
      if (!module_in_use(m)) return;
      assign(i, static_cast<uint32_t>(m) << 24 | static_cast<uint32_t>(dest));
    }
    (void)ui::set_ctrl_val(P(), LOAD_DEST_BLOCK, value);
  }
  show_load_total();
  (void)ui::set_active_ctrl(P(), LOAD_DEST_BLOCK);
  update_allowed();
}

void on_select() {
  int on = 0;
  (void)ui::get_ctrl_val(P(), LOAD_SELECT, &on);
  // Switching selection off only dims the controls; the destinations already chosen stay in
  // mem_block.
  load_select = on != 0 ? 1 : 0;
  if (load_select == 0) {
    dim_by_select();
    return;
  }
  if (file_total <= 0) return;
  int n = 0;
  (void)ui::get_num_list_items(P(), LOAD_FILE_BLOCKS, &n);
  // Filled only when empty, so that the selected rows survive switching the selection off and on.
  if (n == 0) fill_load_lists();
  show_dest_block_of(page_first());
  dim_by_select();
}

void on_page() {
  int page = 0;
  (void)ui::get_ctrl_val(P(), LOAD_PAGE, &page);
  // Destinations are held in mem_block and not in the lists, so changing pages loses no choice.
  if (page != load_page) {
    load_page = page;
    fill_load_lists();
  }
  if (load_allowed != 0) (void)ui::set_active_ctrl(P(), LOAD_LOAD);
}

bool shift_held() {
  ui::MouseState m;
  // If the mouse state can't be read, Shift counts as released and a plain selection results.
  return ui::get_mouse_state(P(), &m) == 0 && m.shift;
}

int32_t rows_of(int list) {
  int n = 0;
  (void)ui::get_num_list_items(P(), list, &n);
  return n;
}

// Block information is offered for a row of the file list whenever the file has blocks, but for a
// destination row only when it is assigned. The list is remembered in block_info_list.
void focus_rule(int list) {
  bool enable = false;
  if (list == LOAD_DEST) {
    int row = -1;
    (void)ui::get_ctrl_index(P(), LOAD_DEST, &row);
    const int32_t i = row + page_first();
    enable = row >= 0 && i < entries() && mem_block[static_cast<size_t>(i)] != 0;
  } else {
    enable = file_total > 0;
  }
  set_dimmed(LOAD_BLOCK_INFO, !enable);
  block_info_list = list;
}

void after_list_change() {
  show_load_total();
  update_allowed();
  follow_load_button();
}

// Closes a range: flips each row between anchor and `to`, both included, so assigned rows become
// unassigned and the others get their default. Both ends are limited to the rows shown, which
// keeps a range within one page. The state restarts at the end row, ready for a following range.
void range_toggle(int list, int32_t to) {
  const int32_t n = rows_of(list);
  if (n <= 0) return;
  if (g_range.pending >= 0) g_range.anchor = g_range.pending;
  const int32_t a = std::clamp<int32_t>(g_range.anchor, 0, n - 1);
  const int32_t b = std::clamp<int32_t>(to, 0, n - 1);
  for (int32_t r = std::min(a, b); r <= std::max(a, b); ++r) (void)toggle(r + page_first());
  show_dest_block_of(b + page_first());
  after_list_change();
  g_range = Ranges{Range::kNone, b, -1, b};
}

// Builds ranges from successive selection changes. Example: row 3 is selected plainly, then Shift
// moves to 5, which sets the anchor to 4, and the next change with Shift to 8 toggles rows 4 to 8.
// Moving up from 5 to 3 leaves 3 pending instead, and going on to 1 toggles 1 to 3.
void on_selection_change(int list) {
  int row = -1;
  (void)ui::get_ctrl_index(P(), list, &row);
  const bool ranges = load_setup_file == 0 && load_mode == 1;
  if (ranges) {
    const bool shift = shift_held();
    if (!shift) {
      g_range = Ranges{Range::kNone, row, -1, row};
    } else if (g_range.state != Range::kExtending) {
      const bool started = g_range.state == Range::kStarted;
      g_range.pending = row;
      g_range.state = Range::kExtending;
      // After a Shift click started the range, the newly selected row itself is its first end;
      // without one, the range begins just below the row selected before.
      if (!started && g_range.previous >= 0 && g_range.previous <= row) {
        g_range.anchor = g_range.previous + 1;
        g_range.pending = -1;
      }
      g_range.previous = row;
    } else {
      range_toggle(list, row);
    }
  }
  load_index = row;
  if (ranges) {
    const int other = list == LOAD_DEST ? LOAD_FILE_BLOCKS : LOAD_DEST;
    // Both lists must show the same row selected, since on_dest_block looks at the file list's
    // selection.
    if (row >= 0 && row < rows_of(other)) (void)ui::set_ctrl_index(P(), other, row);
    show_dest_block_of(row + page_first());
    focus_rule(list);
  }
}

void on_left_click(int list) {
  int row = -1;
  (void)ui::get_ctrl_index(P(), list, &row);
  // A click without Shift, or in an empty list, drops a range in progress.
  if (!shift_held() || rows_of(list) == 0) {
    g_range = Ranges{Range::kNone, row, -1, row};
  } else if (g_range.state == Range::kNone) {
    g_range.state = Range::kStarted;
    g_range.anchor = row;
    g_range.previous = row;
  } else if (g_range.state == Range::kStarted) {
    // A second Shift click with no selection change in between: the anchor from the first click
    // stands, and the next change closes the range.
    g_range.state = Range::kExtending;
  }
}

void on_dest_commit() {
  int row = -1;
  (void)ui::get_ctrl_index(P(), LOAD_DEST, &row);
  const int32_t i = row + page_first();
  if (row < 0 || i >= entries()) return;
  if (toggle(i)) {
    show_dest_block_of(i);
    set_dimmed(LOAD_BLOCK_INFO, false);
    block_info_list = LOAD_DEST;
  } else {
    (void)ui::default_ctrl(P(), LOAD_DEST_BLOCK);
    set_dimmed(LOAD_BLOCK_INFO, true);
  }
  after_list_change();
}

// "%d%s"-shaped texts of one to four numbers and a text.
std::string row(int count, const char* text, int a, int b = 0, int c = 0, int d = 0) {
  char buf[64];
  switch (count) {
    case 1: std::snprintf(buf, sizeof buf, "%d%s", a, text); break;
    case 2: std::snprintf(buf, sizeof buf, "%d_%d%s", a, b, text); break;
    case 3: std::snprintf(buf, sizeof buf, "%d-%d%s", a, b, text); break;
    default: std::snprintf(buf, sizeof buf, "%d_%d-%d_%d%s", a, b, c, d, text); break;
  }
  return buf;
}

// An FCS pair row: F = R an auto-correlation, N = M a pair of one module.
std::string pair_row(uint32_t e, bool one, const char* text) {
  const int m = static_cast<int>(module_of(e)) + 1, r = static_cast<int>(routing(e));
  // The first channel is raised by 1 to count like the routing channel, so equality means an
  // auto-correlation.
  const int f = static_cast<int>(first_channel(e)) + 1, n = static_cast<int>(pair_module(e)) + 1;
  if (one) return f == r ? row(1, text, f) : row(3, text, f, r);
  return f == r && n == m ? row(2, text, m, f) : row(4, text, m, f, n, r);
}

}  // namespace

int modules_in_use() {
  int n = 0;
  for (const int a : mod_active) n += a != 0 ? 1 : 0;
  return n;
}

// The range test matters because the module byte of an entry can hold up to 255, while four
// modules can be looked up.
bool module_in_use(int m) { return m >= 0 && m < 4 && mod_active[static_cast<size_t>(m)] != 0; }

bool fifo_on() { return fifo_mode != 0; }

// Returned by reference, so a caller can also set the status of whichever kind of file is chosen.
int& kind_ok() { return load_setup_file != 0 ? load_setup_ok : load_data_ok; }

bool data_file_chosen() { return load_setup_file == 0 && load_data_ok != 0; }

int32_t offered_entries() {
  if (load_setup_file != 0) return 0;
  return std::clamp<int32_t>(file_total, 0, kMemBlockEntries);
}

void set_load_limit() { load_limit = fifo_on() ? max_fifo_rchan : max_block_no; }

// A choice of blocks is required only for a data file in load_mode 1; in other cases the file's
// status decides. This sets the flag alone, and follow_load_button carries it to the button.
void update_allowed() {
  load_allowed = kind_ok();
  if (load_setup_file == 0 && load_mode == 1 && load_total == 0) load_allowed = 0;
}

void follow_load_button() { set_dimmed(LOAD_LOAD, load_allowed == 0); }

void show_load_total() { (void)ui::set_ctrl_val(P(), LOAD_TO_LOAD, static_cast<int>(load_total)); }

void show_dest_block_of(int32_t i) {
  // The number field stands for memory blocks, so it returns to its default in FIFO mode as well
  // as for unassigned entries.
  const bool ok = !fifo_on() && i >= 0 && i < entries() && mem_block[static_cast<size_t>(i)] != 0;
  if (ok) (void)ui::set_ctrl_val(P(), LOAD_DEST_BLOCK, static_cast<int>(mem_block[static_cast<size_t>(i)] & 0xFFFFFFu));
  else (void)ui::default_ctrl(P(), LOAD_DEST_BLOCK);
}

// Clears the array and its count together; the lists keep their old rows until the caller rebuilds
// them.
void clear_choice() {
  std::fill(mem_block.begin(), mem_block.end(), 0u);
  load_total = 0;
}

void show_selection_controls(bool on) {
  for (const int c : {LOAD_DEST, LOAD_DEST_BLOCK, LOAD_TO_LOAD, LOAD_ALL, LOAD_NONE, LOAD_OFFSET, LOAD_APPLY})
    set_visible(c, on);
  set_visible(LOAD_MODULE, on && modules_in_use() >= 2);
}

void dim_by_select() {
  const bool off = load_select == 0;
  for (const int c : {LOAD_FILE_BLOCKS, LOAD_DEST, LOAD_MODULE, LOAD_PAGE}) set_dimmed(c, off);
  set_dimmed(LOAD_DEST_BLOCK, off || fifo_on());
}

void show_legend() {
  const bool on = load_setup_file == 0 && file_total > 0 && load_select == 1 &&
                  (file_mod_no > 1 || modules_in_use() > 1);
  set_visible(LOAD_LEGEND, on);
}

int32_t selected_row() {
  int row = -1;
  if (ui::get_ctrl_index(P(), LOAD_FILE_BLOCKS, &row) != 0) return -1;
  return row;
}

std::string file_row_text(uint32_t e) {
  // The module prefix is left out when it could tell nothing apart. 0x01000005 reads 5 for a file
  // of one module and 2_5 for a file of several.
  const bool one_file_module = file_mod_no <= 1;
  const bool one = one_file_module && modules_in_use() < 2;
  const int m = static_cast<int>(module_of(e)) + 1;
  if (mom_data_file != 0) {
    const uint32_t kind = (e >> 20) & 15u;
    const char* text = kind == 2 ? mom_types[2] : mom_types[1];
    const int b = static_cast<int>(e & 0xFFFFFu);
    return one ? row(1, text, b) : row(2, text, m, b);
  }
  if (!fifo_data()) {
    const int b = static_cast<int>(e & 0xFFFFFFu);
    return one_file_module ? row(1, "", b) : row(2, "", m, b);
  }
  const uint32_t kind = fifo_kind(e);
  if (kind == 2) return pair_row(e, one, fcs_data_file == 1 ? hist_types[1] : hist_types[2]);
  const int r = static_cast<int>(routing(e));
  return one ? row(1, hist_types[kind], r) : row(2, hist_types[kind], m, r);
}

std::string dest_row_text(uint32_t d) {
  // An unassigned entry still gets an empty row, which keeps the rows of both lists side by side.
  if (d == 0) return "";
  const bool one = modules_in_use() < 2;
  const int m = static_cast<int>(module_of(d)) + 1;
  if (!fifo_data()) {
    const int b = static_cast<int>(block_number(d));
    return one ? row(1, "", b) : row(2, "", m, b);
  }
  uint32_t kind = (d >> 20) & 15u;
  if (kind > 8) kind = 0;
  if (kind == 2) return pair_row(d, one, hist_types[2]);
  const int r = static_cast<int>(routing(d));
  return one ? row(1, hist_types[kind], r) : row(2, hist_types[kind], m, r);
}

// Brings the controls in line with the file list's selection. Without a selected row the
// destination controls are dimmed; the deriving buttons and the offset stay usable only if the
// file has blocks and selection is off, since they work on the whole file and need no row.
void update_for_selected_blocks() {
  show_selection_controls(true);
  const int32_t row = selected_row();
  load_index = row;
  const bool dim_lists = load_select == 0;
  if (row < 0) {
    for (const int c : {LOAD_DEST_BLOCK, LOAD_MODULE, LOAD_DEST}) set_dimmed(c, true);
    (void)ui::default_ctrl(P(), LOAD_DEST_BLOCK);
    const bool none = file_total <= 0 || load_select != 0;
    if (none) (void)ui::set_ctrl_val(P(), LOAD_TO_LOAD, 0);
    else show_load_total();
    for (const int c : {LOAD_ALL, LOAD_NONE, LOAD_OFFSET, LOAD_APPLY}) set_dimmed(c, none);
  } else {
    show_load_total();
    show_dest_block_of(row + page_first());
    set_dimmed(LOAD_DEST, dim_lists);
    set_dimmed(LOAD_MODULE, dim_lists);
    set_dimmed(LOAD_DEST_BLOCK, dim_lists || fifo_on());
    for (const int c : {LOAD_ALL, LOAD_NONE, LOAD_OFFSET, LOAD_APPLY}) set_dimmed(c, false);
  }
}

// Returns false for a control that is not handled here. Module and offset are merely stored:
// existing destinations change when a button or a commit derives them again.
bool load_block_control(int control) {
  switch (control) {
    case LOAD_SELECT: on_select(); return true;
    case LOAD_PAGE: on_page(); return true;
    case LOAD_MODULE: {
      int v = -1;
      (void)ui::get_ctrl_val(P(), LOAD_MODULE, &v);
      load_module = v;
      return true;
    }
    case LOAD_OFFSET: {
      int v = 0;
      (void)ui::get_ctrl_val(P(), LOAD_OFFSET, &v);
      // The limited value is written back so that the field shows what will be used. load_limit
      // must not be negative, as std::clamp needs its lower bound not above its upper.
      load_offset = std::clamp<int32_t>(v, -load_limit, load_limit);
      (void)ui::set_ctrl_val(P(), LOAD_OFFSET, static_cast<int>(load_offset));
      return true;
    }
    case LOAD_DEST_BLOCK: on_dest_block(); return true;
    case LOAD_APPLY: apply_offset(); return true;
    case LOAD_ALL: all_blocks(); return true;
    case LOAD_NONE: no_blocks(); return true;
    default: return false;
  }
}

void reset_ranges() { g_range = Ranges{}; }

}  // namespace load_panel_detail

using namespace load_panel_detail;

// Shows mem_block as it stands and derives nothing; without a panel it does nothing, and without
// blocks it also resets the count.
void fill_dest_list() {
  if (P() <= 0) return;
  (void)ui::clear_list_ctrl(P(), LOAD_DEST);
  if (file_total <= 0) {
    load_total = 0;
    return;
  }
  const int32_t first = page_first(), n = page_rows();
  for (int32_t r = 0; r < n; ++r) {
    const uint32_t d = mem_block[static_cast<size_t>(first + r)];
    (void)ui::insert_list_item(P(), LOAD_DEST, -1, dest_row_text(d), static_cast<int>(d));
  }
  if (n > 0) (void)ui::set_ctrl_index(P(), LOAD_DEST, 0);
}

void fill_load_lists() {
  if (P() <= 0) return;
  (void)ui::clear_list_ctrl(P(), LOAD_FILE_BLOCKS);
  (void)ui::clear_list_ctrl(P(), LOAD_DEST);
  if (file_total <= 0) {
    load_total = 0;
    return;
  }
  const int32_t first = page_first(), n = page_rows();
  for (int32_t r = 0; r < n; ++r) {
    const uint32_t e = file_block[static_cast<size_t>(first + r)];
    const uint32_t d = mem_block[static_cast<size_t>(first + r)];
    (void)ui::insert_list_item(P(), LOAD_FILE_BLOCKS, -1, file_row_text(e), static_cast<int>(e));
    (void)ui::insert_list_item(P(), LOAD_DEST, -1, dest_row_text(d), static_cast<int>(d));
  }
  if (n > 0) {
    // load_index may be -1 or lie past a shorter last page; the nearest existing row is selected
    // then.
    const int row = std::clamp<int32_t>(load_index, 0, n - 1);
    (void)ui::set_ctrl_index(P(), LOAD_FILE_BLOCKS, row);
    (void)ui::set_ctrl_index(P(), LOAD_DEST, row);
  }
}

// Example: 0x01000005 with offset 10 becomes 0x0100000F when each block keeps its module and
// 0x0200000F with load_module 2. A result of 0 leaves the slot as it was, so clearing it is up to
// the caller.
int set_default_dest(int32_t index, char* text) {
  if (index < 0 || index >= entries()) return 0;
  const uint32_t e = file_block[static_cast<size_t>(index)];
  uint32_t d = 0;
  const bool fcs = fifo_data() && fifo_kind(e) == 2;
  if (!fifo_data()) {
    const int64_t b = static_cast<int64_t>(block_number(e)) + load_offset;
    if (b < 1 || b > load_limit) return 0;
    d = static_cast<uint32_t>(b) | (mom_data_file != 0 ? e & kKindBits : 0);
  } else {
    const int64_t ch = static_cast<int64_t>(routing(e)) + load_offset;
    if (ch < 1 || ch > max_fifo_rchan) return 0;
    int64_t f = 0;
    if (fcs) {
      f = first_channel(e);
      // An auto-correlation moves both channels. For a cross-correlation the routing channel moves
      // here and the first stays, whereas apply_offset moves the first and keeps the routing
      // channel.
      const bool cross = static_cast<int64_t>(routing(e)) - 1 != f;
      if (!cross) f += load_offset;
      if (f < 0 || f >= max_fifo_rchan) return 0;
      // a cross-correlation whose partner lands on its first channel is no auto-correlation
      if (cross && ch - 1 == f) return 0;
    }
    d = older_layout_kind((e & 0xFF0000u) | static_cast<uint32_t>(f) << 8 | static_cast<uint32_t>(ch));
  }
  int m = load_module;
  if (m < 0) {
    m = static_cast<int>(module_of(e));
    if (!module_in_use(m)) return 0;
  } else if (fcs) {
    d = (d & ~kPairModuleBits) | static_cast<uint32_t>(m) << 16;
  }
  d |= static_cast<uint32_t>(m) << 24;
  uint32_t& slot = mem_block[static_cast<size_t>(index)];
  // Counted only if the slot was empty, so deriving an entry again does not count it twice.
  if (slot == 0) ++load_total;
  slot = d;
  if (text != nullptr) std::snprintf(text, 32, "%s", dest_row_text(d).c_str());
  return 1;
}

int LoadListCallback(int panel, int control, int event, void*, int, int) {
  if (panel != P() || panel <= 0) return 0;
  switch (event) {
    case ui::kEventCommit:
      // Commits in the file list change nothing; destinations are toggled from the destination
      // list.
      if (control == LOAD_DEST) on_dest_commit();
      break;
    case ui::kEventLeftClick:
      if (load_setup_file == 0 && load_mode == 1) on_left_click(control);
      break;
    case ui::kEventValueChanged: on_selection_change(control); break;
    case ui::kEventGotFocus: focus_rule(control); break;
    case ui::kEventLostFocus: set_dimmed(LOAD_BLOCK_INFO, true); break;
    default: break;
  }
  return 0;
}

namespace {

int warning(const std::string& text) {
  // Answers Continue without a popup, so a command load does not stop to wait for an operator.
  if (cmd_load_file != 0 || was_cmd_load_file != 0 || supress_warnings != 0) return 1;
  const bool third = fileview_in_progress != 0;
  return ui::generic_message_popup("Warning", text, "Continue", "Cancel", third ? "Stop File View" : "", 1, 1, 2);
}

}  // namespace

int adc_warning() {
  return warning(
      "                ADC resolution will change.\nChanging ADC resolution requires reconfiguration of "
      "TPX memory - \n          - memory contents will be lost. \n\n    Save your measurement results "
      "before proceeding !\n");
}

int flow_warning(char* text, int bits) {
  char own[kWarningTextSize];
  if (text == nullptr) text = own;
  // Written before the suppression test in warning, so the caller gets the message even when no
  // popup appears.
  std::snprintf(text, kWarningTextSize,
                "You try to load flow data collected with %d bits ADC -\n  Without adjusting current ADC "
                "resolution memory contents will be not correct",
                bits);
  return warning(text);
}

}  // namespace tpxm

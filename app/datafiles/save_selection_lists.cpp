// The selection behind the save panel's check list: tables, offer rules, items and toggles.
#include "app/datafiles/save_selection_lists.h"

#include <algorithm>
#include <bitset>
#include <cstdio>

#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/block_info_panel.h"
#include "app/datafiles/klist.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "common/limits.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

// Turns measurement descriptions and block-use codes into the offered and selected states of three
// save lists, and maps list items back to those states. resize_save_tables must run first, since
// it lays out the tables and the module order in g_modules that everything else walks.
// build_save_selection then applies the rules of visit_set_rules, and save_list_items and
// fill_save_list turn the states into labels, values and check marks. A toggle comes back as an
// item value, which save_item_entry decodes to a table index. Select All reuses the same rules, so
// both agree on what is offered.
std::array<SaveTable, kSaveListKinds> save_tables;
std::array<int, kModuleSlots> mod_save{};
int data_save_type = 0;
int32_t list_items = 0;
int32_t save_list_index = -1;
int32_t save_list_page = 0;

namespace {

namespace ui = plat::ui;

constexpr int kFifoChannels = 256;

// The modules that own tables, in table order, as the last resize found them.
std::vector<int> g_modules;

// The Shift-range toggle: 0 idle, 1 anchor set, 2 range pending.
struct RangeState {
  int state = 0;
  int32_t current = 0, anchor = 0, last = 0, previous = 0;
  // True while the anchor is still open; the next move then takes `previous` as the anchor.
  bool pending = false;
} g_range;

// A module takes part only while it is both marked for the file and active, so a mark left on a
// module that went inactive has no effect.
bool chosen(int m) {
  return m >= 0 && m < kModuleSlots && mod_save[static_cast<size_t>(m)] != 0 &&
         mod_active[static_cast<size_t>(m)] != 0;
}

int active_count() {
  return static_cast<int>(std::ranges::count_if(mod_active, [](int a) { return a != 0; }));
}

int32_t set_entries_per_module() {
  if (fifo_mode != 0) return std::max(max_fifo_meas_info, 0);
  const int32_t n = std::clamp(no_of_meas_info_blocks, 0, kMaxMinfoRecords);
  return moments_mode != 0 ? kMomentsEntries * n : n;
}

// Entry `i` of the table of slot `slot`, null outside it.
uint32_t* at(SaveTable& t, size_t slot, int64_t i) {
  // The bound is the module's own share, not the whole table, so an index that is too large gives
  // null instead of reaching into the next module's entries. Callers that compute the index from a
  // description number rely on that null.
  if (i < 0 || i >= t.per_module) return nullptr;
  const size_t k = slot * static_cast<size_t>(t.per_module) + static_cast<size_t>(i);
  return k < t.states.size() ? &t.states[k] : nullptr;
}

int32_t description_count() { return std::clamp(no_of_meas_info_blocks, 0, kMaxMinfoRecords); }

int32_t fifo_description_count(int m) {
  const auto& recs = m_fcs_minfo[static_cast<size_t>(m)];
  return std::clamp(no_of_fcs_info_blocks[static_cast<size_t>(m)], 0, static_cast<int32_t>(recs.size()));
}

// What the offer rules say of one set entry.
enum class Verdict {
  kOffer,      // offered (preselected unless deselected)
  kZero,       // not offered: state 0
  kKeep,       // no rule touches it
  kOtherKind,  // a description of another measurement kind: never preselected or counted
};

// Runs the offer rules of set list `list` (kSaveAllSets or kSaveKindSets) over the tables of
// module `m` (table slot `slot`), calling fn(state, verdict) for every entry a rule reaches.
template <class Fn>
void visit_set_rules(int list, size_t slot, int m, Fn fn) {
  SaveTable& t = save_tables[static_cast<size_t>(list)];
  const bool ch = chosen(m);
  const auto mod = static_cast<size_t>(m);
  // In FIFO mode description d owns the entries 8*d to 8*d+7, one per histogram type, and the
  // descriptions count from 0. In the other modes the loop further down starts at 1, so
  // description 0 is never offered there.
  if (fifo_mode != 0) {
    if (!ch) {
      for (int32_t i = 0; i < t.per_module; ++i) fn(at(t, slot, i), Verdict::kZero);
      return;
    }
    // Remembers per histogram type which channels already have an offer. If descriptions 0 and 4
    // both hold type 0 of channel 3, entry 0 gets the offer and entry 32 is set to zero.
    std::array<std::bitset<kFifoChannels>, kFifoHistTypes> offered_for{};
    const int32_t n = fifo_description_count(m);
    for (int32_t d = 0; d < n; ++d) {
      const MinfoRecord& r = m_fcs_minfo[mod][static_cast<size_t>(d)];
      const int64_t base = int64_t{kFifoHistTypes} * d;
      if (r.no_of_blocks == 0) {
        for (int k = 0; k < kFifoHistTypes; ++k)
          if (uint32_t* s = at(t, slot, base + k)) fn(s, Verdict::kZero);
        continue;
      }
      const auto c = static_cast<size_t>((r.first_block >> 8) & 0xFF);
      for (int k = 0; k < kFifoHistTypes; ++k) {
        // A type the description doesn't hold is passed over without a verdict, so its entry keeps
        // the state it had.
        if ((r.kind & (1 << (8 + k))) == 0) continue;
        uint32_t* s = at(t, slot, base + k);
        // FCS curves of every description are offered; other types once per channel
        if (k == 1 || !offered_for[static_cast<size_t>(k)][c]) {
          // The channel is claimed even when the kind test below turns the entry down, so a later
          // description of that channel can't get the offer in its place.
          offered_for[static_cast<size_t>(k)][c] = true;
          const bool kind_match = (r.kind & 0xF) == 8;
          if (s != nullptr) fn(s, list == kSaveAllSets || kind_match ? Verdict::kOffer : Verdict::kZero);
        } else if (s != nullptr) {
          fn(s, Verdict::kZero);
        }
      }
    }
    return;
  }
  const int32_t n = description_count();
  for (int32_t d = 1; d < n; ++d) {
    const MinfoRecord& r = m_minfo[mod][static_cast<size_t>(d)];
    // A module that isn't chosen is treated like one whose descriptions are all empty: its entries
    // get kZero, which also wipes the operator's deselections there.
    const bool empty = !ch || r.no_of_blocks == 0;
    if (moments_mode != 0) {
      for (int k = 0; k < kMomentsEntries; ++k) {
        uint32_t* s = at(t, slot, int64_t{kMomentsEntries} * d + k);
        if (s == nullptr) continue;
        const bool present = (r.kind & (1 << (8 + k))) != 0;
        if (empty) fn(s, Verdict::kZero);
        else if (list == kSaveAllSets) fn(s, present ? Verdict::kOffer : Verdict::kKeep);
        else if ((r.kind & 0xF) == 10) fn(s, present ? Verdict::kOffer : Verdict::kKeep);
        else fn(s, Verdict::kZero);
      }
      continue;
    }
    uint32_t* s = at(t, slot, d);
    if (s == nullptr) continue;
    if (empty) fn(s, Verdict::kZero);
    else if (list == kSaveAllSets || r.kind == 1) fn(s, Verdict::kOffer);
    else if ((r.kind & 0xF) == 10 && (r.kind & 0x100) != 0) fn(s, Verdict::kOtherKind);
    else fn(s, Verdict::kZero);
  }
}

// Offers one entry: counted, and preselected unless the operator deselected it.
void offer(SaveTable& t, uint32_t* s) {
  ++t.offered;
  // A fresh entry (0) becomes 7 and is counted as selected; an entry at 2 stays 2 and counts only
  // as offered. Repeated rebuilds therefore keep what the operator unchecked.
  if (*s != kItemDeselected) *s = kItemSelected;
  if (*s > 4) ++t.selected;
}

int32_t block_use(int m, int32_t b) {
  const auto& used = m_block_used[static_cast<size_t>(m)];
  return b >= 0 && static_cast<size_t>(b) < used.size() ? used[static_cast<size_t>(b)] : 0;
}

bool blocks_available() { return can_use_binfo != 0 && fifo_mode == 0 && moments_mode == 0; }

// "p5l" after the list escape: the text starts at position 5.
std::string number_text(int m, int number) {
  char text[48];
  // The module prefix depends on the active modules, not the chosen ones: number 5 of the second
  // module reads "2_5" as soon as two modules are active, even if only one is being saved.
  if (active_count() < 2) std::snprintf(text, sizeof text, "\x1bp5l%d", number);
  else std::snprintf(text, sizeof text, "\x1bp5l%d_%d", m + 1, number);
  return text;
}

const char* fifo_type_name(int k) { return hist_types[k == 0 ? 0 : k + 1]; }

}  // namespace

int save_table_slot(int module) {
  const auto it = std::ranges::find(g_modules, module);
  return it == g_modules.end() ? -1 : static_cast<int>(it - g_modules.begin());
}

void resize_save_tables() {
  std::vector<int> mods;
  for (int m = 0; m < kModuleSlots; ++m)
    if (mod_active[static_cast<size_t>(m)] != 0) mods.push_back(m);
  const int32_t sets = set_entries_per_module();
  for (const int list : {kSaveAllSets, kSaveKindSets}) {
    SaveTable& t = save_tables[static_cast<size_t>(list)];
    t.states.assign(mods.size() * static_cast<size_t>(sets), kItemNotOffered);
    t.per_module = sets;
    t.offered = t.selected = 0;
  }
  SaveTable& b = save_tables[kSaveBlocks];
  if (can_use_binfo == 0) {
    b = SaveTable{};
  } else {
    const int32_t per = std::max(max_block_no, 0);
    std::vector<uint32_t> grown(mods.size() * static_cast<size_t>(per), kItemNotOffered);
    for (size_t j = 0; j < mods.size(); ++j) {
      // The slot is looked up in the old g_modules, which is why that list is replaced only at the
      // end. When the modules go from {0, 2} to {2}, the states of module 2 move from slot 1 to
      // slot 0.
      const int old = save_table_slot(mods[j]);
      if (old < 0) continue;
      // Copies the smaller of the old and new sizes: a shrunken table drops its highest blocks,
      // and a grown one has its new blocks not offered.
      const int32_t keep = std::min(per, b.per_module);
      const auto from = b.states.begin() + static_cast<ptrdiff_t>(old) * b.per_module;
      if (static_cast<size_t>(old + 1) * static_cast<size_t>(b.per_module) <= b.states.size())
        std::copy(from, from + keep, grown.begin() + static_cast<ptrdiff_t>(j) * per);
    }
    b.states.swap(grown);
    b.per_module = per;
  }
  g_modules = std::move(mods);
}

void build_save_selection(int rebuild_blocks) {
  for (const int list : {kSaveAllSets, kSaveKindSets}) {
    SaveTable& t = save_tables[static_cast<size_t>(list)];
    t.offered = t.selected = 0;
    // Walks every table, also those of modules that aren't chosen, because the rules have to clear
    // their entries. The counters start from zero, so calling this again doesn't add up.
    for (size_t j = 0; j < g_modules.size(); ++j)
      visit_set_rules(list, j, g_modules[j], [&t](uint32_t* s, Verdict v) {
        if (v == Verdict::kOffer) offer(t, s);
        else if (v == Verdict::kZero) *s = kItemNotOffered;
      });
  }
  SaveTable& bt = save_tables[kSaveBlocks];
  if (!blocks_available()) {
    // In FIFO mode the block counters keep their values; in the other modes without single blocks
    // they go to zero.
    if (fifo_mode == 0) bt.offered = bt.selected = 0;
    return;
  }
  bt.offered = bt.selected = 0;
  for (size_t j = 0; j < g_modules.size(); ++j) {
    const int m = g_modules[j];
    if (!chosen(m)) continue;
    for (int32_t b = 0; b < bt.per_module; ++b) {
      uint32_t* s = at(bt, j, b);
      if (rebuild_blocks != 0) {
        // Use codes below 5 count as unused here and in Select All; both places have to keep the
        // same limit. An unused block loses its deselected mark as well.
        if (block_use(m, b) < 5) {
          *s = kItemNotOffered;
          continue;
        }
        if (*s != kItemDeselected) *s = kItemSelected;
        if (*s > 4) ++bt.selected;
      } else {
        if (*s != kItemNotOffered) ++bt.offered;
        if (*s != kItemNotOffered && *s != kItemDeselected) ++bt.selected;
      }
    }
    // The offered count comes from the module's total, not from this loop. Select All compares it
    // with the selected count to tell whether all used blocks are taken.
    if (rebuild_blocks != 0) bt.offered += m_total_block_used[static_cast<size_t>(m)];
  }
}

std::vector<SaveListItem> save_list_items(int save_type, int32_t page) {
  std::vector<SaveListItem> items;
  if (save_type < 0 || save_type >= kSaveListKinds) return items;
  SaveTable& t = save_tables[static_cast<size_t>(save_type)];
  SaveTable& all = save_tables[kSaveAllSets];
  const bool kind_only = save_type == kSaveKindSets;
  for (size_t j = 0; j < g_modules.size(); ++j) {
    const int m = g_modules[j];
    if (!chosen(m)) continue;
    const uint32_t mod_bits = static_cast<uint32_t>(m) << 24;
    if (save_type == kSaveBlocks) {
      // The last page holds only the remainder, so list_items must be up to date before this runs.
      // With 250 blocks and, say, 100 items a page, page 2 starts at block 200 and has 50 items.
      const int32_t count = page == list_items / kListPageItems ? list_items % kListPageItems : kListPageItems;
      const int32_t first = page * kListPageItems;
      for (int32_t b = first; b < first + count && b < t.per_module; ++b) {
        const uint32_t* s = at(t, j, b);
        items.push_back({number_text(m, b + 1), mod_bits | static_cast<uint32_t>(b + 1), *s > 2});
      }
      continue;
    }
    const auto mod = static_cast<size_t>(m);
    if (fifo_mode != 0) {
      const int32_t n = fifo_description_count(m);
      for (int32_t d = 0; d < n; ++d) {
        const MinfoRecord& r = m_fcs_minfo[mod][static_cast<size_t>(d)];
        if (r.no_of_blocks == 0 || (kind_only && (r.kind & 0xF) != 8)) continue;
        const int a = (r.first_block >> 8) & 0xFF, b = r.first_block & 0xFF, m2 = (r.first_block >> 16) & 3;
        const std::string text = number_text(m, a + 1);
        char cross[64];
        if (active_count() < 2) std::snprintf(cross, sizeof cross, "\x1bp5l%d-%d", a + 1, b + 1);
        else std::snprintf(cross, sizeof cross, "\x1bp5l%d_%d-%d_%d", m + 1, a + 1, m2 + 1, b + 1);
        // Only curve type 1 of two different channels or modules gets the paired label. With
        // several active modules, channel 3 of module 1 against channel 4 of module 2 reads
        // "1_3-2_4"; with one active module channels 3 and 4 read "3-4".
        const bool is_cross = a != b || m2 != m;
        for (int k = 0; k < kFifoHistTypes; ++k) {
          const int64_t e = int64_t{kFifoHistTypes} * d + k;
          // Whether an item is listed is decided by the all-sets table, while its check mark comes
          // from the table of the list shown. The all-sets table therefore has to be built even
          // when only the other list is on screen.
          const uint32_t* sa = at(all, j, e);
          const uint32_t* s = at(t, j, e);
          if (sa == nullptr || s == nullptr || *sa == kItemNotOffered) continue;
          items.push_back({(k == 1 && is_cross ? std::string(cross) : text) + fifo_type_name(k),
                           mod_bits | static_cast<uint32_t>(k + 1) << 20 | static_cast<uint32_t>(d + 1),
                           *s > 4});
        }
      }
      continue;
    }
    const int32_t n = description_count();
    for (int32_t d = 1; d < n; ++d) {
      const MinfoRecord& r = m_minfo[mod][static_cast<size_t>(d)];
      if (r.no_of_blocks == 0) continue;
      const std::string text = number_text(m, r.first_block + 1);
      if (moments_mode != 0) {
        if (kind_only && (r.kind & 0xF) != 10) continue;
        for (int k = 0; k < kMomentsEntries; ++k) {
          const int64_t e = int64_t{kMomentsEntries} * d + k;
          const uint32_t* sa = at(all, j, e);
          const uint32_t* s = at(t, j, e);
          if (sa == nullptr || s == nullptr || *sa == kItemNotOffered) continue;
          items.push_back({text + mom_types[k + 1],
                           mod_bits | static_cast<uint32_t>(k + 1) << 20 | static_cast<uint32_t>(d + 1),
                           *s > 4});
        }
        continue;
      }
      if (kind_only && (r.kind & 0xF) != 1) continue;
      const uint32_t* s = at(t, j, d);
      if (s == nullptr) continue;
      items.push_back({text, mod_bits | static_cast<uint32_t>(d + 1), *s > 4});
    }
  }
  return items;
}

bool save_item_entry(int save_type, uint32_t value, size_t* entry) {
  if (entry == nullptr || save_type < 0 || save_type >= kSaveListKinds) return false;
  const int slot = save_table_slot(static_cast<int>(value >> 24));
  if (slot < 0) return false;
  const SaveTable& t = save_tables[static_cast<size_t>(save_type)];
  int64_t e = -1;
  const uint32_t low20 = value & 0xFFFFF, kind = (value >> 20) & 0xF;
  // Blocks and plain sets use the low 24 bits as number + 1; the other modes split them into a
  // type and a description. In FIFO mode 0x01200005 is module 1, type 2, number 5, which gives
  // entry 8*4 + 2 - 1 = 33. A number or type of 0 names no entry.
  if (save_type == kSaveBlocks || (fifo_mode == 0 && moments_mode == 0)) {
    if ((value & 0xFFFFFF) != 0) e = int64_t{value & 0xFFFFFF} - 1;
  } else if (low20 != 0 && kind != 0) {
    const int64_t per = fifo_mode != 0 ? kFifoHistTypes : kMomentsEntries;
    e = per * (int64_t{low20} - 1) + kind - 1;
  }
  if (e < 0 || e >= t.per_module) return false;
  const size_t k = static_cast<size_t>(slot) * static_cast<size_t>(t.per_module) + static_cast<size_t>(e);
  if (k >= t.states.size()) return false;
  *entry = k;
  return true;
}

bool set_save_item_checked(int save_type, uint32_t value, bool checked) {
  size_t k = 0;
  if (!save_item_entry(save_type, value, &k)) return false;
  SaveTable& t = save_tables[static_cast<size_t>(save_type)];
  uint32_t& s = t.states[k];
  // Compares only the check mark, bit 0, so a repeated event can't count twice. Checking a block
  // that isn't offered is allowed: it goes from 0 to 7 and raises only the selected count.
  if (((s & 1) != 0) == checked) return false;
  s = checked ? kItemSelected : kItemDeselected;
  t.selected += checked ? 1 : -1;
  return true;
}

bool invert_save_item(int save_type, uint32_t value) {
  size_t k = 0;
  if (!save_item_entry(save_type, value, &k)) return false;
  const bool now = (save_tables[static_cast<size_t>(save_type)].states[k] & 1) == 0;
  (void)set_save_item_checked(save_type, value, now);
  return now;
}

bool select_all_save_items(int save_type) {
  if (save_type < 0 || save_type >= kSaveListKinds) return false;
  SaveTable& t = save_tables[static_cast<size_t>(save_type)];
  if (save_type != kSaveBlocks) {
    t.offered = t.selected = 0;
    for (size_t j = 0; j < g_modules.size(); ++j) {
      if (!chosen(g_modules[j])) continue;
      // Unlike a rebuild this overrides the operator's deselections, and it also clears entries
      // with the verdict kKeep. Entries of another measurement kind stay as they are.
      visit_set_rules(save_type, j, g_modules[j], [&t](uint32_t* s, Verdict v) {
        if (v == Verdict::kOffer) {
          *s = kItemSelected;
          ++t.offered;
          ++t.selected;
        } else if (v != Verdict::kOtherKind) {
          *s = kItemNotOffered;
        }
      });
    }
    list_items = t.offered;
    return list_items != 0;
  }
  list_items = std::max(max_block_no, 0);
  // Repeated presses alternate. With 10 blocks in one chosen module, 4 used and 2 selected, the
  // first press selects the 4, refills the list and returns false; the second selects all 10 and
  // returns true; the third goes back to the 4.
  if (t.selected == t.offered) {
    // the used blocks are all selected already: the second press takes every block
    int32_t chosen_modules = 0;
    for (size_t j = 0; j < g_modules.size(); ++j) {
      if (!chosen(g_modules[j])) continue;
      ++chosen_modules;
      for (int32_t b = 0; b < t.per_module; ++b) *at(t, j, b) = kItemSelected;
    }
    t.selected = chosen_modules * t.per_module;
  } else {
    t.selected = 0;
    for (size_t j = 0; j < g_modules.size(); ++j) {
      const int m = g_modules[j];
      if (!chosen(m)) continue;
      for (int32_t b = 0; b < t.per_module; ++b) {
        uint32_t* s = at(t, j, b);
        *s = block_use(m, b) < 5 ? kItemNotOffered : kItemSelected;
        if (*s > 4) ++t.selected;
      }
    }
    // Redraws the list with its check marks after the states are final; it relies on list_items
    // set above for the page length.
    fill_save_list(kSaveBlocks);
  }
  return list_items != 0 && t.selected != t.offered;
}

void deselect_all_save_items(int save_type) {
  if (save_type < 0 || save_type >= kSaveListKinds) return;
  SaveTable& t = save_tables[static_cast<size_t>(save_type)];
  for (size_t j = 0; j < g_modules.size(); ++j) {
    if (!chosen(g_modules[j])) continue;
    for (int32_t i = 0; i < t.per_module; ++i) {
      uint32_t* s = at(t, j, i);
      // In the block list unused blocks also become deselected, while in a set list entries that
      // aren't offered stay at 0 so that they don't turn up as items.
      if (save_type == kSaveBlocks || *s != kItemNotOffered) *s = kItemDeselected;
    }
  }
  t.selected = 0;
  if (save_type == kSaveBlocks) list_items = std::max(max_block_no, 0);
}

SaveRangeResult save_range_event(SaveListEvent event, int32_t index, bool shift, bool list_empty) {
  SaveRangeResult r;
  RangeState& g = g_range;
  // A commit moves all positions to the toggled item but leaves the state alone, so a range
  // already begun goes on from there.
  if (event == SaveListEvent::kCommit) {
    g.current = g.anchor = g.last = g.previous = index;
    return r;
  }
  if (!shift || list_empty) {
    g.state = 0;
    g.current = g.anchor = g.previous = g.last = index;
    return r;
  }
  if (event == SaveListEvent::kClick) {
    if (g.state == 0) {
      g.state = 1;
      g.pending = false;
      g.current = g.anchor = g.last = g.previous = index;
    } else if (g.state == 1) {
      g.state = 2;
    }
    return r;
  }
  if (g.state != 2) {
    const bool was_idle = g.state == 0;
    g.current = g.previous = index;
    g.pending = true;
    // The first Shift move from idle sets one end and inverts nothing yet. Going down from item 3
    // to 4, the anchor is 4, just past the last item; a further move to 7 gives the range 4 to 7.
    // Going up from 3 to 2, the anchor stays open and becomes 2, and a move to 0 gives 0 to 2.
    if (was_idle && g.last <= g.current) {
      g.anchor = g.last + 1;
      g.pending = false;
    }
    g.state = 2;
    return r;
  }
  if (g.pending) {
    g.anchor = g.previous;
    g.pending = false;
  }
  g.current = g.last = index;
  r.invert = true;
  r.from = std::min(g.anchor, g.current);
  r.to = std::max(g.anchor, g.current);
  // Back to idle, so each range is reported once; `last` stays at its end, from where the next
  // Shift move continues.
  g.state = 0;
  return r;
}

void fill_save_list(int save_type) {
  const int panel = savepnl_panel;
  if (panel <= 0) return;
  (void)ui::clear_list_ctrl(panel, SAVE_ITEMS);
  const std::vector<SaveListItem> items = save_list_items(save_type, save_list_page);
  for (size_t i = 0; i < items.size(); ++i) {
    (void)ui::insert_list_item(panel, SAVE_ITEMS, -1, items[i].label, static_cast<int>(items[i].value));
    if (items[i].checked) (void)ui::check_list_item(panel, SAVE_ITEMS, static_cast<int>(i), true);
  }
  // With no items the upper limit below would be -1, so the current index is left as it was.
  if (items.empty()) return;
  save_list_index = qd::lim(save_list_index, 0, static_cast<int32_t>(items.size()) - 1);
  (void)ui::set_ctrl_index(panel, SAVE_ITEMS, save_list_index);
}

// Clearing g_modules leaves no module with a table slot, so item values name nothing until
// resize_save_tables runs again.
void save_selection_lists_reset() {
  for (SaveTable& t : save_tables) t = SaveTable{};
  mod_save.fill(0);
  data_save_type = 0;
  list_items = 0;
  save_list_index = -1;
  save_list_page = 0;
  g_modules.clear();
  g_range = RangeState{};
}

}  // namespace tpxm

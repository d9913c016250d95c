// The shown block of the block information panel: its type word, length and description, from
// a data file or from the module memory, and the take-over of that description.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/block_info_panel.h"
#include "app/datafiles/data_file_reader_internal.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/info_lines.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/measure_para.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "common/file_class.h"
#include "common/qd_file.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace {

namespace ui = plat::ui;

// What one block shows.
struct Shown {
  uint32_t type = 0;       // block-type word
  int32_t desc = -1;       // description number, -1 none
  int64_t length = 0;      // length field before the display rules
  // While this is false, memory_block_shown falls back to block_length.
  bool have_length = false;
  meas_info_block d{};
  // The bytes in d mean something only when this is true; display_block_info returns before it
  // reads them otherwise.
  bool have_desc = false;
};

// The copy through memcpy lets a field start at an odd offset, where a cast pointer would not be
// allowed.
uint16_t u16(const meas_info_block& d, int off) {
  uint16_t v = 0;
  std::memcpy(&v, d.bytes + off, sizeof v);
  return v;
}
int32_t i32(const meas_info_block& d, int off) {
  int32_t v = 0;
  std::memcpy(&v, d.bytes + off, sizeof v);
  return v;
}
void put_u16(meas_info_block* d, int off, uint16_t v) { std::memcpy(d->bytes + off, &v, sizeof v); }

// Ties the file record to the scope, so that each return path of file_block_shown unlinks it.
// Copying is deleted because two copies would unlink the same file.
struct Container {
  qd::file_class f{};
  Container() { (void)qd::create_empty_file(&f); }
  ~Container() { (void)qd::unlink_qdfile(&f); }
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;
};

// The file's block: type word, description and length. -1 after a failure (reported when
// the file class left an error key).
int file_block_shown(uint32_t number, const char* name, Shown* s) {
  Container c;
  // The error key is an index into bfile_error_strings: 0 means no key, and a value outside the
  // table is not looked up. The result is -1 in each case, so a failing step can return the call
  // directly.
  auto report = [&] {
    const size_t e = static_cast<size_t>(c.f.error);
    if (e != 0 && e < qd::bfile_error_strings.size()) (void)error(qd::bfile_error_strings[e], name);
    return -1;
  };
  if (qd::open_qdfile(&c.f, name, nullptr) != 1) return report();
  const char* ident = i_flow_data_file != 0  ? flow_data_identifier
                      : i_dll_data_file != 0 ? dll_data_identifier
                      : i_fcs_data_file != 0 ? fcs_data_identifier
                                             : data_identifier;
  if (qd::valid_qdfile(&c.f, ident, 0) == 0) return -1;
  // Cleared so that a later report() tells of the read itself and not of a key left by the steps
  // before it.
  c.f.error = 0;
  s->length = file_block_length;
  // With long_bl_in_file set, blocks have their own lengths, found by the low 24 bits of the
  // entry; the first match counts. Without a match the common file_block_length set above stays.
  for (size_t i = 0; i < file_block.size(); ++i)
    if ((file_block[i] & 0xFFFFFF) == number && i < file_bl_length.size() && long_bl_in_file != 0) {
      s->length = file_bl_length[i];
      break;
    }
  s->have_length = true;
  // The header of the last block names no next block: the data are read to reach its type. The
  // room is what the loader would make for the block, so a damaged length field cannot make it
  // take more memory than the file and the memory could hold.
  const int64_t points = std::min(std::max<int64_t>(s->length, 1), reader::block_points_limit(name));
  // Scratch room, four bytes for each point. The data are dropped on return; the type word and the
  // description number are what the read is for.
  std::vector<uint8_t> data;
  try {
    data.resize(static_cast<size_t>(points) * 4);
  } catch (const std::bad_alloc&) {
    (void)error("NOT_ALLOC", "block");
    return -1;
  }
  uint16_t type = 0;
  int16_t mdb = 0;
  if (qd::get_data_block(&c.f, static_cast<int32_t>(number), 0, &type, &mdb, data.data(), data.size()) < 0)
    return report();
  s->type = type;
  // A type word with empty low four bits counts as 3. In a file with long blocks the other bits
  // are kept, so 0x0100 becomes 0x0103; otherwise the whole word becomes 3.
  if ((type & 15) == 0) s->type = long_bl_in_file != 0 ? (type | 3u) : 3u;
  // Sets bit 4 as well, so a low byte of 0x09 is shown as 0x19.
  if ((s->type & 0xFF) == 9 && i_fcs_data_file == 1) s->type |= 0x10;
  // A description number the file's table does not hold leaves the block without one.
  s->desc = mdb >= 0 && mdb < no_of_meas_hdrs ? mdb : -1;
  // Longer descriptions are shown from their first 512 bytes.
  if (s->desc >= 0 && meas_hdr_length > kMeasInfoLength) (void)error("HDR_LENGTH", name);
  // If the copy fails, the function still succeeds: type and length are shown and the description
  // is left out.
  if (s->desc >= 0) s->have_desc = reader::copy_file_description(s->desc, &s->d);
  return 0;
}

// The mode decides first: mode 14 asks for fam_116, mode 9 takes types 3 to 171 without the four
// named ones and fam_11x, and other modes give false. memory_block_shown shows type 2 for such
// blocks when their own block_type is below 4.
bool image_bank_type(int type, int mode) {
  if (mode == 14) return family_of(type).fam_116;
  if (mode != 9) return false;
  return type >= 3 && type <= 171 && type != 153 && type != 154 && type != 157 && type != 158 &&
         !family_of(type).fam_11x;
}

// Gives a pointer into the module's own table, or null for a module or number out of range or an
// empty slot. Callers must test for null and copy what they want to change.
const meas_info_block* memory_description(int m, int32_t desc) {
  if (m < 0 || m >= kModuleSlots || desc < 0) return nullptr;
  if (fifo_mode != 0) {
    const auto& v = m_fcs_meas_info[static_cast<size_t>(m)];
    return static_cast<size_t>(desc) < v.size() ? v[static_cast<size_t>(desc)].get() : nullptr;
  }
  if (desc >= no_of_meas_info_blocks || desc >= kMaxMeasInfoBlocks) return nullptr;
  meas_info_block** arr = m_meas_info[static_cast<size_t>(m)];
  return arr != nullptr ? arr[desc] : nullptr;
}

// The FIFO histogram record of module `m` whose key + 1 is `n`, -1 none.
int32_t fifo_record(int m, uint32_t n) {
  const auto& recs = m_fcs_minfo[static_cast<size_t>(m)];
  // The count in use is capped at the table's size, so the loop cannot run past its end.
  const int32_t count = std::min<int32_t>(no_of_fcs_info_blocks[static_cast<size_t>(m)], static_cast<int32_t>(recs.size()));
  // The comparison is made in 20 bits: a record with first_block 0x10203 answers to n = 0x10204.
  // Records without blocks are passed over, and the first match is taken.
  for (int32_t r = 0; r < count; ++r)
    if (((static_cast<uint32_t>(recs[static_cast<size_t>(r)].first_block) + 1) & 0xFFFFF) == n &&
        recs[static_cast<size_t>(r)].no_of_blocks != 0)
      return r;
  return -1;
}

// The mode flags choose how type and description number are found; length and description are then
// filled in by the common steps at the end. `m` must lie below kModuleSlots, because it indexes
// the module tables before any test.
void memory_block_shown(int m, uint32_t id, uint32_t n, Shown* s) {
  // Bits 20 to 23 hold a kind in FIFO and moments mode. In the other modes they belong to the
  // 24-bit block number, so kind is not used there.
  const uint32_t kind = (id >> 20) & 15;
  const size_t ms = static_cast<size_t>(m);
  const auto& binfo = m_block_info[ms];
  // Takes a 0-based block, while `n` counts from 1; an `n` of 0 thus becomes -1 and gives null.
  auto block_rec = [&](int64_t b) -> const BlockInfo* {
    return b >= 0 && static_cast<size_t>(b) < binfo.size() && binfo[static_cast<size_t>(b)] != nullptr
               ? binfo[static_cast<size_t>(b)]
               : nullptr;
  };
  if (page_list != 0) {
    if (fifo_mode != 0) {
      s->desc = fifo_record(m, n);
      if (s->desc >= 0) s->type = (static_cast<uint32_t>(m_fcs_minfo[ms][static_cast<size_t>(s->desc)].kind) & 15) | (kind << 4);
    } else {
      // When block records can be used, the record names its description directly, and the search
      // below is not needed.
      const BlockInfo* bi = can_use_binfo != 0 ? block_rec(static_cast<int64_t>(n) - 1) : nullptr;
      if (bi != nullptr && moments_mode == 0) {
        s->desc = bi->meas_info_no;
      } else {
        // Listed items carry first_block + 1, so a run with first_block 4 is found by n = 5.
        // Description 0 is left out of the search.
        for (int32_t k = 1; k < no_of_meas_info_blocks && k < kMaxMinfoRecords; ++k) {
          const MinfoRecord& r = m_minfo[ms][static_cast<size_t>(k)];
          if (static_cast<uint32_t>(r.first_block + 1) == n && r.no_of_blocks != 0) {
            s->desc = k;
            break;
          }
        }
      }
      if (s->desc >= 0 && s->desc < no_of_meas_info_blocks) {
        const MinfoRecord& r = m_minfo[ms][static_cast<size_t>(s->desc)];
        const meas_info_block* d = memory_description(m, s->desc);
        // Without a description, mode and type are 0, which image_bank_type answers with false.
        const int mode = d != nullptr ? (u16(*d, mi::kMode) & 15) : 0;
        const int type = d != nullptr ? u16(*d, mi::kModuleType) : 0;
        if (moments_mode != 0) {
          s->type = (static_cast<uint32_t>(r.kind) & 15) | (kind << 4);
        } else if (image_bank_type(type, mode) && bi != nullptr && bi->block_type < 4) {
          s->type = 2;
        } else {
          s->type = bi != nullptr ? bi->block_type : static_cast<uint32_t>(r.kind);
          // Bit 4 marks a run of more than one block: type 3 over two blocks gives 0x13.
          if (r.no_of_blocks > 1) s->type |= 0x10;
        }
        // The length covers the whole run, and the product is made in 64 bits.
        s->length = static_cast<int64_t>(r.no_of_blocks) * block_length;
        s->have_length = true;
      } else {
        s->desc = -1;
      }
    }
  } else if (fifo_mode != 0) {
    s->desc = fifo_record(m, n);
    if (s->desc >= 0) s->type = (static_cast<uint32_t>(m_fcs_minfo[ms][static_cast<size_t>(s->desc)].kind) & 15) | (kind << 4);
  } else if (moments_mode != 0) {
    // Kind 1 accepts any block of a run, other kinds only its first. With first_block 4 and 3
    // blocks, kind 1 matches n = 5 to 7 and kind 2 only n = 5. The loop runs on after a match, so
    // the last one counts.
    for (int32_t k = 1; k < no_of_meas_info_blocks && k < kMaxMinfoRecords; ++k) {
      const MinfoRecord& r = m_minfo[ms][static_cast<size_t>(k)];
      if (r.no_of_blocks == 0) continue;
      const int64_t b = static_cast<int64_t>(n) - 1;
      if (static_cast<uint32_t>(r.first_block + 1) == n ||
          (kind == 1 && b >= r.first_block && b < static_cast<int64_t>(r.first_block) + r.no_of_blocks)) {
        s->desc = k;
        s->type = (static_cast<uint32_t>(r.kind) & 15) | (kind << 4);
      }
    }
  } else {
    const int64_t b = static_cast<int64_t>(n) - 1;
    const auto& used = m_block_used[ms];
    const int32_t code = b >= 0 && static_cast<size_t>(b) < used.size() ? used[static_cast<size_t>(b)] : 0;
    const BlockInfo* bi = block_rec(b);
    // Blocks with a use code below 5 keep type 0 and no description. build_items draws the same
    // line when it lists blocks by use code.
    if (code >= 5 && bi != nullptr) {
      s->type = bi->block_type;
      s->desc = bi->meas_info_no;
    }
  }
  if (fifo_mode != 0 && s->desc >= 0) {
    const meas_info_block* d = memory_description(m, s->desc);
    if (d != nullptr) {
      // Widened before the product, as two 32-bit sizes can exceed 32 bits. An image of 64 x 32
      // has 2048 curves; kind 8 with 256 points each then gives 524288.
      const int64_t curves = static_cast<int64_t>(i32(*d, mi::kImgSizeX)) * i32(*d, mi::kImgSizeY);
      s->have_length = true;
      switch (kind) {
        case 2: s->length = i32(*d, mi::kFcsPoints); break;
        case 3: s->length = i32(*d, mi::kFidaPoints); break;
        case 5: s->length = i32(*d, mi::kMcsPoints); break;
        case 6: s->length = curves * block_length; break;
        case 7: s->length = u16(*d, mi::kMcstaPoints); break;
        case 8: s->length = curves * u16(*d, mi::kMcstaPoints); break;
        case 4: s->length = block_length; break;
        // No FIFO path has set a length up to here, so it is 0 and the fallback to block_length
        // below applies.
        default: s->have_length = s->length != 0; break;  // decay and others: as it stands
      }
    }
  }
  if (!s->have_length) {
    s->length = block_length;
    s->have_length = true;
  }
  const meas_info_block* d = memory_description(m, s->desc);
  if (d != nullptr) {
    // A copy, so that later steps work on s->d and leave the module's table as it is.
    s->d = *d;
    s->have_desc = true;
    // Moments data hold the moment words of every step and routing channel.
    if ((s->type & 0xFE) == 0x2A) s->length = moments_data_length(d, mbuf_cfg.words_per_chan);
  }
}

// The length in points that the length field shows.
int64_t shown_length(const Shown& s, int in_file) {
  // Lengths from memory are returned as they are. For files the divisions add up: with
  // i_fcs_data_file 2, a length of 4096 and type 0x0122 is halved for bit 0x100 and again for low
  // byte 34, giving 1024.
  int64_t l = s.length;
  if (in_file == 0) return l;
  if (i_fcs_data_file == 2) {
    if ((s.type & 0x100) != 0) l /= 2;
    if ((s.type & 0x200) != 0) l /= 4;
    const uint32_t k = s.type & 0xFF;
    if (k >= 33 && k <= 47) l /= 2;
  } else if ((s.type & 0x100) != 0) {
    l /= 2;
  }
  return l;
}

// Mode rewrites of a flow data file's description before it is applied.
void flow_mode_rewrite(meas_info_block* d) {
  const int type = u16(*d, mi::kModuleType);
  const uint16_t mode = u16(*d, mi::kMode);
  if (scan_module != 0) {
    // Only the low four bits are replaced: 0x1A becomes 0x13. fam_116 types keep their mode.
    if (!family_of(type).fam_116) put_u16(d, mi::kMode, static_cast<uint16_t>((mode & ~15u) | 3));
  } else if ((mode & 15) == 10) {
    // -1 means leave the mode alone. kTpx112Em is tested first, so it gets 14 even where the wider
    // test below would also hold.
    int to = -1;
    if (type == kTpx112Em)
      to = 14;
    else if (type >= kTpx172 || family_of(type).fam_11x)
      to = 9;
    if (to >= 0) put_u16(d, mi::kMode, static_cast<uint16_t>((mode & ~15u) | static_cast<unsigned>(to)));
  }
}

}  // namespace

// Returns -1 when the file block cannot be read, 0 when there is no description and 1 otherwise.
// With take 0 it fills the open panel; with take 1 it leaves the controls alone and passes the
// description to set_measure_para.
int display_block_info(uint32_t id, int take, int in_file, const char* file_name) {
  const int m = static_cast<int>(id >> 24);
  const bool narrow = fifo_mode != 0 || moments_mode != 0 || (in_file != 0 && i_mom_data_file != 0);
  // The narrow mask strips the kind bits: 0x200005 is number 5 of kind 2 there, but block 2097157
  // with the wide mask.
  const uint32_t number = id & (narrow ? 0xFFFFFu : 0xFFFFFFu);
  Shown s;
  if (in_file != 0) {
    if (file_block_shown(number, file_name != nullptr ? file_name : "", &s) < 0) return -1;
  } else {
    // Must come before the call below, which indexes the module tables with m.
    if (m >= kModuleSlots) return 0;
    memory_block_shown(m, id, number, &s);
  }
  const bool show = take == 0 && block_panel > 0;
  if (show) {
    std::string label;
    int row = 0;
    if (ui::get_ctrl_index(block_panel, BLOCK_LIST, &row) >= 0)
      (void)ui::get_label_from_index(block_panel, BLOCK_LIST, row, &label);
    (void)ui::set_ctrl_val(block_panel, BLOCK_BLOCK_LABEL, label);
    (void)ui::set_ctrl_val(block_panel, BLOCK_FORMULA, std::string());
    (void)ui::set_ctrl_val(block_panel, BLOCK_TYPE, static_cast<int>(s.type & 0xFF));
    const uint32_t kind = s.type & 15;
    (void)ui::set_ctrl_attr(block_panel, BLOCK_TYPE, ui::kAttrTextColor,
                            kind == 4 || kind == 5 ? 0xFF0000 : 0x000000);
    (void)ui::set_ctrl_val(block_panel, BLOCK_LENGTH, static_cast<int>(shown_length(s, in_file)));
    (void)ui::set_ctrl_attr(block_panel, BLOCK_COMPRESSED, ui::kAttrVisible, (s.type & 0x1000) != 0 ? 1 : 0);
  }
  // Type and length written above stay visible; only the text is emptied. The 0 makes
  // show_selected dim the take button.
  if (!s.have_desc) {
    if (show) (void)ui::reset_text_box(block_panel, BLOCK_TEXT, "");
    return 0;
  }
  if (take == 1) {
    // Works on the copy and only for a take-over, so the panel text shows the mode as the file
    // holds it.
    if (in_file != 0 && i_flow_data_file != 0) flow_mode_rewrite(&s.d);
    set_measure_para(&s.d, in_file != 0 ? meas_hdr_length : static_cast<int16_t>(kMeasInfoLength),
                     in_file != 0 ? file_soft_revision : 0);
    return 1;
  }
  if (show) {
    // Read before the text is replaced and set again at the end, so that stepping through blocks
    // keeps the scroll position.
    int first = 0;
    (void)ui::get_ctrl_attr(block_panel, BLOCK_TEXT, ui::kAttrFirstVisibleLine, &first);
    BlockTextContext c;
    c.in_file = in_file;
    c.revision = in_file != 0 ? file_soft_revision : 0;
    c.length = in_file != 0 ? meas_hdr_length : kMeasInfoLength;
    c.file_modules = in_file != 0 ? file_mod_no : no_of_active_tpx;
    c.evt_program = evt_module != 0 ? 1 : 0;
    c.current_type = module_type;
    c.data_kind = static_cast<int>(s.type & 15);
    (void)ui::reset_text_box(block_panel, BLOCK_TEXT, block_description_text(&s.d, c));
    // Set after the text has been made, so this value reaches block_formula only.
    c.fcs_file_kind = in_file != 0 ? i_fcs_data_file : 0;
    // block_formula gets the address and can change the length, which is why the length field is
    // written a second time.
    int64_t length = shown_length(s, in_file);
    (void)ui::set_ctrl_val(block_panel, BLOCK_FORMULA, block_formula(&s.d, length, s.type, c, block_length, &length));
    (void)ui::set_ctrl_val(block_panel, BLOCK_LENGTH, static_cast<int>(length));
    (void)ui::set_ctrl_attr(block_panel, BLOCK_TEXT, ui::kAttrFirstVisibleLine, first);
  }
  return 1;
}

}  // namespace tpxm

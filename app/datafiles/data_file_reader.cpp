// The data and setup file reader: INFO section, setup text part by part, and the block loop of
// a data file that hands each block to its storer.
#include "app/datafiles/data_file_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "app/analysis/calc_shared.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/photon_state.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datadisplay/rate_display.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/block_info_panel.h"
#include "app/datafiles/block_storers.h"
#include "app/datafiles/data_file_reader_internal.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/file_type.h"
#include "app/datafiles/file_view_state.h"
#include "app/datafiles/info_lines.h"
#include "app/datafiles/load_command.h"
#include "app/datafiles/load_selection.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_bookkeeping.h"
#include "app/datafiles/meas_info_index.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/display/window_intervals.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/page_memory.h"
#include "app/measure/settings_defaults.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/setter_cases_front_end.h"
#include "app/params/setup_records.h"
#include "app/params/setup_text_reader.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/scanner/scanner_records.h"
#include "app/shell/error_report.h"
#include "app/shell/program_start.h"
#include "common/file_class.h"
#include "common/qd_file.h"
#include "platform/fs/fs.h"

namespace tpxm {

// Taken in load_blocks before dims_to_one runs, so it keeps the page, blocks-per-page and frame
// counts that belong to the real image dimensions while the parameters themselves stand at 1.
LoadLayout load_layout;
// One flag per frame for each module slot, sized and zeroed by dims_to_one for a FIFO image load.
// A frame whose flag is still 0 when dims_back runs is filled with offset_value there.
std::array<std::vector<uint8_t>, kModuleSlots> frame_loaded;
std::array<std::vector<uint8_t>, kModuleSlots> mcs_frame_loaded;
// Zeroed at the start of load_blocks. The counters tell which way the data came in: one read of
// the whole area, blocks cut from that area, or blocks read singly from the file.
LoadCounters load_counters;

namespace {

constexpr int kSetupFile = 16;
constexpr int kDataFile = 32;
constexpr int kMaxAdcBits = 16;
constexpr uint16_t kLasersOff = 0x0101;  // both laser bits of the scanner's lasers word
constexpr int64_t kMinBlockLimit = int64_t{1} << 24;  // words a block may always state

// Turns a negative count into 0 instead of a huge unsigned size. A negative index would become 0
// as well and point at the first element, so index users must test the sign themselves before
// calling it.
size_t sz(int64_t v) { return static_cast<size_t>(std::max<int64_t>(v, 0)); }

// A container file record that is released (unlinked) whatever way the call ends.
struct Container {
  qd::file_class f{};
  Container() { (void)qd::create_empty_file(&f); }
  ~Container() { (void)qd::unlink_qdfile(&f); }
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;
};

// The integers after the first ':' of an INFO line.
int ints_after_colon(const std::string& line, int* a, int* b) {
  // The result is sscanf's count of numbers, 0 without a colon, and negative (EOF) when nothing
  // follows the colon. Numbers that were not converted leave *a and *b as they were, so callers
  // test the result before using them.
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return 0;
  return std::sscanf(line.c_str() + colon + 1, "%d %d", a, b);
}

// The INFO lines: the writer's software revision and ADC resolution.
void evaluate_info(const char* info, bool setup_file) {
  // Starting from 0 lets the last step tell whether a revision was found. The second number after
  // the colon on the second line is the revision, so ": 1 850" gives 850. The third line gives the
  // ADC bits, so ": 12" gives a resolution of 1 << 12 = 4096. Without a revision, a setup file or
  // an INFO with more than one line counts as 410, and a data file with less as 790.
  file_soft_revision = 0;
  const std::vector<std::string> lines = info != nullptr ? qd::qd_strconvert(info) : std::vector<std::string>{};
  int a = 0, b = 0;
  if (lines.size() > 1 && ints_after_colon(lines[1], &a, &b) == 2) file_soft_revision = b;
  // A REVISION line without a usable number keeps the resolution the file inspection found.
  if (lines.size() > 2 && ints_after_colon(lines[2], &a, &b) >= 1 && a >= 1 && a <= kMaxAdcBits)
    file_adc_res = 1 << a;
  // The first line is the identification; a section of nothing more counts as empty.
  if (file_soft_revision == 0) file_soft_revision = setup_file || lines.size() > 1 ? 410 : 790;
}

// The writer's revision in the header of the binary setup part replaces the INFO one.
void revision_override() {
  // Only the low 16 bits are the revision, and a value below 810 leaves the INFO revision
  // standing. This has to run after evaluate_info, which sets file_soft_revision anew, and before
  // the tests against 800 and 861 that decide which setup parts are applied.
  const int rev = qd::bin_para_found & 0xFFFF;
  if (rev >= 810) file_soft_revision = rev;
}

void apply_part(const std::vector<char>& text, int part) {
  load_setup(text.data(), text.size(), part);
}

void display_range_rule() {
  // Needs take_file_type to have run for the same file, since file_mod_type comes from there. With
  // another module type the stored range may not fit this memory, so the full curve is shown: a
  // block_length of 4096 gives points 0 to 4095.
  if (module_type == file_mod_type) {
    first_disp_point = static_cast<int32_t>(GRpar[0].disp1.x_first.count());
    last_disp_point = static_cast<int32_t>(GRpar[0].disp1.x_last.count());
  } else {
    first_disp_point = 0;
    last_disp_point = block_length - 1;
  }
}

void evt_image_rule() {
  // The parameter is set to the value it already has, so the only effect is whatever the setter
  // does along the way. It follows the system part of a setup, which may just have changed that
  // value.
  if (evt_module == 0 || fifo_image_mode == 0) return;
  (void)set_system_parameter(SP_IMG_RX, read_parameter(syst_params, SP_IMG_RX));
}

void refresh_traces() {
  check_all_measure_mode();
  user_break = 0;
  update_all_3dtraces(0, 0);
  update_all_3dtraces(2, active_gr->disp_page);
}

void update_axes() {
  for (int axis = 0; axis < 5; ++axis) (void)update_window(axis);
}

void take_file_type(const char* name) {
  int version = 0;
  const int type = get_tpx_type(name, nullptr, nullptr, nullptr, &version);
  // Any type code below 1 is stored as 0, so callers need not tell the failure codes of
  // get_tpx_type apart.
  file_mod_type = static_cast<int16_t>(type < 1 ? 0 : type);
  file_mod_ver = version;
}

// Reads a section (INFO or SETUP) into `buf`; false when it cannot be had or read.
bool read_section(qd::file_class* f, bool info, const char* ident, std::vector<char>* buf,
                  int32_t* size) {
  *size = info ? qd::get_info(f, nullptr, ident) : qd::get_body(f, nullptr);
  // The first call, with a null buffer, only asks for the length. A missing or empty section is
  // not a failure here: the result is true with a size of 0 or less, so callers must look at the
  // size as well as the result.
  if (*size <= 0) return true;
  try {
    // Two zero bytes more than the section needs, so the text is terminated even when the file
    // holds no terminator.
    buf->assign(sz(*size) + 2, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const int32_t got = info ? qd::get_info(f, buf->data(), ident, buf->size())
                           : qd::get_body(f, buf->data(), buf->size());
  // A failed read is reported through a size of 0 and not through the result; false is returned
  // only when the buffer could not be allocated.
  if (got < 0) *size = 0;
  return true;
}

// ---- The image dimensions set to 1 while blocks load, and back ----

struct KeptDim {
  int id;
  int32_t value;
};

void set_dim(int id, int32_t value) {
  parameter_value v{};
  v.i = value;
  (void)set_system_parameter(id, v);
}

std::vector<KeptDim> dims_to_one() {
  std::vector<KeptDim> kept;
  // Notes the value before changing it, so that dims_back can restore it. A dimension that is
  // already 1 is noted too, but its setter is not run.
  auto one = [&](int id) {
    const int32_t v = read_parameter(syst_params, static_cast<int16_t>(id)).i;
    kept.push_back({id, v});
    if (v != 1) set_dim(id, 1);
  };
  // The flyback values are noted but not set to 1. They are kept because dims_back writes them
  // again after the scan dimensions, whatever the scan setters did to them in between.
  if (scan_mode != 0) {
    kept.push_back({SP_FLB_X, read_parameter(syst_params, SP_FLB_X).i});
    kept.push_back({SP_FLB_Y, read_parameter(syst_params, SP_FLB_Y).i});
    for (int id : {SP_SCAN_X, SP_SCAN_Y, SP_SCAN_RX, SP_SCAN_RY}) one(id);
  } else if (meas_mode == kModeCamera || fifo_image_mode != 0) {
    // The routing mask is held across the four setter calls and put back after them, so the blocks
    // are stored with the mask that was valid before the dimensions were reduced.
    const int32_t mask = fimg_rout_mask;
    if (fifo_image_mode != 0)
      for (int m = 0; m < kModuleSlots; ++m) {
        // The flags must be sized before the dimensions change, while max_frame still counts the
        // frames of the real image. The assignment also clears what an earlier load left behind.
        frame_loaded[sz(m)].assign(sz(max_frame), 0);
        mcs_frame_loaded[sz(m)].assign(sz(std::max({max_frame, max_fifo_rchan, 32})), 0);
      }
    for (int id : {SP_IMG_X, SP_IMG_Y, SP_IMG_RX, SP_IMG_RY}) one(id);
    fimg_rout_mask = mask;
  } else if (fifo_mode == 0) {
    for (int id : {SP_NCX, SP_NCY}) one(id);
  }
  return kept;
}

void dims_back(const std::vector<KeptDim>& kept) {
  // The order matters: dimensions first, in the order they were noted, then the flyback values, so
  // that no scan setter runs after them. A dimension kept as 1 was not touched and needs no setter
  // call.
  for (const KeptDim& k : kept) {
    const bool flyback = k.id == SP_FLB_X || k.id == SP_FLB_Y;
    if (!flyback && k.value != 1) set_dim(k.id, k.value);
  }
  for (const KeptDim& k : kept)
    if (k.id == SP_FLB_X || k.id == SP_FLB_Y) set_dim(k.id, k.value);
  // Runs after the dimensions are back, because max_frame and frame_length must describe the real
  // image again. Frames that got no block would otherwise show old counts.
  if (fifo_image_mode != 0 && load_mode == 0 && (scan_mode == 0)) {
    for (int m = 0; m < kModuleSlots; ++m) {
      if (mod_active[sz(m)] == 0) continue;
      auto& buf = tpx_buf[sz(m)];
      for (int fr = 0; fr < max_frame; ++fr) {
        const auto& flags = frame_loaded[sz(m)];
        if (sz(fr) < flags.size() && flags[sz(fr)] != 0) continue;
        // Frame 2 with a frame_length of 65536 covers the words from 131072 up to, but not
        // including, 196608. The end is cut to the buffer, and a frame that starts behind it is
        // left out.
        const size_t from = sz(int64_t{fr} * frame_length);
        const size_t to = std::min(buf.size(), from + sz(frame_length));
        if (from < to) std::fill(buf.begin() + static_cast<std::ptrdiff_t>(from),
                                 buf.begin() + static_cast<std::ptrdiff_t>(to), offset_value);
      }
      const std::lock_guard<std::mutex> hold(fcs_result_lock);  // the MCS images' lock
      auto& images = mcs_img_buffer[sz(m)];
      const auto& mflags = mcs_frame_loaded[sz(m)];
      // Swapping with an empty vector gives the memory back, which clear() would not do. An image
      // beyond the end of the flags counts as not loaded.
      for (size_t c = 0; c < images.size(); ++c)
        if (c >= mflags.size() || mflags[c] == 0) std::vector<uint16_t>().swap(images[c]);
    }
  }
}

// ---- Descriptions ----

void drop_old_descriptions() {
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[sz(m)] == 0) continue;
    // Description 0 is kept, so the loop starts at 1. It must run before no_of_meas_info_blocks is
    // set back to 1 below, or the old descriptions would not be reached and freed.
    for (int d = 1; d < no_of_meas_info_blocks && d < kMaxMinfoRecords; ++d) {
      m_minfo[sz(m)][sz(d)] = MinfoRecord{};
      free_meas_info_block(m, d);
    }
    m_total_minfo_not_saved[sz(m)] = 0;
    rate_meas_no[sz(m)] = -1;
  }
  cur_meas_info_no = 0;
  no_of_meas_info_blocks = 1;
  if (can_use_binfo == 0) return;
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[sz(m)] == 0) continue;
    auto& used = m_block_used[sz(m)];
    auto& marks = m_not_saved[sz(m)];
    // The per-block states and the two totals are cleared together, because prepare_block_info and
    // take_back move the totals by one according to these states.
    for (int32_t b = 0; b < max_block_no; ++b) {
      if (sz(b) < used.size()) used[sz(b)] = 0;
      if (sz(b) < marks.size()) marks[sz(b)] = 0;
    }
    m_total_block_used[sz(m)] = 0;
    m_total_not_saved[sz(m)] = 0;
  }
}

// A block that could not be read leaves the bookkeeping it was given.
void take_back(int m, int64_t b) {
  // Undoes what prepare_block_info counts: a state above 4 holds a place in its description's
  // block count and in the module's total. Description 0 is left out, as it is when blocks are
  // added, and the tests against 0 keep the counts from going negative.
  if (can_use_binfo == 0 || !reader::block_tracked(m, b)) return;
  auto& used = m_block_used[sz(m)][sz(b)];
  if (used > 4) {
    const int d = m_block_info[sz(m)][sz(b)]->meas_info_no;
    if (d > 0 && d < kMaxMinfoRecords && m_minfo[sz(m)][sz(d)].no_of_blocks > 0)
      --m_minfo[sz(m)][sz(d)].no_of_blocks;
    used = 0;
    if (m_total_block_used[sz(m)] > 0) --m_total_block_used[sz(m)];
  }
  auto& mark = m_not_saved[sz(m)][sz(b)];
  if (mark != 0) {
    mark = 0;
    if (m_total_not_saved[sz(m)] > 0) --m_total_not_saved[sz(m)];
  }
}

// ---- The block loop ----

struct BlockLoop {
  // The file and the buffer belong to the caller, load_blocks; only the area read at once is owned
  // here and goes away with the loop's record.
  qd::file_class* f;
  std::vector<uint16_t>* buf;
  std::unique_ptr<uint8_t[]> area;  // the whole data area, when read at once
  int64_t area_size = 0;
  bool whole_area = false;
  // What came of the blocks asked for: stored, passed over by the operator's choice, and
  // whether the operator ended the load.
  int64_t stored = 0;
  int64_t passed_over = 0;
  bool ended_by_operator = false;
};

// The bytes the block table describes behind the data-block offset: every block of the file
// at the file's block length with its header (and the extra header of extended blocks). A
// longer file holds nothing the load needs, so its size never sets what the load takes.
int64_t described_area(const qd::file_class* f) {
  // Lengths and counts below 0 are taken as 0. For 256 blocks of 4096 words the data alone come to
  // 256 * 8192 = 2097152 bytes, and each block adds its headers to that. The arithmetic is in 64
  // bits, so large tables do not overflow.
  const int64_t per_block = 2 * int64_t{std::max(file_block_length, 0)} + qd::kQdBlockHeaderSize +
                            (f->header != nullptr ? f->header->ext_block_hdr_length : 0);
  return int64_t{std::max(file_total, 0)} * per_block;
}

// Returns false only when the memory cannot be had. If the file cannot be reopened or read in
// full, the result is true with whole_area still false, and block_loop falls back to reading block
// by block. The buffer starts at file position 0, so a position in the file is also an index into
// it.
bool read_whole_area(BlockLoop* loop) {
  qd::file_class* f = loop->f;
  const int64_t offset = static_cast<uint32_t>(f->header->data_block_offset);
  if (qd::reopen_file(f) < 0) return true;  // the blocks are then read one by one and fail there
  const int64_t size = qd::size_file64(f);
  // The area the blocks take, or what the file holds of it.
  const int64_t bytes = std::min(std::max<int64_t>(size - offset, 0), described_area(f));
  // the area is read over whole; only the bytes before it are cleared
  loop->area.reset(new (std::nothrow) uint8_t[sz(offset + bytes) + 1]);
  if (loop->area == nullptr) {
    (void)qd::close_file(f);
    return false;
  }
  std::memset(loop->area.get(), 0, sz(offset));
  // A short read counts as a failure as well: a partly filled area is released, so block_loop
  // never cuts blocks from bytes that were not read.
  if (qd::seek_file64(f, offset, 0) == offset &&
      qd::read_file64(f, loop->area.get() + offset, bytes) == bytes) {
    loop->whole_area = true;
    loop->area_size = offset + bytes;
    ++load_counters.area_reads;
  } else {
    loop->area.reset();
  }
  (void)qd::close_file(f);
  return true;
}

int block_loop(BlockLoop* loop) {
  int result = 0;
  int32_t last_mdb = -1;
  // The read position is handed on from block to block: each successful read returns where the
  // next block starts, and a failed one leaves the position as it was.
  int64_t position = 0;
  qd::file_class* f = loop->f;
  std::vector<uint16_t>& buf = *loop->buf;
  const bool fcs_or_mom = fcs_data_file != 0 || mom_data_file != 0;
  // Every entry of the block table is walked: a module without memory banks (EVT modules)
  // has no memory blocks, but its FIFO data files still hold blocks.
  int64_t entries = int64_t{max_file_block_no} * std::max(file_mod_no, 1);
  // The table may be longer than banks times modules, for example when the bank count is 0. The
  // loop itself still stops at the end of mem_block and, for the newer format, at file_total.
  if (old_tpx_file == 0) entries = std::max<int64_t>(entries, file_total);
  // Direct storing needs one file block to be exactly one curve of the memory, so the three
  // lengths must agree. The block is then copied from the area straight into tpx_buf, and the
  // shared buffer is bypassed.
  const bool in_place = loop->whole_area && long_bl_in_file == 0 && can_use_binfo != 0 &&
                        file_adc_res == block_length && file_block_length == block_length;
  int32_t taken = 0;
  // A refused block leaves the load incomplete, whatever the blocks after it bring.
  auto stored_one = [&](int rc) {
    if (rc == 0) {
      ++loop->stored;
    } else {
      result = -1;
    }
  };
  // taken counts the blocks tried, including those that fail, but not entries of 0 or blocks
  // passed over. The walk can therefore end early once load_total blocks were tried.
  for (int64_t i = 0; i < entries && taken < load_total; ++i) {
    if (sz(i) >= mem_block.size() || (old_tpx_file == 0 && i >= file_total)) break;
    const uint32_t entry = mem_block[sz(i)];
    // An entry holds the module in its top 8 bits and the block number, counted from 1, in the
    // lower 24. An entry of 0 is a block of the file that was not asked for.
    if (entry == 0) {
      if (hardware == 0 && can_use_binfo != 0 && i < file_total && sz(i) < file_block.size()) {
        const uint32_t fm = file_block[sz(i)] >> 24;
        if (reader::module_loadable(fm)) {
          // The file's own number is also counted from 1: 0x01000003 is module 1, block 3, index
          // 2. A long block stands for several curves, so 65536 points at a resolution of 4096
          // mark 16 of them as generated.
          int64_t first = int64_t{file_block[sz(i)] & 0xFFFFFF} - 1, count = 1;
          if (long_bl_in_file != 0 && file_adc_res > 0 && sz(i) < file_bl_length.size())
            count = file_bl_length[sz(i)] / file_adc_res;
          auto& g = m_curve3D_generated[fm];
          for (int64_t b = std::max<int64_t>(first, 0); b < std::min<int64_t>(first + count, max_block_no); ++b)
            if (sz(b) < g.size()) g[sz(b)] = 1;
        }
      }
      // In the old format the next block is found by walking over this one, so even an unwanted
      // block is looked up, with a null destination, just to move the position on.
      if (old_tpx_file != 0) {
        const int32_t bn = sz(i) < file_block.size() ? static_cast<int32_t>(file_block[sz(i)] & 0xFFFFFF) : 0;
        const int64_t next = get_old_data_block(f, bn, position, nullptr);
        if (next < 0) {
          if (error("BLOCK_N_FOUND", bn) == 1) {
            result = -1;  // ended by the operator: the load is incomplete
            loop->ended_by_operator = true;
            break;
          }
        } else {
          position = next;
        }
      }
      continue;
    }
    const uint32_t m = entry >> 24;
    const int64_t b = entry & 0xFFFFFF;
    // Numbers count from 1, so with a max_block_no of 512 block 512 is the last that fits, at
    // index 511, and 513 brings up the question. FCS and MOM data are not held to this limit.
    if (!fcs_or_mom && b > max_block_no) {
      if (error("HIGH_BLOCK", static_cast<int32_t>(b)) == 1) {
        result = -1;  // ended by the operator: the load is incomplete
        loop->ended_by_operator = true;
        break;
      }
      // load_blocks takes these off the number asked for, so a block the operator chose to leave
      // out does not make the load incomplete.
      ++loop->passed_over;
      continue;
    }
    ++taken;
    const int64_t index = b - 1;
    uint16_t type = 0;
    int16_t mdb = 0;
    int64_t next = -1;
    uint16_t* data = buf.data();
    if (old_tpx_file != 0) {
      next = get_old_data_block(f, static_cast<int32_t>(b), position, buf.data());
      type = 1;
      mdb = 0;
    } else if (sz(i) < file_block.size()) {
      const int32_t number = static_cast<int32_t>(file_block[sz(i)]);
      if (loop->whole_area) {
        uint16_t* dest = buf.data();
        // Room is in bytes and the buffer in 16-bit words, hence the factor 2. For a block stored
        // in place it shrinks below to one curve, so a longer block cannot run into the next
        // curve.
        size_t room = buf.size() * 2;
        if (in_place && reader::module_loadable(m) && index >= 0 && index < max_block_no &&
            reader::block_tracked(static_cast<int>(m), index) &&
            sz((index + 1) * block_length) <= tpx_buf[m].size()) {
          // a block of the memory's own length goes straight to its place once its header
          // shows a description that fits
          uint16_t t = 0;
          int16_t d = 0;
          // This first call, without a destination, only reads the header. Its return value is not
          // kept, so the position stays the same for the real read below.
          if (qd::get_data_block_from_buffer(loop->area.get(), loop->area_size, f->header, number,
                                             position, &t, &d, nullptr) >= 0 &&
              reader::description_ok(d)) {
            dest = tpx_buf[m].data() + sz(index * block_length);
            room = sz(block_length) * 2;
          }
        }
        next = qd::get_data_block_from_buffer(loop->area.get(), loop->area_size, f->header, number,
                                              position, &type, &mdb, dest, room);
        data = dest;
        ++load_counters.buffer_blocks;
      } else {
        next = qd::get_data_block(f, number, position, &type, &mdb, buf.data(), buf.size() * 2);
        ++load_counters.file_blocks;
      }
      // A type with nothing in its low four bits gets 3 there: 0x0010 becomes 0x0013 in a file of
      // long blocks and plain 3 otherwise. A type of 0 is left alone.
      if ((type & 0xF) == 0 && type != 0)
        type = static_cast<uint16_t>(long_bl_in_file != 0 ? (type | 3) : 3);
    }
    // Also reached when the entry has no counterpart in file_block, as next starts at -1. Blocks
    // of normal length are tried further, with the load marked incomplete.
    if (next < 0) {
      take_back(static_cast<int>(m & 3), index);
      result = -1;
      // Long blocks are found only along the chain behind the one that failed: the rest of
      // the file is out of reach.
      if (long_bl_in_file != 0) break;
      continue;
    }
    position = next;
    const bool binfo_block = long_bl_in_file == 0 && can_use_binfo != 0;
    if (binfo_block) {
      // a block whose module, number or description does not fit is refused untouched
      if (!reader::module_loadable(m) || index < 0 || !reader::block_tracked(static_cast<int>(m), index) ||
          (old_tpx_file == 0 && !reader::description_ok(mdb))) {
        result = -1;
        continue;
      }
      m_block_info[m][sz(index)]->block_type = type;
      // prepare_block_info counts blocks from 0, so 0x02000005 is passed as 0x02000004, module 2
      // and index 4. The check above has ruled out block number 0, for which the subtraction would
      // borrow from the module byte.
      if (prepare_block_info(entry - 1, mdb) != 0) {
        result = -1;
        continue;
      }
      // Only the first block of a run with the same description number sets the record's first
      // block, state and kind. It must come after prepare_block_info, which fills in meas_info_no.
      if (mdb != last_mdb) {
        const int d = m_block_info[m][sz(index)]->meas_info_no;
        if (d >= 0 && d < kMaxMinfoRecords) {
          MinfoRecord& r = m_minfo[m][sz(d)];
          r.first_block = static_cast<int32_t>(index);
          r.state = 7;
          r.kind = static_cast<int16_t>(type);
        }
        last_mdb = mdb;
      }
      stored_one(save_data_block(entry, data));
    } else if (fcs_data_file == 0 || (fifo_image_file != 0 && fifo_image_module == 0)) {
      // This storer and the FCS one get the table index and not the entry. Their blocks did not
      // pass through prepare_block_info.
      stored_one(save_long_data_block(static_cast<int32_t>(i), mdb, type, buf.data()));
    } else {
      stored_one(save_fcs_data_block(static_cast<int32_t>(i), mdb, type, buf.data()));
    }
  }
  if (old_tpx_file != 0) (void)update_meas_info_used();
  return result;
}

int load_blocks(const char* name, qd::file_class* f) {
  if (mom_data_file != 0) allocate_mom_buffer(1);
  load_layout = {max_page, blocks_per_page, max_frame};
  // From here on each way out has to call dims_back, the failing ones too, or the image parameters
  // would stay at 1.
  const std::vector<KeptDim> kept = dims_to_one();
  // Old descriptions go only when the load covers each block of the active modules, for example
  // 256 blocks for 2 modules of 128. With a smaller load the remaining blocks still refer to them.
  if (load_total == max_block_no * no_of_active_tpx && long_bl_in_file == 0) drop_old_descriptions();
  // At least one entry, so description 0 is accepted by description_ok even for a file without
  // measurement headers. A value of 0 means that the description has no number in the program yet;
  // take_description fills it in.
  const size_t descs = sz(std::max<int64_t>({int64_t{no_of_meas_hdrs}, int64_t{file_total}, 1}));
  file_info_blocks.assign(descs, 0);
  load_counters = {};
  // One buffer for every block: the longest block of the file or a curve of the memory.
  int64_t words = std::max<int64_t>({int64_t{file_block_length}, int64_t{block_length}, int64_t{file_adc_res}});
  // Long blocks may differ in length, so the longest one sets the buffer. The size below doubles
  // it and adds 16: 4096 points give 8208 words of 16 bits.
  for (uint32_t l : file_bl_length) words = std::max<int64_t>(words, l);
  // A stated length is trusted up to what the block table describes and the file holds.
  words = std::min(words, reader::block_points_limit(name, described_area(f))) * 2 + 16;  // 32-bit curves of the memory
  std::vector<uint16_t> buf;
  try {
    buf.assign(sz(words), 0);
  } catch (const std::bad_alloc&) {
    (void)error("NOT_ALLOC", "setup");
    dims_back(kept);
    return -1;
  }
  int result = 0;
  int64_t stored = 0, passed_over = 0;
  bool ended_by_operator = false;
  if (flow_data_file != 0) {
    // An entry of 0 counts as a failed block here, since no block table is walked to find a later
    // one in its place.
    for (int32_t i = 0; i < load_total && sz(i) < mem_block.size(); ++i) {
      const uint32_t e = mem_block[sz(i)];
      const int rc = e == 0 ? -1 : load_flow_data_block(f, i, e, buf.data());
      if (rc == 0) {
        ++stored;
      } else {
        result = -1;
      }
    }
  } else {
    BlockLoop loop{f, &buf, nullptr, 0, false};
    // One large read is used when at least half of the file's blocks are wanted: from 50 of 100
    // on. Fewer blocks, long blocks and the old format are read singly.
    if (old_tpx_file == 0 && load_total >= file_total / 2 && long_bl_in_file == 0 && file_total > 0 &&
        !read_whole_area(&loop)) {
      (void)error("NOT_ALLOC", "data_buffer");
      dims_back(kept);
      return -1;
    }
    result = block_loop(&loop);
    stored = loop.stored;
    passed_over = loop.passed_over;
    ended_by_operator = loop.ended_by_operator;
  }
  // Blocks asked for and not stored make the load incomplete, reported once; a load the
  // operator ended was reported by its question.
  const int64_t asked = int64_t{std::max(load_total, 0)} - passed_over;
  // With 100 blocks asked for, 2 passed over and 95 stored, the report says 3 of 98.
  if (!ended_by_operator && stored < asked) {
    result = -1;
    (void)error("BLOCKS_SKIPPED", static_cast<int32_t>(asked - stored), static_cast<int32_t>(asked), name);
  }
  // Only a complete load marks the memory as coming from a file, with 2 for FCS data and 1 for the
  // rest. Active traces among the first 8 are made invalid so that they are not taken as up to
  // date.
  if (result == 0) {
    data_from_file = fcs_data_file != 0 ? 2 : 1;
    if (fcs_data_file != 0 && fifo_image_mode != 0 && MIMGpar.mcs_image_on != 0) MT_clock_from_file = 1;
    for (size_t t = 0; t < 8 && t < traces.size(); ++t)
      if (traces[t].active != 0) traces[t].valid = 0;
  } else {
    data_from_file = 0;
  }
  dims_back(kept);
  return result;
}

int report_open_failure(const qd::file_class& f, const char* name) {
  // The file class says only that it could not open the file; a missing one is told as such.
  const size_t e = plat::fs::exists(name) ? static_cast<size_t>(f.error) : size_t{qd::BFILE_NOTEXIST};
  (void)error(e < qd::bfile_error_strings.size() ? qd::bfile_error_strings[e] : "BFILE_OPEN", name);
  return -1;
}

int read_setup_file(const char* name, int load_part, int setup_part) {
  load_data_file = 0;
  Container c;
  if (qd::open_qdfile(&c.f, name, nullptr) != 1) return report_open_failure(c.f, name);
  file_revision = qd::valid_qdfile(&c.f, setup_identifier, 0);
  if (file_revision == 0) {
    (void)error("INV_SETUP", name);
    return -1;
  }
  if (load_part != 1 && load_part != 3) return -1;
  std::vector<char> info, text;
  int32_t info_size = 0, text_size = 0;
  if (!read_section(&c.f, true, setup_identifier, &info, &info_size)) {
    (void)error("NOT_ALLOC", "setup");
    return -1;
  }
  // Part 1 asks only whether there is an INFO section and leaves the program's settings alone;
  // part 3 goes on to the setup.
  if (load_part == 1) return info_size > 0 ? 0 : -1;
  evaluate_info(info_size > 0 ? info.data() : nullptr, true);
  // Cleared before the parts are applied and tested after them, so init_grpara runs only if this
  // load raised it.
  grpar_not_set = 0;
  if (!read_section(&c.f, false, nullptr, &text, &text_size)) {
    (void)error("NOT_ALLOC", "setup");
    return -1;
  }
  if (text_size <= 0) return -1;
  // A setup cut short is refused before any of it is applied: half a setup would leave the
  // program in a state no setup describes.
  if (!setup_text_whole(text.data(), text.size())) {
    (void)error("IO_ERR_USCMD", name);
    return -1;
  }
  revision_override();
  if (setup_part == 1) {
    // The file's module type is taken first because display_range_rule compares it with
    // module_type after the parts are applied. The binary part is applied last, and only for
    // revisions above 800.
    take_file_type(name);
    set_module_version(act_mod, -1);
    for (int part : {kSetupSysPara, kSetupTracePara, kSetupWindPara}) apply_part(text, part);
    if (file_soft_revision > 800) apply_part(text, kSetupBinPara);
    if (file_soft_revision >= 861) display_range_rule();
    evt_image_rule();
    refresh_traces();
  } else if (setup_part == kSetupBinPara) {
    if (file_soft_revision > 800) {
      apply_part(text, kSetupBinPara);
      if (file_soft_revision >= 861) {
        take_file_type(name);
        display_range_rule();
      }
    }
  } else if (setup_part != 0) {
    apply_part(text, setup_part);
    if (setup_part == kSetupSysPara) evt_image_rule();
  }
  update_axes();
  if (grpar_not_set != 0) init_grpara();
  trig_master = trigger_master;
  return 0;
}

int read_data_file(const char* name, int load_part, int setup_part) {
  Container c;
  if (qd::open_qdfile(&c.f, name, nullptr) != 1) return report_open_failure(c.f, name);
  // The flags are tried in this order, so a flow file is checked as flow data even if another flag
  // is set too. valid_qdfile must find the matching identifier or the file is refused.
  const char* ident = flow_data_file != 0  ? flow_data_identifier
                      : dll_data_file != 0 ? dll_data_identifier
                      : fcs_data_file != 0 ? fcs_data_identifier
                                           : data_identifier;
  file_revision = qd::valid_qdfile(&c.f, ident, 0);
  if (file_revision == 0) {
    (void)error("INV_DATA", name);
    return -1;
  }
  // The block tables of the file inspection must fit the file before any block is taken.
  if (load_part == 4 &&
      (no_of_meas_hdrs < 0 || (no_of_meas_hdrs > 0 && (meas_hdr_length <= 0 ||
       file_meas_info.size() < sz(int64_t{no_of_meas_hdrs} * meas_hdr_length))) ||
       file_total < 0 || file_block.size() < sz(file_total) ||
       (long_bl_in_file != 0 && file_bl_length.size() < sz(file_total)))) {
    (void)error("INV_DATA", name);
    return -1;
  }
  std::vector<char> info, text;
  int32_t info_size = 0, text_size = 0;
  if (!read_section(&c.f, true, ident, &info, &info_size)) {
    (void)error("NOT_ALLOC", "setup");
    return -1;
  }
  if (load_part == 1) return info_size > 0 ? 0 : -1;
  evaluate_info(info_size > 0 ? info.data() : nullptr, false);
  // Flow and DLL data files have no setup read, so they take the branch below that works from the
  // first block's description.
  const bool with_setup = flow_data_file == 0 && dll_data_file == 0;
  if (with_setup) {
    grpar_not_set = 0;
    if (!read_section(&c.f, false, nullptr, &text, &text_size)) {
      (void)error("NOT_ALLOC", "setup");
      return -1;
    }
  }
  if (with_setup && text_size > 0) {
    revision_override();
    const bool partial = (was_cmd_load_file & kCmdLoadFileView) != 0 && fview_partial_setup != 0;
    if (setup_part == 1) {
      set_module_version(act_mod, -1);
      if (partial) {
        apply_part(text, kSetupSysOnly);
      } else {
        for (int part : {kSetupSysPara, kSetupTracePara, kSetupWindPara}) apply_part(text, part);
        if (file_soft_revision > 800) apply_part(text, kSetupBinPara);
      }
      evt_image_rule();
      refresh_traces();
    } else if (setup_part != 0 && (setup_part != kSetupBinPara || file_soft_revision > 800)) {
      if (setup_part == kSetupSysPara && evt_module != 0) set_module_version(act_mod, -1);
      apply_part(text, setup_part);
      if (setup_part == kSetupSysPara) evt_image_rule();
    }
    // A partial setup leaves the graphics parameters as they are, so they are not set to defaults
    // either.
    if (grpar_not_set != 0 && !partial) init_grpara();
    trig_master = trigger_master;
    update_axes();
  } else if (setup_part != 0 && no_of_meas_hdrs > 0 && !file_block.empty()) {
    RSXpar.rsx.lasers_active = static_cast<int16_t>(RSXpar.rsx.lasers_active & ~kLasersOff);
    (void)display_block_info(file_block[0], 1, 1, name);
    // The container is opened again if it was left empty, as load_blocks below still needs its
    // header.
    if (qd::state_file(&c.f) == qd::kFileEmpty) (void)qd::open_qdfile(&c.f, name, nullptr);
    refresh_traces();
    update_axes();
  }
  if (load_part != 4) return 0;
  return load_blocks(name, &c.f);
}

}  // namespace

namespace reader {

int64_t block_points_limit(const char* name, int64_t described) {
  // Bytes are halved to words. A file with 67108864 bytes of described data allows 33554432 words,
  // while a small one still gets the floor of 16777216. The largest memory buffer can raise the
  // limit further, so a curve that fits the memory is not cut.
  const int64_t held = std::min<int64_t>(plat::fs::file_size(name), described);
  int64_t limit = std::max<int64_t>(held / 2, kMinBlockLimit);
  for (const auto& image : tpx_buf) limit = std::max<int64_t>(limit, static_cast<int64_t>(image.size()));
  return limit;
}

bool module_loadable(uint32_t m) {
  // The range test stands first because m comes from the top byte of a table entry and can be as
  // high as 255; only then may it index the arrays.
  return m < static_cast<uint32_t>(kModuleSlots) && mod_active[m] != 0 && !tpx_buf[m].empty();
}

bool description_ok(int32_t mdb_no) {
  // Depends on load_blocks having sized file_info_blocks for this file. With 3 measurement headers
  // the numbers 0 to 2 pass; without headers the number must lie below the block count, or be 0.
  if (mdb_no < 0 || sz(mdb_no) >= file_info_blocks.size()) return false;
  return no_of_meas_hdrs > 0 ? mdb_no < no_of_meas_hdrs : mdb_no < std::max(file_total, 1);
}

bool copy_file_description(int32_t mdb_no, meas_info_block* out) {
  if (no_of_meas_hdrs <= 0 || meas_hdr_length <= 0 || mdb_no < 0 || mdb_no >= no_of_meas_hdrs) return false;
  const size_t from = sz(int64_t{mdb_no} * meas_hdr_length);
  // Only the part both layouts have in common is copied, and the rest stays zero. For a header of
  // another length the module type is not taken from the copied bytes but worked out from the
  // model name, which gets a terminator through its extra byte.
  const size_t n = std::min<size_t>(sz(meas_hdr_length), kMeasInfoLength);
  if (from + n > file_meas_info.size()) return false;
  std::memset(out->bytes, 0, kMeasInfoLength);
  std::memcpy(out->bytes, file_meas_info.data() + from, n);
  if (meas_hdr_length != kMeasInfoLength) {
    char model[mi::kModelNameLength + 1] = {};
    std::memcpy(model, out->bytes + mi::kModelName, mi::kModelNameLength);
    put_meas_info_u16(out, mi::kModuleType, static_cast<uint16_t>(get_module_code(model)));
  }
  return true;
}

int take_description(int m, int32_t mdb_no) {
  if (!description_ok(mdb_no)) return -1;
  uint32_t& known = file_info_blocks[sz(mdb_no)];
  // Blocks sharing a description in the file share it in the program: the first one gets, say,
  // number 5 and copies the header, and later ones return 5 at once. If no number is free the
  // entry stays 0, and the next block tries again.
  if (known != 0) return static_cast<int>(known);
  const int n = find_meas_info_no();
  if (n <= 0) return -1;
  known = static_cast<uint32_t>(n);
  if (m_meas_info[sz(m)] != nullptr) {
    meas_info_block* d = m_meas_info[sz(m)][n];
    if (d == nullptr) d = new_meas_info_block(m, n);
    if (d != nullptr) (void)copy_file_description(mdb_no, d);
  }
  return n;
}

bool block_tracked(int m, int64_t b) {
  if (m < 0 || m >= kModuleSlots || b < 0) return false;
  const size_t i = sz(b);
  // All three per-block tables must reach this index and the record must exist; after a true
  // result callers index them without further tests.
  return i < m_block_used[sz(m)].size() && i < m_not_saved[sz(m)].size() &&
         i < m_block_info[sz(m)].size() && m_block_info[sz(m)][i] != nullptr;
}

}  // namespace reader

int prepare_block_info(uint32_t code, int32_t mdb_no) {
  const uint32_t m = code >> 24;
  const int64_t b = code & 0xFFFFFF;
  if (m >= static_cast<uint32_t>(kModuleSlots) || !reader::block_tracked(static_cast<int>(m), b)) return -1;
  // Brings a number that went through a signed 16-bit type back to 0 to 65535, so -25536 becomes
  // 40000.
  mdb_no &= 0xFFFF;
  if (old_tpx_file == 0 && !reader::description_ok(mdb_no)) return -1;
  const size_t i = sz(b);
  BlockInfo& info = *m_block_info[m][i];
  int32_t& used = m_block_used[m][i];
  // A block loaded over an earlier one first leaves its old description, which must happen before
  // meas_info_no is overwritten below. If it was that description's first block, the start moves
  // on by one.
  if (used >= 5) {
    const int old = info.meas_info_no;
    if (old >= 0 && old < kMaxMinfoRecords) {
      MinfoRecord& r = m_minfo[m][sz(old)];
      if (r.no_of_blocks > 0) --r.no_of_blocks;
      if (r.no_of_blocks > 0 && r.first_block == b) r.first_block = static_cast<int32_t>(b + 1);
    }
  }
  // States from 4 up are already in the total, so reloading the same block does not count it
  // twice.
  if (used < 4) ++m_total_block_used[m];
  used = 7;
  if (m_not_saved[m][i] != 0) {
    m_not_saved[m][i] = 0;
    if (m_total_not_saved[m] > 0) --m_total_not_saved[m];
  }
  int n = 0;
  if (old_tpx_file == 0) {
    n = reader::take_description(static_cast<int>(m), mdb_no);
    if (n < 0) n = 0;  // no description free: the block keeps none
    info.meas_info_no = static_cast<int16_t>(n);
  } else {
    n = cur_meas_info_no;
    info.meas_info_no = static_cast<int16_t>(n);
    info.block_type = 3;
  }
  // Number 0 stands for no description and is not counted, which take_back relies on when it
  // reverses this.
  if (n > 0 && n < kMaxMinfoRecords) ++m_minfo[m][sz(n)].no_of_blocks;
  return 0;
}

int load(int file_kind, const char* name, int load_part, int setup_part) {
  if (file_kind != kSetupFile && file_kind != kDataFile) return 0;
  // Without hardware the rate state is reset even if the name turns out to be null, as this comes
  // before that test.
  if (hardware == 0) {
    rates_stay_time = 0;
    rate_meas_no.fill(-1);
  }
  if (name == nullptr) return -1;
  if (file_kind == kSetupFile) return read_setup_file(name, load_part, setup_part);
  // Set only while the data file is being read and cleared whatever the result; read_setup_file
  // clears it for its own path.
  load_data_file = 1;
  const int result = read_data_file(name, load_part, setup_part);
  load_data_file = 0;
  return result;
}

void data_file_reader_reset() {
  load_layout = {};
  // The flag vectors are emptied but the outer arrays keep one per module slot, so dims_to_one can
  // size them again for the next load.
  for (auto& f : frame_loaded) f.clear();
  for (auto& f : mcs_frame_loaded) f.clear();
  load_counters = {};
}

}  // namespace tpxm

// Sequence (flow) results per cycle.
#include "app/measure/flow_results.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/display/curve3d.h"
#include "app/measure/flow_files.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "app/shell/program_start.h"
#include "common/alloc.h"
#include "common/app_ident.h"
#include "common/utilities.h"
#include "platform/clock/clock.h"
#include "platform/threads/threads.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

// Turns one finished sequence cycle into the contents of its memory bank's flow file: the INFO
// lines with the cycle's time text, then a description and a data block per active module.
// prepare_spec_var must come first, because take_spec_results does nothing while flow_hdr is null.
// With autosave 1 the banks take turns: after one bank's cycle a worker creates the next file on
// the other. A bank's created flag is the hand-over point between that worker and the writing
// here. Start times carry over between calls, so cycles must be handled in order.
info_line* flow_hdr = nullptr;
qd::qdfile_block_header flow_header;
uint16_t flow_bin_identifier = 0;
int32_t flow_file_counter = 0;
float flow_start_time = 0.0f;
float flow_prev_spec_time = 0.0f;

namespace {

// Indexes into flow_hdr. kContents is also the number of lines copied unchanged into the file's
// list, because the CONTENTS text is built anew for each cycle.
enum InfoLine { kTitle = 0, kDate = 3, kTime = 4, kContents = 7 };
constexpr int kBlockKind = 5;  // block-info kind of simulated data
// State given to data blocks, pages and descriptions alike once their data have been read or
// written.
constexpr int kCodeWritten = 6;


// Writes `value` at the line's value position, cut so that the line keeps its NUL.
void set_info_value(info_line* line, int pos, const std::string& value) {
  // pos must lie inside the text, since the room left is computed unsigned: a larger pos would
  // wrap round and let the copy run past the line.
  line->value_pos = pos;
  const size_t room = sizeof line->text - 1 - static_cast<size_t>(pos);
  const size_t n = std::min(room, value.size());
  std::memcpy(line->text + pos, value.data(), n);
  line->text[pos + static_cast<int>(n)] = '\0';
}

// The file's stem: after the last directory separator or drive colon, up to the first dot.
std::string title_of(const std::string& name) {
  // For "C:\data\run1.a.b" the stem is "run1": the cut is at the first dot, not the last. Without
  // any separator the whole name is used.
  const size_t slash = name.find_last_of("\\/:");
  std::string stem = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = stem.find('.');
  if (dot != std::string::npos) stem.resize(dot);
  return stem;
}

// Local time as HH:MM:SS, for example 09:05:07; the padding keeps the text at eight characters.
std::string time_text() {
  const plat::clock::LocalTime t = plat::clock::local_time();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buf;
}

// The cycle's text of the CONTENTS line, advancing the start time.
std::string flow_text(uint32_t cycle) {
  std::string gap;
  bool gap_flag = false;
  char num[64];
  if (no_of_active_tpx > 1) {
    gap = "  Gap Times = [";
    for (int m = 0; m < kModuleSlots; ++m) {
      // Inactive modules are left out, so the position in the list counts active modules and is
      // not the slot number.
      if (mod_active[m] == 0) continue;
      if (last_gap[m] != 0.0f) {
        std::snprintf(num, sizeof num, " %.3f", static_cast<double>(last_gap[m]));
        gap += num;
        gap_flag = true;
      } else {
        // A zero gap keeps its place among the other modules' gaps but does not set gap_flag. When
        // all gaps are zero, the whole list is dropped below.
        gap += " 0.0";
      }
    }
    gap += " ] msec\n";
  } else if (act_mod >= 0 && act_mod < kModuleSlots && last_gap[act_mod] != 0.0f) {
    std::snprintf(num, sizeof num, " Gap Time = %.3f msec\n", static_cast<double>(last_gap[act_mod]));
    gap = num;
    gap_flag = true;
  }
  // With a gap the start time is the spec_time kept from the previous call. If 10.0 was kept and
  // spec_time is now 12.5, this cycle reports 10.0 and 12.5 is kept for the next.
  if (gap_flag) {
    flow_start_time = flow_prev_spec_time;
    flow_prev_spec_time = spec_time;
  } else if (cycle > 1) {
    // Without a gap the start time is summed up from the collection time instead, so one skipped
    // or repeated call would shift the later cycles' times.
    if (scan_mode != 0) {
      flow_start_time += col_time;
    } else {
      // The number of bank fills between two starts. With flow_accu_cycles 3 and flow_mode 2 it is
      // 2 * 1 + 1 = 3; with max_page 8 and col_time 0.5 the start then moves on by 12 s. flow_mode
      // 1 gives 1 whatever the accumulation count.
      const int32_t m = (flow_accu_cycles - 1) * (flow_mode - 1) + 1;
      flow_start_time += static_cast<float>(max_page) * col_time *
                         static_cast<float>(static_cast<uint32_t>(m));
    }
    flow_prev_spec_time = spec_time;
  } else {
    // The first cycle without a gap sets both times from spec_time, so nothing is carried over
    // from an earlier run.
    flow_start_time = flow_prev_spec_time = spec_time;
  }
  const char* mode_word = scan_mode != 0 ? "Scan" : "";
  char head[160];
  std::snprintf(head, sizeof head, "* Flow %s mode Cycle %u  Start Time = %.3f sec\n", mode_word,
                cycle, static_cast<double>(flow_start_time));
  std::string text = head;
  if (gap_flag) text += " " + gap;
  return text;
}

// Stores the fields at fixed byte positions, low byte first, so the file layout does not depend on
// the struct's padding or the host's byte order. The last field ends at byte 21, and 0x1234 is
// stored as 34 12.
void encode_block_header(const qd::qdfile_block_header& b, uint8_t out[qd::kQdBlockHeaderSize]) {
  auto put16 = [&](int at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put16(0, static_cast<uint16_t>(b.block_no));
  put32(2, static_cast<uint32_t>(b.data_offset));
  put32(6, static_cast<uint32_t>(b.next_block_offset));
  put16(10, b.block_type);
  put16(12, static_cast<uint16_t>(b.meas_info_no));
  put32(14, b.long_block_no);
  put32(18, b.block_length);
}

// Writes `total` bytes by repeating `chunk` (the last repetition cut). The last write result.
int32_t write_repeated(qd::file_class* f, const std::vector<uint8_t>& chunk, size_t total) {
  int32_t rc = 0;
  // A chunk of 4 bytes and a total of 10 gives writes of 4, 4 and 2. An empty chunk ends the loop
  // at once, as it could never reach the total; the result is then 0 with nothing written.
  for (size_t done = 0; done < total && !chunk.empty();) {
    const size_t n = std::min(chunk.size(), total - done);
    rc = qd::write_file(f, chunk.data(), static_cast<uint32_t>(n));
    if (rc < 0) return rc;
    done += n;
  }
  return rc;
}

// Marks the blocks first to end - 1. Indexes outside the tables and blocks without an info record
// are skipped, so the range may reach past what is allocated.
void mark_block_used(int m, int first, int end, bool with_kind) {
  auto& used = m_block_used[m];
  auto& info = m_block_info[m];
  for (int b = std::max(first, 0); b < end; ++b) {
    if (b < static_cast<int>(used.size())) used[b] = kCodeWritten;
    if (with_kind && b < static_cast<int>(info.size()) && info[b] != nullptr)
      info[b]->block_type = kBlockKind;
  }
}

void mark_description(int m) {
  // The bank's description number is checked because it is used as an index; outside the table
  // nothing is marked.
  const int no = flow_m_info_no[mem_bank];
  if (no >= 0 && no < kMaxMinfoRecords) m_minfo[m][no].state = kCodeWritten;
}

// The module's data of the current bank from the page memory copy, read from the module first
// when the copy is not valid for this cycle. The write result, -1 when the copy is too small.
int32_t write_hardware_block(qd::file_class* f, int m) {
  auto& buf = tpx_buf[m];
  // Offsets into tpx_buf count 16-bit values, while flow_header.block_length counts bytes, hence
  // the division by 2 below.
  const size_t start = static_cast<size_t>(bank_offset) * static_cast<size_t>(block_length);
  // In scan mode the page is kept at its own place in the bank's area.
  const size_t from =
      scan_mode != 0 ? start + static_cast<size_t>(meas_page - 1) * static_cast<size_t>(page_length)
                     : start;
  const size_t words = static_cast<size_t>(flow_header.block_length / 2);
  // Tested before the read as well as the write, since both use the same area of the buffer.
  if (from + words > buf.size()) {
    error("NOT_ALLOC", "tpx_buffer");  // no page memory copy for the module's bank
    return -1;
  }
  // A valid copy is written as it stands. Otherwise the module is read here and the flag set, so a
  // later user of this bank does not read it again.
  if (bank_data_valid[m][mem_bank] == 0) {
    if (scan_mode != 0) {
      (void)TPX_read_data_page(static_cast<int16_t>(m), meas_page - 1, meas_page - 1,
                               buf.data() + from);
      set_page_used(meas_page - 1, meas_page - 1, kCodeWritten, m, mem_bank);
      const int f1 = bank_offset + blocks_per_page * (meas_page - 1);
      set_block_used(f1, f1 + blocks_per_page, kCodeWritten, m);
    } else {
      (void)TPX_read_data_page(static_cast<int16_t>(m), 0, max_page - 1, buf.data() + start);
      mark_block_used(m, bank_offset, bank_offset + blocks_per_bank, false);
    }
    bank_data_valid[m][mem_bank] = 1;
    mark_description(m);
  }
  return qd::write_file(f, buf.data() + from, flow_header.block_length);
}

// The module's data generated from the active window's 3D data set.
int32_t write_simulated_block(qd::file_class* f, int m) {
  const data3d_shape shape = active_3d_shape();
  // At least one point per curve, as n is used as a divisor further down.
  const size_t n = static_cast<size_t>(std::max(shape.points, 1));
  std::vector<uint16_t> curve(n);
  std::vector<uint8_t> chunk;
  // Appends one curve of 2 * n bytes. A row past the last curve adds zeros, so the chunk's layout
  // stays regular when the data set is smaller than the bank.
  auto append_curve = [&](int32_t row) {
    std::fill(curve.begin(), curve.end(), 0);
    if (row < shape.curves) (void)get_3Dcurve(active_trace3d(), static_cast<int16_t>(m), row, curve);
    const auto* bytes = reinterpret_cast<const uint8_t*>(curve.data());
    chunk.insert(chunk.end(), bytes, bytes + 2 * n);
  };
  int32_t rc = 0;
  if (scan_mode != 0) {
    const size_t total = 2 * static_cast<size_t>(page_length);
    // The part of the page that is generated; the rest repeats it. With big_mem_module 2 the limit
    // is 262144 bytes, which holds 128 curves of 1024 points. A limit of 0 or above the page size
    // means the whole page.
    size_t limit = static_cast<size_t>(big_mem_module) * 131072;
    if (limit == 0 || limit > total) limit = total;
    for (int32_t row = 0; row < shape.curves && chunk.size() + 2 * n <= limit; ++row)
      append_curve(row);
    if (chunk.empty()) chunk.assign(limit, 0);  // not even one curve fits: zeros
    rc = write_repeated(f, chunk, total);
  } else {
    const int32_t bpb = std::max(blocks_per_bank, 1);
    // Curves per chunk. With block_length 4096, 1024 points and 256 blocks per bank this is 4 * 8
    // = 32, giving 8 chunks. Below 32 blocks per bank the product is 0 and the clamp makes it 1,
    // which also keeps the next division valid.
    int32_t per = (block_length / static_cast<int32_t>(n)) * (bpb / 32);
    per = std::clamp(per, 1, bpb);
    const uint32_t chunks = static_cast<uint32_t>(bpb / per);
    const size_t total = 2 * static_cast<size_t>(bank_length);
    const size_t chunk_bytes = total / chunks;
    size_t done = 0;
    for (uint32_t j = 0; j < chunks && rc >= 0; ++j) {
      // Chunks from total_block on keep the content of the chunk before them, so the bank is
      // filled up by repetition.
      if (j < static_cast<uint32_t>(total_block)) {
        chunk.clear();
        for (int32_t c = 0; c < per; ++c) append_curve(static_cast<int32_t>(j) * per + c);
        // Cuts or zero-fills the curves to the chunk's size, so that each chunk begins at its
        // computed place in the block.
        chunk.resize(chunk_bytes, 0);
      }
      // The last chunk takes what the division left over, so the block gets all its bytes.
      const size_t n_bytes = j + 1 == chunks ? total - done : chunk_bytes;
      std::vector<uint8_t> out(chunk.begin(), chunk.begin() + std::min(chunk.size(), n_bytes));
      out.resize(n_bytes, 0);
      rc = qd::write_file(f, out.data(), static_cast<uint32_t>(n_bytes));
      done += n_bytes;
    }
  }
  // The flags below are set after a complete write, so a failed write does not mark the bank as
  // valid.
  if (rc < 0) return rc;
  bank_data_valid[m][mem_bank] = 1;
  mark_description(m);
  if (scan_mode != 0) {
    if (blocks_per_page < total_block) {
      const int f1 = bank_offset + blocks_per_page * (meas_page - 1);
      mark_block_used(m, f1, f1 + blocks_per_page, true);
    }
  } else {
    mark_block_used(m, bank_offset, bank_offset + blocks_per_bank, true);
  }
  data3D_generated[m][mem_bank] = 1;
  return rc;
}

// The descriptions, the header's block counts and the data blocks. 0, or a negative write
// result.
int32_t write_cycle(qd::file_class* f) {
  std::vector<uint8_t> infos;
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[m] == 0) continue;
    const meas_info_block* d = m_meas_info[m] != nullptr && cur_meas_info_no < kMaxMeasInfoBlocks
                                   ? m_meas_info[m][cur_meas_info_no]
                                   : nullptr;
    // A module without a description still gets a zeroed one, because the count passed to
    // put_measure_info is the number of active modules and the blocks refer to descriptions by
    // position.
    std::vector<uint8_t> block(kMeasInfoLength, 0);
    if (d != nullptr) std::memcpy(block.data(), d->bytes, kMeasInfoLength);
    infos.insert(infos.end(), block.begin(), block.end());
  }
  const int32_t put = qd::put_measure_info(f, infos.data(), no_of_active_tpx, kMeasInfoLength,
                                           flow_header.block_length);
  if (Check_GenWrFileErr() != 0 || put < 0) return -1;

  qd::qdfile_header* h = f->header;
  h->no_of_data_blocks = no_of_active_tpx;
  h->ext_no_of_data_blocks = static_cast<uint32_t>(no_of_active_tpx);
  uint8_t hdr[qd::kQdHeaderSize];
  // The header at the start of the file is rewritten now that the block count is known. The
  // checksum comes after the last field change and before encoding, and end_file moves back so
  // that the data blocks are appended.
  if (qd::seek_file(f, 0, 0) < 0) return -1;
  qd::prepare_hdr_chksum(h);
  qd::encode_qdfile_header(*h, hdr);
  if (qd::write_file(f, hdr, qd::kQdHeaderSize) < 0) return -1;
  if (qd::end_file(f) < 0) return -1;

  // Counts active modules in the same order as the descriptions were collected, which ties each
  // data block to its own description.
  int16_t k = 0;
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[m] == 0) continue;
    const int32_t p = qd::tell_file(f);
    if (p < 0) return -1;
    qd::qdfile_block_header b = flow_header;
    // The data follow directly behind this block header, and the next header directly behind the
    // data. The last block's link therefore points to the end of its data.
    b.data_offset = p + qd::kQdBlockHeaderSize;
    b.next_block_offset = b.data_offset + static_cast<int32_t>(h->data_block_length);
    // Block numbers start at 1: bank 1 with 128 blocks per bank gives 129. With several modules
    // the slot goes into the top byte, so slot 2 makes it 0x02000081.
    const uint32_t bank_block = static_cast<uint32_t>(mem_bank * blocks_per_bank + 1);
    b.long_block_no = no_of_active_tpx > 1 ? (static_cast<uint32_t>(m) << 24) + bank_block
                                           : bank_block;
    // The container's short number: the number below 0x7FFF, 0x7FFF from there on.
    b.block_no = static_cast<int16_t>(std::min<uint32_t>(b.long_block_no, 0x7FFF));
    b.meas_info_no = no_of_active_tpx > 1 ? k : 0;
    uint8_t bh[qd::kQdBlockHeaderSize];
    encode_block_header(b, bh);
    int32_t rc = qd::write_file(f, bh, qd::kQdBlockHeaderSize);
    if (rc < 0) return rc;
    rc = hardware != 0 ? write_hardware_block(f, m) : write_simulated_block(f, m);
    if (rc < 0) return rc;
    ++k;
  }
  return 0;
}

// After a cycle of `bank`: the next file's name and, while cycles remain, its create worker on
// the other bank.
void prepare_next_file(int bank) {
  if (autosave == 1) {
    // Counted also when the cycle was lost or its write failed, so each cycle keeps its own number
    // in the file names. The name is prepared before the create worker starts.
    ++flow_file_counter;
    if (repeat != 0 || cycles != 0)
      prepare_spec_filename(-1, static_cast<uint32_t>(flow_file_counter));
  }
  // The warning does not stop the run: create_flow_file_thread waits for the bank's earlier
  // workers itself.
  const int other = bank == 0 ? 1 : 0;
  if (flow_worker_running(hThread[other].load()) != 0)
    show_message("Warning...", "Create File Thread still active");
  if ((cycles != 0 || repeat != 0) && autosave == 1) create_flow_file_thread(other);
}

}  // namespace

void prepare_spec_var() {
  if (flow_mode == 0 || autosave == 0) return;
  flow_file_counter = 0;
  delete[] flow_hdr;
  flow_hdr = nullptr;
  if (!qd::alloc_refused("flow header", kInfoLines * sizeof(info_line)))
    flow_hdr = new (std::nothrow) info_line[kInfoLines]();
  if (flow_hdr == nullptr) {
    error("NOT_ALLOC", "flow_hdr");
    return;
  }
  // Without a usable active module the name of slot 0 is taken.
  const int16_t m = act_mod >= 0 && act_mod < kNameSlots ? act_mod : 0;
  fillfilehdr(m, spec_fname[m].c_str(), flow_hdr, nullptr, -1);
  flow_header = qd::qdfile_block_header{};
  flow_header.block_no = 1;
  flow_header.block_type = hardware != 0 ? 2 : 5;
  flow_header.meas_info_no = 0;
  flow_header.long_block_no = 1;
  // Bytes of one data block, two per value: a page in scan mode, otherwise a whole bank.
  flow_header.block_length =
      2 * static_cast<uint32_t>(scan_mode != 0 ? page_length : bank_length);
  flow_bin_identifier = static_cast<uint16_t>(qd::get_app_ident(1, module_type) << 4);
}

int take_spec_results(int16_t unused) {
  (void)unused;
  if (flow_hdr == nullptr) return 0;  // the run writes no flow file
  // cycles counts down, so with 10 cycles in all and 7 left this is cycle 3.
  const uint32_t cycle = no_of_cycles - static_cast<uint32_t>(cycles);
  const int bank = mem_bank != 0 ? 1 : 0;
  int32_t result = 0;
  qd::file_class* f = &flow_file[bank];

  // One file for the whole run, created here on the calling thread. A user break with cycles left
  // writes at once, under the name of the cycle before; otherwise the earlier cycles return
  // without writing.
  if (autosave == 2) {
    if (user_break != 0) {
      if (cycles != 0) prepare_spec_filename(-1, cycle - 1);
    } else if (cycles != 0) {
      return 1;  // the one file is written after the last cycle
    }
    if (qd::create_qdfile(f, spec_filename.c_str(), nullptr) < 0) {
      // A negative error code becomes a huge index here and so ends up at the general message as
      // well.
      const size_t key = static_cast<size_t>(f->error);
      error(key < qd::bfile_error_strings.size() ? qd::bfile_error_strings[key] : "BFILE_CREATE",
            spec_filename.c_str());
      qd::unlink_qdfile(f);
      return 0;
    }
    // Leaves the bank as the create worker would: the name and state are stored before the created
    // flag, so a thread that sees the flag set also sees them.
    std::snprintf(flow_file_name[bank].data(), kFlowNameSize, "%s", spec_filename.c_str());
    flow_requested_name[bank] = flow_file_name[bank];
    flow_file_state[bank].store(qd::kFileOpen, std::memory_order_release);
    flow_file_created[bank].store(1, std::memory_order_release);
  }

  set_info_value(&flow_hdr[kTitle], 8, title_of(spec_filename));
  set_info_value(&flow_hdr[kDate], 7, qd::MyDateStr());
  set_info_value(&flow_hdr[kTime], 7, time_text());

  // The list is a run of NUL-terminated strings closed by one more NUL. The NULs have to be pushed
  // singly, since appending a line's text stops at its terminator.
  std::string list;
  for (int i = 0; i < kContents; ++i) {
    list.append(flow_hdr[i].text);
    list.push_back('\0');
  }
  // flow_text runs before the wait for the file, so the start time also moves on for a cycle that
  // is then lost.
  list += "CONTENTS : " + flow_text(cycle);
  list.push_back('\0');
  list.push_back('\0');

  // The bank's previous file must be closed before its object is used again; this waits up to 5 s.
  wait_flow_worker(hCloseThread[bank].load(), "Close Thread still active");
  if (flow_file_created[bank].load(std::memory_order_acquire) == 0) {
    plat::threads::yield();
    const bool created = plat::threads::wait_until(
        [bank] { return flow_file_created[bank].load(std::memory_order_acquire) != 0; },
        kFlowWorkerWait);
    if (!created) {
      // The cycle is lost; the next cycle's file is still prepared, so that the run goes on
      // saving.
      error("FLOW_NOT_SAVED", cycle, flow_requested_name[bank].data());
      prepare_next_file(bank);
      return 0;
    }
  }

  if (qd::put_info(f, flow_data_identifier, flow_bin_identifier, list.c_str()) < 0) {
    result = -1;
  } else {
    // Set as soon as the INFO section is in the file, so that finish_flow_files does not delete it
    // as one that received no cycle, even if the data blocks fail afterwards.
    flow_file_written[bank] = 1;
    result = write_cycle(f);
  }

  if (result < 0) Check_GenWrFileErr();
  // The file is closed after a failed write too, which frees the bank's object for its next file.
  if (platform == 3 && autosave != 2) {
    close_flow_file_thread(bank);
  } else {
    int b = bank;
    close_flow_file(&b);
  }

  prepare_next_file(bank);
  return result >= 0 ? 1 : 0;
}


void flow_results_reset() {
  delete[] flow_hdr;
  flow_hdr = nullptr;
  flow_header = qd::qdfile_block_header{};
  flow_bin_identifier = 0;
  flow_file_counter = 0;
  flow_start_time = 0.0f;
  flow_prev_spec_time = 0.0f;
}

}  // namespace tpxm

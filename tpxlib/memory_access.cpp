// Fill, read and write of histogram memory through the mapped window, bridge DMA, driver
// transfers from the window and the data port, and the simulated memory.
#include "tpxlib/memory_access.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "common/pci_bridge.h"
#include "common/utilities.h"
#include "platform/pci/pci.h"
#include "tpxlib/build_variant.h"
#include "tpxlib/fill_completion.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/memory_config.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

namespace tpx {
namespace {

constexpr uint32_t kRegDataPort = 0x0A;
constexpr uint32_t kRegSegments = 0x0E;
constexpr uint32_t kRegFill = 0x10;
constexpr uint16_t kFillBusy = 0x1000;
constexpr uint16_t kBusAccess = 0x0001;   // TPX-112: the bus may reach the memory
// One segment unit in 16-bit words. The fill code multiplies it by the module's mem_units to get
// the words one bit of the segment register stands for, so mem_units 2 gives 1048576 words per
// bit.
constexpr int32_t kSegmentWords = 524288;
constexpr double kFillTimeoutSeconds = 2.5;
constexpr int16_t kErrFirmwareRam = -49;
constexpr int16_t kErrArg4 = -16, kErrArg5 = -17, kErrArg6 = -18, kErrArg7 = -19;

// EVT memory control words, bank 0; bank 1 lies kEvtBankStep further.
constexpr uint32_t kEvtBankStep = 0x04000000;
constexpr uint32_t kEvtStatus = 0x02000084;
constexpr uint32_t kEvtFillCtrl = 0x020000A4;
constexpr uint32_t kEvtFillValue = 0x020000A8;
constexpr uint32_t kEvtPointsPerBlock = 65536;

// Memory in 16-bit words standing for a module's own in simulation: chunks written so far over
// a uniform pattern (low word at even, high word at odd addresses).
class SimMemory {
 public:
  // Dropping every chunk makes the whole memory read as the new pattern without allocating
  // anything, so filling a large memory costs no more than filling a small one.
  void clear(uint32_t pattern) {
    chunks_.clear();
    base_ = pattern;
  }
  // Splits the request at chunk borders: 10 words from 0xFFFA are read as 6 words of chunk 0 and 4
  // of chunk 1. A chunk that was never written is answered from the base pattern and is not
  // created, which keeps reads const.
  void read(uint64_t a, uint16_t* out, size_t n) const {
    while (n > 0) {
      const size_t run = std::min<uint64_t>(n, kChunk - a % kChunk);
      const auto it = chunks_.find(a / kChunk);
      for (size_t i = 0; i < run; ++i)
        out[i] = it == chunks_.end() ? base_word(a + i) : it->second[(a + i) % kChunk];
      a += run, out += run, n -= run;
    }
  }
  void write(uint64_t a, const uint16_t* in, size_t n) {
    while (n > 0) {
      const size_t run = std::min<uint64_t>(n, kChunk - a % kChunk);
      std::copy(in, in + run, chunk(a / kChunk).begin() + static_cast<long>(a % kChunk));
      a += run, in += run, n -= run;
    }
  }
  // Which half of the pattern a word gets depends on its absolute address, not on its distance
  // from the start, so a fill that begins at an odd address begins with the high word and agrees
  // with base_word.
  void fill(uint64_t a, uint64_t n, uint32_t pattern) {
    while (n > 0) {
      const uint64_t run = std::min<uint64_t>(n, kChunk - a % kChunk);
      std::vector<uint16_t>& c = chunk(a / kChunk);
      for (uint64_t i = 0; i < run; ++i)
        c[(a + i) % kChunk] = static_cast<uint16_t>(((a + i) & 1) != 0 ? pattern >> 16 : pattern);
      a += run, n -= run;
    }
  }

 private:
  static constexpr uint64_t kChunk = 0x10000;
  uint16_t base_word(uint64_t a) const { return static_cast<uint16_t>((a & 1) != 0 ? base_ >> 16 : base_); }
  // Returns the chunk with index c, creating it on first use. A new chunk is first filled with the
  // base pattern, because the caller may write only part of it and the other words must go on
  // reading as before.
  std::vector<uint16_t>& chunk(uint64_t c) {
    auto [it, fresh] = chunks_.try_emplace(c);
    if (fresh) {
      it->second.resize(kChunk);
      for (uint64_t i = 0; i < kChunk; ++i) it->second[i] = base_word(c * kChunk + i);
    }
    return it->second;
  }
  std::map<uint64_t, std::vector<uint16_t>> chunks_;
  uint32_t base_ = 0;
};

// Per-module state, indexed by module number. bli_copy and asval_copy are written by
// hard_fill_module and consumed once by restore_after_fill; saved tells whether they hold
// anything.
struct MemoryState {
  std::array<uint32_t, kMaxModules> bli_copy{};    // memory address to restore after a fill
  std::array<uint16_t, kMaxModules> asval_copy{};  // segment register to restore after a fill
  std::array<bool, kMaxModules> saved{};           // bli_copy and asval_copy hold values
  std::array<SimMemory, kMaxModules> sim;
} g_mem;

// These accessors dereference or index without a test, so the module number must already have
// passed check_module, first_module or modules_of.
TPXPriv& priv(int16_t m) { return *tpx_priv[m]; }
TPXdata& pars(int16_t m) { return *tpxdata[m]; }
int16_t type_of(int16_t m) { return tpx_mod[m].module_type; }
bool is_evt(int16_t m) { return priv(m).evt_type != 0; }
bool simulated() { return tpx_hardware != 0; }
// Stores the code in tpx_error and returns it, so an error exit is a single return statement.
// Codes returned without fail leave tpx_error as it was.
int16_t fail(int16_t rc) { return tpx_error = rc; }
// True for modules whose segment register takes part in a fill and must therefore be saved before
// it and restored after it.
bool segmented(const TPXPriv& p) { return p.has_segments != 0 || p.fam_116 != 0; }
uint32_t page_words(const TPXPriv& p) {
  return static_cast<uint32_t>(p.blocks_per_frame) * static_cast<uint32_t>(p.frames_per_page) *
         static_cast<uint32_t>(p.block_length);
}

// The bits of the segment register that a fill may change. set_reg_bits clears exactly these
// before setting a new selection, so the other bits of the register survive.
uint16_t segment_mask(int16_t m) {
  const TPXPriv& p = priv(m);
  if (type_of(m) == 114) return 0x0F;
  if (p.fam_116 != 0) return p.seq_enabled != 0 ? 0x03 : 0x0F;
  return 0xFF;
}

uint16_t* window_words(int16_t m) { return static_cast<uint16_t*>(priv(m).mem_ptr); }

// The first module to work on: `mod_no`, or with -1 the lowest active one. -1 when none, with
// the error in tpx_error.
int16_t first_module(int16_t mod_no) {
  // The comma expression stores the error through fail and still returns -1, so callers test for a
  // negative module number and then pass on tpx_error.
  if (mod_no < -1 || mod_no >= kMaxModules) return fail(kErrModNo), -1;
  if (mod_no != -1) return check_module(mod_no) < 0 ? -1 : mod_no;
  for (int16_t n = 0; n < kMaxModules; ++n)
    if (used_tpx[n] == 1 && tpxdata[n] != nullptr) return n;
  return fail(kErrNotActive), -1;
}

// The modules a call with `mod_no` works on, in ascending order.
std::vector<int16_t> modules_of(int16_t mod_no, int16_t first) {
  if (mod_no != -1) return {first};
  std::vector<int16_t> list;
  // The scan starts at the first active module and stops as soon as active_modules entries are
  // found, so it need not visit the higher numbers.
  for (int16_t n = first; n < kMaxModules && static_cast<int>(list.size()) < active_modules; ++n)
    if (used_tpx[n] == 1 && tpxdata[n] != nullptr) list.push_back(n);
  return list;
}


// A read-modify-write of one register. Clearing comes before setting, so a bit named in both masks
// ends up set.
void set_reg_bits(int16_t m, uint32_t off, uint16_t clear, uint16_t set) {
  write_reg(m, off, static_cast<uint16_t>((read_reg(m, off) & ~clear) | set));
}

// Saves the memory address and, on TPX-112, opens the memory to the bus; the destructor undoes
// both, so every return path leaves the module's own address in place.
class AddressGuard {
 public:
  // The address is read before the bus is opened, and the destructor closes the bus before writing
  // the address back. Bus access is switched only on type 112, and only when the caller asks for
  // it. The guard has to be a named local that lives until the transfer is over.
  explicit AddressGuard(int16_t m, bool bus_access) : m_(m), bus_(bus_access && type_of(m) == 112) {
    get_mem_address(m_, &saved_);
    if (bus_) set_reg_bits(m_, kRegFill, 0, kBusAccess);
  }
  ~AddressGuard() {
    if (bus_) set_reg_bits(m_, kRegFill, kBusAccess, 0);
    set_mem_address(m_, 1, saved_);
  }
  AddressGuard(const AddressGuard&) = delete;
  AddressGuard& operator=(const AddressGuard&) = delete;

 private:
  int16_t m_;
  bool bus_;
  uint32_t saved_ = 0;
};

// Describes one contiguous read in two ways: addr is the linear word address for the window, DMA
// and the simulated memory, while block_no and point name the same place for the data port. Both
// must be kept in step, since the module decides which one is used.
struct ReadPlan {
  uint32_t addr;        // first word in the memory
  uint32_t count;       // words to read
  uint32_t block_no;    // page and block bits for the data port
  uint16_t point;       // first point for the data port
  uint32_t threshold;   // from this count on the transfer hardware moves the words
  bool large;           // whole frames or pages: large DMA and pieced port reads
};

// Reads `plan.count` words of a TPX module into `out`.
int16_t read_words(int16_t m, const ReadPlan& plan, uint16_t* out) {
  // An empty request returns before the guard is built, so it touches no register.
  if (plan.count == 0) return kOk;
  const TPXPriv& p = priv(m);
  AddressGuard guard(m, true);
  if (p.mem_ptr != nullptr) {
    // Short reads are copied by the processor, and longer ones go by DMA or a driver transfer. A
    // caller can force the copy for any count with a threshold of UINT32_MAX, as read_data_block
    // does.
    if (plan.count < plan.threshold) {
      std::memcpy(out, window_words(m) + plan.addr, plan.count * 2u);
      return kOk;
    }
    const uint32_t bytes = plan.count * 2u;
    if (p.dma_capable != 0) {
      // The large-block call is used only for frame or page reads that exceed one DMA piece;
      // smaller ones go through the plain block call even when the plan is marked large.
      const bool large = plan.large && bytes > qd::kDmaPieceBytes;
      const int32_t ok = large ? qd::P9054_DMAReadLargeBlock(module_handle(m), plan.addr * 2u, out, bytes)
                               : qd::P9054_DMAReadBlock(module_handle(m), plan.addr * 2u, out, bytes);
      if (ok != 1) {
        set_dma_error_text(qd::plx_last_error());
        return fail(kErrDma);
      }
      return kOk;
    }
    // a driver transfer from the window's bus address, in the widest units the count allows
    const unsigned unit = bytes % 4 == 0 ? 4 : 2;
    // Each value is stored byte by byte with the lowest byte first, so the result does not depend
    // on how out is aligned for 32-bit access. The byte count is always even: 6 bytes are moved as
    // three 2-byte units, 8 bytes as two 4-byte units.
    auto* dst = reinterpret_cast<uint8_t*>(out);
    for (uint32_t off = 0; off < bytes; off += unit) {
      uint32_t v = 0;
      (void)plat::pci::space_read(module_handle(m), mem_window_space(m), plan.addr * 2ull + off, unit, &v);
      for (unsigned i = 0; i < unit; ++i) dst[off + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    return kOk;
  }
  // Without a window the page and block bits and then the first point are set once, and the pieces
  // follow without setting them again. The loop relies on the data port moving on by itself from
  // word to word.
  set_mem_address(m, 0, plan.block_no);
  set_point_address(m, plan.point);
  // Large reads are cut into 4194304 words on platform 3 and 262144 words otherwise. On the
  // latter, 600000 words go as 262144, 262144 and 75712. Other reads are a single piece.
  const uint32_t piece = plan.large ? (platform == 3 ? 0x800000u : 0x80000u) / 2u : plan.count;
  for (uint32_t done = 0; done < plan.count; done += piece)
    port_words(m, out + done, std::min(piece, plan.count - done), false);
  return kOk;
}

// Common checks of the reads and writes: module and FIFO mode; EVT modules refused when the
// function has no EVT path. The -26 leaves the last error as it was.
int16_t access_checks(int16_t mod_no, bool evt_ok) {
  if (const int16_t rc = check_module(mod_no); rc < 0) return rc;
  if (priv(mod_no).fifo_type != 0 || (!evt_ok && is_evt(mod_no))) return kErrNotAvailable;
  return kOk;
}

bool outside(int32_t v, int32_t count) { return v < 0 || v >= count; }

// Checks points from..to of `count` points: `from` fails with `err`, `to` (-1 the last one)
// with the next argument's error.
int16_t check_points(int16_t from, int16_t* to, int32_t count, int16_t err) {
  // The argument errors descend by one per argument, so err - 1 belongs to the next one: with
  // kErrArg5 a bad from gives -17 and a bad to gives -18. The value -1 is replaced in the caller's
  // variable, so 256 points turn it into 255.
  if (outside(from, count)) return fail(err);
  if (*to == -1) *to = static_cast<int16_t>(count - 1);
  if (*to < from || *to >= count) return fail(static_cast<int16_t>(err - 1));
  return kOk;
}

// The same for TPX_read_block, giving the last point in `last`. The program build takes `to`
// as an unsigned 16-bit number, so that a block of 65536 points is read to its end.
int16_t check_read_points(int16_t from, int16_t to, int32_t count, int16_t err, int32_t* last) {
  // The value -1 is tested before the unsigned conversion and means the last point in either
  // build. With 65536 points, a to of -2 means point 65534 in the program build, while the other
  // build refuses it as smaller than from.
  if (outside(from, count)) return fail(err);
  if (to == -1)
    *last = count - 1;
  else
    *last = kProgramBuild ? int32_t{static_cast<uint16_t>(to)} : to;
  if (*last < from || *last >= count) return fail(static_cast<int16_t>(err - 1));
  return kOk;
}

// Block numbers TPX_read_block takes. An EVT-136 module names channel c of TDC t as block
// 10 t + c + 2; in the program build's hardware-histogram layout these lie beyond the six
// blocks of a frame, so there the rule is that of the channel numbers alone.
bool read_block_accepted(const TPXPriv& p, int32_t block) {
  // The accepted numbers are 2 to 9 and 12 to 19. read_evt_block splits them again into TDC and
  // channel, so both places must follow the same numbering.
  if (kProgramBuild && p.evt_type == 136 && p.evt_hist != 0)
    return block >= 0 && block <= 19 && block % 10 >= 2;
  return !outside(block, p.blocks_per_frame);
}


// Writes `value` as the first point of the area to fill, through the window or the data port.
void write_first_point(int16_t m, uint32_t word, uint16_t value) {
  // Only the window branch uses word. For the data port the caller must already have set the
  // memory address and point 0; after the write the point address is put back to 0 for the fill
  // that is started next.
  const TPXPriv& p = priv(m);
  if (p.mapped_write != 0 && p.mem_ptr != nullptr) {
    window_words(m)[word] = value;
    return;
  }
  write_reg(m, kRegDataPort, value);
  set_point_address(m, 0);
}

// The simulated fill of one module: the same area as the hardware fill.
int16_t sim_fill(int16_t m, int32_t block, int32_t page, uint32_t pattern) {
  // A page of -1 or the only page of a one-page memory means all pages, and blocks are treated
  // alike. A single block in all pages of a memory with several pages is refused, because it is
  // not one contiguous area.
  const TPXPriv& p = priv(m);
  const bool all_pages = page == -1 || (p.max_page == 1 && page == 0);
  const bool all_blocks = block == -1 || (p.blocks_per_frame == 1 && p.frames_per_page == 1 && block == 0);
  if (all_pages && !all_blocks && p.max_page > 1) return fail(kErrArg2);
  SimMemory& mem = g_mem.sim[m];
  if (all_pages && all_blocks) {
    mem.clear(pattern);
    return kOk;
  }
  // When page is -1 here the memory has only one page, so starting from page 0 is right. With 4
  // blocks of 256 words per page, page 2 starts at word 2048 and its block 1 covers 256 words from
  // 2304.
  const uint64_t P = page_words(p);
  const uint64_t start = static_cast<uint64_t>(page == -1 ? 0 : page) * P;
  if (all_blocks)
    mem.fill(start, P, pattern);
  else
    mem.fill(start + static_cast<uint64_t>(block) * static_cast<uint32_t>(p.block_length),
             static_cast<uint32_t>(p.block_length), pattern);
  return kOk;
}

// Hardware fill of one TPX module (every step up to the final restore).
void hard_fill_module(int16_t m, int32_t block, int32_t page, uint16_t value) {
  // The outcome is left in two places: tpx_error, and the not-ready flag. The flag stays 1 where a
  // cycle is started without waiting and is cleared where the fill has ended or failed, which is
  // how fill_memory decides between counting the module and restoring its address at once.
  TPXPriv& p = priv(m);
  const int16_t type = type_of(m);
  p.fill_value = value;
  if (type == 112) set_reg_bits(m, kRegFill, kBusAccess, 0);
  const bool all_pages = page == -1 || (p.max_page == 1 && page == 0);
  const bool all_blocks = block == -1 || (p.blocks_per_frame == 1 && p.frames_per_page == 1 && block == 0);
  set_fill_not_ready(m, 1);
  // Refused before the address and segment register are saved, and the flag set just above is
  // taken back so that the module does not count as filling.
  if (all_pages && !all_blocks && p.max_page > 1) {
    tpx_error = kErrArg2;
    set_fill_not_ready(m, 0);
    return;
  }
  // The fill overwrites both the memory address and the segment selection, so they are kept for
  // restore_after_fill. saved is set only after the values are in place.
  get_mem_address(m, &g_mem.bli_copy[m]);
  if (p.mapped_write == 0) set_point_address(m, 0);
  if (segmented(p)) g_mem.asval_copy[m] = read_reg(m, kRegSegments);
  g_mem.saved[m] = true;
  const uint16_t mask = segment_mask(m);
  // For the whole memory, all segment bits of the mask are switched on and one cycle is started.
  // The function returns while it runs, with the flag still 1.
  if (all_pages && all_blocks) {
    set_mem_address(m, 1, 0);
    write_first_point(m, 0, value);
    if (segmented(p)) set_reg_bits(m, kRegSegments, 0, mask);
    start_hard_fill(m, 1);
    return;
  }
  const int32_t pg = page == -1 ? 0 : page;
  const uint32_t P = page_words(p);
  const uint32_t bl = static_cast<uint32_t>(p.block_length);
  // The address register takes the page number above page_shift and the block number below it:
  // page 2 with a shift of 4 and block 3 gives 35. write_first_point instead gets the linear word,
  // since the window knows no pages.
  set_mem_address(m, 0, static_cast<uint32_t>(pg) << p.page_shift | (all_blocks ? 0u : static_cast<uint32_t>(block)));
  write_first_point(m, (all_blocks ? 0u : static_cast<uint32_t>(block) * bl) + static_cast<uint32_t>(pg) * P, value);
  const uint32_t blocks_in_page = static_cast<uint32_t>(p.blocks_per_frame * p.frames_per_page);
  const uint32_t S = static_cast<uint32_t>(p.mem_units) * kSegmentWords;
  if (all_blocks) {
    if (type == 112) {
      start_hard_fill(m, 0);
      const int32_t v = FPGA_ver[m];
      // The first cycle must have ended before the second is started. On a timeout the flag is
      // cleared, so the caller restores the address instead of waiting for a fill that is not
      // counted; the second cycle is left running like any other.
      if (p.blocks_per_frame > 8 && v >= 0x300 && v <= 0x304) {
        // these versions fill at most 8 blocks per cycle: a second cycle follows the first
        const double t0 = qd::QDTimer();
        while ((read_reg(m, kRegFill) & kFillBusy) != 0) {
          if (qd::QDTimer() - t0 > kFillTimeoutSeconds) {
            tpx_error = kErrFillTimeout;
            set_fill_not_ready(m, 0);
            return;
          }
        }
        start_hard_fill(m, 0);
      }
      return;
    }
    // hard_fill waits for each cycle, one per block of the page, so the flag can be cleared on
    // return.
    if (type == 164 || type == 166) {
      tpx_error = hard_fill(m, 0, blocks_in_page);
      set_fill_not_ready(m, 0);
      return;
    }
    // n is the number of whole segments in a page and first the segment where the page begins.
    // With S 524288 and pages of 2097152 words, page 1 gives n 4 and first 4, so bits is 0xF0. A
    // page smaller than a segment gives n 0 and selects just the one segment that holds it. For
    // type 114 and the fam_116 modules both numbers are halved.
    uint32_t n = S == 0 ? 0 : P / S;
    uint32_t first = S == 0 ? 0 : static_cast<uint32_t>(pg) * P / S;
    if (type == 114 || p.fam_116 != 0) n /= 2, first /= 2;
    uint64_t bits = n <= 1 ? uint64_t(1) << first : ((uint64_t(1) << n) - 1) << first;
    if (bits > mask) bits = mask;
    set_reg_bits(m, kRegSegments, mask, static_cast<uint16_t>(bits));
    // A page made of whole segments is filled by one cycle over the selected segments, which is
    // left running. A smaller page must not be filled this way, as the cycle would reach the other
    // pages in its segment.
    if (n != 0) {
      start_hard_fill(m, 1);
      return;
    }
    // Smaller pages are finished before returning, so the flag is cleared here. Blocks of more
    // than 4 points are filled by hardware one after another; shorter ones are written by the
    // processor, two points per 32-bit word. With P 4, page 3 starts at 32-bit word 6, which is
    // point 12. A page of one point was already written by write_first_point.
    set_fill_not_ready(m, 0);
    if (p.block_length > 4) {
      tpx_error = hard_fill(m, 0, blocks_in_page);
    } else if (P > 1 && p.mem_ptr != nullptr) {
      auto* w = static_cast<uint32_t*>(p.mem_ptr) + static_cast<uint32_t>(pg) * P / 2;
      for (uint32_t i = 0; i < P / 2; ++i) w[i] = static_cast<uint32_t>(value) << 16 | value;
    }
    return;
  }
  set_fill_not_ready(m, 0);
  // A block of one point is complete after write_first_point, so no cycle is needed.
  if (bl == 1) return;
  if (type == 172 || type == 174 || type == 184 || type == 194) {
    // Finds the segment that holds the page, so that only its bit is on during the fill. With a
    // mem_size of 4194304, 4 pages and S 524288, page 3 gives segment 6 and bit 0x40. Segments
    // from 7 up share bit 0x80.
    const uint64_t seg = S == 0 ? 0 : static_cast<uint64_t>(pg) * static_cast<uint32_t>(p.mem_size / p.max_page) / S;
    const uint16_t bit = seg >= 7 ? 0x80 : static_cast<uint16_t>(1u << seg);
    set_reg_bits(m, kRegSegments, mask, bit);
  }
  tpx_error = hard_fill(m, 0, 1);
}

// The EVT-121 fill start of `bank` (-1 both) on its enabled banks.
void start_evt121_fill(int16_t m, int32_t bank) {
  // In mem_bank the value 2 enables bank 0 and 4 enables bank 1. The start bit is ORed into the
  // control word read back, which keeps its other bits.
  const int16_t enabled = pars(m).mem_bank;
  for (uint32_t b = 0; b < 2; ++b) {
    if ((bank != -1 && bank != static_cast<int32_t>(b)) || (enabled & (b == 0 ? 2 : 4)) == 0) continue;
    const uint32_t ctrl = kEvtFillCtrl + b * kEvtBankStep;
    write_evt_window(m, ctrl, read_evt_window(m, ctrl) | 0x100);
  }
}

// A bank takes part only if it is both asked for and enabled: with bank -1 and a mem_bank of 2,
// only bank 0 is filled.
bool evt_bank_wanted(int16_t m, int32_t bank, uint32_t b) {
  return (bank == -1 || bank == static_cast<int32_t>(b)) && (pars(m).mem_bank & (b == 0 ? 2 : 4)) != 0;
}

// The simulated fill of the enabled EVT banks.
void sim_evt_fill(int16_t m, int32_t bank, uint32_t value) {
  // Each point takes two 16-bit words, and bank 1 begins at half the byte step between the
  // windows, the same addressing read_evt_block uses. With 6 blocks, 786432 words are filled per
  // bank; a count below 1 is treated as one block.
  const TPXPriv& p = priv(m);
  for (uint32_t b = 0; b < 2; ++b)
    if (evt_bank_wanted(m, bank, b))
      g_mem.sim[m].fill(uint64_t(b) * kEvtBankStep / 2,
                        uint64_t(std::max(p.blocks_per_frame, 1)) * kEvtPointsPerBlock * 2, value);
}

}  // namespace

// Moves count 16-bit words between buf and the single data port register as one driver transfer.
// The memory address and point must have been set before; the buffer is filled on a read and sent
// on a write.
void port_words(int16_t m, uint16_t* buf, uint32_t count, bool write) {
  plat::pci::Transfer t;
  t.port = priv(m).reg_base + kRegDataPort;
  t.cmd = write ? plat::pci::kWriteWord : plat::pci::kReadWord;
  t.buf = buf;
  t.count = count;
  (void)plat::pci::transfer(&t, 1);
}

// Forgets a saved address as well, so that a later restore_after_fill cannot write values from
// before the reset into the module.
void reset_memory_state(int16_t mod_no) {
  if (mod_no < 0 || mod_no >= kMaxModules) return;
  set_fill_not_ready(mod_no, 0);
  g_mem.saved[mod_no] = false;
  g_mem.sim[mod_no].clear(0);
}

void sim_memory_write(int16_t mod_no, uint64_t word, const uint16_t* src, size_t n) {
  if (mod_no >= 0 && mod_no < kMaxModules) g_mem.sim[mod_no].write(word, src, n);
}

void sim_memory_read(int16_t mod_no, uint64_t word, uint16_t* dst, size_t n) {
  if (mod_no >= 0 && mod_no < kMaxModules) g_mem.sim[mod_no].read(word, dst, n);
}

// Works once per fill: saved is cleared first, so repeated calls do nothing. Without a parameter
// record or in simulation the saved values are dropped and no register is written.
void restore_after_fill(int16_t m) {
  if (m < 0 || m >= kMaxModules || !g_mem.saved[m]) return;
  g_mem.saved[m] = false;
  if (tpx_priv[m] == nullptr || tpx_hardware != 0) return;
  set_mem_address(m, 1, g_mem.bli_copy[m]);
  if (segmented(priv(m))) write_reg(m, kRegSegments, g_mem.asval_copy[m]);
}

int16_t soft_fill(int16_t mod_no, int32_t block, int32_t page, uint16_t value) {
  TPXPriv& p = priv(mod_no);
  // On an EVT-121 module block means the bank, -1 for both, and the 32-bit value comes from
  // evt_fill_value rather than from the value argument. The caller must therefore store it there
  // first.
  if (p.evt_type == 121) {
    const uint32_t v = p.evt_fill_value;
    for (uint32_t b = 0; b < 2; ++b) {
      if (!evt_bank_wanted(mod_no, block, b)) continue;
      for (uint32_t i = 0; i < kEvtPointsPerBlock; ++i) write_evt_window(mod_no, b * kEvtBankStep + 4 * i, v);
    }
    return tpx_error;
  }
  AddressGuard guard(mod_no, false);
  if (p.mapped_write == 0) set_point_address(mod_no, 0);
  const uint32_t bl = static_cast<uint32_t>(p.block_length);
  std::vector<uint8_t>& buf = string_transfer_buf[mod_no];
  if (buf.size() < bl * 2) buf.resize(bl * 2);
  std::vector<uint16_t> words(bl, value);
  std::memcpy(buf.data(), words.data(), bl * 2);
  if (block != -1 && page == -1 && p.max_page > 1) return fail(kErrArg2);
  const int32_t pg = page == -1 ? 0 : page;
  set_mem_address(mod_no, 0, static_cast<uint32_t>(pg) << p.page_shift | (block != -1 ? static_cast<uint32_t>(block) : 0u));
  // The address is set once, and the passes follow one another through the data port: 4 blocks in
  // each of 2 frames take 8 passes of one block length.
  const uint32_t times = block != -1 ? 1u : static_cast<uint32_t>(p.blocks_per_frame * p.frames_per_page);
  for (uint32_t i = 0; i < times; ++i) port_words(mod_no, words.data(), bl, true);
  return tpx_error;
}

// Returns a negative error or the number of modules still filling, so 0 means that everything is
// done. Arguments are checked against the first module up front and against each module again in
// the loop, since their layouts may differ.
int16_t fill_memory(int16_t mod_no, int32_t block, int32_t page, uint16_t fill_value) {
  const int16_t first = first_module(mod_no);
  if (first < 0) return tpx_error;
  const TPXPriv& p0 = priv(first);
  // EVT modules fill their banks with evt_fill_memory; the TPX register steps would hit their
  // TDC registers
  if (p0.fifo_type != 0 || is_evt(first)) return kErrNotAvailable;
  if (block != -1 && outside(block, p0.blocks_per_frame)) return fail(kErrArg2);
  if (page != -1 && outside(page, p0.max_page)) return fail(kErrArg3);
  // Cleared only after the checks, because the steps below report through tpx_error and its value
  // is tested at the end.
  tpx_error = kOk;
  const std::vector<int16_t> mods = modules_of(mod_no, first);
  std::vector<int16_t> handled;
  for (int16_t m : mods) {
    const TPXPriv& p = priv(m);
    if (p.fifo_type != 0 || is_evt(m)) continue;
    // A module whose layout has no such block or page is passed over with an error, while the
    // others are still filled.
    if ((block != -1 && outside(block, p.blocks_per_frame)) || (page != -1 && outside(page, p.max_page))) {
      tpx_error = block != -1 && outside(block, p.blocks_per_frame) ? kErrArg2 : kErrArg3;
      continue;
    }
    if (simulated()) {
      (void)sim_fill(m, block, page, static_cast<uint32_t>(fill_value) << 16 | fill_value);
      priv(m).fill_value = fill_value;
      continue;
    }
    // A single block on type 112 is written through the data port. That has ended when soft_fill
    // returns, so the module is not put in handled and is not counted.
    if (block != -1 && type_of(m) == 112) {
      set_reg_bits(m, kRegFill, kBusAccess, 0);
      (void)soft_fill(m, block, page, fill_value);
      priv(m).fill_value = fill_value;
      set_fill_not_ready(m, 0);
      continue;
    }
    hard_fill_module(m, block, page, fill_value);
    handled.push_back(m);
  }
  // Modules that are already done get their address and segments back here. Those still running
  // keep the saved values until restore_after_fill is called for them, because changing the
  // address now would disturb the fill.
  int16_t count = 0;
  for (int16_t m : handled) {
    if (fill_not_ready(m) != 0)
      ++count;
    else
      restore_after_fill(m);
  }
  return tpx_error != kOk ? tpx_error : count;
}

int16_t evt_fill_memory(int16_t mod_no, int16_t page, int16_t bank, uint32_t fill_value) {
  const int16_t first = first_module(mod_no);
  if (first < 0) return tpx_error;
  const TPXPriv& p0 = priv(first);
  if (!is_evt(first) || p0.fifo_type != 0) return kErrNotAvailable;
  if (page != -1 && outside(page, p0.max_page)) return fail(kErrArg2);
  if (bank != -1 && bank != 0 && bank != 1) return fail(kErrArg3);
  tpx_error = kOk;
  int16_t count = 0;
  for (int16_t m : modules_of(mod_no, first)) {
    TPXPriv& p = priv(m);
    if (!is_evt(m) || p.fifo_type != 0) continue;
    // Stored before any fill starts, because soft_fill reads the value from the record and not
    // from its argument.
    p.evt_fill_value = fill_value;
    if (simulated()) {
      sim_evt_fill(m, bank, fill_value);
      continue;
    }
    if (p.evt_type == 121 && p.evt_hist == 0) {
      tpx_error = soft_fill(m, bank, page, 0);
      set_fill_not_ready(m, 0);
      continue;
    }
    set_fill_not_ready(m, 1);
    if (p.evt_type == 121) {
      start_evt121_fill(m, bank);
    } else {
      // Page 0 and page 1 have a bit each, and any other page number, including -1, selects both.
      // fw_bits names the status bits belonging to the same pages.
      const uint32_t page_bits = page == 0 ? 0x80u : page == 1 ? 0x100u : 0x180u;
      const uint32_t fw_bits = page == 0 ? 0x40000u : page == 1 ? 0x80000u : 0xC0000u;
      // All wanted banks are checked before the first one is started, so a module with one bank
      // held is left with no fill begun in either.
      bool held = false;
      for (uint32_t b = 0; b < 2; ++b)
        if (evt_bank_wanted(m, bank, b) && (read_evt_window(m, kEvtStatus + b * kEvtBankStep) & fw_bits) != 0)
          held = true;
      if (held) {
        tpx_error = kErrFirmwareRam;
        set_fill_not_ready(m, 0);
        continue;
      }
      for (uint32_t b = 0; b < 2; ++b) {
        if (!evt_bank_wanted(m, bank, b)) continue;
        // The value has to be in place before the page bits in the control word start the fill.
        write_evt_window(m, kEvtFillValue + b * kEvtBankStep, fill_value);
        const uint32_t ctrl = kEvtFillCtrl + b * kEvtBankStep;
        write_evt_window(m, ctrl, read_evt_window(m, ctrl) | page_bits);
      }
    }
  }
  for (int16_t m : modules_of(mod_no, first))
    if (fill_not_ready(m) != 0) ++count;
  return tpx_error != kOk ? tpx_error : count;
}

namespace {

// TPX_read_block on an EVT module: 32-bit points from the bank windows.
int16_t read_evt_block(int16_t m, int32_t block, int32_t frame, int16_t from, int32_t to, uint16_t* data) {
  const TPXPriv& p = priv(m);
  uint32_t w = static_cast<uint32_t>(block), b = static_cast<uint32_t>(block);
  // Block 13 becomes TDC 1 and channel 1, so with frame 0 and from 0 the byte offset is 0x4000000
  // + 0x40000 = 0x4040000.
  if (p.evt_type == 136) {
    // blocks 0 and 1 of every ten address no histogram
    if (block % 10 < 2) return fail(kErrArg2);
    w = static_cast<uint32_t>(block / 10);
    b = static_cast<uint32_t>(block % 10 - 2);
  }
  const uint32_t n = static_cast<uint32_t>(to - from + 1);
  const uint64_t byte = uint64_t(w) * kEvtBankStep +
                        4ull * ((static_cast<uint64_t>(frame) * static_cast<uint32_t>(p.blocks_per_frame) + b) *
                                    kEvtPointsPerBlock + static_cast<uint32_t>(from));
  // The caller's buffer stands for the whole block: point k goes to words 2k and 2k + 1, low word
  // first, also when from is not 0. It needs room for 2 * (to + 1) words.
  uint16_t* out = data + 2 * from;
  if (simulated()) {
    sim_memory_read(m, byte / 2, out, 2 * n);
    return kOk;
  }
  if (n < 64) {
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t v = read_evt_window(m, static_cast<uint32_t>(byte + 4 * i));
      out[2 * i] = static_cast<uint16_t>(v);
      out[2 * i + 1] = static_cast<uint16_t>(v >> 16);
    }
    return kOk;
  }
  // Longer reads go by DMA into 32-bit words of their own and are then split into low and high
  // halves, which gives the same order as the short path above.
  std::vector<uint32_t> buf(n);
  if (qd::P9054_DMAReadWriteLargeBlock(module_handle(m), 0, static_cast<uint32_t>(byte), buf.data(), 4 * n, 1, 0, 0) != 1) {
    set_dma_error_text(qd::plx_last_error());
    return fail(kErrDma);
  }
  for (uint32_t i = 0; i < n; ++i) {
    out[2 * i] = static_cast<uint16_t>(buf[i]);
    out[2 * i + 1] = static_cast<uint16_t>(buf[i] >> 16);
  }
  return kOk;
}

// Reads a plan from the simulated memory or the module.
int16_t read_plan(int16_t m, const ReadPlan& plan, uint16_t* out) {
  // The simulated memory is addressed by the linear word alone, so block_no, point and threshold
  // matter only on hardware.
  if (simulated()) {
    sim_memory_read(m, plan.addr, out, plan.count);
    return kOk;
  }
  return read_words(m, plan, out);
}

}  // namespace

int16_t read_block(int16_t mod_no, int32_t block, int32_t frame, int32_t page, int16_t from,
                   int16_t to, uint16_t* data) {
  if (const int16_t rc = access_checks(mod_no, true); rc != kOk) return rc;
  const TPXPriv& p = priv(mod_no);
  if (!read_block_accepted(p, block)) return fail(kErrArg2);
  if (outside(frame, p.frames_per_page)) return fail(kErrArg3);
  if (outside(page, p.max_page)) return fail(kErrArg4);
  int32_t last = 0;
  if (const int16_t rc = check_read_points(from, to, p.block_length, kErrArg5, &last); rc != kOk)
    return rc;
  if (data == nullptr) return fail(kErrArg7);
  if (is_evt(mod_no)) return read_evt_block(mod_no, block, frame, from, last, data);
  const uint32_t bpf = static_cast<uint32_t>(p.blocks_per_frame), bl = static_cast<uint32_t>(p.block_length);
  // The block number counted within its page, as the address register wants it. With 2 frames of 4
  // blocks of 256 points and a page_shift of 3, page 1, frame 1, block 2 and point 10 give in_page
  // 6, block_no 14 and addr 14 * 256 + 10 = 3594.
  const uint32_t in_page = static_cast<uint32_t>(frame) * bpf + static_cast<uint32_t>(block);
  ReadPlan plan{};
  plan.addr = ((static_cast<uint32_t>(page) * static_cast<uint32_t>(p.frames_per_page) + static_cast<uint32_t>(frame)) * bpf +
               static_cast<uint32_t>(block)) * bl + static_cast<uint32_t>(from);
  plan.count = static_cast<uint32_t>(last - from + 1);
  plan.block_no = static_cast<uint32_t>(page) << p.page_shift | in_page;
  plan.point = static_cast<uint16_t>(from);
  plan.threshold = p.dma_capable != 0 ? 64 : 8192;
  // Points keep their own index in data, so the buffer must reach to the last point even if only
  // the end of the block is read.
  return read_plan(mod_no, plan, data + from);
}

int16_t read_data_block(int16_t mod_no, int32_t block, int32_t page, int16_t reduction_factor,
                        int16_t from, int16_t to, uint16_t* data) {
  if (const int16_t rc = access_checks(mod_no, false); rc != kOk) return rc;
  const TPXPriv& p = priv(mod_no);
  if (outside(block, p.blocks_per_frame)) return fail(kErrArg2);
  if (outside(page, p.max_page)) return fail(kErrArg3);
  if (reduction_factor > p.block_length) return fail(kErrArg4);
  // The factor is rounded down to a power of two so that the average can be taken by a shift: 10
  // gives r 8 and shift 3. A factor of 1 or less leaves r at 1, which means no reduction.
  uint32_t r = 1, shift = 0;
  while (static_cast<int32_t>(r * 2) <= reduction_factor) r *= 2, ++shift;
  // From here from and to count reduced points. With 1024 points and r 8 there are 128 of them,
  // and reduced point 5 begins at point 40.
  const int32_t points = p.block_length / static_cast<int32_t>(r);
  if (const int16_t rc = check_points(from, &to, points, kErrArg5); rc != kOk) return rc;
  if (data == nullptr) return fail(kErrArg7);
  const uint32_t n = static_cast<uint32_t>(to - from + 1);
  const uint32_t bl = static_cast<uint32_t>(p.block_length);
  ReadPlan plan{};
  plan.addr = (static_cast<uint32_t>(page) * static_cast<uint32_t>(p.frames_per_page * p.blocks_per_frame) +
               static_cast<uint32_t>(block)) * bl + static_cast<uint32_t>(from) * r;
  plan.count = n * r;
  plan.block_no = static_cast<uint32_t>(page) << p.page_shift | static_cast<uint32_t>(block);
  plan.point = static_cast<uint16_t>(static_cast<uint32_t>(from) * r);
  plan.threshold = 64;
  if (r == 1) {
    if (p.dma_capable == 0) plan.threshold = 256;
    return read_plan(mod_no, plan, data + from);
  }
  // the mapped window is read by the processor whatever the count
  if (p.mem_ptr != nullptr) plan.threshold = UINT32_MAX;
  // The unreduced points need a buffer of their own, r times as long as the result.
  std::vector<uint16_t> raw(plan.count);
  if (const int16_t rc = read_plan(mod_no, plan, raw.data()); rc != kOk) return rc;
  for (uint32_t k = 0; k < n; ++k) {
    // Averages r neighbours and drops the fraction: 3, 5, 6 and 7 add up to 21, and the shift by 2
    // gives 5. The factor is a 16-bit number, so r is at most 16384 and the sum fits in 32 bits.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < r; ++i) sum += raw[k * r + i];
    data[from + k] = static_cast<uint16_t>(sum >> shift);
  }
  return kOk;
}

int16_t read_data_frame(int16_t mod_no, int32_t frame, int32_t page, uint16_t* data) {
  if (const int16_t rc = access_checks(mod_no, false); rc != kOk) return rc;
  const TPXPriv& p = priv(mod_no);
  if (frame != -1 && outside(frame, p.frames_per_page)) return fail(kErrArg2);
  if (outside(page, p.max_page)) return fail(kErrArg3);
  if (data == nullptr) return fail(kErrArg4);
  // A frame of -1 reads all frames of the page in one run starting at frame 0. point stays 0 from
  // the initialisation, as a frame starts at the first point of a block.
  const uint32_t f = frame == -1 ? 0u : static_cast<uint32_t>(frame);
  const uint32_t frame_words = static_cast<uint32_t>(p.blocks_per_frame) * static_cast<uint32_t>(p.block_length);
  ReadPlan plan{};
  plan.addr = (static_cast<uint32_t>(page) * static_cast<uint32_t>(p.frames_per_page) + f) * frame_words;
  plan.count = frame_words * (frame == -1 ? static_cast<uint32_t>(p.frames_per_page) : 1u);
  plan.block_no = static_cast<uint32_t>(page) << p.page_shift | f * static_cast<uint32_t>(p.blocks_per_frame);
  plan.threshold = p.dma_capable != 0 ? 64 : 256;
  plan.large = true;
  return read_plan(mod_no, plan, data);
}

namespace {
int16_t page_checks(int16_t mod_no, int32_t first_page, int32_t last_page) {
  if (const int16_t rc = access_checks(mod_no, false); rc != kOk) return rc;
  const TPXPriv& p = priv(mod_no);
  if (outside(first_page, p.max_page)) return fail(kErrArg2);
  if (last_page < first_page || last_page >= p.max_page) return fail(kErrArg3);
  return kOk;
}
// Pages follow each other without gaps, so a range is a single run, last page included. With 4096
// words per page, pages 2 to 4 give addr 8192 and count 12288.
ReadPlan page_plan(const TPXPriv& p, int32_t first_page, int32_t last_page) {
  ReadPlan plan{};
  plan.addr = static_cast<uint32_t>(first_page) * page_words(p);
  plan.count = page_words(p) * static_cast<uint32_t>(last_page - first_page + 1);
  plan.block_no = static_cast<uint32_t>(first_page) << p.page_shift;
  plan.threshold = p.dma_capable != 0 ? 64 : 256;
  plan.large = true;
  return plan;
}
}  // namespace

int16_t read_data_page(int16_t mod_no, int32_t first_page, int32_t last_page, uint16_t* data) {
  if (const int16_t rc = page_checks(mod_no, first_page, last_page); rc != kOk) return rc;
  if (data == nullptr) return fail(kErrArg4);
  return read_plan(mod_no, page_plan(priv(mod_no), first_page, last_page), data);
}

int16_t TPX_read_data_page_to_file(int16_t mod_no, int32_t first_page, int32_t last_page,
                                   qd::file_class* f) {
  if (const int16_t rc = page_checks(mod_no, first_page, last_page); rc != kOk) return rc;
  if (f == nullptr) return fail(kErrArg4);
  const ReadPlan plan = page_plan(priv(mod_no), first_page, last_page);
  // Widened before doubling, so that the byte count of a very large range does not wrap in 32
  // bits.
  const int64_t bytes = int64_t(plan.count) * 2;
  int64_t written = 0;
  if (simulated()) {
    std::vector<uint16_t> words(plan.count);
    sim_memory_read(mod_no, plan.addr, words.data(), words.size());
    written = qd::write_file64(f, words.data(), bytes);
  } else {
    // The file is written straight from the mapped window, with no data port path as in
    // read_words, so a module without a window is refused. The guard keeps the memory open to the
    // bus until the write has returned.
    if (priv(mod_no).mem_ptr == nullptr) return kErrNotAvailable;
    AddressGuard guard(mod_no, true);
    written = qd::write_file64(f, window_words(mod_no) + plan.addr, bytes);
  }
  // A partial write counts as a failure too.
  return written == bytes ? kOk : fail(kErrWriteString);
}

int16_t write_data_block(int16_t mod_no, int32_t block, int32_t page, int16_t from, int16_t to,
                         const uint16_t* data) {
  if (const int16_t rc = access_checks(mod_no, false); rc != kOk) return rc;
  const TPXPriv& p = priv(mod_no);
  if (outside(block, p.blocks_per_frame)) return fail(kErrArg2);
  if (outside(page, p.max_page)) return fail(kErrArg3);
  if (const int16_t rc = check_points(from, &to, p.block_length, kErrArg4); rc != kOk) return rc;
  if (data == nullptr) return fail(kErrArg6);
  const uint32_t n = static_cast<uint32_t>(to - from + 1);
  const uint32_t word = static_cast<uint32_t>(page) * page_words(p) +
                        static_cast<uint32_t>(block) * static_cast<uint32_t>(p.block_length) + static_cast<uint32_t>(from);
  if (simulated()) {
    sim_memory_write(mod_no, word, data + from, n);
    return kOk;
  }
  // A module that writes through the window cannot go on without one. The test comes after the
  // simulated path, which needs no window.
  if (p.mapped_write != 0 && p.mem_ptr == nullptr) return fail(kErrAlloc);
  AddressGuard guard(mod_no, false);
  if (p.mapped_write != 0) {
    std::memcpy(window_words(mod_no) + word, data + from, n * 2u);
    return kOk;
  }
  set_mem_address(mod_no, 0, static_cast<uint32_t>(page) << p.page_shift | static_cast<uint32_t>(block));
  set_point_address(mod_no, static_cast<uint16_t>(from));
  // port_words takes a writable buffer because it serves both directions, so the caller's const
  // data is copied first.
  std::vector<uint16_t> words(data + from, data + from + n);
  port_words(mod_no, words.data(), n, true);
  return kOk;
}

}  // namespace tpx

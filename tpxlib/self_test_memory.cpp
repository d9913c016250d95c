// The parts of the self-test that fill and read the histogram memory: the memory test of TPX
// and EVT modules, the transfer speed test and the EVT transfer test.
#include <algorithm>
#include <array>
#include <cstdio>

#include "common/pci_bridge.h"
#include "common/utilities.h"
#include "platform/pci/pci.h"
#include "platform/random/random.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/memory_access.h"
#include "tpxlib/memory_config.h"
#include "tpxlib/run_control.h"
#include "tpxlib/self_test.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

namespace tpx {
namespace {

// Both sides of a compare are masked with this, since the tests write full 32-bit words: the
// inverse of pattern 0 goes out as 0xFFFFFFFF and is expected back as 0x0FFFFFFF.
constexpr uint32_t kEvtWordMask = 0x0FFFFFFF;   // the TDC memory keeps 28 bits a word
constexpr uint32_t kRegDataPort = 0x0A, kRegFill = 0x10;
// Indexed by the pass number, which is also what pat_count stores, so the order here is part of
// the resume position.
constexpr std::array<uint16_t, 4> kMemPatterns{0xFFFF, 0x5555, 0xAAAA, 0x0000};
constexpr std::array<uint32_t, 4> kEvtPatterns{0x0FFFFFFF, 0x05555555, 0x0AAAAAAA, 0x00000000};
constexpr int32_t kRandomPass = 4;              // the pass after the fixed patterns
constexpr double kFillTimeout = 2.5;
constexpr uint32_t kEvtChunk = 65536;           // words compared at a time on EVT modules
constexpr uint32_t kEvtBankStride = 0x4000000;  // local and window address of the second TDC
constexpr uint32_t kSpeedBytes = 256 * 1024;

TPXPriv& priv_of(int16_t m) { return *tpx_priv[m]; }
int16_t type_of(int16_t m) { return tpx_mod[m].module_type; }
bool is_evt_module(int16_t m) { return priv_of(m).evt_type != 0; }

// Text beyond 1199 characters is cut off. Each call replaces the previous message.
template <typename... A>
void set_message(const char* fmt, A... args) {
  char text[1200];
  std::snprintf(text, sizeof text, fmt, args...);
  message = text;
}

// The result is always false, so a transfer function can return this call directly as its own
// failure result.
bool dma_failed() {
  set_message("\n  DMA Error - %s", qd::plx_last_error());
  return false;
}

void process_events() {
  if (ui_events_hook != nullptr) ui_events_hook();
}

// Standalone: processes pending events; true when the operator broke off.
bool broken_off() {
  // Inside the library test_exit is ignored and no user-interface events are processed.
  if (standalone == 0) return false;
  process_events();
  return test_exit != 0;
}

// One 16-bit random word: the second draw, with bit 15 from the first.
uint16_t random_word() {
  // The order of the two draws matters: the sequence is replayed from the same seed for the
  // compare, and each 16-bit word uses up exactly two numbers.
  const int r0 = plat::random::next();
  const int r1 = plat::random::next();
  return static_cast<uint16_t>(r1 | ((r0 & 1) != 0 ? 0x8000 : 0));
}
// The low half is drawn first, so on a little-endian host one 32-bit store leaves the same memory
// content as two consecutive 16-bit words. write_random_bank relies on this, because compare_bank
// checks 16 bits at a time.
uint32_t random_word32() {
  const uint32_t lo = random_word();
  return lo | static_cast<uint32_t>(random_word()) << 16;
}

// Waits for a memory fill started with result `rc`: 0, or -25 with the message.
int16_t wait_for_fill(int16_t m, int16_t rc) {
  const double t0 = qd::QDTimer();
  // Only a positive start result enters the loop. Zero returns kOk at once, and a negative one
  // goes to the error branch below, which turns any code into kErrFillTimeout and keeps the
  // original only in the message.
  while (rc > 0) {
    int16_t state = 0;
    rc = TPX_test_state(m, &state);
    if (rc >= 0 && (state & 0x8000) == 0) return kOk;
    if (rc < 0) break;
    if (qd::QDTimer() - t0 > kFillTimeout) {
      if (standalone != 0) message = "\n Timeout during filling TPX memory \n";
      return kErrFillTimeout;
    }
  }
  if (rc < 0) {
    if (standalone != 0) set_message("\n Error %d during filling TPX memory \n", rc);
    return kErrFillTimeout;
  }
  return kOk;
}

// The geometry of the memory under test.
struct MemGeometry {
  int32_t banks;
  uint32_t blocks;      // per bank
  uint32_t length;      // words per block
};

// With mem_units set there is a single bank, so no bank bit is switched: mem_units 2 gives 2048
// blocks. Otherwise there are two banks of 32 or 64 blocks.
MemGeometry tpx_geometry(int16_t m, uint32_t length) {
  const TPXPriv& p = priv_of(m);
  if (p.mem_units != 0) return {1, static_cast<uint32_t>(p.mem_units) * 1024u, length};
  if (type_of(m) == 112) return {2, 32, length};
  return {2, 64, length};
}

// A mismatch at `word` of `block`: the message, and with break_on_error the resume position
// behind it (carried into the next block, pattern and, after the random pass, bank).
// true when the test stops here.
template <typename F>
bool memory_error(int32_t bank, uint32_t block, uint32_t word, int32_t pass, const MemGeometry& g, F format) {
  if (standalone != 0) format();
  // Without break_on_error the resume position stays untouched and the caller goes on with the
  // next word.
  if (break_on_error == 0) return false;
  was_err = 1;
  bank_count = bank;
  curve_count = static_cast<int32_t>(block);
  adr_count = static_cast<int32_t>(word + 1);
  pat_count = static_cast<int16_t>(pass);
  // The carries run from the smallest unit up, each relying on the one before. With 32 blocks, an
  // error in the last word of block 31 in pass 4 of bank 0 gives address 0, block 32 and so 0,
  // pass 5 and so 0, and finally bank 1.
  if (static_cast<uint32_t>(adr_count) == g.length) {
    adr_count = 0;
    ++curve_count;
  }
  if (static_cast<uint32_t>(curve_count) == g.blocks) {
    curve_count = 0;
    ++pat_count;
  }
  if (pat_count > kRandomPass) {
    pat_count = 0;
    ++bank_count;
  }
  return true;
}

// Reads block `block` of the selected bank of a TPX module: a pointer to its words, or null
// after a DMA failure.
const uint16_t* fetch_block(int16_t m, uint32_t block, uint32_t length) {
  const TPXPriv& p = priv_of(m);
  auto* buf = reinterpret_cast<uint16_t*>(string_buf.data());
  // This pointer leads straight into the mapped window and string_buf is not used. On the other
  // paths the words land in string_buf and are overwritten by the next fetch.
  if (mem_access == 1 && p.mem_ptr != nullptr) return static_cast<const uint16_t*>(p.mem_ptr) + block * length;
  if (mem_access == 2) {
    // The DMA offset and size are in bytes, hence two per word.
    if (qd::P9054_DMAReadBlock(module_handle(m), block * length * 2u, buf, length * 2u) != 1) {
      dma_failed();
      return nullptr;
    }
    return buf;
  }
  set_mem_address(m, 0, block);
  set_point_address(m, 0);
  port_words(m, buf, length, false);
  return buf;
}

// Writes the whole selected bank with random words from the seeded generator.
void write_random_bank(int16_t m, const MemGeometry& g) {
  const TPXPriv& p = priv_of(m);
  plat::random::seed(static_cast<uint32_t>(test_count));
  const uint64_t words = static_cast<uint64_t>(g.blocks) * g.length;
  // DMA access also writes through the window here; only the read in fetch_block uses DMA. Each
  // store covers two 16-bit words, so the loop runs words / 2 times.
  if (mem_access != 0 && p.mem_ptr != nullptr) {
    auto* w = static_cast<uint32_t*>(p.mem_ptr);
    for (uint64_t i = 0; i < words / 2; ++i) w[i] = random_word32();
    return;
  }
  auto* buf = reinterpret_cast<uint16_t*>(string_buf.data());
  // The address is set once for the whole bank. The blocks then follow each other through the
  // port, so nothing in the loop may move the address.
  set_point_address(m, 0);
  set_mem_address(m, 0, 0);
  for (uint32_t b = 0; b < g.blocks; ++b) {
    for (uint32_t i = 0; i < g.length; ++i) buf[i] = random_word();
    port_words(m, buf, g.length, true);
  }
}

// Compares the selected bank with the fixed pattern or (pass 4) the random sequence from the
// resume position on. 0 passed, 1 failed, 2 broken off.
int16_t compare_bank(int16_t m, int32_t bank, int32_t pass, const MemGeometry& g, bool* failed) {
  const bool random = pass == kRandomPass;
  const uint16_t pattern = random ? 0 : kMemPatterns[static_cast<size_t>(pass)];
  // The seed must be the one write_random_bank used, so test_count must not change between writing
  // and comparing, nor between a stop and the resumed run.
  if (random) plat::random::seed(static_cast<uint32_t>(test_count));
  const uint32_t first_block = static_cast<uint32_t>(curve_count);
  // the random sequence up to the resume position
  if (random)
    for (uint64_t i = 0; i < static_cast<uint64_t>(first_block) * g.length; ++i) (void)random_word();
  for (uint32_t block = first_block; block < g.blocks; ++block) {
    if (broken_off()) return 2;
    const uint16_t* words = fetch_block(m, block, g.length);
    if (words == nullptr) return 1;
    // The resume address applies to the first block only. Clearing adr_count here lets every later
    // block start at word 0.
    const uint32_t first = static_cast<uint32_t>(adr_count);
    adr_count = 0;
    for (uint32_t w = 0; w < g.length; ++w) {
      // The random word is drawn before the skip test below, so words in front of the resume
      // position still use up their numbers and the sequence stays in step.
      uint16_t want = random ? random_word() : pattern;
      // tpx_memtest overwrites this one word with the inverse after the fill. In pass 1 word 0 of
      // block 0 must read 0xAAAA and all others 0x5555.
      if (!random && block == 0 && w == 0) want = static_cast<uint16_t>(~pattern);
      if (w < first || words[w] == want) continue;
      const uint16_t got = words[w];
      *failed = true;
      if (memory_error(bank, block, w, pass, g, [&] {
            set_message("\n  Error - Bank %d  Block 0x%-3x  Address 0x%-4x   Pattern - 0x%-4x  Read value - 0x%-4x",
                        bank, block, w, want, got);
          }))
        return 1;
    }
  }
  curve_count = 0;
  return 0;
}

// Runs five passes on each bank: fill or write, then compare_bank. The position in bank_count,
// pat_count, curve_count and adr_count is taken up at the start and set back to zero once all
// banks are through, so the next run begins afresh.
int16_t tpx_memtest(int16_t m) {
  TPXPriv& p = priv_of(m);
  write_reg(m, 0x00, 0);
  init_ports(m);
  (void)TPX_set_parameter(m, kParMode, 0);
  (void)TPX_enable_sequencer(m, 0);
  TPXMemConfig mc{};
  (void)TPX_configure_memory(m, 12, 0, &mc);
  uint16_t r16 = read_reg(m, kRegFill);
  const uint16_t bank_bit = p.fam_116 != 0 ? 0x0001 : 0x8000;
  // On type 112 bit 0 is kept clear in r16 and set only around the compare when the window or DMA
  // is used.
  if (type_of(m) == 112) r16 = static_cast<uint16_t>(r16 & ~1u);
  write_reg(m, kRegFill, r16);
  const MemGeometry g = tpx_geometry(m, static_cast<uint32_t>(mc.block_length));
  // In any mode other than 0 no memory is filled or compared. The generator is only advanced by
  // two numbers per word, as random_word would do, and the part counts as passed.
  if (TPX_get_mode() != 0) {
    plat::random::seed(static_cast<uint32_t>(test_count));
    const uint64_t words = static_cast<uint64_t>(g.banks) * g.blocks * g.length;
    for (uint64_t i = 0; i < words * 2; ++i) (void)plat::random::next();
    return 0;
  }
  if (plat::pci::driver_version() < 0) return 1;
  // One buffer holds one block at a time, so it must take at least length 16-bit words.
  string_buf.assign(std::max<size_t>(8192, g.length * 2u), 0);
  write_reg(m, p.ctrl_reg, 0);
  bool failed = false;
  for (int32_t bank = bank_count; bank < g.banks; ++bank) {
    if (g.banks == 2) {
      r16 = static_cast<uint16_t>(bank == 1 ? r16 | bank_bit : r16 & ~bank_bit);
      write_reg(m, kRegFill, r16);
    }
    for (int32_t pass = pat_count; pass <= kRandomPass; ++pass) {
      // True when the last run stopped within this pass. The memory still holds the pattern, so it
      // is compared further without a new fill. A position carried to the start of a pass has
      // block and address 0 and is filled normally.
      const bool inside = was_err != 0 && (curve_count != 0 || adr_count != 0);
      // Cleared at once, so only the first pass of a resumed run can skip its fill.
      was_err = 0;
      if (!inside && pass < kRandomPass) {
        const uint16_t pattern = kMemPatterns[static_cast<size_t>(pass)];
        write_reg(m, kRegFill, r16);
        // A failed fill ends the test with the fill error itself, not with 1.
        if (const int16_t rc = wait_for_fill(m, TPX_fill_memory(m, -1, -1, pattern)); rc != 0) return rc;
        if (p.mapped_write != 0 && p.mem_ptr != nullptr) {
          static_cast<uint16_t*>(p.mem_ptr)[0] = static_cast<uint16_t>(~pattern);
        } else {
          set_mem_address(m, 0, 0);
          set_point_address(m, 0);
          write_reg(m, kRegDataPort, static_cast<uint16_t>(~pattern));
        }
      } else if (!inside) {
        write_random_bank(m, g);
      }
      if (!inside) curve_count = adr_count = 0;
      if (type_of(m) == 112 && mem_access != 0) write_reg(m, kRegFill, static_cast<uint16_t>(r16 | 1));
      const int16_t rc = compare_bank(m, bank, pass, g, &failed);
      if (type_of(m) == 112 && mem_access != 0) write_reg(m, kRegFill, r16);
      // A break by the operator is not an error, so the part reports passed even if mismatches
      // were seen before.
      if (rc == 2) return 0;
      if (rc == 1) return 1;
    }
    // The resume pattern belongs to the first bank tested; the following bank must start with
    // pattern 0 again.
    pat_count = 0;
  }
  bank_count = 0;
  return failed ? 1 : 0;
}

// Moves `words` 32-bit words between `buf` and local address `local` of an EVT module by DMA.
bool evt_dma(int16_t m, uint32_t local, uint32_t* buf, uint32_t words, bool write) {
  // The size is passed in bytes. The direction argument is 0 for writing to the module and 1 for
  // reading, and only a result of 1 means success.
  if (qd::P9054_DMAReadWriteLargeBlock(module_handle(m), 0, local, buf, words * 4, write ? 0 : 1, 2, 0) == 1)
    return true;
  return dma_failed();
}

// Works like tpx_memtest, but reads a whole bank into evt_rbuffer by one DMA call and compares it
// there. The chunks of 65536 words only take the place of blocks in the resume position.
int16_t evt_memtest(int16_t m) {
  const TPXPriv& p = priv_of(m);
  // Words per bank: mem_units 2 gives 4194304 words, which makes 64 chunks.
  const uint32_t words = static_cast<uint32_t>(p.mem_units) * 2097152u;
  const MemGeometry g{2, words / kEvtChunk, kEvtChunk};
  const size_t need = std::max<size_t>(p.fifo_size, words);
  if (evt_rbuffer.size() < need) evt_rbuffer.resize(need);
  if (evt_wbuffer.size() < need) evt_wbuffer.resize(need);
  bool failed = false;
  for (int32_t bank = bank_count; bank < g.banks; ++bank) {
    const uint32_t base = static_cast<uint32_t>(bank) * kEvtBankStride;
    for (int32_t pass = pat_count; pass <= kRandomPass; ++pass) {
      const bool inside = was_err != 0 && (curve_count != 0 || adr_count != 0);
      was_err = 0;
      const bool random = pass == kRandomPass;
      const uint32_t pattern = random ? 0 : kEvtPatterns[static_cast<size_t>(pass)];
      if (!inside) {
        curve_count = adr_count = 0;
        if (!random) {
          std::fill_n(evt_wbuffer.begin(), words, pattern);
          if (!evt_dma(m, base, evt_wbuffer.data(), words, true)) return 1;
          // The first word is inverted through the window after the DMA fill; the other order
          // would let the fill overwrite it.
          write_evt_window(m, base, ~pattern);
        } else {
          plat::random::seed(static_cast<uint32_t>(test_count));
          for (uint32_t i = 0; i < words; ++i) write_evt_window(m, base + 4 * i, random_word32());
        }
      }
      if (!evt_dma(m, base, evt_rbuffer.data(), words, false)) return 1;
      if (random) plat::random::seed(static_cast<uint32_t>(test_count));
      // The loop starts at chunk 0 even when resuming, because random_word32 must be called for
      // the skipped words too.
      for (uint32_t chunk = 0; chunk < g.blocks; ++chunk) {
        if (broken_off()) return 0;
        // With curve_count 2 and adr_count 101, chunks 0 and 1 are skipped, chunk 2 is compared
        // from word 101 and later chunks from word 0.
        const uint32_t first = chunk == static_cast<uint32_t>(curve_count) ? static_cast<uint32_t>(adr_count) : 0;
        const bool skip = chunk < static_cast<uint32_t>(curve_count);
        for (uint32_t w = 0; w < kEvtChunk; ++w) {
          const uint32_t i = chunk * kEvtChunk + w;
          uint32_t want = random ? random_word32() : pattern;
          if (!random && i == 0) want = ~pattern;
          want &= kEvtWordMask;
          const uint32_t got = evt_rbuffer[i] & kEvtWordMask;
          if (skip || w < first || got == want) continue;
          failed = true;
          if (memory_error(bank, chunk, w, pass, g, [&] {
                set_message("\n  Error - Bank %d  Address 0x%-8x   Pattern - 0x%08x  Read value - 0x%08x", bank,
                            4 * i, want, got);
              }))
            return 1;
        }
      }
      // These may be cleared only after the compare, which reads them for each chunk.
      curve_count = adr_count = 0;
    }
    pat_count = 0;
  }
  bank_count = 0;
  return failed ? 1 : 0;
}

// Moves evt_count words between `buf` and the window from `start` by the chosen access.
bool evt_move(int16_t mod_no, uint32_t start, uint32_t* buf, bool write) {
  if (evt_access_type == 2) {
    const int32_t ok = qd::P9054_DMAReadWriteLargeBlock(module_handle(mod_no), 0, start, buf, evt_count * 4,
                                                        write ? 0 : 1, 2, 0);
    if (ok == 1) return true;
    char text[1100];
    std::snprintf(text, sizeof text, "\n  DMA Error - %s", qd::plx_last_error());
    message = text;
    return false;
  }
  // Direct access and the driver's transfer both go word by word through the window.
  for (uint32_t i = 0; i < evt_count; ++i) {
    if (write) write_evt_window(mod_no, start + 4 * i, buf[i]);
    else buf[i] = read_evt_window(mod_no, start + 4 * i);
  }
  return true;
}


// The transfer kinds of the speed test.
constexpr std::array<const char*, 4> kSpeedKinds{"%s  Single I/O ", "      I/O String Transfer    ",
                                                 "      MEM String Transfer ", "      MEM DMA Transfer   "};

// One repetition of transfer kind `kind`. false after a DMA failure.
bool speed_pass(int16_t m, int kind, uint32_t length) {
  const TPXPriv& p = priv_of(m);
  auto* buf = reinterpret_cast<uint16_t*>(string_buf.data());
  if (kind <= 1) {
    // The pages are read one after another into the same buffer and the data is not checked. With
    // a length of 4096 words, 32 pages of two-byte words make 256 kB.
    for (int32_t page = 0; page < 32; ++page) {
      set_mem_address(m, 0, static_cast<uint32_t>(page * p.blocks_per_frame * p.frames_per_page));
      set_point_address(m, 0);
      if (kind == 0)
        for (uint32_t i = 0; i < length; ++i) buf[i] = read_reg(m, kRegDataPort);
      else
        port_words(m, buf, length, false);
    }
    return true;
  }
  if (kind == 2) {
    // a driver string transfer of 32-bit words from the window
    const uint32_t space = is_evt_module(m) ? 3 : mem_window_space(m);
    auto* w = reinterpret_cast<uint32_t*>(string_buf.data());
    for (uint32_t i = 0; i < kSpeedBytes / 4; ++i)
      (void)plat::pci::space_read(module_handle(m), space, 4ull * i, 4, &w[i]);
    return true;
  }
  const int32_t ok = is_evt_module(m) ? qd::P9054_DMAReadWriteBlock(module_handle(m), 0, buf, kSpeedBytes, 1, 2, 0)
                                   : qd::P9054_DMAReadBlock(module_handle(m), 0, buf, kSpeedBytes);
  return ok == 1 || dma_failed();
}

}  // namespace

int16_t memtest(int16_t mod_no) { return is_evt_module(mod_no) ? evt_memtest(mod_no) : tpx_memtest(mod_no); }

// Fills the memory, then times each available transfer kind with speed_pass. Only the time and DMA
// failures matter; the data read is not compared. In standalone use every kind produces a message
// line, shown through display_hook before the next one replaces it.
int16_t speedtest(int16_t mod_no) {
  const int16_t m = mod_no;
  const TPXPriv& p = priv_of(m);
  uint32_t length = 0;
  if (!is_evt_module(m)) {
    (void)TPX_set_parameter(m, kParMode, 0);
    TPXMemConfig mc{};
    (void)TPX_configure_memory(m, 12, 0, &mc);
    length = static_cast<uint32_t>(mc.block_length);
    write_reg(m, 0x14, 0);
  }
  string_buf.assign(kSpeedBytes * 4 + 4, 0);
  // Kept for the end of the test, where type 112 gets its original register value back.
  const uint16_t r16 = is_evt_module(m) ? 0 : read_reg(m, kRegFill);
  const bool bus_bit = type_of(m) == 112 && mem_access != 0;
  int kinds = 2;
  // The count relies on the order of kSpeedKinds: port transfers first, then the window, then DMA.
  if (p.mem_ptr != nullptr) kinds = p.dma_capable != 0 ? 4 : 3;
  // Modules with mapped_write skip both port kinds. If such a module has no window pointer, the
  // range is 2 to 2 and nothing is timed.
  const int first_kind = p.mapped_write != 0 ? 2 : 0;
  int16_t rc = 0;
  if (is_evt_module(m)) {
    for (uint32_t i = 0; i < kEvtChunk; ++i) write_evt_window(m, 4 * i, 0x55555555);
    if (!evt_dma(m, 0, reinterpret_cast<uint32_t*>(string_buf.data()), kSpeedBytes / 4, true)) rc = 1;
  } else {
    for (int32_t page = 0; page < 32 && rc == 0; ++page)
      rc = wait_for_fill(m, TPX_fill_memory(m, -1, page, 0x5555));
  }
  for (int kind = first_kind; kind < kinds && rc == 0; ++kind) {
    const int reps = kind == 0 ? 1 : 12;
    if (bus_bit && kind == 2) write_reg(m, kRegFill, static_cast<uint16_t>(r16 | 1));
    if (bus_bit && kind == 3) write_reg(m, kRegFill, r16);
    const double t0 = qd::QDTimer();
    for (int r = 0; r < reps && rc == 0; ++r)
      if (!speed_pass(m, kind, length)) rc = 1;
    // Leaves the loop instead of returning, so the buffer is released and the register restored
    // below.
    if (rc != 0) break;
    // a clock too coarse to see the transfer reports it as taking one microsecond
    const double t = std::max(qd::QDTimer() - t0, 1e-6);
    if (standalone == 0) continue;
    char kind_text[200];
    // Only the format of kind 0 contains a %s for the module name; the others ignore the extra
    // argument.
    std::snprintf(kind_text, sizeof kind_text, kSpeedKinds[static_cast<size_t>(kind)],
                  m_name_txt != nullptr ? m_name_txt : "");
    // One repetition counts as a quarter of a megabyte. Twelve repetitions in 0.1 s give 8.33 msec
    // each and 12 / 4 / 0.1 = 30 MB/sec.
    set_message("\n %s  Read 256kB -  %5.2f msec  -  %5.2f MB/sec", kind_text, 1000.0 * t / reps, reps / 4.0 / t);
    if (kind == kinds - 1) message += "\n";
    if (display_hook != nullptr) display_hook();
    process_events();
    if (test_exit != 0) break;
  }
  string_buf.clear();
  string_buf.shrink_to_fit();
  if (bus_bit) write_reg(m, kRegFill, r16);
  return rc;
}

// To be called before evt_transfer_test and again after evt_count grows, because that test fails
// when a buffer is shorter than evt_count. The write buffer alternates first_val at even and
// second_val at odd indexes.
void init_evt_test(int16_t) {
  const size_t need = static_cast<size_t>(evt_count) + 16;
  if (evt_rbuffer.size() < need) evt_rbuffer.resize(need);
  if (evt_wbuffer.size() < need) evt_wbuffer.resize(need);
  if (evt_action == 0) std::fill(evt_rbuffer.begin(), evt_rbuffer.end(), 0u);
  if (evt_action == 1 || evt_action == 2) {
    for (uint32_t i = 0; i < evt_count; ++i) evt_wbuffer[i] = i % 2 == 0 ? first_val : second_val;
    if (evt_action == 2 && was_err == 0) std::fill(evt_rbuffer.begin(), evt_rbuffer.end(), 0u);
  }
}

// Writes, reads or does both according to evt_action; only action 2 goes on to the compare. It
// shares was_err and adr_count with the memory tests, so a position left by one would be taken up
// by the other.
int16_t evt_transfer_test(int16_t mod_no) {
  if (standalone != 0) {
    if (ui_events_hook != nullptr) ui_events_hook();
    if (test_exit != 0) return 0;
  }
  if (evt_rbuffer.size() < evt_count || evt_wbuffer.size() < evt_count) return 1;
  // Rounds down to a 32-bit boundary: 0x1003 becomes 0x1000.
  const uint32_t start = evt_start_adr & ~3u;
  // A resumed run does not write again, since the module still holds the words of the stopped run;
  // it only reads them back once more.
  if ((evt_action == 1 || (evt_action == 2 && was_err == 0)) && !evt_move(mod_no, start, evt_wbuffer.data(), true))
    return 1;
  if ((evt_action == 0 || evt_action == 2) && !evt_move(mod_no, start, evt_rbuffer.data(), false)) return 1;
  if (evt_action != 2) return 0;
  for (uint32_t i = static_cast<uint32_t>(adr_count); i < evt_count; ++i) {
    const uint32_t want = evt_wbuffer[i] & kEvtWordMask;
    if ((evt_rbuffer[i] & kEvtWordMask) == want) continue;
    if (standalone == 0 || break_on_error == 0) continue;   // passed over
    char text[160];
    std::snprintf(text, sizeof text, "\n  Error - Address 0x%-8x   Pattern - 0x%08x  Read value - 0x%08x",
                  evt_start_adr + 4 * i, want, evt_rbuffer[i]);
    message = text;
    was_err = 1;
    // An error at word 9 stores 10, so the next run compares from word 10 on.
    adr_count = static_cast<int32_t>(i + 1);
    return 1;
  }
  // Reaching the end clears the position, so the next run writes again and compares from word 0.
  was_err = 0;
  adr_count = 0;
  return 0;
}

}  // namespace tpx

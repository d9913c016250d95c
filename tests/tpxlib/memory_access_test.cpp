// Fill, read and write of histogram memory on virtual modules and in simulation.
#include "tpxlib/memory_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/file_class.h"
#include "platform/fs/fs_fault.h"
#include "tests/support/temp_dir.h"
#include "tests/tpxlib/memory_fixture.h"
#include "tpxlib/fill_completion.h"
#include "tpxlib/sim/tpx_models.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace {

using tpx_test::MemHwTest;
using tpx_test::MemSimTest;
using tpx_test::pattern;

// Output buffers are filled with this value before a call, so a word that still holds it
// afterwards was not written. The checks behind and between the requested points depend on it.
constexpr uint16_t kUntouched = 0xBEEF;

// A block gets 2^adc points and a frame 2^bits blocks, so (8, 2) gives 4 blocks of 256 points.
// Call it after the library has been initialised, because it writes to tpxdata[0]. The ASSERT ends
// only this helper: the calling test runs on after a failure.
void configure(int16_t adc, int16_t bits) {
  tpx::tpxdata[0]->mode = 0;
  ASSERT_EQ(TPX_configure_memory(0, adc, bits, nullptr), 0);
}

// Snapshot of the four registers that a fill may change while it runs and has to put back at its
// end.
struct Address {
  uint16_t r14, r16, r36, r0e;
};
Address address_of(const tpx_sim::TpxRegisters& r) { return {r.reg(0x14), r.reg(0x16), r.reg(0x36), r.reg(0x0E)}; }
// Uses EXPECT rather than ASSERT, so one run shows each register that was not restored.
void expect_address(const tpx_sim::TpxRegisters& r, const Address& a) {
  EXPECT_EQ(r.reg(0x14), a.r14);
  EXPECT_EQ(r.reg(0x16), a.r16);
  EXPECT_EQ(r.reg(0x36), a.r36);
  EXPECT_EQ(r.reg(0x0E), a.r0e);
}

// A return value of 1 means that the hardware is still filling and the caller has to poll; 0 means
// the fill was over before the call returned. Both ways must leave the registers as they were.
TEST_F(MemHwTest, FillRunsOnInHardwareAndItsEndRestoresAddressAndSegments) {
  const struct {
    const char* name;
    int16_t type, adc, bits;
    int32_t block, page;
    int16_t want;         // fills still running
    // For the TPX-184 with (12, 10) a page is 4096 * 1024 points and covers two of the eight
    // segment bits. Page 1 therefore selects bits 2 and 3 (0x0C) and page 3 bits 6 and 7 (0xC0),
    // while the whole memory takes 0xFF.
    int32_t segments;     // segment bits of register 0x0E while it runs; -1 not checked
  } kCases[] = {
      {"tpx184_whole_memory", 184, 10, 2, -1, -1, 1, 0xFF},
      {"tpx184_pages_of_two_segments", 184, 12, 10, -1, 1, 1, 0x0C},
      {"tpx184_last_pages", 184, 12, 10, -1, 3, 1, 0xC0},
      {"tpx116_whole_memory", 116, 10, 0, -1, -1, 1, 0x0F},
      {"tpx184_page_inside_a_segment", 184, 10, 2, -1, 0, 0, -1},
      {"tpx184_one_block", 184, 10, 2, 2, 1, 0, -1},
      {"tpx164_page_waits", 164, 10, 0, -1, 3, 0, -1},
      {"tpx112_whole_memory", 112, 8, 3, -1, -1, 1, -1},
      {"tpx172_one_block", 172, 10, 2, 1, 5, 0, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Removes the module of the previous case, which would otherwise still be on the bus when the
    // library is loaded again.
    plat::pci::sim::reset();
    tpx_sim::VirtualModule vm = start(c.type);
    configure(c.adc, c.bits);
    vm.regs->set_fill_time(0.5);
    // The four presets are nonzero and differ from each other, so a register that was cleared or
    // restored from the wrong place shows up.
    vm.regs->set_reg(0x14, 0x1111);
    vm.regs->set_reg(0x16, 0x0222);
    vm.regs->set_reg(0x36, 0x0003);
    vm.regs->set_reg(0x0E, 0xA000);
    const Address before = address_of(*vm.regs);
    const int16_t rc = TPX_fill_memory(0, c.block, c.page, 0);
    EXPECT_EQ(rc, c.want);
    EXPECT_GE(vm.regs->fills_started(), 1);
    // The library's own record of a pending fill must agree with the return value.
    EXPECT_EQ(tpx::fill_not_ready(0), c.want);
    if (c.segments >= 0) {
      // 0xA000 was preset above the segment bits, so this also proves that the fill changes only
      // the low byte's selection and keeps the rest.
      EXPECT_EQ(vm.regs->reg(0x0E), 0xA000 | c.segments);
    }
    // The fake clock makes the end of the fill predictable: the first poll falls within the 0.5 s
    // fill time, and advancing by 1 s goes past it.
    if (c.want == 1) {
      EXPECT_EQ(tpx_test::poll_fill(0), 1);
      clock_.advance(1.0);
    }
    EXPECT_EQ(tpx_test::poll_fill(0), 0);
    EXPECT_EQ(tpx::fill_not_ready(0), 0);
    // Compared only after a poll has reported the end, since the segment bits may still differ
    // while the fill runs.
    expect_address(*vm.regs, before);
    // TearDown runs once per test, not once per case, so the loop has to close and detach the
    // library itself before the next load.
    tpx::close();
    tpx::library_detach();
  }
}

// Module -1 addresses all modules, and the result is then a count instead of a flag. With fill
// times of 0.5 and 0.7 s, module 0 is done at 0.6 s while module 1 still runs; at 0.8 s both are
// done.
TEST_F(MemHwTest, FillOfEveryModuleCountsThoseStillFilling) {
  tpx_sim::VirtualModule a = add(184, 0, 1, "A1");
  tpx_sim::VirtualModule b = add(116, 0, 2, "A2");
  attach();
  ASSERT_EQ(init_hardware(), 0);
  a.regs->set_fill_time(0.5);
  b.regs->set_fill_time(0.7);
  EXPECT_EQ(TPX_fill_memory(-1, -1, -1, 0), 2);
  clock_.advance(0.6);
  EXPECT_EQ(tpx_test::poll_fill(0), 0);
  EXPECT_EQ(tpx_test::poll_fill(1), 1);
  clock_.advance(0.2);
  EXPECT_EQ(tpx_test::poll_fill(1), 0);
}

// Version 0x302 needs two fill cycles for a page. The call waits for the first and returns 1 with
// the second running, hence two fills started. An infinite fill time keeps the first cycle from
// ending, so the wait has to give up by itself with -25 and must not start the second.
TEST_F(MemHwTest, SecondFillCycleOfEarlyTpx112VersionsIsBounded) {
  const struct {
    const char* name;
    uint16_t version;
    double fill_time;
    int16_t want;
    int fills;
  } kCases[] = {
      {"second_cycle", 0x302, 0.01, 1, 2},
      {"later_version_fills_once", 0x305, 0.01, 1, 1},
      {"first_cycle_never_ends", 0x302, std::numeric_limits<double>::infinity(), -25, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    plat::pci::sim::reset();
    tpx_sim::VirtualModule vm = start(112, c.version);
    configure(8, 4);  // 16 blocks per frame, 32 pages
    vm.regs->set_fill_time(c.fill_time);
    vm.regs->set_reg(0x16, 0x0045);
    EXPECT_EQ(TPX_fill_memory(0, -1, 2, 0), c.want);
    EXPECT_EQ(vm.regs->fills_started(), c.fills);
    // A fill that was given up must leave nothing pending, or later calls would go on waiting for
    // it, and the address register must be back at its old value.
    if (c.want < 0) {
      EXPECT_EQ(tpx::fill_not_ready(0), 0);
      EXPECT_EQ(vm.regs->reg(0x16), 0x0045);
    }
    tpx::close();
    tpx::library_detach();
  }
}

// A single block is written word by word through the data port, which is why no hardware fill is
// counted. Block 3 covers words 768 to 1023; the words at 767 and 1024 must keep 0x5555.
TEST_F(MemHwTest, OneBlockOfATpx112IsFilledByTheLibrary) {
  tpx_sim::VirtualModule vm = start(112);
  configure(8, 2);
  std::vector<uint16_t> mem(131072, 0x5555);
  vm.regs->attach_port_memory(mem.data(), mem.size(), 256);
  vm.regs->set_reg(0x16, 0x0077);
  EXPECT_EQ(TPX_fill_memory(0, 3, 0, 0x0102), 0);
  EXPECT_EQ(vm.regs->fills_started(), 0);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(mem[3 * 256 + i], 0x0102) << i;
  EXPECT_EQ(mem[3 * 256 - 1], 0x5555);
  EXPECT_EQ(mem[4 * 256], 0x5555);
  EXPECT_EQ(vm.regs->reg(0x16), 0x0077);
  // Bit 0 of register 0x10 opens the memory to the bus and must be clear again after the access.
  EXPECT_EQ(vm.regs->reg(0x10) & 1, 0);
}

// A rejected argument gives -(12 + its position), so the block, second in the list, gives -14 and
// the page -15. The module has codes of its own: -32 for a number out of range and -33 for a
// module that is not active.
TEST_F(MemHwTest, FillArgumentsAreChecked) {
  tpx_sim::VirtualModule vm = start(184);
  configure(10, 2);  // 4 blocks per frame, 4096 pages
  EXPECT_EQ(TPX_fill_memory(0, 3, -1, 0), -14);  // one block in every page
  EXPECT_EQ(TPX_fill_memory(0, 4, 0, 0), -14);
  EXPECT_EQ(TPX_fill_memory(0, -2, 0, 0), -14);
  EXPECT_EQ(TPX_fill_memory(0, -1, 4096, 0), -15);
  EXPECT_EQ(TPX_fill_memory(8, -1, -1, 0), -32);
  EXPECT_EQ(TPX_fill_memory(1, -1, -1, 0), -33);
  // Presets the last error to a value other than -26, to show that this refusal is returned
  // without being stored in tpx_error.
  tpx::tpx_error = -14;
  tpx::tpx_priv[0]->fifo_type = 2;
  EXPECT_EQ(TPX_fill_memory(0, -1, -1, 0), -26);
  EXPECT_EQ(tpx::tpx_error, -14);
  EXPECT_EQ(EVT_fill_memory(0, -1, -1, 0), -26);
}

// One module with its memory holding the pattern, read through one access path.
struct PathCase {
  const char* name;
  int16_t type;
  bool without_dma;
};

// Loads one module and puts the same pattern into whichever memory its access path reads, so the
// tests can compare paths against one formula: point a of the memory holds pattern(a).
class MemoryPaths : public MemHwTest {
 protected:
  void start_path(const PathCase& c) {
    vm_ = start(c.type);
    configure(8, 2);  // pages of 4 blocks of 256 points
    // Turns DMA off after initialisation, which sends a module that has a mapped window down the
    // driver transfer path.
    if (c.without_dma) tpx::tpx_priv[0]->dma_capable = 0;
    if (window() != nullptr) {
      // mem_size counts 16-bit words, while the mirror call takes bytes. The ull factor makes the
      // product 64 bits wide.
      const uint64_t bytes = tpx::tpx_priv[0]->mem_size * 2ull;
      // Only pages 0 to 3 (1024 points each) get the pattern when there is a window. A test that
      // reads a higher page on such a path has to write its own data first.
      for (uint32_t a = 0; a < 4 * 1024; ++a) window()[a] = pattern(a);
      // DMA fetches its data over the local bus and not through the window, so both have to show
      // the same words.
      tpx_sim::mirror_window_on_local_bus(vm_.card, window(), bytes);
    } else {
      port_.resize(static_cast<size_t>(tpx::tpx_priv[0]->mem_size));
      for (uint32_t a = 0; a < port_.size(); ++a) port_[a] = pattern(a);
      // The register model works directly on this array, so port_ must not be resized while the
      // module is in use.
      vm_.regs->attach_port_memory(port_.data(), port_.size(), 256);
    }
    // A known address register value; the tests check that reads and writes leave it as it was.
    vm_.regs->set_reg(0x16, 0x0321);
  }
  tpx_sim::VirtualModule vm_;
  std::vector<uint16_t> port_;
};

// The order matters: tests pick kPaths[0] for the DMA path and kPaths[2] for the TPX-112.
constexpr PathCase kPaths[] = {
    {"mapped_window_and_dma", 184, false},
    {"driver_transfer_from_window", 184, true},
    {"window_of_a_module_without_dma", 112, false},
    {"data_port", 164, false},
};

// With 1024 points per page, pages 1 to 2 start at word 1024 and fill 2048 words; the extra buffer
// word catches an overrun. Block 1 of page 2 starts at 2 * 1024 + 256 = 2304.
TEST_F(MemoryPaths, PagesFramesAndBlocksReadTheSameWordsOnEveryPath) {
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.name);
    plat::pci::sim::reset();
    start_path(c);
    std::vector<uint16_t> buf(2 * 1024 + 1, kUntouched);
    ASSERT_EQ(TPX_read_data_page(0, 1, 2, buf.data()), 0);
    for (uint32_t i = 0; i < 2048; ++i) ASSERT_EQ(buf[i], pattern(1024 + i)) << i;
    EXPECT_EQ(buf[2048], kUntouched);
    std::fill(buf.begin(), buf.end(), kUntouched);
    ASSERT_EQ(TPX_read_data_frame(0, 0, 3, buf.data()), 0);
    for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(buf[i], pattern(3 * 1024 + i)) << i;
    EXPECT_EQ(buf[1024], kUntouched);
    std::fill(buf.begin(), buf.end(), kUntouched);
    // Frame -1 delivers the whole page, which is one frame here. In TPX_read_block an end point of
    // -1 means the last point of the block.
    ASSERT_EQ(TPX_read_data_frame(0, -1, 2, buf.data()), 0);
    for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(buf[i], pattern(2 * 1024 + i)) << i;
    std::fill(buf.begin(), buf.end(), kUntouched);
    ASSERT_EQ(TPX_read_block(0, 1, 0, 2, 0, -1, buf.data()), 0);
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(buf[i], pattern(2 * 1024 + 256 + i)) << i;
    EXPECT_EQ(vm_.regs->reg(0x16), 0x0321);
    EXPECT_EQ(vm_.regs->reg(0x10) & 1, 0);
    tpx::close();
    tpx::library_detach();
  }
}

TEST_F(MemoryPaths, Tpx112OpensItsMemoryToTheBusOnlyWhileItReads) {
  start_path(kPaths[2]);
  // The bus log holds absolute port addresses, so the register offset is added to the module's
  // base.
  const uint64_t port = tpx::tpx_priv[0]->reg_base + 0x10;
  // Drops the accesses made while the module was started; only those of the read are to be
  // counted.
  plat::pci::sim::clear_log();
  std::vector<uint16_t> buf(256);
  ASSERT_EQ(TPX_read_block(0, 0, 0, 0, 0, -1, buf.data()), 0);
  std::vector<uint32_t> writes;
  for (const auto& op : plat::pci::sim::ops(plat::pci::sim::OpKind::kPortWrite))
    if (op.addr == port) writes.push_back(op.value);
  // Exactly two writes are allowed, the opening and the closing one. The ASSERT also protects the
  // indexing below.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0] & 1, 1u);
  EXPECT_EQ(writes[1] & 1, 0u);
}

TEST_F(MemoryPaths, ReadBlockTouchesOnlyTheRequestedPoints) {
  // Ranges with odd starts, even ends, single points and the last point of the block, where a
  // transfer in units larger than one word would touch a neighbour.
  const struct {
    int16_t from, to;
  } kRanges[] = {{1, 2}, {0, 0}, {255, 255}, {3, 200}, {1, 254}};
  for (const PathCase& c : kPaths) {
    for (const auto& r : kRanges) {
      SCOPED_TRACE(testing::Message() << c.name << " " << r.from << ".." << r.to);
      plat::pci::sim::reset();
      start_path(c);
      std::vector<uint16_t> buf(256 + 2, kUntouched);
      ASSERT_EQ(TPX_read_block(0, 2, 0, 1, r.from, r.to, buf.data()), 0);
      for (int i = 0; i < static_cast<int>(buf.size()); ++i) {
        // Point i goes to buf[i] and not to the start of the buffer, so a caller needs room up to
        // index `to` even for a short range. Block 2 of page 1 starts at word 1024 + 512.
        const bool inside = i >= r.from && i <= r.to;
        ASSERT_EQ(buf[i], inside ? pattern(1024 + 512 + i) : kUntouched) << i;
      }
      tpx::close();
      tpx::library_detach();
    }
  }
}

// An aborted transfer and one that never ends give the same code, and both must restore the
// address register.
TEST_F(MemoryPaths, FailedDmaIsReported) {
  start_path(kPaths[0]);
  std::vector<uint16_t> buf(1024);
  plat::pci::sim::set_dma_fault(vm_.card, plat::pci::sim::DmaFault::kAbort);
  EXPECT_EQ(TPX_read_data_page(0, 0, 0, buf.data()), -36);
  clock_.set_step(0.05);  // the wait for a transfer that never ends gives up after a second
  plat::pci::sim::set_dma_fault(vm_.card, plat::pci::sim::DmaFault::kTimeout);
  EXPECT_EQ(TPX_read_data_page(0, 0, 0, buf.data()), -36);
  EXPECT_EQ(vm_.regs->reg(0x16), 0x0321);
}

// The calls run while the table is being built, so the module has to be started first; the loop
// only compares. The codes follow the argument position, for example -19 for the data pointer,
// seventh in TPX_read_block. Page 16384 is the first one past the end with 1024 points per page.
TEST_F(MemoryPaths, ReadArgumentsAreChecked) {
  start_path(kPaths[0]);
  uint16_t buf[300];
  const struct {
    const char* name;
    int16_t got, want;
  } kCases[] = {
      {"block", TPX_read_block(0, 4, 0, 0, 0, 1, buf), -14},
      {"frame", TPX_read_block(0, 0, 1, 0, 0, 1, buf), -15},
      {"page", TPX_read_block(0, 0, 0, 16384, 0, 1, buf), -16},
      {"from", TPX_read_block(0, 0, 0, 0, 256, 256, buf), -17},
      {"to_before_from", TPX_read_block(0, 0, 0, 0, 5, 4, buf), -18},
      {"to_past_block", TPX_read_block(0, 0, 0, 0, 0, 256, buf), -18},
      {"data", TPX_read_block(0, 0, 0, 0, 0, 1, nullptr), -19},
      {"frame_of_frames", TPX_read_data_frame(0, 1, 0, buf), -14},
      {"frame_page", TPX_read_data_frame(0, 0, -1, buf), -15},
      {"frame_data", TPX_read_data_frame(0, 0, 0, nullptr), -16},
      {"first_page", TPX_read_data_page(0, -1, 0, buf), -14},
      {"last_before_first", TPX_read_data_page(0, 2, 1, buf), -15},
      {"page_data", TPX_read_data_page(0, 0, 0, nullptr), -16},
      {"module", TPX_read_data_page(8, 0, 0, buf), -32},
      {"inactive", TPX_read_data_page(2, 0, 0, buf), -33},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// The source is indexed by point number like the read buffers: points 10 to 20, both included,
// come from src[10] to src[20]. The result is taken from the memory itself, so an error in the
// read functions cannot hide one in the write.
TEST_F(MemoryPaths, BlocksAreWrittenOnlyFromTo) {
  const PathCase kWriters[] = {{"through_the_window", 116, false}, {"through_the_data_port", 164, false}};
  for (const PathCase& c : kWriters) {
    SCOPED_TRACE(c.name);
    plat::pci::sim::reset();
    start_path(c);
    std::vector<uint16_t> src(256);
    for (uint32_t i = 0; i < 256; ++i) src[i] = static_cast<uint16_t>(0x9000 + i);
    ASSERT_EQ(TPX_write_data_block(0, 1, 2, 10, 20, src.data()), 0);
    const uint16_t* mem = window() != nullptr ? window() : port_.data();
    const uint32_t base = 2 * 1024 + 256;
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(mem[base + i], i >= 10 && i <= 20 ? src[i] : pattern(base + i)) << i;
    EXPECT_EQ(vm_.regs->reg(0x16), 0x0321);
    tpx::close();
    tpx::library_detach();
  }
}

// The arguments are checked before the window: a bad end point or a null source keeps its own
// code, and only a valid request gets -3.
TEST_F(MemoryPaths, WindowWritesWithoutAWindowFail) {
  start_path({"window", 116, false});
  tpx::tpx_priv[0]->mem_ptr = nullptr;
  uint16_t src[256] = {};
  EXPECT_EQ(TPX_write_data_block(0, 0, 0, 0, -1, src), -3);
  EXPECT_EQ(TPX_write_data_block(0, 0, 0, 0, 256, src), -17);
  EXPECT_EQ(TPX_write_data_block(0, 0, 0, 0, 1, nullptr), -18);
}

// Points 1, 2, 3, 6 sum to 12 and give 3; 10, 11, 12, 13 sum to 46 and give 11, as 11.5 is
// truncated. A reduction that is not a power of two is rounded down to one.
TEST_F(MemoryPaths, ReducedBlocksAreTruncatedMeansOfPowerOfTwoRuns) {
  const PathCase kReaders[] = {{"window", 184, false}, {"data_port", 164, false}};
  for (const PathCase& c : kReaders) {
    SCOPED_TRACE(c.name);
    plat::pci::sim::reset();
    start_path(c);
    uint16_t* mem = window() != nullptr ? window() : port_.data();
    const uint32_t base = 1024 + 512;  // block 2 of page 1
    const uint16_t raw[8] = {1, 2, 3, 6, 10, 11, 12, 13};
    std::copy(raw, raw + 8, mem + base);
    std::vector<uint16_t> buf(256, kUntouched);
    ASSERT_EQ(TPX_read_data_block(0, 2, 1, 4, 0, 1, buf.data()), 0);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(buf[1], 11);
    EXPECT_EQ(buf[2], kUntouched);
    std::fill(buf.begin(), buf.end(), kUntouched);
    // From and to count reduced points: point 1 at a reduction of 2 is the mean of raw points 2
    // and 3, (3 + 6) / 2 = 4 after truncation, and it goes to buf[1].
    ASSERT_EQ(TPX_read_data_block(0, 2, 1, 3, 1, 1, buf.data()), 0);  // 3 reduces by 2
    EXPECT_EQ(buf[0], kUntouched);
    EXPECT_EQ(buf[1], 4);
    EXPECT_EQ(buf[2], kUntouched);
    ASSERT_EQ(TPX_read_data_block(0, 2, 1, 1, 0, -1, buf.data()), 0);
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(buf[i], mem[base + i]) << i;
    // A reduction of 512 exceeds the 256 points of a block. At a reduction of 2 the block has 128
    // reduced points, so 128 is already out of range as start or end.
    EXPECT_EQ(TPX_read_data_block(0, 2, 1, 512, 0, 0, buf.data()), -16);
    EXPECT_EQ(TPX_read_data_block(0, 2, 1, 2, 128, 128, buf.data()), -17);
    EXPECT_EQ(TPX_read_data_block(0, 2, 1, 2, 0, 128, buf.data()), -18);
    EXPECT_EQ(vm_.regs->reg(0x16), 0x0321);
    tpx::close();
    tpx::library_detach();
  }
}

TEST_F(MemoryPaths, PagesGoToAFileAndAFailedWriteIsReported) {
  start_path(kPaths[0]);
  qd_test::TempDir dir;
  const std::string path = dir.file("page.wfx");
  qd::file_class* f = qd::new_file_class();
  ASSERT_GE(qd::create_file(f, path.c_str()), 0);
  ASSERT_EQ(tpx::TPX_read_data_page_to_file(0, 1, 2, f), 0);
  {
    // The fault lasts only for this scope, so closing the file below works normally.
    plat::fs_test::FailNth fail(0, plat::fs_test::kWrite, true);
    EXPECT_EQ(tpx::TPX_read_data_page_to_file(0, 0, 0, f), -38);
  }
  EXPECT_EQ(qd::close_file(f), 0);
  // Releases the object only; the file stays on disk and is read back next.
  qd::delete_file(f);
  const std::string text = qd_test::read_bytes(path);
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  // Two pages of 1024 points at 2 bytes each. The failed call must have added nothing to the file.
  ASSERT_EQ(bytes.size(), 2u * 2048);
  // Points are stored with the low byte first.
  for (uint32_t i = 0; i < 2048; ++i) ASSERT_EQ(bytes[2 * i] | bytes[2 * i + 1] << 8, pattern(1024 + i)) << i;
  EXPECT_EQ(tpx::TPX_read_data_page_to_file(0, 0, 0, nullptr), -16);
  tpx::tpx_priv[0]->mem_ptr = nullptr;
  qd::file_class* g = qd::new_file_class();
  EXPECT_EQ(tpx::TPX_read_data_page_to_file(0, 0, 0, g), -26);
  qd::delete_file(g);
}

// Simulated memory starts out as zeros, so after writing block 1 of page 3 only points 256 to 511
// of that page are nonzero. Fills are done when the call returns, hence 0 and no polling, and a
// fill of page 5 must leave page 6 alone.
TEST_F(MemSimTest, SimulatedReadsDeliverWhatTheSimulatedMemoryHolds) {
  start(184);
  configure(8, 2);
  std::vector<uint16_t> src(256);
  for (uint32_t i = 0; i < 256; ++i) src[i] = pattern(i);
  ASSERT_EQ(TPX_write_data_block(0, 1, 3, 0, -1, src.data()), 0);
  std::vector<uint16_t> buf(1024, kUntouched);
  ASSERT_EQ(TPX_read_data_page(0, 3, 3, buf.data()), 0);
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(buf[i], i >= 256 && i < 512 ? src[i - 256] : 0) << i;
  EXPECT_EQ(TPX_fill_memory(0, -1, -1, 0), 0);
  ASSERT_EQ(TPX_read_block(0, 1, 0, 3, 0, -1, buf.data()), 0);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(buf[i], 0) << i;
  EXPECT_EQ(TPX_fill_memory(0, -1, 5, 7), 0);
  ASSERT_EQ(TPX_read_data_frame(0, 0, 5, buf.data()), 0);
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(buf[i], 7) << i;
  ASSERT_EQ(TPX_read_data_frame(0, 0, 6, buf.data()), 0);
  EXPECT_EQ(buf[0], 0);
  const uint16_t raw[4] = {1, 2, 3, 6};
  // Writes past the block functions straight into the simulated memory, to show that reduced reads
  // use the same truncated mean as on hardware.
  tpx::sim_memory_write(0, 0, raw, 4);
  ASSERT_EQ(TPX_read_data_block(0, 0, 0, 4, 0, 0, buf.data()), 0);
  EXPECT_EQ(buf[0], 3);
}

TEST_F(MemSimTest, SimulatedFillOfOneBlockInEveryPageIsRefused) {
  start(184);
  configure(10, 2);
  EXPECT_EQ(TPX_fill_memory(0, 3, -1, 0), -14);
}

// Points are 32 bits wide in this mode and take two words, the low one first. Point 1 of block 12
// thus lands in buf[2] and buf[3], and reading points 1 to 2 ends at buf[5].
TEST_F(MemSimTest, EvtBlocksWithoutAHistogramAreRefused) {
  start(136);
  tpx::tpx_priv[0]->evt_hist = 136;
  tpx::tpx_priv[0]->fifo_type = 0;
  tpx::tpxdata[0]->mode = 10;
  tpx::tpxdata[0]->mem_bank = 6;
  ASSERT_EQ(TPX_configure_memory(0, 10, 0, nullptr), 0);
  std::vector<uint16_t> buf(8, kUntouched);
  for (int32_t block : {0, 1, 10, 11}) {
    SCOPED_TRACE(block);
    EXPECT_EQ(TPX_read_block(0, block, 0, 0, 0, 3, buf.data()), -14);
    EXPECT_EQ(buf[0], kUntouched);
  }
  EXPECT_EQ(EVT_fill_memory(0, 0, -1, 0x12345678), 0);
  ASSERT_EQ(TPX_read_block(0, 12, 0, 0, 1, 2, buf.data()), 0);
  EXPECT_EQ(buf[0], kUntouched);
  EXPECT_EQ(buf[1], kUntouched);
  EXPECT_EQ(buf[2], 0x5678);
  EXPECT_EQ(buf[3], 0x1234);
  EXPECT_EQ(buf[6], kUntouched);
  // EVT_fill_memory takes the page before the bank, so bank 2 gives -15 and page 1 gives -14.
  EXPECT_EQ(EVT_fill_memory(0, 0, 2, 0), -15);
  EXPECT_EQ(EVT_fill_memory(0, 1, 0, 0), -14);
  EXPECT_EQ(TPX_read_data_page(0, 0, 0, buf.data()), -26);
}

TEST_F(MemHwTest, EvtBlocksAreReadAsPointsOfTheirBankWindow) {
  tpx_sim::VirtualModule m = add(136, 0, 1, "A1", false, 0x900);
  attach();
  ASSERT_EQ(init_hardware(), 0);
  tpx::tpx_priv[0]->evt_hist = 136;
  tpx::tpx_priv[0]->fifo_type = 0;
  tpx::tpxdata[0]->mode = 10;
  ASSERT_EQ(TPX_configure_memory(0, 10, 0, nullptr), 0);
  // block 13: the second histogram of bank 1, in the memory of TDC 1
  for (uint32_t i = 0; i < 8; ++i) m.evt_memory[1]->write((65536 + i) * 4, 4, 0xA0000000u + i);
  std::vector<uint16_t> buf(16, kUntouched);
  // Cleared so that the check below proves that refused blocks are turned down before any read of
  // the module's memory.
  plat::pci::sim::clear_log();
  for (int32_t block : {0, 1, 10, 11}) EXPECT_EQ(TPX_read_block(0, block, 0, 0, 0, 3, buf.data()), -14);
  EXPECT_TRUE(plat::pci::sim::ops(plat::pci::sim::OpKind::kSpaceRead).empty());
  ASSERT_EQ(TPX_read_block(0, 13, 0, 0, 1, 3, buf.data()), 0);
  EXPECT_EQ(buf[0], kUntouched);
  EXPECT_EQ(buf[1], kUntouched);
  // Point p holds 0xA0000000 + p, so its low word is p and its high word 0xA000.
  for (uint32_t p = 1; p <= 3; ++p) {
    EXPECT_EQ(buf[2 * p], p);
    EXPECT_EQ(buf[2 * p + 1], 0xA000);
  }
  EXPECT_EQ(buf[8], kUntouched);
}

// mem_bank enables bank 0 with bit 1 and bank 1 with bit 2, so 6 means both and 2 only bank 0. On
// the TPX-136, 0x80 starts page 0 and 0x180 both pages; the TPX-121 uses 0x100 alone. If the
// firmware holds the requested page on bank 0, the call returns -49 and starts neither bank.
TEST_F(MemHwTest, EvtFillsStartOnEnabledBanksAndEndWithTheirStatus) {
  const struct {
    const char* name;
    int16_t type, mem_bank, page, bank;
    uint32_t firmware;          // status bits set by the firmware on bank 0
    int16_t want;
    uint32_t ctrl0, ctrl1;      // fill control words after the call
  } kCases[] = {
      {"evt136_both_pages_both_banks", 136, 6, -1, -1, 0, 1, 0x180, 0x180},
      {"evt136_page_0_bank_1", 136, 6, 0, 1, 0, 1, 0, 0x80},
      {"evt136_disabled_bank", 136, 2, -1, -1, 0, 1, 0x180, 0},
      {"evt136_page_held_by_firmware", 136, 6, 0, -1, 0x40000, -49, 0, 0},
      {"evt136_other_page_held", 136, 6, 0, -1, 0x80000, 1, 0x80, 0x80},
      {"evt121_histogram_variant", 121, 6, -1, -1, 0, 1, 0x100, 0x100},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    plat::pci::sim::reset();
    tpx_sim::VirtualModule vm = add(c.type, 0, 1, "A1", false, c.type == 121 ? 0x902 : 0x900);
    attach();
    ASSERT_EQ(init_hardware(), 0);
    tpx::TPXPriv& p = *tpx::tpx_priv[0];
    p.evt_hist = c.type;
    p.fifo_type = 0;
    tpx::tpxdata[0]->mode = 10;
    tpx::tpxdata[0]->mem_bank = c.mem_bank;
    ASSERT_EQ(TPX_configure_memory(0, 10, 0, nullptr), 0);
    vm.tdc[0]->set_ctrl(1, c.firmware | 0x30000);  // bank 0 busy
    // the fill bits share the word with the parameter fields (sync divider, TAC offset), which
    // the fill keeps
    const uint32_t fill_bits = c.type == 136 ? 0x180 : 0x100;
    // Taken before the call, so the comparison shows that only the fill bits changed.
    const uint32_t kept0 = vm.tdc[0]->ctrl(9) & ~fill_bits, kept1 = vm.tdc[1]->ctrl(9) & ~fill_bits;
    EXPECT_EQ(EVT_fill_memory(0, c.page, c.bank, 0xCAFE), c.want);
    EXPECT_EQ(vm.tdc[0]->ctrl(9), kept0 | c.ctrl0);
    EXPECT_EQ(vm.tdc[1]->ctrl(9), kept1 | c.ctrl1);
    if (c.type == 136 && c.ctrl1 != 0) {
      EXPECT_EQ(vm.tdc[1]->ctrl(10), 0xCAFEu);
    }
    if (c.want == 1) {
      EXPECT_EQ(tpx_test::poll_fill(0), 1);
      // Clears the busy bits but leaves the firmware's page bit, which must not count as a running
      // fill. Bank 0's status decides here even where only bank 1 was filled.
      vm.tdc[0]->set_ctrl(1, c.firmware);
      EXPECT_EQ(tpx_test::poll_fill(0), 0);
    }
    tpx::close();
    tpx::library_detach();
  }
}

}  // namespace

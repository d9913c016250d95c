// Memory geometry of every module type, the refusals of the configuration, the configuration
// registers, pages and the memory address registers.
#include "tpxlib/memory_config.h"

#include <gtest/gtest.h>

#include "tests/tpxlib/memory_fixture.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace {

using tpx_test::MemHwTest;
using tpx_test::MemSimTest;

// Expected geometry in the order the case tables list it. The rows obey max_block_no *
// block_length = memory words, and max_page = max_block_no / (blocks_per_frame * frames_per_page),
// rounded down. The member order matters because the rows are plain aggregates: two swapped
// int32_t fields would still compile.
struct Geometry {
  int32_t max_block_no, blocks_per_frame, frames_per_page, max_page;
  int16_t block_length;
  int32_t page_shift;
};

// Compares a reported configuration with the expected one. The page shift is not taken from the
// reported configuration but from the library's private record of module 0, so call this after
// module 0 is configured and before tpx::close().
void expect_geometry(const TPXMemConfig& got, const Geometry& want) {
  EXPECT_EQ(got.block_length, want.block_length);
  EXPECT_EQ(got.blocks_per_frame, want.blocks_per_frame);
  EXPECT_EQ(got.frames_per_page, want.frames_per_page);
  EXPECT_EQ(got.max_block_no, want.max_block_no);
  EXPECT_EQ(got.max_page, want.max_page);
  EXPECT_EQ(tpx::tpx_priv[0]->page_shift, want.page_shift);
}

// Each row fixes type, resolution and routing bits and expects the split of that type's memory.
// Type 166 at 6 bits has 4096 blocks of 64 words (262144 words); 3 routing bits make frames of 8
// blocks, so 512 pages and shift 3. Where one frame fills the memory, as for 112 at 12 bits with
// 32 blocks, there is one page and the shift is 0. Type 136 at 10 bits has 8192 blocks in frames
// of 20: 409 pages, with 12 blocks left over.
TEST_F(MemSimTest, GeometryOfEveryModuleTypeFollowsMemorySizeResolutionAndRouting) {
  const struct {
    int16_t type, adc, bits;
    Geometry want;
  } kCases[] = {
      {112, 8, 0, {512, 1, 1, 512, 256, 0}},
      {112, 12, 5, {32, 32, 1, 1, 4096, 0}},
      {164, 10, 0, {256, 1, 1, 256, 1024, 0}},
      {164, 12, 6, {64, 64, 1, 1, 4096, 0}},
      {166, 6, 3, {4096, 8, 1, 512, 64, 3}},
      {172, 12, 10, {1024, 1024, 1, 1, 4096, 0}},
      {172, 10, 12, {4096, 4096, 1, 1, 1024, 0}},
      {174, 8, 2, {16384, 4, 1, 4096, 256, 2}},
      {113, 0, 0, {4194304, 1, 1, 4194304, 1, 0}},
      {114, 10, 7, {4096, 128, 1, 32, 1024, 7}},
      {116, 12, 7, {1024, 128, 1, 8, 4096, 7}},
      {118, 4, 3, {262144, 8, 1, 32768, 16, 3}},
      {184, 12, 12, {4096, 4096, 1, 1, 4096, 0}},
      {184, 2, 14, {4194304, 16384, 1, 256, 4, 14}},
      {184, 0, 0, {16777216, 1, 1, 16777216, 1, 0}},
      {194, 10, 7, {16384, 128, 1, 128, 1024, 7}},
      {136, 10, 0, {8192, 20, 1, 409, 1024, 2}},
      {121, 14, 0, {512, 20, 1, 25, 16384, 2}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.type << " adc " << c.adc << " bits " << c.bits);
    // One library life per row: start() initialises module 0 with the row's type and close() at
    // the end of the round makes room for the next type.
    start(c.type);
    if (c.type == 121 || c.type == 136) tpx::tpx_priv[0]->fifo_type = 8;  // the EVT FIFO state
    // The state is forced by hand after start(), because the geometry depends on mode and FIFO
    // type as well as on the arguments.
    tpx::tpxdata[0]->mode = 0;
    TPXMemConfig got{};
    ASSERT_EQ(TPX_configure_memory(0, c.adc, c.bits, &got), 0);
    expect_geometry(got, c.want);
    // A successful call also records its arguments as the module's current settings, for the EVT
    // types too, although their frames do not follow the routing bits.
    EXPECT_EQ(tpx::tpxdata[0]->adc_resolution, c.adc);
    EXPECT_EQ(tpx::tpx_priv[0]->routing_bits, c.bits);
    tpx::close();
  }
}

// With 0 routing bits a frame is one block, so blocks and pages are equal in number. The block
// count is the memory size shifted right by the resolution: 262144 >> 6 gives 4096 blocks of 64
// words for type 164.
TEST_F(MemSimTest, EveryAcceptedResolutionOfEveryTypeGivesOneBlockPerPoint) {
  const struct {
    int16_t type;
    int32_t memory_words;
    bool low_resolutions;
  } kTypes[] = {
      {112, 131072, false},  {113, 4194304, true},  {114, 4194304, true},  {116, 4194304, true},
      {118, 4194304, true},  {164, 262144, false},  {166, 262144, false},  {172, 4194304, false},
      {174, 4194304, false}, {184, 16777216, true}, {194, 16777216, true},
  };
  for (const auto& t : kTypes) {
    for (int16_t adc = 0; adc <= 12; adc = static_cast<int16_t>(adc + 2)) {
      // Types without the low resolutions start at 6 bits; smaller values are left out here
      // because for them they are either a query or a refusal.
      if (adc < 6 && !t.low_resolutions) continue;
      SCOPED_TRACE(testing::Message() << t.type << " adc " << adc);
      start(t.type);
      tpx::tpxdata[0]->mode = 0;
      TPXMemConfig got{};
      ASSERT_EQ(TPX_configure_memory(0, adc, 0, &got), 0);
      const int32_t blocks = t.memory_words >> adc;
      // The cast is required: inside braces an int that is not a constant may not narrow to
      // int16_t. The largest value, 1 << 12 = 4096, fits.
      expect_geometry(got, {blocks, 1, 1, blocks, static_cast<int16_t>(1 << adc), 0});
      tpx::close();
    }
  }
}

// The EVT types divide 8388608 words into blocks and group them by 20 whatever the routing bits.
// The page count rounds down: at 14 bits there are 512 blocks of 16384 words, which make 25 pages
// and leave 12 blocks over.
TEST_F(MemSimTest, EvtResolutionsUpTo14InBlocksOfTwenty) {
  for (int16_t type : {121, 136}) {
    for (int16_t adc = 0; adc <= 14; adc = static_cast<int16_t>(adc + 2)) {
      SCOPED_TRACE(testing::Message() << type << " adc " << adc);
      start(type);
      tpx::tpx_priv[0]->fifo_type = 8;
      tpx::tpxdata[0]->mode = 0;
      TPXMemConfig got{};
      ASSERT_EQ(TPX_configure_memory(0, adc, 0, &got), 0);
      const int32_t blocks = 8388608 >> adc;
      EXPECT_EQ(got.block_length, 1 << adc);
      EXPECT_EQ(got.blocks_per_frame, 20);
      EXPECT_EQ(got.max_block_no, blocks);
      EXPECT_EQ(got.max_page, blocks / 20);
      tpx::close();
    }
  }
}

// In the histogram state the EVT geometry no longer depends on the large memory: type 121 has 2
// blocks and type 136 has 20, all in one frame on one page, so the page shift is 0.
TEST_F(MemSimTest, EvtHistogramStateHasOnePageOfItsBlocks) {
  const struct {
    int16_t type, evt_hist;
    int32_t blocks;
  } kCases[] = {{121, 121, 2}, {136, 136, 20}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    start(c.type);
    // The histogram state is the combination of these three fields: evt_hist set to the module
    // type, no FIFO type, and the mode below.
    tpx::tpx_priv[0]->evt_hist = c.evt_hist;
    tpx::tpx_priv[0]->fifo_type = 0;
    tpx::tpxdata[0]->mode = 10;  // an EVT histogram mode
    TPXMemConfig got{};
    ASSERT_EQ(TPX_configure_memory(0, 12, 0, &got), 0);
    expect_geometry(got, {c.blocks, c.blocks, 1, 1, 4096, 0});
    tpx::close();
  }
}

// In a FIFO mode the FIFO type decides the geometry. The arguments passed below, 6 and 1, would
// mean blocks of 64 words in frames of 2, yet FIFO type 3 expects 256 words and 8 blocks. For FIFO
// type 4 external routing doubles the frame from 8 to 16 blocks.
TEST_F(MemSimTest, FifoTypesReplaceTheArguments) {
  const struct {
    int16_t fifo_type, ext_routing;
    int16_t block_length;
    int32_t blocks_per_frame;
  } kCases[] = {{2, 1, 4096, 256}, {3, 1, 256, 8}, {4, 1, 4096, 16}, {4, 0, 4096, 8},
                {5, 0, 4096, 16}, {7, 0, 4096, 16}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "fifo type " << c.fifo_type << " ext " << c.ext_routing);
    start(184);
    tpx::tpx_priv[0]->fifo_type = c.fifo_type;
    tpx::tpx_priv[0]->ext_routing = c.ext_routing;
    tpx::tpxdata[0]->mode = 1;
    TPXMemConfig got{};
    ASSERT_EQ(TPX_configure_memory(0, 6, 1, &got), 0);
    EXPECT_EQ(got.block_length, c.block_length);
    EXPECT_EQ(got.blocks_per_frame, c.blocks_per_frame);
    EXPECT_EQ(got.max_page, 1);
    tpx::close();
  }
}

// A refused resolution gives -14 and refused routing bits give -15. Some routing rows exceed the
// memory: 164 at 12 bits with 7 routing bits would need 4096 * 128 = 524288 of 262144 words.
// Others fit but pass the type's own limit, such as 8 bits on type 112 at resolution 8, which
// needs just 65536 of its 131072 words.
TEST_F(MemSimTest, RefusedResolutionsAndRoutingsChangeNothing) {
  const struct {
    const char* name;
    int16_t type, adc, bits;
    int16_t ext_routing;  // -1: as the module has it
    int16_t want;
  } kCases[] = {
      {"odd_resolution_tpx", 184, 9, 0, -1, -14},
      {"odd_resolution_small", 164, 7, 0, -1, -14},
      {"odd_resolution_evt", 136, 11, 0, -1, -14},
      {"resolution_above_12", 184, 14, 0, -1, -14},
      {"evt_resolution_above_14", 136, 16, 0, -1, -14},
      {"low_resolution_without_low_adc", 172, 4, 0, -1, -14},
      {"negative_resolution_low_adc", 118, -2, 0, -1, -14},
      {"tpx164_adc12_bits7", 164, 12, 7, -1, -15},
      {"tpx164_adc10_bits9", 164, 10, 9, -1, -15},
      {"tpx112_bits4_without_ext_routing", 112, 8, 4, 0, -15},
      {"tpx112_adc12_bits6", 112, 12, 6, 1, -15},
      {"tpx112_bits8", 112, 8, 8, 1, -15},
      {"negative_bits_small", 166, 8, -1, -1, -15},
      {"negative_bits", 184, 8, -1, -1, -15},
      {"fam116_bits8", 116, 8, 8, -1, -15},
      {"tpx114_bits8", 114, 6, 8, -1, -15},
      {"tpx194_bits8", 194, 6, 8, -1, -15},
      {"tpx184_bits15", 184, 6, 15, -1, -15},
      {"tpx184_adc12_bits13", 184, 12, 13, -1, -15},
      {"tpx172_adc12_bits11", 172, 12, 11, -1, -15},
      {"tpx172_adc10_bits13", 172, 10, 13, -1, -15},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    start(c.type);
    tpx::tpxdata[0]->mode = 0;
    tpx::tpx_priv[0]->fifo_type = 0;
    // External routing is overridden only where the row asks for it, since on type 112 it takes
    // part in deciding how many routing bits are accepted.
    if (c.ext_routing >= 0) tpx::tpx_priv[0]->ext_routing = c.ext_routing;
    // A copy by value: a reference would follow the live record and hide a change made by the
    // refused call.
    const tpx::TPXPriv before = *tpx::tpx_priv[0];
    const int16_t adc_before = tpx::tpxdata[0]->adc_resolution;
    // The result pointer may be null; the return code and tpx_error must still carry the same
    // refusal.
    EXPECT_EQ(TPX_configure_memory(0, c.adc, c.bits, nullptr), c.want);
    EXPECT_EQ(tpx::tpx_error, c.want);
    EXPECT_EQ(tpx::tpxdata[0]->adc_resolution, adc_before);
    EXPECT_EQ(tpx::tpx_priv[0]->block_length, before.block_length);
    EXPECT_EQ(tpx::tpx_priv[0]->max_page, before.max_page);
    tpx::close();
  }
}

// A resolution that means "no change" turns the call into a query: -1 on types 112 and 118, and 0
// or -3 on type 164. The routing argument 9 is then ignored, so the report still shows 4 blocks of
// 256 words from the call with 8 and 2. On type 118 the value 0 is a real resolution and -2 is
// refused, so the query value there is -1.
TEST_F(MemSimTest, QueryReportsTheGeometryAndChangesNothing) {
  const struct {
    int16_t type, adc;
  } kCases[] = {{118, -1}, {164, 0}, {164, -3}, {112, -1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.type << " adc " << c.adc);
    start(c.type, "ADC_RESOLUTION = 8\r\n");
    ASSERT_EQ(TPX_configure_memory(0, 8, 2, nullptr), 0);
    TPXMemConfig got{};
    EXPECT_EQ(TPX_configure_memory(0, c.adc, 9, &got), 0);
    EXPECT_EQ(got.block_length, 256);
    EXPECT_EQ(got.blocks_per_frame, 4);
    EXPECT_EQ(tpx::tpxdata[0]->adc_resolution, 8);
    tpx::close();
  }
}

// Mode 2 without a FIFO type matches neither the plain memory layout nor a FIFO layout, and the
// call gives -26 instead of guessing a geometry.
TEST_F(MemSimTest, ModeWithoutItsOwnGeometryIsRefused) {
  start(184);
  tpx::tpxdata[0]->mode = 2;
  tpx::tpx_priv[0]->fifo_type = 0;
  EXPECT_EQ(TPX_configure_memory(0, 10, 0, nullptr), -26);
}

// Numbers outside the table give -32. Number 3 lies inside it, but start() initialised just module
// 0, so it gives -33. The value -1 is missing here because it addresses all modules.
TEST_F(MemSimTest, ModuleNumbersAreChecked) {
  start(184);
  EXPECT_EQ(TPX_configure_memory(8, 10, 0, nullptr), -32);
  EXPECT_EQ(TPX_configure_memory(-2, 10, 0, nullptr), -32);
  EXPECT_EQ(TPX_configure_memory(3, 10, 0, nullptr), -33);
  EXPECT_EQ(TPX_set_page(3, 0), -33);
  EXPECT_EQ(TPX_set_page(9, 0), -32);
}


// Module number -1 configures the whole table and one result record is filled. At 8 bits 262144
// words are 1024 blocks, and 8 blocks per frame leave 128 pages.
TEST_F(MemSimTest, AllModulesAreConfiguredAndTheLastReports) {
  ASSERT_EQ(init_with("SIMULATION = 164\r\n"), 0);
  TPXMemConfig got{};
  ASSERT_EQ(TPX_configure_memory(-1, 8, 3, &got), 0);
  for (int16_t m = 0; m < 8; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(tpx::tpx_priv[m]->block_length, 256);
    EXPECT_EQ(tpx::tpx_priv[m]->blocks_per_frame, 8);
  }
  EXPECT_EQ(got.max_page, 128);
}

// At 10 bits without routing the 262144 words make 256 one-block pages, so 0 to 255 are valid. The
// page check also holds when -1 addresses all modules, and a good page is recorded in each of the
// eight records.
TEST_F(MemSimTest, PagesAreCheckedAndRecordedForAllModules) {
  ASSERT_EQ(init_with("SIMULATION = 164\r\n"), 0);
  ASSERT_EQ(TPX_configure_memory(-1, 10, 0, nullptr), 0);
  EXPECT_EQ(TPX_set_page(0, 256), -14);
  EXPECT_EQ(TPX_set_page(0, -1), -14);
  EXPECT_EQ(TPX_set_page(0, 255), 0);
  EXPECT_EQ(TPX_set_page(-1, 7), 0);
  for (int16_t m = 0; m < 8; ++m) EXPECT_EQ(tpx::tpx_priv[m]->current_page, 7);
  EXPECT_EQ(TPX_set_page(-1, 256), -14);
}

// Preset registers show which bits the configuration replaces. Type 184 with 3 routing bits turns
// 0xFABC in register 0x08 into 3 above bit 12 while the low part stays; type 194 has its field
// from bit 11. In the separate control register 0x4123 becomes 0x8123 with ADD_SELECT on and
// 0x0123 with it off, so both top bits belong to the field.
TEST_F(MemHwTest, ConfigurationWritesRoutingBitsAndAddSelect) {
  const struct {
    int16_t type;
    uint16_t add_select, trigger;
    int16_t bits;
    uint32_t ctrl;        // register carrying ADD_SELECT
    uint16_t ctrl_bit;    // ADD_SELECT bit expected there
    uint16_t memcfg_low;  // what stays of register 0x08 below the routing field
    int shift;
  } kCases[] = {
      {184, 1, 0, 3, 0x14, 0x8000, 0x0ABC, 12},
      {184, 0, 0, 3, 0x14, 0, 0x0ABC, 12},
      {164, 1, 1, 2, 0x14, 0, 0x0ABC, 12},   // no separate trigger bits: trigger wins
      {164, 1, 0, 2, 0x14, 0x8000, 0x0ABC, 12},
      {194, 1, 0, 5, 0x0A, 0x8000, 0x02BC, 11},
      {116, 1, 0, 4, 0x08, 0x0800, 0x02BC, 12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.type << " add_select " << c.add_select);
    plat::pci::sim::reset();
    tpx_sim::VirtualModule vm = start(c.type);
    tpx::tpxdata[0]->add_select = static_cast<int16_t>(c.add_select);
    tpx::tpxdata[0]->trigger = c.trigger;
    tpx::tpxdata[0]->mode = 0;
    // The presets come after start(), so that what the configuration call meets is known and not
    // left over from initialisation.
    vm.regs->set_reg(0x08, 0xFABC);
    if (c.ctrl != 0x08) vm.regs->set_reg(c.ctrl, 0x4123);
    ASSERT_EQ(TPX_configure_memory(0, 8, c.bits, nullptr), 0);
    const uint16_t memcfg = vm.regs->reg(0x08);
    EXPECT_EQ(memcfg >> c.shift, c.bits);
    // Bits 10 and 11 are masked out on both sides because type 116 keeps ADD_SELECT there.
    EXPECT_EQ(memcfg & ((1 << c.shift) - 1) & ~0x0C00, c.memcfg_low & ~0x0C00);
    if (c.ctrl == 0x08) {
      EXPECT_EQ(memcfg & 0x0C00, c.ctrl_bit);
    } else {
      EXPECT_EQ(vm.regs->reg(c.ctrl), 0x0123 | c.ctrl_bit);
    }
    tpx::close();
    tpx::library_detach();
  }
}

// Types 164 and 172 take the block number as it is. Type 184 takes a word address: block 0x123 of
// 1024 words is 0x48C00, split into 0x8C00 in 0x16 and 4 in 0x36. Type 116 counts two units per
// word, so block 5 is 5 << 11 = 0x2800. Type 194 counts words, so block 0x140 is 0x50000, with 0
// in the low half and 5 in the high half.
TEST_F(MemHwTest, BlockNumbersBecomeTheAddressUnitOfEachModule) {
  const struct {
    int16_t type;
    uint32_t block;
    uint16_t r14, r16, r36;  // 0x14 low half, 0x16, 0x36 after the write
    uint16_t r16_high;       // 0x16 on the 32-bit register modules: the high half
  } kCases[] = {
      {164, 5, 0, 5, 0, 0},
      {172, 0x1234, 0, 0x1234, 0, 0},
      {184, 5, 0, 5 << 10, 0, 0},
      {184, 0x123, 0, (0x123 << 10) & 0xFFFF, 0x123 >> 6, 0},
      {116, 5, static_cast<uint16_t>(5 << 11), 0, 0, 0},
      {194, 0x140, 0, 0, 0, 0x140 >> 6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.type << " block " << c.block);
    plat::pci::sim::reset();
    tpx_sim::VirtualModule vm = start(c.type);
    tpx::tpxdata[0]->mode = 0;
    ASSERT_EQ(TPX_configure_memory(0, 10, 0, nullptr), 0);
    // The second argument selects how the third is read: 0 means a block number, 1 an address
    // saved by get_mem_address.
    tpx::set_mem_address(0, 0, c.block);
    if (c.type == 116 || c.type == 194) {
      EXPECT_EQ(vm.regs->reg(0x14), c.r14);
      EXPECT_EQ(vm.regs->reg(0x16), c.r16_high);
    } else {
      EXPECT_EQ(vm.regs->reg(0x16), c.r16);
      if (c.type == 184) {
        EXPECT_EQ(vm.regs->reg(0x36), c.r36);
      }
    }
    tpx::close();
    tpx::library_detach();
  }
}

// One 32-bit value has to hold whatever address registers the type uses. All three registers are
// compared on each type, so a write to a register that the saved value does not cover would show
// as well.
TEST_F(MemHwTest, SavedAddressRestoresTheRegistersOnEveryModuleType) {
  for (int16_t type : {112, 113, 114, 116, 118, 164, 172, 184, 194}) {
    SCOPED_TRACE(type);
    plat::pci::sim::reset();
    tpx_sim::VirtualModule vm = start(type);
    vm.regs->set_reg(0x14, 0x2345);
    vm.regs->set_reg(0x16, 0x6789);
    vm.regs->set_reg(0x36, 0x00AB);
    uint32_t saved = 0;
    tpx::get_mem_address(0, &saved);
    // Moves the address away first; without this step a restore that does nothing would pass.
    tpx::set_mem_address(0, 0, 77);
    tpx::set_mem_address(0, 1, saved);
    EXPECT_EQ(vm.regs->reg(0x14), 0x2345);
    EXPECT_EQ(vm.regs->reg(0x16), 0x6789);
    EXPECT_EQ(vm.regs->reg(0x36), 0x00AB);
    tpx::close();
    tpx::library_detach();
  }
}

// The point counter of the type runs in units of a 12-bit curve. At 10 bits one point is 1 << (12
// - 10) = 4 units, so point 3 becomes 12 and the register reads 0xA00C with its top four bits
// kept.
TEST_F(MemHwTest, PointAddressOfTheTpx184CountsInTwelveBitsKeepingTheTop) {
  tpx_sim::VirtualModule vm = start(184);
  tpx::tpxdata[0]->mode = 0;
  ASSERT_EQ(TPX_configure_memory(0, 10, 0, nullptr), 0);
  vm.regs->set_reg(0x12, 0xA000);
  tpx::set_point_address(0, 3);
  EXPECT_EQ(vm.regs->reg(0x12), 0xA000 | (3 << 2));
}

// The page number is shifted to its first block: page 9 with 4 blocks per page is block 36, and
// type 164 takes the block number directly in register 0x16.
TEST_F(MemHwTest, SetPageLoadsTheFirstBlockOfThePage) {
  tpx_sim::VirtualModule vm = start(164);
  tpx::tpxdata[0]->mode = 0;
  ASSERT_EQ(TPX_configure_memory(0, 8, 2, nullptr), 0);  // 4 blocks per page: shift 2
  ASSERT_EQ(tpx::tpx_priv[0]->page_shift, 2);
  ASSERT_EQ(TPX_set_page(0, 9), 0);
  EXPECT_EQ(vm.regs->reg(0x16), 9 << 2);
  EXPECT_EQ(tpx::tpx_priv[0]->current_page, 9);
}

}  // namespace

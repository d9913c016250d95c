// Memory geometry, pages and the memory address registers of TPX and EVT modules.
#include "tpxlib/memory_config.h"

#include "common/pci_bridge.h"
#include "tpxlib/build_variant.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/memory_access.h"
#include "tpxlib/module_hardware.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"
#include "tpxlib/tpx_params.h"

namespace tpx {
namespace {

// Works out how a module's histogram memory divides into blocks, frames and pages, and points the
// address registers at a chosen page or point. configure_memory passes modules one by one to
// configure_one, which checks the arguments, stores the geometry in TPXPriv and derives the page
// shift. set_page relies on that stored geometry, so configuration has to come first. Both touch
// registers only when tpx_hardware is 0 and the module is not an EVT one.
constexpr int16_t kParAdcResolution = 13;
constexpr uint32_t kRegMemCfg = 0x08;
constexpr uint32_t kRegPoint = 0x12;
constexpr uint32_t kRegAddr32 = 0x14;
constexpr uint32_t kRegAddrLow = 0x16;
constexpr uint32_t kRegAddrHigh = 0x36;

int16_t type_of(int16_t mod_no) { return tpx_mod[mod_no].module_type; }
bool is_evt_module(const TPXPriv& p) { return p.evt_type != 0; }

// Modules whose memory address register takes a word or byte address rather than a block.
bool addresses_words(int16_t mod_no) {
  const int16_t t = type_of(mod_no);
  return t == 114 || tpx_priv[mod_no]->fam_116 != 0 || t >= 184;
}

int16_t fail(int16_t rc) { return tpx_error = rc; }

// The argument replacements of the FIFO modes: every FIFO type has one fixed geometry.
void fifo_geometry(const TPXPriv& p, int16_t* adc, int16_t* bits) {
  // Types 2 to 7 overwrite the caller's values before these are checked; any other type, 0
  // included, leaves them as passed.
  switch (p.fifo_type) {
    case 2: *adc = 12, *bits = 8; break;
    case 3: *adc = 8, *bits = 3; break;
    case 4: *adc = 12, *bits = p.ext_routing != 0 ? 4 : 3; break;
    case 5: case 6: case 7: *adc = 12, *bits = 4; break;
    default: break;
  }
}

// Only even resolutions pass. Outside EVT these are 6, 8, 10 and 12, plus 0, 2 and 4 where
// low_adc_ok is set.
bool adc_accepted(const TPXPriv& p, int16_t adc) {
  if (adc % 2 != 0 || adc < 0) return false;
  // the program build lets EVT modules take blocks of up to 65536 points
  if (is_evt_module(p)) return adc <= (kProgramBuild ? 16 : 14);
  if (adc >= 6 && adc <= 12) return true;
  return p.low_adc_ok != 0 && adc <= 4;
}

bool routing_accepted(int16_t mod_no, const TPXPriv& p, int16_t adc, int16_t bits) {
  const int16_t type = type_of(mod_no);
  if (p.mem_units == 0) {
    if (p.fifo_type != 0) return true;
    if (bits < 0) return false;
    if (type == 112 && bits > 3 && p.ext_routing == 0) return false;
    // At 12 bits resolution one block is 4096 points, so fewer blocks are allowed: 5 routing bits
    // give 12 + 5 = 17 address bits, the same as 10 + 7.
    if (type < 164) return bits <= (adc == 12 ? 5 : 7);
    return bits <= (adc == 12 ? 6 : 8);
  }
  if (bits < 0) return false;
  const int16_t most = (type == 114 || type == 194 || p.fam_116 != 0) ? 7 : 14;
  if (bits > most) return false;
  // With mem_units 1, resolution and routing bits together stay within 22: 12 + 10 here, 10 + 12
  // below, and 8 + 14 through the general limit.
  if (adc == 12 && bits > (p.mem_units == 1 ? 10 : 12)) return false;
  if (adc == 10 && p.mem_units == 1 && bits > 12) return false;
  return true;
}

// Number of one bits at the low end of v.
int32_t low_ones(uint32_t v) {
  // For a value of the form 2^k - 1 this is k: 7 gives 3. The loop ends for any input because the
  // shift brings in zeros.
  int32_t n = 0;
  while ((v & 1u) != 0) ++n, v >>= 1;
  return n;
}

void write_config_registers(int16_t mod_no, const TPXPriv& p, const TPXdata& d) {
  if (p.fam_116 == 0) {
    const auto ctrl = static_cast<uint32_t>(static_cast<uint16_t>(p.ctrl_reg));
    // Bits 14 and 15 are cleared first so that an earlier ADD_SELECT setting does not survive.
    uint16_t r = read_reg(mod_no, ctrl) & 0x3FFF;
    if (d.add_select != 0) r |= 0x8000;
    // without separate bits the trigger and ADD_SELECT share bit 15
    if (p.has_segments == 0 && (d.trigger & 3) != 0) r &= 0x7FFF;
    write_reg(mod_no, ctrl, r);
  } else {
    uint16_t r = read_reg(mod_no, kRegMemCfg) & static_cast<uint16_t>(~0x0C00);
    if (d.add_select != 0) r |= 0x0800;
    write_reg(mod_no, kRegMemCfg, r);
  }
  // rout_mask marks the bits to keep, not the routing field. The register is read again here
  // because the branch above may just have changed it, and p.routing_bits must already hold the
  // new value.
  const uint16_t keep = read_reg(mod_no, kRegMemCfg) & static_cast<uint16_t>(p.rout_mask);
  write_reg(mod_no, kRegMemCfg, static_cast<uint16_t>(keep | p.routing_bits << p.rout_shift));
}

// Configures one active module. 1 when it only reported its geometry, 0 configured, or an
// error id.
int16_t configure_one(int16_t mod_no, int16_t adc, int16_t bits) {
  TPXPriv& p = *tpx_priv[mod_no];
  TPXdata& d = *tpxdata[mod_no];
  const bool evt = is_evt_module(p);
  // -1 is a query for every module, while 0 is one only where low_adc_ok is 0; elsewhere 0 is a
  // real resolution with one point per block.
  if ((p.low_adc_ok != 0 && adc == -1) || (p.low_adc_ok == 0 && adc <= 0)) return 1;
  fifo_geometry(p, &adc, &bits);
  if (!adc_accepted(p, adc)) return fail(kErrArg2);
  if (d.mode != 0 && p.fifo_type == 0 && p.evt_hist == 0) return fail(kErrNotAvailable);
  if (!routing_accepted(mod_no, p, adc, bits)) return fail(kErrArg3);
  // Everything that can be refused comes before the geometry fields are written, so an error
  // leaves the old geometry in place.
  if (const int16_t rc = apply_parameter(mod_no, kParAdcResolution, adc); rc < 0) return fail(rc);
  p.routing_bits = bits;
  // Taken from the stored parameter rather than from the argument, so it follows what
  // apply_parameter left there.
  p.block_length = 1 << d.adc_resolution;
  p.frames_per_page = 1;
  const bool evt_hist_state = evt && p.evt_hist != 0 && p.fifo_type == 0;
  // the program build lays the EVT-136 hardware-histogram modes out in pages of six blocks
  const bool paged_hist = kProgramBuild && evt_hist_state && p.evt_hist == 136;
  if (paged_hist) {
    p.blocks_per_frame = 6;
    p.max_block_no = p.mem_size / p.block_length;
  } else if (evt_hist_state) {
    // The block count is fixed in this state and mem_size plays no part in it.
    p.blocks_per_frame = p.evt_hist == 121 ? 2 : 20;
    p.max_block_no = p.blocks_per_frame;
  } else {
    p.blocks_per_frame = evt ? 20 : 1 << bits;
    // For a mem_size of 4194304 and resolution 10, a block has 1024 points and there are 4096
    // blocks; 3 routing bits make 8 blocks per frame and so 512 pages.
    p.max_block_no = p.mem_size / p.block_length;
  }
  if ((!evt && p.fifo_type != 0) || (evt_hist_state && !paged_hist))
    p.max_page = 1;
  else
    p.max_page = p.max_block_no / p.blocks_per_frame / p.frames_per_page;
  if (tpx_hardware == 0 && !evt) write_config_registers(mod_no, p, d);
  p.page_shift = 0;
  // 4096 blocks in 512 pages are 8 per page, and low_ones(7) gives a shift of 3. The test also
  // avoids a division by zero when the memory holds less than one page.
  if (p.max_page > 1) p.page_shift = low_ones(static_cast<uint32_t>(p.max_block_no / p.max_page - 1));
  return kOk;
}

void report(int16_t mod_no, TPXMemConfig* info) {
  if (info == nullptr) return;
  const TPXPriv& p = *tpx_priv[mod_no];
  info->max_block_no = p.max_block_no;
  info->blocks_per_frame = p.blocks_per_frame;
  info->frames_per_page = p.frames_per_page;
  info->max_page = p.max_page;
  // The field's width depends on the build; 65536 points, possible only in the program build,
  // would not fit in 16 bits.
  info->block_length = static_cast<decltype(info->block_length)>(p.block_length);
}

}  // namespace

int16_t configure_memory(int16_t mod_no, int16_t adc_resolution, int16_t no_of_routing_bits,
                         TPXMemConfig* mem_info) {
  if (mod_no < -1 || mod_no >= kMaxModules) return fail(kErrModNo);
  if (mod_no == -1 && active_modules == 0) return fail(kErrNotActive);
  if (mod_no != -1) {
    if (const int16_t rc = check_module(mod_no); rc < 0) return rc;
    const int16_t rc = configure_one(mod_no, adc_resolution, no_of_routing_bits);
    if (rc < 0) return rc;
    report(mod_no, mem_info);
    return kOk;
  }
  int16_t last = -1;
  int done = 0;
  for (int16_t n = 0; n < kMaxModules && done < active_modules; ++n) {
    if (used_tpx[n] != 1 || tpxdata[n] == nullptr) continue;
    ++done;
    last = n;
    const int16_t rc = configure_one(n, adc_resolution, no_of_routing_bits);
    // Modules handled before the failing one keep their new configuration.
    if (rc < 0) return rc;
    if (rc == 1) break;  // a query reports the first module and changes nothing
  }
  if (last < 0) return fail(kErrNotActive);
  // After configuring several modules, mem_info describes only the last of them.
  report(last, mem_info);
  return kOk;
}

int16_t set_page(int16_t mod_no, int32_t page) {
  if (mod_no < -1 || mod_no >= kMaxModules) return fail(kErrModNo);
  if (mod_no != -1) {
    if (const int16_t rc = check_module(mod_no); rc < 0) return rc;
    TPXPriv& p = *tpx_priv[mod_no];
    if (page < 0 || page >= p.max_page) return fail(kErrArg2);
    if (tpx_hardware != 0 || is_evt_module(p)) return kOk;
    // The shift turns a page into its first block: page 5 with shift 3 is block 40.
    set_mem_address(mod_no, 0, static_cast<uint32_t>(page) << p.page_shift);
    p.current_page = page;
    return kOk;
  }
  if (active_modules == 0) return fail(kErrNotActive);
  int done = 0;
  for (int16_t n = 0; n < kMaxModules && done < active_modules; ++n) {
    if (used_tpx[n] != 1 || tpxdata[n] == nullptr) continue;
    TPXPriv& p = *tpx_priv[n];
    // max_page can differ between modules, so the page is checked for each one; a refusal leaves
    // earlier modules on the new page.
    if (page < 0 || page >= p.max_page) return fail(kErrArg2);
    p.current_page = page;
    if (tpx_hardware == 0 && !is_evt_module(p)) set_mem_address(n, 0, static_cast<uint32_t>(page) << p.page_shift);
    ++done;
  }
  return kOk;
}

// With raw 0, value is a block number to be scaled; otherwise it goes out in the register's own
// unit.
void set_mem_address(int16_t mod_no, int16_t raw, uint32_t value) {
  const int16_t type = type_of(mod_no);
  if (!addresses_words(mod_no)) {
    write_reg(mod_no, kRegAddrLow, static_cast<uint16_t>(value));
    return;
  }
  uint32_t a = value;
  if (raw == 0) {
    // Block 4 at resolution 10 is word 4096, which becomes byte address 8192 for types below 184.
    a = value << tpxdata[mod_no]->adc_resolution;
    if (type < 184) a *= 2;  // these modules count the address in bytes
  }
  if (type == 184) {
    write_reg(mod_no, kRegAddrHigh, static_cast<uint16_t>(a >> 16));
    write_reg(mod_no, kRegAddrLow, static_cast<uint16_t>(a));
    return;
  }
  (void)qd::P9050_WriteQDDword(tpx_priv[mod_no]->reg_base + kRegAddr32, a);
}

// The result is in the register's own unit, so it must go back through set_mem_address with raw
// nonzero, or it would be scaled again.
void get_mem_address(int16_t mod_no, uint32_t* value) {
  if (type_of(mod_no) == 184) {
    *value = static_cast<uint32_t>(read_reg(mod_no, kRegAddrHigh)) << 16 | read_reg(mod_no, kRegAddrLow);
  } else if (addresses_words(mod_no)) {
    *value = qd::P9050_ReadQDDword(tpx_priv[mod_no]->reg_base + kRegAddr32);
  } else {
    *value = read_reg(mod_no, kRegAddrLow);
  }
}

void set_point_address(int16_t mod_no, uint16_t point) {
  if (type_of(mod_no) == 184) {
    // The point is aligned to the top of a 12-bit field: at resolution 10, point 5 is written as
    // 20. The upper four register bits are preserved.
    const int shift = 12 - tpxdata[mod_no]->adc_resolution;
    const uint16_t field = static_cast<uint16_t>((shift >= 0 ? point << shift : point >> -shift) & 0x0FFF);
    write_reg(mod_no, kRegPoint, static_cast<uint16_t>((read_reg(mod_no, kRegPoint) & 0xF000) | field));
    return;
  }
  write_reg(mod_no, kRegPoint, point);
}

// tpxdata is read before configure_memory checks the module, so the number must be valid and its
// data present. Zero routing bits give a TPX module outside FIFO mode one block per frame.
int16_t configure_module_memory(int16_t mod_no) {
  reset_memory_state(mod_no);
  return configure_memory(mod_no, tpxdata[mod_no]->adc_resolution, 0, nullptr);
}

}  // namespace tpx

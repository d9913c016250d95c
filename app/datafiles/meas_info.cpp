// The measurement descriptions of the module slots and their field access.
#include "app/datafiles/meas_info.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "app/shell/error_report.h"

namespace tpxm {

// Owns the 512-byte description records of four module slots and converts their packed fields to
// and from C++ values. Each slot needs allocate_meas_info first, which gives it a pointer array
// and a working record at entry 0; numbered records then start as copies of that entry. The typed
// accessors all go through one bounds-checked little-endian store or load, while texts are copied
// as bytes after the same check. Blocks from a file are built in a local record, get their module
// type from the name table, and only then reach the caller. The free functions also clear the
// shared pointers that refer to what they delete.
std::array<meas_info_block**, kMeasInfoSlots> m_meas_info{};
std::array<meas_info_block*, kMeasInfoSlots> m_cur_meas_info{};
meas_info_block** meas_info = nullptr;
meas_info_block* cur_meas_info = nullptr;
uint16_t cur_meas_info_no = 0;
int32_t no_of_meas_info_blocks = 1;

namespace {

bool slot_ok(int slot) { return slot >= 0 && slot < kMeasInfoSlots; }

// A field of `width` bytes at `offset` lies inside the block.
bool field_ok(int offset, int width) {
  // Subtracting the width from the constant avoids the overflow that offset + width could have. A
  // 4-byte field may start at 508 at the latest.
  return offset >= 0 && width >= 0 && offset <= kMeasInfoLength - width;
}

// Writes byte by byte because fields may sit at odd offsets, such as kSteps at 105, and the
// record's order must not depend on the host. The value 0x1234 at offset 36 puts 0x34 in byte 36
// and 0x12 in byte 37.
void store_le(meas_info_block* block, int offset, uint32_t v, int width) {
  if (block == nullptr || !field_ok(offset, width)) return;
  for (int k = 0; k < width; ++k) block->bytes[offset + k] = uint8_t(v >> (8 * k));
}

// Bytes above `width` stay zero, so signed getters must narrow to the field's own width to recover
// the sign: 0xFFFF becomes -1 only through int16_t.
uint32_t load_le(const meas_info_block* block, int offset, int width) {
  if (block == nullptr || !field_ok(offset, width)) return 0;
  uint32_t v = 0;
  for (int k = 0; k < width; ++k) v |= uint32_t(block->bytes[offset + k]) << (8 * k);
  return v;
}

}  // namespace

int16_t allocate_meas_info(int slot) {
  if (!slot_ok(slot)) return -1;
  if (m_meas_info[slot] == nullptr) {
    // The trailing () zeroes all pointers; a null entry is what marks a number as not in use.
    m_meas_info[slot] = new (std::nothrow) meas_info_block*[kMaxMeasInfoBlocks]();
    if (m_meas_info[slot] == nullptr) return -2;
  }
  // Checked apart from the array, so a call after a failed block allocation can still complete the
  // slot.
  if (m_meas_info[slot][0] == nullptr) {
    m_meas_info[slot][0] = new (std::nothrow) meas_info_block{};
    if (m_meas_info[slot][0] == nullptr) return -2;
  }
  m_cur_meas_info[slot] = m_meas_info[slot][0];
  return 0;
}

void free_meas_info(int slot) {
  if (!slot_ok(slot) || m_meas_info[slot] == nullptr) return;
  for (int no = 0; no < kMaxMeasInfoBlocks; ++no) {
    // Compared before the delete, while the pointer value is still valid; otherwise cur_meas_info
    // would be left dangling.
    if (m_meas_info[slot][no] == cur_meas_info) cur_meas_info = nullptr;
    delete m_meas_info[slot][no];
  }
  if (meas_info == m_meas_info[slot]) meas_info = nullptr;
  delete[] m_meas_info[slot];
  m_meas_info[slot] = nullptr;
  m_cur_meas_info[slot] = nullptr;
}

meas_info_block* new_meas_info_block(int slot, int no) {
  if (!slot_ok(slot) || m_meas_info[slot] == nullptr || no < 0 || no >= kMaxMeasInfoBlocks)
    return nullptr;
  // A reference into the slot's array, so the new block is registered there as soon as it is
  // created.
  meas_info_block*& entry = m_meas_info[slot][no];
  if (entry == nullptr) {
    entry = new (std::nothrow) meas_info_block{};
    // The copy is made at creation only; later changes to the working description do not reach
    // existing numbered ones.
    if (entry != nullptr && m_meas_info[slot][0] != nullptr) *entry = *m_meas_info[slot][0];
  }
  return entry;
}

void free_meas_info_block(int slot, int no) {
  if (!slot_ok(slot) || m_meas_info[slot] == nullptr || no < 1 || no >= kMaxMeasInfoBlocks)
    return;
  if (m_meas_info[slot][no] == cur_meas_info) cur_meas_info = nullptr;
  delete m_meas_info[slot][no];
  m_meas_info[slot][no] = nullptr;
}

void put_meas_info_i16(meas_info_block* block, int offset, int16_t value) {
  store_le(block, offset, uint16_t(value), 2);
}

void put_meas_info_i32(meas_info_block* block, int offset, int32_t value) {
  store_le(block, offset, uint32_t(value), 4);
}

void put_meas_info_f32(meas_info_block* block, int offset, float value) {
  store_le(block, offset, std::bit_cast<uint32_t>(value), 4);
}

void put_meas_info_char(meas_info_block* block, int offset, char value) {
  store_le(block, offset, uint8_t(value), 1);
}

void put_meas_info_text(meas_info_block* block, int offset, int width, const char* text) {
  if (block == nullptr || width < 1 || !field_ok(offset, width)) return;
  // Clearing the whole field first removes the tail of a longer earlier text and supplies the
  // closing NUL. With width 16, a 20-character text keeps its first 15 characters.
  std::memset(block->bytes + offset, 0, size_t(width));
  if (text == nullptr) return;
  const size_t n = strnlen(text, size_t(width) - 1);
  std::memcpy(block->bytes + offset, text, n);
}

int16_t get_meas_info_i16(const meas_info_block* block, int offset) {
  return int16_t(uint16_t(load_le(block, offset, 2)));
}

int32_t get_meas_info_i32(const meas_info_block* block, int offset) {
  return int32_t(load_le(block, offset, 4));
}

float get_meas_info_f32(const meas_info_block* block, int offset) {
  return std::bit_cast<float>(load_le(block, offset, 4));
}

char get_meas_info_char(const meas_info_block* block, int offset) {
  return char(uint8_t(load_le(block, offset, 1)));
}

void get_meas_info_text(const meas_info_block* block, int offset, int width, char* out) {
  if (out == nullptr) return;
  out[0] = '\0';
  if (block == nullptr || width < 0 || !field_ok(offset, width)) return;
  std::memcpy(out, block->bytes + offset, size_t(width));
  // The field itself may hold no NUL when its text fills the full width, hence the extra byte in
  // `out`.
  out[width] = '\0';
}

void put_meas_info_u16(meas_info_block* block, int offset, uint16_t value) {
  store_le(block, offset, value, 2);
}

void put_meas_info_u32(meas_info_block* block, int offset, uint32_t value) {
  store_le(block, offset, value, 4);
}

uint16_t get_meas_info_u16(const meas_info_block* block, int offset) {
  return uint16_t(load_le(block, offset, 2));
}

uint32_t get_meas_info_u32(const meas_info_block* block, int offset) {
  return load_le(block, offset, 4);
}

// 65536 does not fit 16 bits and is stored as 0. Reading unsigned keeps 40000 from turning
// negative. A null block also reads as 0 and so gives 65536.
int32_t meas_info_adc_points(const meas_info_block* block) {
  const uint16_t v = get_meas_info_u16(block, mi::kAdcResolution);
  return v == 0 ? 65536 : int32_t(v);
}

int32_t meas_info_steps(const meas_info_block* block) {
  const uint16_t v = get_meas_info_u16(block, mi::kSteps);
  return v == 0 ? 65536 : int32_t(v);
}

// Codes and names are each unique here, so lookups work both ways; TPX-121 is 12 while EVT-121 is
// 121. Keep kModuleModels equal to the number of rows, since a spare row would have a null name
// that get_module_code cannot compare.
const std::array<ModuleModel, kModuleModels> kModuleModelTable = {{
    {1, "TPX-132"},   {2, "TPX-136"},   {3, "TPX-142"},   {4, "TPX-146"},
    {5, "TPX-143"},   {6, "TPX-147"},   {7, "TPX-144"},   {8, "TPX-148"},
    {12, "TPX-121"},  {15, "TPX-152"},  {16, "TPX-156"},  {153, "TPX-153"},
    {157, "TPX-157"}, {154, "TPX-154"}, {158, "TPX-158"}, {164, "TPX-164"},
    {166, "TPX-166"}, {172, "TPX-172"}, {174, "TPX-174"}, {112, "TPX-112"},
    {184, "TPX-184"}, {114, "TPX-114"}, {194, "TPX-194"}, {116, "TPX-116"},
    {121, "EVT-121"}, {113, "TPX-112-EM"}, {118, "TPX-118"}, {136, "EVT-136"},
}};

int get_module_name(uint16_t code, char* name) {
  for (const ModuleModel& m : kModuleModelTable) {
    if (m.code != code) continue;
    if (name != nullptr) std::strcpy(name, m.name);
    return 1;
  }
  return 0;
}

int get_module_code(const char* name) {
  if (name == nullptr) return -1;
  const std::string_view text(name);
  for (const ModuleModel& m : kModuleModelTable)
    if (text == m.name) return m.code;
  return -1;
}

int read_meas_info_block(meas_info_block* out, const uint8_t* data, int length,
                         int32_t file_adc_points, const char* file_name) {
  if (out == nullptr || data == nullptr || length <= 0) return -1;
  if (length > kMeasInfoLength) {
    error("HDR_LENGTH", file_name != nullptr ? file_name : "");
    // An overlong block is reported but still read, cut to the record size.
    length = kMeasInfoLength;
  }
  // Starts zeroed, so fields beyond a short block read as 0.
  meas_info_block record{};
  std::memcpy(record.bytes, data, size_t(length));
  char name[mi::kModelNameLength + 1];
  get_meas_info_text(&record, mi::kModelName, mi::kModelNameLength, name);
  const int code = get_module_code(name);
  // Replaces whatever code the file carried, so type and name agree.
  put_meas_info_u16(&record, mi::kModuleType, code < 0 ? uint16_t(0xFFFF) : uint16_t(code));
  // Applies to codes 1 and 2. A curve length of 65536 wraps to 0 here, which meas_info_adc_points
  // turns back into 65536.
  if (code >= 0 && code < 3) put_meas_info_u16(&record, mi::kAdcResolution, uint16_t(file_adc_points));
  *out = record;
  return 0;
}

void meas_info_reset() {
  for (int slot = 0; slot < kMeasInfoSlots; ++slot) {
    // Freeing must come first: allocate_meas_info keeps existing blocks, so old contents would
    // otherwise survive. It may also null the shared pointers, which are therefore set after the
    // loop.
    free_meas_info(slot);
    allocate_meas_info(slot);
  }
  meas_info = m_meas_info[0];
  cur_meas_info = m_cur_meas_info[0];
  cur_meas_info_no = 0;
  no_of_meas_info_blocks = 1;
}

}  // namespace tpxm

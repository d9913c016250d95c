// The measurement descriptions of the module slots and their field access.
#include "app/datafiles/meas_info.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>

namespace tpxm {

std::array<meas_info_block**, kMeasInfoSlots> m_meas_info{};
std::array<meas_info_block*, kMeasInfoSlots> m_cur_meas_info{};
meas_info_block* cur_meas_info = nullptr;
uint16_t cur_meas_info_no = 0;
int32_t no_of_meas_info_blocks = 1;

namespace {

bool slot_ok(int slot) { return slot >= 0 && slot < kMeasInfoSlots; }

// A field of `width` bytes at `offset` lies inside the block.
bool field_ok(int offset, int width) {
  return offset >= 0 && width >= 0 && offset <= kMeasInfoLength - width;
}

void store_le(meas_info_block* block, int offset, uint32_t v, int width) {
  if (block == nullptr || !field_ok(offset, width)) return;
  for (int k = 0; k < width; ++k) block->bytes[offset + k] = uint8_t(v >> (8 * k));
}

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
    m_meas_info[slot] = new (std::nothrow) meas_info_block*[kMaxMeasInfoBlocks]();
    if (m_meas_info[slot] == nullptr) return -2;
  }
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
    if (m_meas_info[slot][no] == cur_meas_info) cur_meas_info = nullptr;
    delete m_meas_info[slot][no];
  }
  delete[] m_meas_info[slot];
  m_meas_info[slot] = nullptr;
  m_cur_meas_info[slot] = nullptr;
}

meas_info_block* new_meas_info_block(int slot, int no) {
  if (!slot_ok(slot) || m_meas_info[slot] == nullptr || no < 0 || no >= kMaxMeasInfoBlocks)
    return nullptr;
  meas_info_block*& entry = m_meas_info[slot][no];
  if (entry == nullptr) {
    entry = new (std::nothrow) meas_info_block{};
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
  out[width] = '\0';
}

void meas_info_reset() {
  for (int slot = 0; slot < kMeasInfoSlots; ++slot) {
    free_meas_info(slot);
    allocate_meas_info(slot);
  }
  cur_meas_info = m_cur_meas_info[0];
  cur_meas_info_no = 0;
  no_of_meas_info_blocks = 1;
}

}  // namespace tpxm

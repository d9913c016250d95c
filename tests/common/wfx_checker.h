// A byte-level checker of container files, written from the format's tables alone: it shares
// no code or record with the library and decodes every field itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wfx_check {

struct Block {
  uint64_t at = 0;           // file offset of its header
  uint16_t short_no = 0;
  uint32_t data_offset = 0;
  uint32_t next = 0;
  uint16_t type = 0;
  int16_t desc = 0;
  uint32_t long_no = 0;
  uint32_t length = 0;
  std::string extra;         // the extra header bytes, when the block has them
  std::string data;          // plain data (expanded for compressed blocks)
};

struct Report {
  std::vector<std::string> faults;  // empty when the file is sound
  uint16_t revision = 0;
  std::string info;                 // the INFO section's bytes
  std::string setup;                // the SETUP section's bytes
  std::string descriptions;
  uint32_t block_count = 0;
  std::vector<Block> blocks;
};

// Checks a whole file image. `extended_numbers` lists the block numbers written with an extra
// block header (its length comes from the file header).
Report check(const std::string& bytes, const std::vector<uint32_t>& extended_numbers = {});

}  // namespace wfx_check

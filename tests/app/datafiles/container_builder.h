// Test support: hand-made data and setup files, written by the container's own writer from a
// plain description of their parts, and byte edits for files the writer would never make.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/datafiles/info_lines.h"
#include "app/datafiles/meas_info.h"
#include "common/qd_file.h"
#include "tests/support/temp_dir.h"

namespace tpxm_test {

struct BuiltBlock {
  uint32_t number;        // block entry: module in bits 24-31
  uint16_t type = 1;
  int16_t description = 0;
  uint32_t bytes = 16;    // data bytes
};

struct Container {
  std::string ident = tpxm::data_identifier;
  uint16_t revision_word = 0;             // bits 4-11 the creating-software identifier
  std::vector<std::string> info;          // "TITLE : x", ... as put_info takes them
  std::vector<std::string> setup;         // SETUP lines; none: no SETUP section
  std::vector<tpxm::meas_info_block> descriptions;
  int16_t description_length = tpxm::kMeasInfoLength;
  std::vector<BuiltBlock> blocks;
};

// A description of module type text `model`, mode `mode` and `points` points per curve.
inline tpxm::meas_info_block desc_of(const char* model, int mode = 0, int points = 8,
                                     const char* date = "2026-05-06", const char* time = "10:11:12") {
  tpxm::meas_info_block d{};
  std::memset(d.bytes, 0, sizeof d.bytes);
  tpxm::put_meas_info_text(&d, tpxm::mi::kModelName, tpxm::mi::kModelNameLength, model);
  tpxm::put_meas_info_u16(&d, tpxm::mi::kModuleType,
                          static_cast<uint16_t>(tpxm::get_module_code(model)));
  tpxm::put_meas_info_u16(&d, tpxm::mi::kMode, static_cast<uint16_t>(mode));
  tpxm::put_meas_info_i16(&d, tpxm::mi::kAdcResolution, static_cast<int16_t>(points));
  tpxm::put_meas_info_i16(&d, tpxm::mi::kRoutingX, 1);
  tpxm::put_meas_info_i16(&d, tpxm::mi::kRoutingY, 1);
  tpxm::put_meas_info_text(&d, tpxm::mi::kDate, tpxm::mi::kDateLength, date);
  tpxm::put_meas_info_text(&d, tpxm::mi::kTime, tpxm::mi::kTimeLength, time);
  return d;
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + '\0';
  return s + '\0';
}

// Writes `c` to `path`; fails the test when a container call fails.
inline void write_container(const std::string& path, const Container& c) {
  qd::file_class f{};
  ASSERT_EQ(qd::create_qdfile(&f, path.c_str(), nullptr), 1);
  const std::string items = joined(c.info);
  ASSERT_EQ(qd::put_info(&f, c.ident.c_str(), c.revision_word, items.c_str()), 0);
  if (!c.setup.empty()) {
    const std::string text = joined(c.setup);
    ASSERT_EQ(qd::put_body(&f, text.c_str()), 0);
  }
  std::vector<uint8_t> descs(c.descriptions.size() * static_cast<size_t>(std::max<int16_t>(c.description_length, 0)), 0);
  for (size_t i = 0; i < c.descriptions.size() && c.description_length > 0; ++i)
    std::memcpy(descs.data() + i * static_cast<size_t>(c.description_length), c.descriptions[i].bytes,
                std::min<size_t>(static_cast<size_t>(c.description_length), tpxm::kMeasInfoLength));
  if (!c.descriptions.empty()) {
    ASSERT_GE(qd::put_measure_info(&f, descs.data(), static_cast<int16_t>(c.descriptions.size()),
                                   c.description_length, 16),
              0);
  }
  for (const BuiltBlock& b : c.blocks) {
    const std::vector<uint8_t> data(b.bytes, 0x11);
    ASSERT_GT(qd::put_long_data_block(&f, static_cast<int32_t>(b.number), b.type, b.bytes,
                                      b.description, data.data()),
              0);
  }
  ASSERT_EQ(qd::unlink_qdfile(&f), 0);
}

// The container's header of the file at `path`, changed by `edit`, written back with a good
// checksum (unless `keep_sum`).
template <class F>
void edit_header(const std::string& path, F edit, bool keep_sum = false) {
  std::string bytes = qd_test::read_bytes(path);
  ASSERT_GE(bytes.size(), static_cast<size_t>(qd::kQdHeaderSize));
  qd::qdfile_header h;
  qd::decode_qdfile_header(reinterpret_cast<const uint8_t*>(bytes.data()), &h);
  edit(h);
  if (!keep_sum) qd::prepare_hdr_chksum(&h);
  uint8_t raw[qd::kQdHeaderSize];
  qd::encode_qdfile_header(h, raw);
  std::memcpy(bytes.data(), raw, sizeof raw);
  qd_test::write_bytes(path, bytes);
}

}  // namespace tpxm_test

// Test support: data files for the data-file exports, written by the container's own writer
// from a plain description (every block with its own bytes and description), and the export
// job set up on one of them as the conversion panel leaves it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/conversion/wfx_conversion.h"
#include "app/conversion/wfx_conversion_panel.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/info_lines.h"
#include "app/datafiles/meas_info.h"
#include "app/measure/memory_config.h"
#include "common/byte_codec.h"
#include "common/qd_file.h"
#include "app/shell/panel_handles.h"
#include "tests/app/datafiles/container_builder.h"
#include "tests/app/support/wfx_conversion_panel_model.h"

namespace tpxm_test {

// The kinds of data file the exports tell apart.
enum class ExportFile {
  kOrdinary,     // blocks of the file's length, one curve each
  kLong,         // blocks of their own lengths and types
  kFcsCombined,  // FCS data file of the older layout: decay curve and FCS part in one block
  kFcsSeparate,  // FCS data file of the newer layout: one block per histogram kind
  kMoments,      // a moments data file (block kinds 10 and up)
  kFlow,         // a flow-mode result file
  kLibrary,      // written by the module library: 383-byte descriptions
  kOldText,      // the old text block format: "*BLOCK<n>" records behind a header marked bad
};

struct ExportBlock {
  uint32_t entry;              // the block's number: module, kind and number as file_block has it
  std::vector<uint8_t> data;   // its bytes
  uint16_t type = 0;           // block-type word of long blocks (0x100: 32-bit values)
  int16_t description = 0;
};

struct ExportFileSpec {
  ExportFile kind = ExportFile::kOrdinary;
  int points = 16;                            // points per curve: a power of 2
  std::vector<std::string> info;              // INFO items behind TITLE, VERSION and REVISION
  std::vector<std::string> setup;             // SETUP lines; none: no SETUP section
  std::vector<uint8_t> setup_binary;          // the binary part behind them; none: no binary part
  std::vector<tpxm::meas_info_block> descriptions;
  std::vector<ExportBlock> blocks;
};

// Little-endian block bytes.
inline std::vector<uint8_t> u16_bytes(const std::vector<uint16_t>& v) {
  std::vector<uint8_t> b(2 * v.size());
  for (size_t i = 0; i < v.size(); ++i) qd::store_le16(b.data() + 2 * i, v[i]);
  return b;
}
inline std::vector<uint8_t> u32_bytes(const std::vector<uint32_t>& v) {
  std::vector<uint8_t> b(4 * v.size());
  for (size_t i = 0; i < v.size(); ++i) qd::store_le32(b.data() + 4 * i, v[i]);
  return b;
}
inline std::vector<uint8_t> f64_bytes(const std::vector<double>& v) {
  std::vector<uint8_t> b(8 * v.size());
  for (size_t i = 0; i < v.size(); ++i) qd::store_le_f64(b.data() + 8 * i, v[i]);
  return b;
}
inline std::vector<uint8_t> joined_bytes(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// n values counting up from `first`.
inline std::vector<uint16_t> counting(size_t n, uint16_t first = 0) {
  std::vector<uint16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint16_t(first + i);
  return v;
}

// A description of an FCS block: the pair (channels and modules from 0), the photons of both
// channels, the measurement time, the FCS points and the calculation flags.
struct FcsFacts {
  uint16_t channel = 0, partner_channel = 0, module = 0, partner_module = 0;
  uint32_t photons = 0, partner_photons = 0;
  float seconds = 1.0f;
  int32_t points = 0;
  uint16_t calculated = 0x2;
  uint16_t module_type = 150;
};
inline tpxm::meas_info_block fcs_description(const FcsFacts& f) {
  using namespace tpxm;
  meas_info_block d = desc_of("TPX-150");
  put_meas_info_u16(&d, mi::kModuleType, f.module_type);
  put_meas_info_u16(&d, mi::kHistChannel, f.channel);
  put_meas_info_u16(&d, mi::kCrossChannel, f.partner_channel);
  put_meas_info_u16(&d, mi::kModuleNo, f.module);
  put_meas_info_u16(&d, mi::kCrossModule, f.partner_module);
  put_meas_info_u32(&d, mi::kCalcPhotons, f.photons);
  put_meas_info_u32(&d, mi::kCrossPhotons, f.partner_photons);
  put_meas_info_f32(&d, mi::kLastPhotonTime, f.seconds);
  put_meas_info_i32(&d, mi::kFcsPoints, f.points);
  put_meas_info_u16(&d, mi::kCalcFlags, f.calculated);
  return d;
}

// Writes the file; fails the test when a container call fails.
inline void write_export_file(const std::string& path, const ExportFileSpec& s) {
  using namespace tpxm;
  int bits = 0;
  while ((1 << bits) < s.points) ++bits;
  const bool fcs = s.kind == ExportFile::kFcsCombined || s.kind == ExportFile::kFcsSeparate;
  const char* ident = fcs                              ? fcs_data_identifier
                      : s.kind == ExportFile::kFlow    ? flow_data_identifier
                      : s.kind == ExportFile::kLibrary ? dll_data_identifier
                                                       : data_identifier;
  std::vector<std::string> info = {"TITLE : export", s.kind == ExportFile::kFcsCombined ? "VERSION : 2  822" : "VERSION : 2  880",
                                   "REVISION : " + std::to_string(bits)};
  info.insert(info.end(), s.info.begin(), s.info.end());
  qd::file_class f{};
  ASSERT_EQ(qd::create_qdfile(&f, path.c_str(), nullptr), 1);
  ASSERT_EQ(qd::put_info(&f, ident, 0, joined(info).c_str()), 0);
  if (!s.setup.empty()) {
    std::string text = joined(s.setup);
    if (!s.setup_binary.empty()) {
      text.append("BIN_PARA_BEGIN:", 16);
      uint8_t n[4];
      qd::store_le32(n, uint32_t(s.setup_binary.size()));
      text.append(reinterpret_cast<const char*>(n), 4).append(s.setup_binary.begin(), s.setup_binary.end());
    }
    ASSERT_EQ(qd::put_body(&f, text.c_str()), 0);
  }
  const int16_t length = s.kind == ExportFile::kLibrary ? 383 : int16_t(kMeasInfoLength);
  std::vector<meas_info_block> descs = s.descriptions;
  if (descs.empty()) descs.push_back(desc_of("TPX-150", 0, s.points));
  std::vector<uint8_t> raw(descs.size() * size_t(length));
  for (size_t i = 0; i < descs.size(); ++i) std::memcpy(raw.data() + i * size_t(length), descs[i].bytes, size_t(length));
  // fixed-length blocks take the file's block length; long blocks make it their longest
  const bool fixed_blocks = s.kind == ExportFile::kOrdinary || s.kind == ExportFile::kFlow;
  const uint32_t fixed = uint32_t(2 * s.points);
  if (s.kind != ExportFile::kOldText) {
    ASSERT_GE(qd::put_measure_info(&f, raw.data(), int16_t(descs.size()), length, fixed_blocks ? fixed : 0), 0);
  }
  // the old records hold as many points as the program's curves
  if (s.kind == ExportFile::kOldText) block_length = s.points;
  for (const ExportBlock& b : s.blocks) {
    if (s.kind == ExportFile::kOldText) {
      std::vector<uint16_t> points(size_t(s.points));
      std::memcpy(points.data(), b.data.data(), std::min(b.data.size(), 2 * points.size()));
      ASSERT_EQ(put_old_data_block(&f, int(b.entry), points.data()), 0);
    } else if (s.kind == ExportFile::kOrdinary || s.kind == ExportFile::kFlow) {
      std::vector<uint8_t> data(fixed);
      std::memcpy(data.data(), b.data.data(), std::min<size_t>(b.data.size(), fixed));
      ASSERT_GT(qd::put_data_block(&f, int32_t(b.entry), 1, b.description, data.data()), 0);
    } else {
      ASSERT_GT(qd::put_long_data_block(&f, int32_t(b.entry), b.type, uint32_t(b.data.size()), b.description,
                                        b.data.data()),
                0);
    }
  }
  ASSERT_EQ(qd::unlink_qdfile(&f), 0);
  if (s.kind == ExportFile::kFcsCombined)
    edit_header(path, [](qd::qdfile_header& h) { h.revision = uint16_t((h.revision & 0xFFF0) | 12); });
  if (s.kind == ExportFile::kOldText)
    edit_header(path, [](qd::qdfile_header& h) { h.header_valid = qd::kQdHeaderBad; });
}

// Makes `path` the source of the export job as the conversion panel does, every block
// chosen; `dest` the destination (the pattern of the per-block files). The caller keeps the
// registry of the destination history in a folder of its own.
inline void take_export_source(const std::string& path, const std::string& dest, int points) {
  using namespace tpxm;
  // a file of the old format has no INFO the inspection reads: its curves have the program's length
  block_length = points;
  // the file information reads the blocks for a panel that shows it
  if (conv_panel <= 0) conv_panel = make_wfx_conversion_panel();
  std::snprintf(wfx_fname, sizeof wfx_fname, "%s", path.c_str());
  select_conv_source_file(0);
  ASSERT_NE(sel_block, nullptr);
  std::fill(sel_block->begin(), sel_block->end(), 1);
  ctotal = c_file_total;
  std::snprintf(d_fname, sizeof d_fname, "%s", dest.c_str());
  const size_t slash = dest.find_last_of('/');
  dfile_dir = slash == std::string::npos ? "" : dest.substr(0, slash + 1);
}

}  // namespace tpxm_test

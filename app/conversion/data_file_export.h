// The data-file exports: the dispatch by destination format, the block reader every exporter
// of a .wfx file uses, and the ASCII table (the source's INFO lines, optionally its setup text,
// then every chosen block's values between a "*BLOCK" line and a "*END" line). The export job
// is what the conversion panel and the file information left in the program-wide settings
// (wfx_conversion_panel.h, wfx_conversion.h, app/datafiles/file_info.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/file_class.h"

namespace tpxm {

// Values (FCS: pairs) per line of the ASCII tables, 1 to 4096.
extern uint16_t columns;

// The source of the export that runs: opened at its start, released at its end.
extern qd::file_class data_file;

// The destination formats besides the ASCII tables (0, 1 with the setup text, any other).
inline constexpr int32_t kConvFormatAsciiSetup = 1;
inline constexpr int32_t kConvFormatEi = 2;
inline constexpr int32_t kConvFormatFcs = 4;

// Exports wfx_fname in file_format: the EI files or FCS correlogram files written, the blocks
// decompressed, or the blocks written into the ASCII table. 0 when nothing was exported.
int convert_file();

// Writes the ASCII table of wfx_fname's chosen blocks into d_fname, which it replaces only
// when the table is whole: the number of blocks written; 0 after a failure (reported).
int convert_to_ascii();

// Reads the block whose file-information entry is `entry`, searching from file offset `start`
// (0: from the first block), into `buffer` (its whole size is the room), or passes over it
// when `buffer` is empty. The offset behind the block, for the next search; -1 when the block
// is not found, cannot be read or does not fit. For formats other than 0, and in FCS data
// files, the block's description goes into conv_m_info and the EI header's collection time and
// channel width into rhdr.
int64_t get_data_block_from_file(uint32_t entry, int64_t start, std::span<uint8_t> buffer);

// Results of convert_data_block besides 0.
inline constexpr int kBlockNoOutput = -1;   // no ASCII table is being written
inline constexpr int kBlockWriteFailed = -2;
inline constexpr int kBlockNotFitting = -3;  // the description's counts exceed the block's data

// Appends the lines of block `index` (its position in file_block), labelled `label`, whose
// data (as many bytes as the file information gives the block) are `data`, to the ASCII table
// being written. Nothing is written when a count of the description does not fit the data.
int convert_data_block(int32_t index, std::string_view label, std::span<const uint8_t> data);

// The text output of the ASCII table: a new file beside the destination, written in large
// pieces and put in the destination's place only when whole (an existing file is unchanged
// until then, and no partial file is left).
class ExportTextFile {
 public:
  ExportTextFile();
  ~ExportTextFile();
  ExportTextFile(const ExportTextFile&) = delete;
  ExportTextFile& operator=(const ExportTextFile&) = delete;

  // False when the file cannot be made.
  bool create(const char* dest);
  // The text collected; append to it, then call flush_if_full().
  std::string& text() { return pending_; }
  // Writes the text collected once it is large; false when a write failed.
  bool flush_if_full() { return pending_.size() < kPiece || flush(); }
  bool flush();
  // Writes the rest, closes and renames the file into place; false when anything failed.
  bool commit();
  bool failed() const { return failed_; }

 private:
  static constexpr size_t kPiece = size_t{1} << 20;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string pending_;
  bool failed_ = false;
};

// True when both names lead to one existing file.
bool same_file(const char* a, const char* b);

// columns back to 1, the source released.
void data_file_export_reset();

}  // namespace tpxm

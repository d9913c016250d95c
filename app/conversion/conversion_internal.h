// What the data-file exporters share: the source of one export call with its block buffer,
// the facts of a block that the file information gives, and the operator's prompts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tpxm::conv_internal {

// The source of one export call: data_file opened on wfx_fname, and a block buffer as long as
// the longest block of the file. The source is released when the object goes.
class ExportSource {
 public:
  ExportSource();
  ~ExportSource();
  ExportSource(const ExportSource&) = delete;
  ExportSource& operator=(const ExportSource&) = delete;

  // Sizes the block buffer; false after "NOT_ALLOC" was reported.
  bool allocate();
  // Opens the source; false after "BFILE_OPEN" was reported.
  bool open();
  // Reads block `index` from *pos on: true with its data (the bytes the file information gives
  // it) and *pos behind it; false after "BLOCK_N_FOUND" was reported, *pos unchanged.
  bool read(int32_t index, int64_t* pos, std::span<const uint8_t>* data);
  // Keeps *pos in step over a block that is not read (old text-format files only).
  void pass_over(int32_t index, int64_t* pos);

 private:
  std::vector<uint16_t> buffer_;
};

// The bytes of block `index` as the file information gives them (its own length in a
// long-block file, the file's block length otherwise).
uint64_t block_data_bytes(int32_t index);
// The block's kind (bits 20-23 of its entry) and whether it holds 32-bit values.
uint32_t block_kind(int32_t index);
bool block_is_wide(int32_t index);
// The block's label in the conversion panel's block list.
std::string label_of(int32_t index);
// True for a block chosen for export.
bool chosen(int32_t index);
// "BLOCK_N_FOUND" with the block's entry.
void report_not_found(int32_t index);
// True when the data file holds data of more than one module.
bool several_modules();

// The operator's answers to the prompts of the per-block exports.
enum class Answer { kGoOn, kAll, kSkip, kStop };
// " File %s exists": "Overwrite" (kGoOn), "Overwrite All" (kAll), "Skip Block" (kSkip).
Answer overwrite_prompt(const std::string& name);
// No block number in an EI label: "Skip Block" or "Stop Convertion".
Answer label_prompt(std::string_view label);
// A file that could not be written: "Skip Block" or "Stop Convertion".
Answer write_error_prompt(std::string_view label);

// Whether a per-block file may be written: it is not the source itself ("BFILE_CREATE"
// reported otherwise), and when it exists the operator lets it be overwritten (`all` is the
// call's "Overwrite All"). kGoOn, kSkip, or kStop.
Answer may_write(const std::string& name, bool* all);

}  // namespace tpxm::conv_internal

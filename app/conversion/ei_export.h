// EI files of the data-file export: one small binary file per decay curve, a 48-byte header
// (eight 16-bit words, eight 32-bit floats) and the curve's counts as 32-bit floats,
// little-endian. The header records live for the program; each export starts them afresh and
// every block read sets the collection time and the channel width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tpxm {

inline constexpr size_t kEiHeaderBytes = 48;

// Header words: 0 to 6 are 0, word 7 is the number of points - 1.
extern int16_t ihdr[8];
// Header values: 0 the collection time in s, 1 the width of one time channel in ns, the rest 0.
extern float rhdr[8];

// Starts both records for curves of `points` values: word 7 = points - 1, every value 0.
void ei_start_headers(int32_t points);

// The bytes of an EI file: the two records, then the counts.
std::string ei_file_bytes(std::span<const int16_t, 8> words, std::span<const float, 8> values,
                          std::span<const float> counts);

// Writes one EI file from ihdr, rhdr and the curve's counts: 0, or -1 when it cannot be
// created or written whole (an existing file is then unchanged).
int copy_header_and_data(const char* path, std::span<const float> counts);

// Curve `k` of `n` values of a block's data: the values from value k × n, unsigned 16-bit, or
// unsigned 32-bit when `wide`, as floats. False, and `out` emptied, when the data end before.
bool ei_curve(std::span<const uint8_t> data, bool wide, size_t k, size_t n,
              std::vector<float>* out);

// Sets the collection time and the channel width of rhdr from the setup text of a data file
// in the old text format, whose identification line ends with `ident`: 1 when it does, 0 when
// not (rhdr left alone), -1 when the file cannot be opened. A TAC gain or a channel count of 0
// counts as 1.
int fill_header_from_setup(const char* path, std::string_view ident);

// The block number of a label: the unsigned decimal number at the label's start, or at its
// third character in a file of several modules (the first two are the module prefix). False
// when no digit stands there or the number exceeds 32 bits.
bool ei_block_number(std::string_view label, bool several_modules, uint32_t* number);

// The EI file of a curve: `dir`, the name part of `dest`, "_" and the curve's number (in a file
// of several modules with the label's module prefix before it), the extension part of `dest`.
std::string ei_file_name(std::string_view dir, const char* dest, std::string_view label,
                         bool several_modules, uint32_t number);

// Writes the EI files of the chosen blocks of wfx_fname, one per curve of conv_wfx_adc_res
// values, beside d_fname in dfile_dir: the number of files written (0 when the source is
// missing or cannot be opened). Blocks of doubles (FCS, FIDA, FILDA) give no file.
int convert_to_ei();

// Both records back to 0.
void ei_export_reset();

}  // namespace tpxm

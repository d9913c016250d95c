// The detector types whose FPGA bit files lie in the folder of the library's parameter file,
// and the start offset that an EVT module's TDC latches when a measurement starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tpx {

inline constexpr int16_t kErrNotReady = -30;   // "Rates values not ready yet"
inline constexpr size_t kMaxBitFiles = 256;
inline constexpr size_t kBitFileNameBytes = 260;

// The bit-file list: detector type numbers (family x 100 + variant) and the parallel file
// names without folder; NoOfBitFiles entries.
extern std::vector<int16_t> bit_list;
extern std::vector<std::string> fname_list;
extern int16_t NoOfBitFiles;

// Builds the list from the regular, not hidden files "*.bit" of the parameter file's folder
// whose name holds '#' and a number below 10000 (their detector type), in name order, at
// most kMaxBitFiles.
void scan_detector_files();
// True once the list has been built.
[[nodiscard]] bool detector_list_exists();
// Forgets the list.
void free_detector_list();

// The next detector type after previous_type (0: from family 1): below 100 a family searched
// upwards for its highest variant, else the smallest type number above it. 0 with det_type -1
// when there is none; -13 previous_type outside 0..9999; -28 before TPX_init. det_type and
// fname (kBitFileNameBytes) may be null.
[[nodiscard]] int16_t get_detector_info(int16_t previous_type, int16_t* det_type, char* fname);
// The full path of the bit file of `det_type`: the parameter file's folder and the listed name.
// False when the type has no file in the list.
[[nodiscard]] bool detector_file_path(int16_t det_type, std::string* path);
// The full path of entry `i` of the list (the folder the list was built from and its name).
[[nodiscard]] std::string detector_file_at(size_t i);

// The start offset of TDC `bank` of an EVT module, read once per measurement. 0; -14 bank
// outside 0..1; -26 not an EVT module; -30 not latched yet; -32 / -33 module errors.
[[nodiscard]] int16_t get_start_offset(int16_t mod_no, int16_t bank, uint32_t* ticks);

}  // namespace tpx

// Error ids of the module library and their texts.
#pragma once

#include <cstdint>
#include <string_view>

namespace tpx {

inline constexpr int16_t kOk = 0;
inline constexpr int16_t kErrOpenFile = -1;
inline constexpr int16_t kErrNotValidConfig = -2;
inline constexpr int16_t kErrAlloc = -3;
inline constexpr int16_t kErrFileRead = -4;
inline constexpr int16_t kErrEepChecksum = -6;
inline constexpr int16_t kErrEepRead = -7;
inline constexpr int16_t kErrParId = -10;
inline constexpr int16_t kErrParValue = -11;
inline constexpr int16_t kErrArg1 = -13;  // wrong value of the 1st argument; -14 the 2nd, ...
inline constexpr int16_t kErrArg2 = -14;
inline constexpr int16_t kErrArg3 = -15;
inline constexpr int16_t kErrBusy = -24;
inline constexpr int16_t kErrFillTimeout = -25;
inline constexpr int16_t kErrNotAvailable = -26;
inline constexpr int16_t kErrDriver = -27;
inline constexpr int16_t kErrNotInitialised = -28;
inline constexpr int16_t kErrIdRange = -29;
inline constexpr int16_t kErrNoActive = -31;
inline constexpr int16_t kErrModNo = -32;
inline constexpr int16_t kErrNotActive = -33;
inline constexpr int16_t kErrDma = -36;
inline constexpr int16_t kErrWriteString = -38;
inline constexpr int16_t kErrNoDetectorFile = -41;  // "Cannot find detector's Xilinx file"

// The table text of error id -n for n in 0..49 (an entry without a text of its own gives "").
std::string_view error_table_text(int n);

// The text of `error_id` (its negation when positive) into `dest` (max_length bytes including
// the terminator; null or max_length <= 0 copies nothing), cut without splitting a UTF-8
// sequence. Returns 0; 29 for ids 50..100; ids beyond 100 give the FPGA configuration's texts
// and its result. Changes no library state.
int16_t get_error_string(int16_t error_id, char* dest, int16_t max_length);

// The saved driver texts that complete ids -27 and -36 (empty: the table text alone).
void set_driver_msg(std::string_view text);
void set_dma_error_text(std::string_view text);

}  // namespace tpx

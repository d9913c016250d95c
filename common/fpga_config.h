// Loading an FPGA's configuration bit stream through its 16-bit interface word (byte by byte
// or by one DMA transfer through the 9054 bridge in hndl54), its 8-bit registers, error texts.
#pragma once

#include <cstdint>
#include <string_view>

namespace qd {

inline constexpr int16_t kXilNoError = -100;
inline constexpr int16_t kXilCannotOpen = -101;
inline constexpr int16_t kXilNoSync = -102;
inline constexpr int16_t kXilNoFinalCrc = -103;
inline constexpr int16_t kXilInProgress = -104;
inline constexpr int16_t kXilNotConfigured = -105;
inline constexpr int16_t kXilCannotReset = -106;
inline constexpr int16_t kXilClearTimeout = -107;
inline constexpr int16_t kXilWrongSize = -108;
inline constexpr int16_t kXilNoDone = -109;
inline constexpr int16_t kXilDmaError = -110;
inline constexpr int16_t kXilIdOutOfRange = -111;

inline constexpr int32_t kXilStreamBytes = 130012;   // 1,040,096 bits

// 1 when the FPGA at `port` reports DONE (bit 14 of the interface word), else 0.
int16_t Xtest_if_configured(int32_t port);
// Register `reg` of a configured FPGA, 0..255; kXilNotConfigured without touching the port.
int16_t Xread_reg(int32_t port, int32_t reg);
// Writes `value` to register `reg`: 0, or kXilNotConfigured without touching the port.
int16_t Xwrite_reg(int32_t port, int32_t reg, int32_t value);
// Loads the bit stream of a .bit file: the file is read whole and checked (synchronisation
// word within its first 1000 bytes, a complete header's stream length agreeing with the file,
// exact stream length) before the port is touched. A file of odd size loses its first byte.
// 0, kXilCannotOpen, kXilNoSync or a result of Xconfigure_from_buffer.
int16_t Xconfigure_from_file(int32_t port, const char* file_name, int16_t dma);
// Loads a bit stream of exactly kXilStreamBytes bytes: 0, kXilWrongSize (nothing written),
// kXilClearTimeout, kXilNoDone or kXilDmaError.
int16_t Xconfigure_from_buffer(int32_t port, const uint8_t* buffer, int32_t bytes, int16_t dma);
// Copies the text of an error id (105 and -105 name the same) into dest, at most max_len bytes
// with the terminating zero; dest may be null. 0, or kXilIdOutOfRange (with its text) for an
// id that names no error, among them +-111 itself.
int16_t Xget_error_string(int16_t error_id, char* dest, int16_t max_len);
// The text of an error id (105 and -105 name the same); the out-of-range text for an unknown id.
std::string_view Xerror_text(int32_t error_id);

}  // namespace qd

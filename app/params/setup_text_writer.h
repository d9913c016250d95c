// The SETUP text of setup and data files: every program, system, display and module parameter
// as a line of keyword, type letter and value, the main-window traces, the windows of the data
// axes, and a binary part with the window, histogram, moments, scanner, fit, external-device
// and MCS-image records byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/params/parameter_sets.h"

namespace tpxm {

// The header in front of the binary records (14 bytes): the software revision, then zeros.
#pragma pack(push, 1)
struct qd_bin_header {
  uint16_t revision;
  uint8_t zero[12];
};
#pragma pack(pop)
static_assert(sizeof(qd_bin_header) == 14);

inline constexpr uint16_t kSetupSoftRevision = 921;
// Bytes of the binary part behind its length word with this program's records.
inline constexpr uint32_t kSetupBinLength = 8032;

// The caller clears it and sets the revision before each store (prepare_qd_bin_hdr does both).
extern qd_bin_header qd_bin_hdr;
void prepare_qd_bin_hdr();

// The setup as seen by `module` (>= 0), or with module < 0 by act_mod with the module lines of
// every active module added. With a null buffer only the byte count is computed (nothing
// changes); with a buffer the display parameters and window records are brought up to date
// first and the block is written from its first byte. Both passes return the same count.
int32_t store_setup(int16_t module, char* buffer);
// The same writing at most `capacity` bytes: -1 (the buffer's contents undefined) when the
// block does not fit.
int32_t store_setup(int16_t module, char* buffer, size_t capacity);

// One parameter line without its NUL: prefix, "[", keyword, ",", type letter, ",", the value
// in the form of the letter, "]".
std::string format_setup_line(const char* prefix, const char* keyword, char type,
                              const parameter_value& value);

// Back to the state after load: the binary part's header cleared.
void setup_text_writer_reset();

}  // namespace tpxm

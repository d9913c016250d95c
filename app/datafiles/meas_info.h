// Measurement descriptions: per module slot the 512-byte description blocks of the data file
// (entry 0 the working description, entries 1.. numbered descriptions), the current description
// and its index, with typed little-endian access to the fields at their byte offsets.
#pragma once

#include <array>
#include <cstdint>

namespace tpxm {

inline constexpr int kMeasInfoLength = 512;      // bytes of one description block
inline constexpr int kMaxMeasInfoBlocks = 1024;  // description numbers per module slot
inline constexpr int kMeasInfoSlots = 4;         // module slots 0..3

// One description block: raw bytes, addressed only through the field functions below.
struct meas_info_block {
  uint8_t bytes[kMeasInfoLength];
};

// Per slot an array of kMaxMeasInfoBlocks description pointers (null: number not in use), or
// null when the slot has no descriptions. The arrays and blocks belong to this module: create
// and free them only through the functions below.
extern std::array<meas_info_block**, kMeasInfoSlots> m_meas_info;
// Per slot its working description, m_meas_info[slot][0] (null when the slot has none).
extern std::array<meas_info_block*, kMeasInfoSlots> m_cur_meas_info;
// The description of the current measurement when one module is in use.
extern meas_info_block* cur_meas_info;
// Index of the current description in the m_meas_info arrays.
extern uint16_t cur_meas_info_no;
// Description numbers in use, common to all slots; at least 1.
extern int32_t no_of_meas_info_blocks;

// Byte offsets of the description fields the parameter setters and system initialisation write
// (width in the comment).
namespace mi {
inline constexpr int kMode = 36;              // i16 measurement mode (EVT: OR the EVT flags)
inline constexpr int kCfdLimitLow = 38;       // f32
inline constexpr int kCfdLimitHigh = 42;      // f32
inline constexpr int kCfdZcLevel = 46;        // f32
inline constexpr int kCfdHoldoff = 50;        // f32
inline constexpr int kSyncZcLevel = 54;       // f32
inline constexpr int kSyncFreqDiv = 58;       // i16
inline constexpr int kSyncHoldoff = 60;       // f32
inline constexpr int kTacRange = 64;          // f32 seconds
inline constexpr int kTacGain = 68;           // i16
inline constexpr int kTacOffset = 70;         // f32
inline constexpr int kTacLimitLow = 74;       // f32
inline constexpr int kTacLimitHigh = 78;      // f32
inline constexpr int kAdcResolution = 82;     // i16 channels
inline constexpr int kExtLatchDelay = 84;     // i16
inline constexpr int kRoutingX = 86;          // i16
inline constexpr int kRoutingY = 88;          // i16
inline constexpr int kFirstPage = 90;         // i16
inline constexpr int kCollectTime = 92;       // f32 seconds
inline constexpr int kRepeatTime = 96;        // f32 seconds
inline constexpr int kStopOnTime = 100;       // i16
inline constexpr int kStopOnOvfl = 102;       // char 'N' or 'S'
inline constexpr int kExtStepping = 103;      // i16
inline constexpr int kSteps = 105;            // i16 (cycles in a flow measurement)
inline constexpr int kOffset = 107;           // f32 per cent
inline constexpr int kDitherRange = 111;      // i16
inline constexpr int kCountIncr = 113;        // i16
inline constexpr int kMemBank = 115;          // i16
inline constexpr int kModelName = 117;        // 16 characters
inline constexpr int kModelNameLength = 16;
inline constexpr int kSyncThreshold = 133;    // f32
inline constexpr int kDeadTimeComp = 137;     // i16
inline constexpr int kLinePolarity = 139;     // i16
inline constexpr int kFramePolarity = 141;    // i16
inline constexpr int kPixelPolarity = 143;    // i16
inline constexpr int kLineCompression = 145;  // i16 0..7
inline constexpr int kAccumulate = 147;       // i16
inline constexpr int kFlybackY = 149;         // i32
inline constexpr int kFlybackX = 153;         // i32
inline constexpr int kBorderUpper = 157;      // i32
inline constexpr int kBorderLower = 161;      // i32
inline constexpr int kPixelTime = 165;        // f32
inline constexpr int kPixelClock = 169;       // i16
inline constexpr int kTrigger = 171;          // i16
inline constexpr int kScanSizeX = 173;        // i32
inline constexpr int kScanSizeY = 177;        // i32
inline constexpr int kScanRoutX = 181;        // i32
inline constexpr int kScanRoutY = 185;        // i32
inline constexpr int kFifoType = 189;         // i16
inline constexpr int kExtPixclkDiv = 191;     // i32
inline constexpr int kModuleType = 195;       // i16
inline constexpr int kOvflFactor = 199;       // f32 factor of the counter-overflow correction
inline constexpr int kAdcZoom = 203;          // i32
inline constexpr int kCycles = 207;           // i32 (flow accumulation cycles in flow mode)
inline constexpr int kImgSizeX = 309;         // i32
inline constexpr int kImgSizeY = 313;         // i32
inline constexpr int kImgRoutX = 317;         // i32
inline constexpr int kImgRoutY = 321;         // i32
inline constexpr int kXyGain = 325;           // i16
inline constexpr int kMasterClock = 327;      // i16 master-clock and flow bits
inline constexpr int kAdcSampleDelay = 329;   // i16
inline constexpr int kDetectorType = 331;     // i16
inline constexpr int kXAxisType = 333;        // i16
}  // namespace mi

// Gives `slot` (0..3) its array of description pointers and a zeroed working description, when
// it has none yet (an existing array stays). 0, -1 for a slot outside 0..3, -2 when memory
// cannot be had.
int16_t allocate_meas_info(int slot);

// Frees every description of `slot` and its array; m_meas_info and m_cur_meas_info of the slot
// become null (cur_meas_info too when it pointed into the slot). A slot outside 0..3 does
// nothing.
void free_meas_info(int slot);

// Description `no` of `slot`, created as a copy of the working description when it does not
// exist yet; null for a slot without descriptions, a number outside 0..1023 or no memory.
meas_info_block* new_meas_info_block(int slot, int no);

// Frees numbered description `no` (1..1023) of `slot` and sets its pointer to null. The working
// description (0) is never freed here.
void free_meas_info_block(int slot, int no);

// Field writes at a byte offset, little-endian. A null block, or a field that would not lie
// inside the 512 bytes, is left alone.
void put_meas_info_i16(meas_info_block* block, int offset, int16_t value);
void put_meas_info_i32(meas_info_block* block, int offset, int32_t value);
void put_meas_info_f32(meas_info_block* block, int offset, float value);
void put_meas_info_char(meas_info_block* block, int offset, char value);
// Copies `text` into a field of `width` bytes, NUL-padded; a text of `width` characters or more
// is cut to width - 1 so the field always ends with a NUL.
void put_meas_info_text(meas_info_block* block, int offset, int width, const char* text);

// Field reads; 0 (or an empty text) for a null block or a field outside the block.
int16_t get_meas_info_i16(const meas_info_block* block, int offset);
int32_t get_meas_info_i32(const meas_info_block* block, int offset);
float get_meas_info_f32(const meas_info_block* block, int offset);
char get_meas_info_char(const meas_info_block* block, int offset);
// Copies a text field of `width` bytes into `out` (at least width + 1 bytes), NUL-terminated.
void get_meas_info_text(const meas_info_block* block, int offset, int width, char* out);

// Back to the start state: every slot has its array and a zeroed working description (the
// numbered ones freed), cur_meas_info is slot 0's, index 0 and one description in use.
void meas_info_reset();

}  // namespace tpxm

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
// The description array of the active module (m_meas_info[act_mod]).
extern meas_info_block** meas_info;
// The description of the current measurement when one module is in use.
extern meas_info_block* cur_meas_info;
// Index of the current description in the m_meas_info arrays.
extern uint16_t cur_meas_info_no;
// Description numbers in use, common to all slots; at least 1.
extern int32_t no_of_meas_info_blocks;

// Byte offsets of the description fields (width and type in the comment). The record is packed
// and little-endian; every field not named here is reserved and stays zero.
namespace mi {
inline constexpr int kTime = 0;               // char[9] hh:mm:ss
inline constexpr int kTimeLength = 9;
inline constexpr int kDate = 9;               // char[11] yyyy-mm-dd
inline constexpr int kDateLength = 11;
inline constexpr int kSerialNo = 20;          // char[16]
inline constexpr int kSerialNoLength = 16;
inline constexpr int kMode = 36;              // u16 measurement mode (EVT: OR the EVT flags)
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
inline constexpr int kAdcResolution = 82;     // i16 points per curve (0 stands for 65536)
inline constexpr int kExtLatchDelay = 84;     // i16
inline constexpr int kRoutingX = 86;          // i16
inline constexpr int kRoutingY = 88;          // i16
inline constexpr int kFirstPage = 90;         // u16
inline constexpr int kCollectTime = 92;       // f32 seconds
inline constexpr int kRepeatTime = 96;        // f32 seconds
inline constexpr int kStopOnTime = 100;       // i16
inline constexpr int kStopOnOvfl = 102;       // char 'N', 'S', 'C' or 'A'
inline constexpr int kExtStepping = 103;      // i16
inline constexpr int kSteps = 105;            // u16 (cycles in a flow measurement; 0 = 65536)
inline constexpr int kOffset = 107;           // f32 per cent
inline constexpr int kDitherRange = 111;      // i16
inline constexpr int kCountIncr = 113;        // i16
inline constexpr int kMemBank = 115;          // i16
inline constexpr int kModelName = 117;        // char[16]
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
inline constexpr int kBorderLower = 161;      // i32 (the left scan border)
inline constexpr int kPixelTime = 165;        // f32
inline constexpr int kPixelClock = 169;       // i16
inline constexpr int kTrigger = 171;          // i16
inline constexpr int kScanSizeX = 173;        // i32
inline constexpr int kScanSizeY = 177;        // i32
inline constexpr int kScanRoutX = 181;        // i32
inline constexpr int kScanRoutY = 185;        // i32
inline constexpr int kFifoType = 189;         // i16
inline constexpr int kExtPixclkDiv = 191;     // i32
inline constexpr int kModuleType = 195;       // u16 (0xFFFF: unknown model name)
inline constexpr int kFpgaVersion = 197;      // u16 (0 and 0xFFFF: none)
inline constexpr int kOvflFactor = 199;       // f32 factor of the counter-overflow correction
inline constexpr int kAdcZoom = 203;          // i32
inline constexpr int kCycles = 207;           // i32 (flow accumulation cycles in flow mode)
// Stop info, 211..270 (263..270 reserved).
inline constexpr int kStopStatus = 211;       // u16
inline constexpr int kStopFlags = 213;        // u16 bit 15: rates read
inline constexpr int kStopTime = 215;         // f32 seconds
inline constexpr int kCurStep = 219;          // i32
inline constexpr int kCurCycle = 223;         // i32
inline constexpr int kCurPage = 227;          // i32
inline constexpr int kMinRates = 231;         // f32[4] SYNC, CFD, TAC, ADC; -1 = not read
inline constexpr int kMaxRates = 247;         // f32[4]
inline constexpr int kRates = 4;
inline constexpr int kStopReserved = 263;     // 8 bytes
inline constexpr int kStopInfoLength = 60;    // 211..270
// FIFO histogram info.
inline constexpr int kHistChannel = 271;      // u16
inline constexpr int kCalcFlags = 273;        // u16
inline constexpr int kMacroTimeClk = 275;     // u32 0.1 ns (EVT: 1 fs)
inline constexpr int kCorrTime = 279;         // f32 ms
inline constexpr int kCalcPhotons = 283;      // i32
inline constexpr int kFcsPoints = 287;        // i32
inline constexpr int kLastPhotonTime = 291;   // f32 seconds
inline constexpr int kFifoOverruns = 295;     // u16
inline constexpr int kFcsAlgorithm = 297;     // u16
inline constexpr int kCrossChannel = 299;     // u16
inline constexpr int kModuleNo = 301;         // u16
inline constexpr int kCrossModule = 303;      // u16
inline constexpr int kCrossMacroTimeClk = 305;  // u32
inline constexpr int kImgSizeX = 309;         // i32
inline constexpr int kImgSizeY = 313;         // i32
inline constexpr int kImgRoutX = 317;         // i32
inline constexpr int kImgRoutY = 321;         // i32
inline constexpr int kXyGain = 325;           // i16
inline constexpr int kMasterClock = 327;      // i16 master-clock and flow bits
inline constexpr int kAdcSampleDelay = 329;   // i16
inline constexpr int kDetectorType = 331;     // i16
inline constexpr int kXAxisType = 333;        // i16
inline constexpr int kFidaInterval = 335;     // f32 ms
inline constexpr int kFildaInterval = 339;    // f32 ms
inline constexpr int kFidaPoints = 343;       // i32 (FIFO image copies: current frame)
inline constexpr int kFildaPoints = 347;      // i32 (current line)
inline constexpr int kMcsInterval = 351;      // f32 ms
inline constexpr int kMcsPoints = 355;        // i32 (current pixel)
inline constexpr int kCrossPhotons = 359;     // i32 (EVT FIFO images: reference photons)
inline constexpr int kMcstaPoints = 363;      // u16
inline constexpr int kMcstaFlags = 365;       // u16
inline constexpr int kMcstaTimePerPoint = 367;  // i32
inline constexpr int kCalcMarkers = 371;      // i32
inline constexpr int kReserved = 375;         // 137 bytes to the end, zero
}  // namespace mi

// How a field is encoded.
enum class MiKind : uint8_t { kText, kChar, kI16, kU16, kI32, kU32, kF32, kF32x4, kReserved };

// One field of the description record.
struct MiField {
  const char* name;
  int offset;
  int width;  // bytes
  MiKind kind;
};

// Every field of the record in offset order, reserved ranges included.
inline constexpr MiField kMeasInfoFields[] = {
    {"time", mi::kTime, 9, MiKind::kText},
    {"date", mi::kDate, 11, MiKind::kText},
    {"serial_no", mi::kSerialNo, 16, MiKind::kText},
    {"meas_mode", mi::kMode, 2, MiKind::kU16},
    {"cfd_limit_low", mi::kCfdLimitLow, 4, MiKind::kF32},
    {"cfd_limit_high", mi::kCfdLimitHigh, 4, MiKind::kF32},
    {"cfd_zc_level", mi::kCfdZcLevel, 4, MiKind::kF32},
    {"cfd_holdoff", mi::kCfdHoldoff, 4, MiKind::kF32},
    {"sync_zc_level", mi::kSyncZcLevel, 4, MiKind::kF32},
    {"sync_freq_div", mi::kSyncFreqDiv, 2, MiKind::kI16},
    {"sync_holdoff", mi::kSyncHoldoff, 4, MiKind::kF32},
    {"tac_range", mi::kTacRange, 4, MiKind::kF32},
    {"tac_gain", mi::kTacGain, 2, MiKind::kI16},
    {"tac_offset", mi::kTacOffset, 4, MiKind::kF32},
    {"tac_limit_low", mi::kTacLimitLow, 4, MiKind::kF32},
    {"tac_limit_high", mi::kTacLimitHigh, 4, MiKind::kF32},
    {"adc_points", mi::kAdcResolution, 2, MiKind::kI16},
    {"ext_latch_delay", mi::kExtLatchDelay, 2, MiKind::kI16},
    {"points_x", mi::kRoutingX, 2, MiKind::kI16},
    {"points_y", mi::kRoutingY, 2, MiKind::kI16},
    {"page", mi::kFirstPage, 2, MiKind::kU16},
    {"collect_time", mi::kCollectTime, 4, MiKind::kF32},
    {"repeat_time", mi::kRepeatTime, 4, MiKind::kF32},
    {"stop_on_time", mi::kStopOnTime, 2, MiKind::kI16},
    {"stop_on_ovfl", mi::kStopOnOvfl, 1, MiKind::kChar},
    {"ext_stepping", mi::kExtStepping, 2, MiKind::kI16},
    {"steps", mi::kSteps, 2, MiKind::kU16},
    {"mem_offset", mi::kOffset, 4, MiKind::kF32},
    {"dither_range", mi::kDitherRange, 2, MiKind::kI16},
    {"count_incr", mi::kCountIncr, 2, MiKind::kI16},
    {"mem_bank", mi::kMemBank, 2, MiKind::kI16},
    {"module_type_text", mi::kModelName, 16, MiKind::kText},
    {"sync_threshold", mi::kSyncThreshold, 4, MiKind::kF32},
    {"dead_time_comp", mi::kDeadTimeComp, 2, MiKind::kI16},
    {"line_polarity", mi::kLinePolarity, 2, MiKind::kI16},
    {"frame_polarity", mi::kFramePolarity, 2, MiKind::kI16},
    {"pixel_polarity", mi::kPixelPolarity, 2, MiKind::kI16},
    {"line_div", mi::kLineCompression, 2, MiKind::kI16},
    {"accumulate", mi::kAccumulate, 2, MiKind::kI16},
    {"flyback_y", mi::kFlybackY, 4, MiKind::kI32},
    {"flyback_x", mi::kFlybackX, 4, MiKind::kI32},
    {"border_upper", mi::kBorderUpper, 4, MiKind::kI32},
    {"border_left", mi::kBorderLower, 4, MiKind::kI32},
    {"pixel_time", mi::kPixelTime, 4, MiKind::kF32},
    {"pixel_clock", mi::kPixelClock, 2, MiKind::kI16},
    {"trigger", mi::kTrigger, 2, MiKind::kI16},
    {"scan_x", mi::kScanSizeX, 4, MiKind::kI32},
    {"scan_y", mi::kScanSizeY, 4, MiKind::kI32},
    {"scan_rout_x", mi::kScanRoutX, 4, MiKind::kI32},
    {"scan_rout_y", mi::kScanRoutY, 4, MiKind::kI32},
    {"fifo_type", mi::kFifoType, 2, MiKind::kI16},
    {"ext_pixclk_div", mi::kExtPixclkDiv, 4, MiKind::kI32},
    {"module_type", mi::kModuleType, 2, MiKind::kU16},
    {"fpga_version", mi::kFpgaVersion, 2, MiKind::kU16},
    {"ovfl_corr_factor", mi::kOvflFactor, 4, MiKind::kF32},
    {"adc_zoom", mi::kAdcZoom, 4, MiKind::kI32},
    {"accu_cycles", mi::kCycles, 4, MiKind::kI32},
    {"stop_status", mi::kStopStatus, 2, MiKind::kU16},
    {"stop_flags", mi::kStopFlags, 2, MiKind::kU16},
    {"stop_time", mi::kStopTime, 4, MiKind::kF32},
    {"cur_step", mi::kCurStep, 4, MiKind::kI32},
    {"cur_cycle", mi::kCurCycle, 4, MiKind::kI32},
    {"cur_page", mi::kCurPage, 4, MiKind::kI32},
    {"min_rates", mi::kMinRates, 16, MiKind::kF32x4},
    {"max_rates", mi::kMaxRates, 16, MiKind::kF32x4},
    {"stop_reserved", mi::kStopReserved, 8, MiKind::kReserved},
    {"hist_channel", mi::kHistChannel, 2, MiKind::kU16},
    {"calc_flags", mi::kCalcFlags, 2, MiKind::kU16},
    {"macro_time_clk", mi::kMacroTimeClk, 4, MiKind::kU32},
    {"corr_time", mi::kCorrTime, 4, MiKind::kF32},
    {"calc_photons", mi::kCalcPhotons, 4, MiKind::kI32},
    {"fcs_points", mi::kFcsPoints, 4, MiKind::kI32},
    {"last_photon_time", mi::kLastPhotonTime, 4, MiKind::kF32},
    {"fifo_overruns", mi::kFifoOverruns, 2, MiKind::kU16},
    {"fcs_algorithm", mi::kFcsAlgorithm, 2, MiKind::kU16},
    {"cross_channel", mi::kCrossChannel, 2, MiKind::kU16},
    {"module_no", mi::kModuleNo, 2, MiKind::kU16},
    {"cross_module", mi::kCrossModule, 2, MiKind::kU16},
    {"cross_macro_time_clk", mi::kCrossMacroTimeClk, 4, MiKind::kU32},
    {"img_size_x", mi::kImgSizeX, 4, MiKind::kI32},
    {"img_size_y", mi::kImgSizeY, 4, MiKind::kI32},
    {"img_rout_x", mi::kImgRoutX, 4, MiKind::kI32},
    {"img_rout_y", mi::kImgRoutY, 4, MiKind::kI32},
    {"xy_gain", mi::kXyGain, 2, MiKind::kI16},
    {"master_clock", mi::kMasterClock, 2, MiKind::kI16},
    {"adc_sample_delay", mi::kAdcSampleDelay, 2, MiKind::kI16},
    {"detector_type", mi::kDetectorType, 2, MiKind::kI16},
    {"x_axis_type", mi::kXAxisType, 2, MiKind::kI16},
    {"fida_interval", mi::kFidaInterval, 4, MiKind::kF32},
    {"filda_interval", mi::kFildaInterval, 4, MiKind::kF32},
    {"fida_points", mi::kFidaPoints, 4, MiKind::kI32},
    {"filda_points", mi::kFildaPoints, 4, MiKind::kI32},
    {"mcs_interval", mi::kMcsInterval, 4, MiKind::kF32},
    {"mcs_points", mi::kMcsPoints, 4, MiKind::kI32},
    {"cross_photons", mi::kCrossPhotons, 4, MiKind::kI32},
    {"mcsta_points", mi::kMcstaPoints, 2, MiKind::kU16},
    {"mcsta_flags", mi::kMcstaFlags, 2, MiKind::kU16},
    {"mcsta_time_per_point", mi::kMcstaTimePerPoint, 4, MiKind::kI32},
    {"calc_markers", mi::kCalcMarkers, 4, MiKind::kI32},
};

// The width a kind implies (texts and reserved ranges: any width of 1 or more).
constexpr bool mi_width_fits(const MiField& f) {
  switch (f.kind) {
    case MiKind::kChar: return f.width == 1;
    case MiKind::kI16:
    case MiKind::kU16: return f.width == 2;
    case MiKind::kI32:
    case MiKind::kU32:
    case MiKind::kF32: return f.width == 4;
    case MiKind::kF32x4: return f.width == 16;
    case MiKind::kText:
    case MiKind::kReserved: return f.width >= 1;
  }
  return false;
}

// The fields follow each other without gap or overlap from 0 to the reserved tail.
constexpr bool mi_fields_tile() {
  int next = 0;
  for (const MiField& f : kMeasInfoFields) {
    if (f.offset != next || !mi_width_fits(f)) return false;
    next = f.offset + f.width;
  }
  return next == mi::kReserved;
}
static_assert(mi_fields_tile(), "description fields must tile bytes 0..374");
static_assert(mi::kReserved == 375 && kMeasInfoLength - mi::kReserved == 137);
static_assert(mi::kStopStatus + mi::kStopInfoLength == mi::kHistChannel);

// Gives `slot` (0..3) its array of description pointers and a zeroed working description, when
// it has none yet (an existing array stays). 0, -1 for a slot outside 0..3, -2 when memory
// cannot be had.
int16_t allocate_meas_info(int slot);

// Frees every description of `slot` and its array; m_meas_info and m_cur_meas_info of the slot
// become null (meas_info and cur_meas_info too when they pointed into the slot). A slot outside 0..3 does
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

// Unsigned field access, little-endian.
void put_meas_info_u16(meas_info_block* block, int offset, uint16_t value);
void put_meas_info_u32(meas_info_block* block, int offset, uint32_t value);
uint16_t get_meas_info_u16(const meas_info_block* block, int offset);
uint32_t get_meas_info_u32(const meas_info_block* block, int offset);

// `adc_points` and `steps` as counts: a stored 0 stands for 65536.
int32_t meas_info_adc_points(const meas_info_block* block);
int32_t meas_info_steps(const meas_info_block* block);

// The model-name table: a module type code and its model name.
struct ModuleModel {
  uint16_t code;
  const char* name;  // at most 20 bytes
};
inline constexpr int kModuleModels = 28;
extern const std::array<ModuleModel, kModuleModels> kModuleModelTable;

// Copies the model name of the first entry with `code` into `name` (when not null; room for 21
// bytes) and returns 1; returns 0 and leaves `name` untouched when no entry has the code.
int get_module_name(uint16_t code, char* name);
// The code of the first entry whose name equals `name` exactly, or -1 (also for null).
int get_module_code(const char* name);

// Reads a description block of `length` bytes from a file into `out`: a zeroed record gets the
// first min(length, 512) bytes (a length above 512 reports "HDR_LENGTH" with `file_name`);
// `module_type` is recomputed from the model name (0xFFFF when unknown) and, for module types
// below 3, `adc_points` becomes `file_adc_points` (the file's curve length). A length of 0 or
// less, or a null pointer, is refused with -1 and `out` left alone; else 0.
int read_meas_info_block(meas_info_block* out, const uint8_t* data, int length,
                         int32_t file_adc_points, const char* file_name);

// Back to the start state: every slot has its array and a zeroed working description (the
// numbered ones freed), meas_info and cur_meas_info are slot 0's, index 0 and one description
// in use.
void meas_info_reset();

}  // namespace tpxm

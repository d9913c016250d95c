// The parameter record of a module and the parameter file of the library.
#include "tpxlib/tpx_params.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/save_temp.h"
#include "platform/fs/fs.h"
#include "tpxlib/ini_file_internal.h"
#include "tpxlib/module_hardware.h"
#include "tpxlib/param_convert_internal.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

namespace tpx {

// Ties the fields of a TPXdata record to three outside forms: the float interface, the 32-bit word
// interface and the text parameter file. One table row per parameter id gives the key, the byte
// offset, the storage width, the file formats and the default, and the field helpers go through
// it, so a field's handling is changed in its row. Reading lays down defaults and then overrides
// them from the file; setting hands values one by one to apply_parameter in a fixed order; saving
// builds a complete temporary file beside the destination and renames it into place. The functions
// share the module tables and tpx_error, and the word setter passes its exact value through
// exact_word_request.
#define TPX_FIELD(f) offsetof(TPXdata, f)
using K = FieldKind;
// Format codes for the two file columns of the table: the first says how a key is read, the second
// how it is written. kNotSaved is 0 and means the key is read but no line is written for it.
constexpr char F = qd::PAR_F, I = qd::PAR_I, U = qd::PAR_U, X = qd::PAR_X, kNotSaved = 0;

constexpr std::array<ParamInfo, kParCount> kParams = {{
    {"CFD_LIMIT_LOW", CFD_LIMIT_LOW, TPX_FIELD(cfd_limit_low), K::kF32, F, F, true, 5.0},
    {"CFD_LIMIT_HIGH", CFD_LIMIT_HIGH, TPX_FIELD(cfd_limit_high), K::kF32, F, F, true, 80.0},
    {"CFD_ZC_LEVEL", CFD_ZC_LEVEL, TPX_FIELD(cfd_zc_level), K::kF32, F, F, true, 0.0},
    {"CFD_HOLDOFF", CFD_HOLDOFF, TPX_FIELD(cfd_holdoff), K::kF32, F, F, true, 5.0},
    {"SYNC_ZC_LEVEL", SYNC_ZC_LEVEL, TPX_FIELD(sync_zc_level), K::kF32, F, F, true, 0.0},
    {"SYNC_FREQ_DIV", SYNC_FREQ_DIV, TPX_FIELD(sync_freq_div), K::kI16, U, U, true, 4},
    {"SYNC_HOLDOFF", SYNC_HOLDOFF, TPX_FIELD(sync_holdoff), K::kF32, F, F, true, 4.0},
    {"SYNC_THRESHOLD", SYNC_THRESHOLD, TPX_FIELD(sync_threshold), K::kF32, F, F, true, -20.0},
    {"TAC_RANGE", TAC_RANGE, TPX_FIELD(tac_range), K::kF32, F, F, true, 50.0},
    {"TAC_GAIN", TAC_GAIN, TPX_FIELD(tac_gain), K::kI16, I, I, true, 1},
    {"TAC_OFFSET", TAC_OFFSET, TPX_FIELD(tac_offset), K::kF32, F, F, true, 0.0},
    {"TAC_LIMIT_LOW", TAC_LIMIT_LOW, TPX_FIELD(tac_limit_low), K::kF32, F, F, true, 10.0},
    {"TAC_LIMIT_HIGH", TAC_LIMIT_HIGH, TPX_FIELD(tac_limit_high), K::kF32, F, F, true, 80.0},
    {"ADC_RESOLUTION", ADC_RESOLUTION, TPX_FIELD(adc_resolution), K::kI16, I, I, true, 10},
    {"EXT_LATCH_DELAY", EXT_LATCH_DELAY, TPX_FIELD(ext_latch_delay), K::kI16, I, I, true, 0},
    {"COLLECT_TIME", COLLECT_TIME, TPX_FIELD(collect_time), K::kF32, F, F, true, 0.01},
    {"DISPLAY_TIME", DISPLAY_TIME, TPX_FIELD(display_time), K::kF32, F, kNotSaved, true, 1.0},
    {"REPEAT_TIME", REPEAT_TIME, TPX_FIELD(repeat_time), K::kF32, F, F, true, 10.0},
    {"STOP_ON_TIME", STOP_ON_TIME, TPX_FIELD(stop_on_time), K::kI16, I, I, true, 1},
    {"STOP_ON_OVFL", STOP_ON_OVFL, TPX_FIELD(stop_on_ovfl), K::kI16, I, I, true, 1},
    {"DITHER_RANGE", DITHER_RANGE, TPX_FIELD(dither_range), K::kI16, I, I, true, 0},
    {"COUNT_INCR", COUNT_INCR, TPX_FIELD(count_incr), K::kI16, I, I, true, 1},
    {"MEM_BANK", MEM_BANK, TPX_FIELD(mem_bank), K::kI16, I, I, true, 0},
    {"DEAD_TIME_COMP", DEAD_TIME_COMP, TPX_FIELD(dead_time_comp), K::kI16, I, I, true, 1},
    {"SCAN_CONTROL", SCAN_CONTROL, TPX_FIELD(scan_control), K::kU16, U, kNotSaved, true, 0xF000},
    {"ROUTING_MODE", ROUTING_MODE, TPX_FIELD(routing_mode), K::kU16, I, kNotSaved, true, 0},
    {"TAC_ENABLE_HOLD", TAC_ENABLE_HOLD, TPX_FIELD(tac_enable_hold), K::kF32, F, kNotSaved, false, 0},
    {"MODE", MODE, TPX_FIELD(mode), K::kU16, U, U, true, 0},
    {"SCAN_SIZE_X", SCAN_SIZE_X, TPX_FIELD(scan_size_x), K::kU32, U, U, true, 1},
    {"SCAN_SIZE_Y", SCAN_SIZE_Y, TPX_FIELD(scan_size_y), K::kU32, U, U, true, 1},
    {"SCAN_ROUT_X", SCAN_ROUT_X, TPX_FIELD(scan_rout_x), K::kU32, U, U, true, 1},
    {"SCAN_ROUT_Y", SCAN_ROUT_Y, TPX_FIELD(scan_rout_y), K::kU32, U, U, true, 1},
    {"SCAN_POLARITY", SCAN_POLARITY, TPX_FIELD(scan_polarity), K::kU16, U, U, true, 0},
    {"SCAN_FLYBACK", SCAN_FLYBACK, TPX_FIELD(scan_flyback), K::kU32, U, U, true, 0},
    {"SCAN_BORDERS", SCAN_BORDERS, TPX_FIELD(scan_borders), K::kU32, U, U, true, 0},
    {"PIXEL_TIME", PIXEL_TIME, TPX_FIELD(pixel_time), K::kF32, F, F, true, 2.0e-7},
    {"PIXEL_CLOCK", PIXEL_CLOCK, TPX_FIELD(pixel_clock), K::kU16, U, U, true, 0},
    {"LINE_COMPRESSION", LINE_COMPRESSION, TPX_FIELD(line_compression), K::kU16, U, U, true, 1},
    {"TRIGGER", TRIGGER, TPX_FIELD(trigger), K::kU16, U, U, true, 0},
    {"EXT_PIXCLK_DIV", EXT_PIXCLK_DIV, TPX_FIELD(ext_pixclk_div), K::kU32, U, U, true, 1},
    {"RATE_COUNT_TIME", RATE_COUNT_TIME, TPX_FIELD(rate_count_time), K::kF32, F, F, true, 1.0},
    {"MACRO_TIME_CLK", MACRO_TIME_CLK, TPX_FIELD(macro_time_clk), K::kI16, U, U, true, 0},
    {"ADD_SELECT", ADD_SELECT, TPX_FIELD(add_select), K::kI16, I, I, true, 0},
    {"ADC_ZOOM", ADC_ZOOM, TPX_FIELD(adc_zoom), K::kI16, I, I, true, 0},
    {"XY_GAIN", XY_GAIN, TPX_FIELD(xy_gain), K::kI16, I, I, true, 0},
    {"IMG_SIZE_X", IMG_SIZE_X, TPX_FIELD(img_size_x), K::kU32, I, I, true, 1},
    {"IMG_SIZE_Y", IMG_SIZE_Y, TPX_FIELD(img_size_y), K::kU32, I, I, true, 1},
    {"IMG_ROUT_X", IMG_ROUT_X, TPX_FIELD(img_rout_x), K::kU32, I, I, true, 1},
    {"IMG_ROUT_Y", IMG_ROUT_Y, TPX_FIELD(img_rout_y), K::kU32, I, I, true, 1},
    {"MASTER_CLOCK", MASTER_CLOCK, TPX_FIELD(master_clock), K::kI16, I, I, true, 0},
    {"ADC_SAMPLE_DELAY", ADC_SAMPLE_DELAY, TPX_FIELD(adc_sample_delay), K::kI16, I, I, true, 0},
    {"DETECTOR_TYPE", DETECTOR_TYPE, TPX_FIELD(detector_type), K::kI16, I, I, true, 1},
    {"X_AXIS_TYPE", X_AXIS_TYPE, TPX_FIELD(x_axis_type), K::kI16, I, I, true, 0},
    {"CHAN_ENABLE", CHAN_ENABLE, TPX_FIELD(chan_enable), K::kU32, I, X, true, 0x3FF3FF},
    {"CHAN_SLOPE", CHAN_SLOPE, TPX_FIELD(chan_slope), K::kU32, I, X, true, 0},
    {"CHAN_SPEC_NO", CHAN_SPEC_NO, TPX_FIELD(chan_spec_no), K::kU32, I, X, true, 0x8813},
}};
#undef TPX_FIELD

namespace {

// Checked at compile time, so a row that is moved, doubled or left out stops the build instead of
// shifting later ids onto the wrong fields.
constexpr bool ids_in_order() {
  for (int i = 0; i < kParCount; ++i)
    if (kParams[i].id != i) return false;
  return true;
}
static_assert(ids_in_order());

// Taking data() is enough for a C string here because the keys are string literals: they are
// zero-terminated and live as long as the program.
constexpr std::array<const char*, kParCount> make_key_names() {
  std::array<const char*, kParCount> names{};
  for (int i = 0; i < kParCount; ++i) names[i] = kParams[i].key.data();
  return names;
}
constexpr std::array<const char*, kParCount> kKeyNames = make_key_names();

// The order in which a whole record is applied: MODE late, ADC_RESOLUTION again after it.
constexpr std::array<int16_t, 54> kTpxApplyOrder = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
    18, 19, 20, 21, 22, 23, 24, 26, 25, 27, 13, 28, 29, 30, 31, 32, 33, 34,
    35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52};
// On EVT modules only these ids are applied from a whole record; the others are passed over. Ids
// 53 to 55 appear in this order and not in the TPX one. Changing the array means changing its size
// too, since set_parameters takes the count from size().
constexpr std::array<int16_t, 26> kEvtApplyOrder = {0,  1,  2,  3,  4,  6,  7,  12, 26,
                                                    25, 22, 51, 53, 54, 27, 40, 15, 16,
                                                    17, 18, 5,  13, 8,  38, 55, 36};

// The offset counts bytes from the start of the record. The id is not checked, so callers must
// pass 0..kParCount-1.
uint8_t* field_ptr(TPXdata* d, int id) { return reinterpret_cast<uint8_t*>(d) + kParams[id].offset; }
const uint8_t* field_ptr(const TPXdata* d, int id) {
  return reinterpret_cast<const uint8_t*>(d) + kParams[id].offset;
}

// Copies through memcpy because the source is a plain byte address: this avoids reading the field
// through a pointer of another type and makes no demand on alignment.
template <typename T>
T load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// The field as the 32-bit value a file line carries (signed fields widened with sign).
uint32_t field_bits(const TPXdata* d, int id) {
  const uint8_t* p = field_ptr(d, id);
  switch (kParams[id].kind) {
    // The step through int32_t keeps the sign: a field of -1 gives 0xFFFFFFFF, where a direct
    // unsigned 16-bit read would give 65535.
    case K::kI16: return static_cast<uint32_t>(static_cast<int32_t>(load<int16_t>(p)));
    case K::kU16: return load<uint16_t>(p);
    case K::kU32: return load<uint32_t>(p);
    // Float fields have no integer form here. Callers branch to load<float> before they get this
    // far, so the 0 is only a filler.
    case K::kF32: return 0;
  }
  return 0;
}

// Stores a 32-bit value read from a file into the field's width (16-bit fields keep the low
// 16 bits).
void store_bits(TPXdata* d, int id, uint32_t v) {
  uint8_t* p = field_ptr(d, id);
  switch (kParams[id].kind) {
    case K::kI16:
    // Wraps instead of clamping, unlike store_field: 70000 is stored as 4464, and 65535 in a
    // signed field reads back as -1.
    case K::kU16: put<uint16_t>(p, static_cast<uint16_t>(v & 0xFFFF)); break;
    case K::kU32: put<uint32_t>(p, v); break;
    case K::kF32: break;
  }
}

// Converts a float to an integer field without the undefined behaviour of casting a value out of
// range. The fraction is dropped toward zero and the result held to the type's limits: for int16_t
// 40000.7 gives 32767, for uint16_t -3.5 gives 0. Infinities end at the limits too.
template <typename T>
T clamp_to(float value) {
  // NaN must be caught first, since clamp's comparisons are all false for it and would let it
  // through to the cast.
  if (std::isnan(value)) return 0;
  // Worked in double because a float cannot hold 4294967295, the upper limit of uint32_t, exactly.
  const double v = std::trunc(static_cast<double>(value));
  const double lo = static_cast<double>(std::numeric_limits<T>::min());
  const double hi = static_cast<double>(std::numeric_limits<T>::max());
  return static_cast<T>(std::clamp(v, lo, hi));
}

// A module without a private record counts as not EVT. The number must already be within 0..7.
bool is_evt(int16_t mod_no) {
  return tpx_priv[mod_no] != nullptr && tpx_priv[mod_no]->evt_type != 0;
}

// "a/b.ini" gives "a", "b.ini" gives "." and "/b.ini" gives "/", so the result can always be used
// as a folder path.
std::string folder_of(const std::string& os_path) {
  const size_t slash = os_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : os_path.substr(0, slash);
}

// The destination may be written: its folder accepts new files and an existing file is not
// write-protected.
bool writable(const std::string& dest) {
  const auto& ops = plat::fs::ops();
  // The folder matters even for an existing file, because the save creates its temporary there and
  // the rename changes the folder's entries.
  if (ops.access(folder_of(dest).c_str(), W_OK) != 0) return false;
  // A rename does not look at the permissions of the file it replaces, so a write-protected
  // destination has to be refused here. A destination that does not exist yet passes.
  return ops.access(dest.c_str(), F_OK) != 0 || ops.access(dest.c_str(), W_OK) == 0;
}

// Used both to name new temporaries and to find stale ones; the two uses must agree, or leftovers
// would no longer be recognised.
constexpr std::string_view kTempPrefix = "ini$$";
constexpr std::string_view kTempSuffix = ".TMP";

// Creates an empty, uniquely named file "ini$$<pid>_<n>.TMP" in `folder`; its path, or ""
// when none could be made.
std::string create_temp_file(const std::string& folder) {
  // Shared by all calls in the process and atomic, so two threads saving at once draw different
  // numbers.
  static std::atomic<uint32_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path =
        qd::save_temp_path(folder, kTempPrefix, counter.fetch_add(1), kTempSuffix);
    // O_EXCL makes the call fail on an existing name instead of opening it, so the file returned
    // was created by this call.
    const int fd = plat::fs::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      plat::fs::ops().close(fd);
      return path;
    }
    // Only a taken name is worth another try with the next number; other errors, such as a folder
    // without write permission, end the search at once.
    if (errno != EEXIST) return {};
  }
  return {};
}

// Forces the file's contents to the disk, so a crash after the rename cannot leave it empty.
bool sync_file(const std::string& path) {
  const int fd = plat::fs::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = plat::fs::ops().fsync(fd) == 0;
  // The close comes first in the expression so that it runs even after a failed fsync, and its own
  // failure counts as well.
  return plat::fs::ops().close(fd) == 0 && ok;
}

// Syncing the folder makes the rename itself durable, not just the file's contents. It is best
// effort and reports nothing.
void sync_folder(const std::string& folder) {
  const int fd = plat::fs::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  (void)plat::fs::ops().fsync(fd);
  plat::fs::ops().close(fd);
}

// Copies `count` bytes (all that remain when negative) from the current position of `src` to
// `dst`. 0, -4 a short read, -38 a failed write.
int16_t copy_bytes(FILE* src, FILE* dst, long long count) {
  std::vector<char> buf(8192);
  // A positive count falls to 0: 10000 bytes go as 8192 and then 1808. A negative count is never
  // changed, so that loop ends only through the short read below.
  while (count != 0) {
    const size_t want =
        count < 0 ? buf.size() : static_cast<size_t>(std::min<long long>(count, 8192));
    const size_t got = std::fread(buf.data(), 1, want, src);
    if (got > 0 && std::fwrite(buf.data(), 1, got, dst) != got) return kErrWriteString;
    // A short read is an error when an exact count was asked for. When copying all that remains it
    // is the normal end of the file, unless the stream reports an error.
    if (got < want) {
      if (std::ferror(src) || count > 0) return kErrFileRead;
      break;
    }
    if (count > 0) count -= static_cast<long long>(got);
  }
  return kOk;
}

// The offset where the section at `pos` ends: the start of the next header line or the end of
// the file. -1 when a line of the section cannot be read whole.
long long section_end(FILE* f, int32_t pos) {
  // `pos` must lie behind the section's own header line, since the first line beginning with '['
  // ends the search.
  if (std::fseek(f, pos, SEEK_SET) != 0) return -1;
  std::array<char, qd::kParReadBuf> line;
  for (;;) {
    // Taken before the line is read, so the result points at the start of the next header and that
    // header is kept by the copy that follows.
    const off_t start = ftello(f);
    const int32_t r = qd::read_string(f, line.data(), qd::kParLineBuf);
    if (r < 0 || start < 0) return -1;
    if (r == 0) return start;
    if (*qd::remove_leading_spaces(line.data()) == '[') return start;
  }
}

// Writes the [TPX_MODULE] key lines of `data` to `tmp`. 0, or -38 when a line cannot be
// written.
int16_t write_module_keys(FILE* src, qd::parset* set, int32_t pos, const TPXdata* data,
                          FILE* tmp, int32_t with_comments) {
  char line[qd::kParLineBuf];
  // Lines come out in id order, whatever their order in the source file.
  for (const ParamInfo& p : kParams) {
    if (p.saved == kNotSaved) continue;
    uint32_t bits = 0;
    float f = 0;
    // The pointer is untyped, so what it points at must match the code passed as p.saved: a float
    // for F, 32 bits for the others.
    const void* value = &bits;
    if (p.saved == F) {
      f = load<float>(field_ptr(data, p.id));
      value = &f;
    } else {
      bits = field_bits(data, p.id);
    }
    const int32_t rc =
        qd::WriteModifiedParToFile(src, set, pos, p.id, value, p.saved, line, tmp, with_comments);
    if (rc == -4) return kErrFileRead;  // the source failed: its comments may be missing
    if (rc < 0) return kErrWriteString;
  }
  return kOk;
}

}  // namespace

const std::array<const char*, kParCount>& module_key_names() { return kKeyNames; }

// Unsigned 32-bit fields above 2^24 are rounded to the nearest float: 16777217 reads as 16777216.
// field_word gives such values exactly.
float field_value(const TPXdata* data, int par_id) {
  const uint8_t* p = field_ptr(data, par_id);
  switch (kParams[par_id].kind) {
    case K::kF32: return load<float>(p);
    case K::kI16: return static_cast<float>(load<int16_t>(p));
    case K::kU16: return static_cast<float>(load<uint16_t>(p));
    case K::kU32: return static_cast<float>(load<uint32_t>(p));
  }
  return 0;
}

uint32_t field_word(const TPXdata* data, int par_id) {
  // Floats are split off here because field_bits yields 0 for them.
  if (kParams[par_id].kind == K::kF32) return to_u32(load<float>(field_ptr(data, par_id)));
  return field_bits(data, par_id);
}

// Integer fields are truncated and clamped, so an oversized value becomes the field's limit
// instead of wrapping. Float fields take the value unchanged, NaN included.
void store_field(TPXdata* data, int par_id, float value) {
  uint8_t* p = field_ptr(data, par_id);
  switch (kParams[par_id].kind) {
    case K::kF32: put<float>(p, value); break;
    case K::kI16: put<int16_t>(p, clamp_to<int16_t>(value)); break;
    case K::kU16: put<uint16_t>(p, clamp_to<uint16_t>(value)); break;
    case K::kU32: put<uint32_t>(p, clamp_to<uint32_t>(value)); break;
  }
}

// Works in two passes: defaults for the whole record, then the keys that the section really has. A
// missing key therefore keeps its default, and init is -1 afterwards whatever it was before.
int16_t read_module_parameters(FILE* file, const qd::parset* set, int32_t section_pos,
                               TPXdata* data) {
  data->init = -1;
  for (const ParamInfo& p : kParams)
    if (p.has_default) {
      // Integer defaults go through int64_t so that a negative one would wrap to its 32-bit
      // pattern; converting a negative floating-point value straight to unsigned is undefined.
      if (p.kind == K::kF32)
        put<float>(field_ptr(data, p.id), static_cast<float>(p.initial));
      else
        store_bits(data, p.id, static_cast<uint32_t>(static_cast<int64_t>(p.initial)));
    }
  // A negative position means there is no section; the defaults alone are then a valid result.
  if (section_pos < 0) return kOk;
  for (const ParamInfo& p : kParams) {
    if (p.read == F) {
      float f = 0;
      if (qd::get_parameter(file, set, section_pos, p.id, &f, F) == 1)
        put<float>(field_ptr(data, p.id), f);
    } else {
      uint32_t bits = 0;  // I and U both fill 32 bits
      // Only a result of 1 counts as a value found. After any other result the field is not
      // touched.
      if (qd::get_parameter(file, set, section_pos, p.id, &bits, p.read) == 1)
        store_bits(data, p.id, bits);
    }
  }
  return kOk;
}

int16_t get_parameters(int16_t mod_no, TPXdata* data) {
  if (const int16_t rc = check_module(mod_no); rc < 0) return rc;
  *data = *tpxdata[mod_no];
  return kOk;
}

int16_t set_parameters(int16_t mod_no, const TPXdata* data) {
  if (const int16_t rc = check_module(mod_no); rc < 0) return rc;
  const TPXdata wanted = *data;  // the caller may pass the module's own record
  const bool evt = is_evt(mod_no);
  // The two orders differ in length as well as sequence, so pointer and count must be chosen by
  // the same test.
  const int16_t* order = evt ? kEvtApplyOrder.data() : kTpxApplyOrder.data();
  const size_t count = evt ? kEvtApplyOrder.size() : kTpxApplyOrder.size();
  int16_t rc = kOk;
  for (size_t i = 0; i < count; ++i) {
    rc = apply_parameter(mod_no, order[i], field_value(&wanted, order[i]));
    tpx_error = rc;
    // Stops at the first error without undoing anything: parameters earlier in the order stay
    // applied, later ones are not tried.
    if (rc < 0) return rc;
  }
  // A result above 0 from the last parameter is passed on for EVT modules only; others return 0,
  // while tpx_error still holds that result.
  return evt ? rc : kOk;
}

int16_t get_parameter(int16_t mod_no, int16_t par_id, float* value) {
  if (const int16_t rc = check_module(mod_no); rc < 0) return rc;
  // Checked before the table lookup, which would otherwise index past kParams.
  if (par_id < 0 || par_id >= kParCount) return kErrParId;
  *value = field_value(tpxdata[mod_no].get(), par_id);
  return kOk;
}

int16_t set_parameter(int16_t mod_no, int16_t par_id, float value) {
  // -1 is the broadcast number and must be tested before check_module, which refuses it as out of
  // range.
  if (mod_no != -1) {
    if (const int16_t rc = check_module(mod_no); rc < 0) return rc;
    return apply_parameter(mod_no, par_id, value);
  }
  if (active_modules == 0) return kErrNoActive;
  int16_t rc = kOk;
  int done = 0;
  // Active modules need not be the first ones: with 0 and 3 active, `done` reaches 2 after module
  // 3 and the loop ends there.
  for (int16_t n = 0; n < kMaxModules && done < active_modules; ++n) {
    if (used_tpx[n] != 1) continue;
    rc = apply_parameter(n, par_id, value);
    ++done;
    if (par_id == MASTER_CLOCK) break;  // one module drives the master clock
  }
  return rc;
}

int16_t read_parameters_from_inifile(TPXdata* data, const char* inifile) {
  // This result is returned without being kept in tpx_error, unlike the failures below.
  if (lib_initialised == 0) return kErrNotInitialised;
  tpx_error = kOk;
  if (data == nullptr) return tpx_error = kErrArg1;
  if (inifile == nullptr) return tpx_error = kErrArg2;
  if (qd::check_if_valid(inifile, "TPXM") != 0) return tpx_error = kErrNotValidConfig;
  FileStream f(plat::fs::open_stream(inifile, "rb"));
  if (f.get() == nullptr) return tpx_error = kErrOpenFile;
  KeySet keys("TPX_MODULE", kParCount, kKeyNames.data());
  if (!keys.ok()) return tpx_error = kErrAlloc;
  const int32_t pos = qd::get_section_pos(f.get(), &keys.set);
  // A file without the section is refused here rather than answered with defaults. Up to this
  // point `data` has not been touched, so a failed call leaves the caller's record as it was.
  if (pos < 0) return tpx_error = kErrOpenFile;
  read_module_parameters(f.get(), &keys.set, pos, data);
  return tpx_error;
}

int16_t save_parameters_to_inifile(const TPXdata* data, const char* dest_inifile,
                                   const char* source_inifile, int32_t with_comments) {
  if (lib_initialised == 0) return kErrNotInitialised;
  tpx_error = kOk;
  if (data == nullptr) return tpx_error = kErrArg1;
  if (dest_inifile == nullptr) return tpx_error = kErrArg2;
  std::string source;
  // A null or empty source name means the library's own parameter file, which must then be known.
  if (source_inifile != nullptr && source_inifile[0] != '\0') {
    if (qd::check_if_valid(source_inifile, "TPXM") != 0) return tpx_error = kErrNotValidConfig;
    source = source_inifile;
  } else {
    if (ini_path.empty()) return tpx_error = kErrNotInitialised;
    source = ini_path;
  }
  const std::string dest = plat::fs::os_path(dest_inifile);
  // Tested before anything is created, so a refused destination leaves no temporary behind.
  if (!writable(dest)) return tpx_error = kErrOpenFile;

  FileStream src(plat::fs::open_stream(source.c_str(), "rb"));
  if (src.get() == nullptr) return tpx_error = kErrOpenFile;
  KeySet keys("TPX_MODULE", kParCount, kKeyNames.data());
  if (!keys.ok()) return tpx_error = kErrAlloc;
  const int32_t pos = qd::get_section_pos(src.get(), &keys.set);
  if (pos < 0) return tpx_error = kErrOpenFile;
  // Found in advance because it splits the source in three. With pos 300 and end 2100, bytes 0 to
  // 299 are copied, the key lines are written anew, and copying resumes at 2100.
  const long long end = section_end(src.get(), pos);
  if (end < 0) return tpx_error = kErrFileRead;

  // what saves killed before their rename left in the folder
  (void)qd::remove_stale_save_temps(folder_of(dest), kTempPrefix, kTempSuffix);
  // Placed in the destination's folder so that the rename stays within one file system, where it
  // replaces the old file in a single step.
  const std::string tmp_path = create_temp_file(folder_of(dest));
  if (tmp_path.empty()) return tpx_error = kErrOpenFile;
  FileStream tmp(plat::fs::open_stream(tmp_path.c_str(), "wb"));
  // From here on the first error is kept in rc and the later steps are skipped, so every path
  // reaches the cleanup below.
  int16_t rc = tmp.get() == nullptr ? kErrOpenFile : kOk;
  // The part before the section, the new key lines, then the rest of the old file unchanged.
  if (rc == kOk) rc = std::fseek(src.get(), 0, SEEK_SET) == 0 ? kOk : kErrFileRead;
  if (rc == kOk) rc = copy_bytes(src.get(), tmp.get(), pos);
  if (rc == kOk) rc = write_module_keys(src.get(), &keys.set, pos, data, tmp.get(), with_comments);
  // a failed read of the source would otherwise pass for the end of a key's comments
  if (rc == kOk && std::ferror(src.get())) rc = kErrFileRead;
  // An absolute seek, since writing the keys also reads from `src` and leaves its position
  // elsewhere.
  if (rc == kOk) rc = std::fseek(src.get(), static_cast<long>(end), SEEK_SET) == 0 ? kOk : kErrFileRead;
  if (rc == kOk) rc = copy_bytes(src.get(), tmp.get(), -1);
  // Pushes out the buffered bytes so that a full disk shows up now and not after the old file has
  // been replaced.
  if (rc == kOk && std::fflush(tmp.get()) != 0) rc = kErrWriteString;
  // Closing comes first in the test, so it happens even after an earlier error, whose code is then
  // kept.
  if (!tmp.close() && rc == kOk) rc = kErrWriteString;
  // Must come after the close, when all bytes have left the stream's buffer, and before the
  // rename.
  if (rc == kOk && !sync_file(tmp_path)) rc = kErrWriteString;
  src.close();
  // Rename over the old file, never delete it first: until the rename the old file is whole.
  if (rc == kOk && plat::fs::ops().rename(tmp_path.c_str(), dest.c_str()) != 0) rc = kErrOpenFile;
  if (rc != kOk) {
    // On failure only the temporary is removed; the destination still has its old contents.
    plat::fs::ops().unlink(tmp_path.c_str());
    return tpx_error = rc;
  }
  // The new file is in place; a failed folder sync only weakens its durability.
  sync_folder(folder_of(dest));
  return tpx_error;
}

}  // namespace tpx

#if TPX_PROGRAM_BUILD
int16_t TPX_get_word_parameter(int16_t mod_no, int16_t par_id, uint32_t* value) {
  // Returned directly, without touching tpx_error.
  if (value == nullptr) return tpx::kErrArg3;
  if (const int16_t rc = tpx::check_module(mod_no); rc < 0) return rc;
  if (par_id < 0 || par_id >= tpx::kParCount) return tpx::kErrParId;
  *value = tpx::field_word(tpx::tpxdata[mod_no].get(), par_id);
  return tpx::kOk;
}

int16_t TPX_set_word_parameter(int16_t mod_no, int16_t par_id, uint32_t value) {
  // The float argument below cannot carry every word: 0x01000001 would arrive as 0x01000000. This
  // pointer offers the exact word alongside it for the duration of the call.
  tpx::exact_word_request = &value;
  int16_t rc = tpx::kOk;
  try {
    rc = tpx::set_parameter(mod_no, par_id, static_cast<float>(value));
  } catch (...) {
    // Exceptions end here, since the caller may be C code, and the lines after the block still
    // run.
    rc = tpx::tpx_error = tpx::kErrAlloc;
  }
  // Cleared on both paths: it points at a parameter of this function, and left set it would dangle
  // and be seen by the next ordinary set_parameter.
  tpx::exact_word_request = nullptr;
  return rc;
}
#endif

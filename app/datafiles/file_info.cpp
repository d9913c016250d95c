// File information for the dialogs: identification, module type, INFO lines and the block list
// of a setup or data file, and the check of every block against its description.
#include "app/datafiles/file_info.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "app/datadisplay/histogram_parameters.h"
#include "app/datafiles/file_type.h"
#include "app/datafiles/file_type_internal.h"
#include "app/datafiles/file_view_state.h"
#include "app/datafiles/info_lines.h"
#include "app/datafiles/load_command.h"
#include "app/datafiles/meas_info.h"
#include "app/measure/meas_codes.h"
#include "app/measure/memory_config.h"
#include "app/shell/error_report.h"
#include "common/qd_file.h"
#include "platform/clock/clock.h"
#include "platform/ui/ui.h"

namespace tpxm {

// Inspects a setup or data file for the dialogs and leaves the findings in shared globals.
// get_file_info identifies the file and its module type, read_info_lines turns the INFO text into
// version, resolution and dialog texts, and read_data_blocks builds the block list that
// check_file_blocks and find_file_mod_no then judge. That order matters, because the block step
// uses the resolution and software revision taken from the INFO lines. The i_ flags follow the
// data file under inspection, while a caller's own set is reached through the pointers in
// KindFlags.
int16_t flow_data_file = 0, dll_data_file = 0, fifo_image_file = 0, mom_data_file = 0;
int32_t file_total = 0;
int16_t c_flow_data_file = 0, c_file_mod_type = 0, c_dll_data_file = 0, c_fcs_data_file = 0,
        c_fifo_image_file = 0, c_mom_data_file = 0;
int32_t c_file_total = 0;
int16_t i_flow_data_file = 0, i_file_mod_type = 0, i_dll_data_file = 0, i_fcs_data_file = 0,
        i_fifo_image_file = 0, i_mom_data_file = 0;
int32_t i_file_total = 0;

const char* file_identifier = nullptr;
int32_t file_revision = 0;
int32_t file_version = 1;
int16_t setup_warning = 0;
int32_t file_block_length = 0;
int32_t max_file_block_no = 0;
std::string file_date, file_time;
std::string mod_no_info_text;
std::string file_mod_name;
int32_t max_file_fifo_rchan = 0;
int32_t data_warning = 0;
int16_t old_tpx_file = 0;
// 1 means that file_bl_length, file_bl_info_no and file_bl_type were filled for the current file;
// at 0 they may still hold entries of an earlier one.
int16_t long_bl_in_file = 0;
std::vector<uint32_t> file_block;
// Lengths in 16-bit words, the container's byte length halved. read_data_blocks only grows this
// list and the next two, so entries from i_file_total on are left over.
std::vector<uint32_t> file_bl_length;
std::vector<int16_t> file_bl_info_no;
std::vector<uint16_t> file_bl_type;
// Can be larger than the current file needs; only the first no_of_meas_hdrs x meas_hdr_length
// bytes belong to it.
std::vector<uint8_t> file_meas_info;
int16_t no_of_meas_hdrs = 0;
int16_t meas_hdr_length = 0;
int32_t file_mod_no = 1;
// 0 keeps a block on offer, 2 withdraws it.
std::vector<int16_t> file_bl_modified;
int32_t newest_idx = -1;
int32_t blocks_not_offered = 0;

InfoTextTable info_texts{};
InfoTextTable save_info_texts{};
bool save_author_edited = false, save_company_edited = false, save_contents_edited = false;

namespace {

namespace ui = plat::ui;

constexpr const char* kNotExisting = "Selected file doesn't exist";
constexpr const char* kNotTpxFormat = "Selected file has not correct TPX format";
constexpr const char* kNoInfo = "Selected file has no INFO section";
constexpr size_t kInfoIndent = 16;
constexpr int kMaxAdcBits = 16;
constexpr int kNoModules = 4;  // block entries name modules 0..3

// The set of file-kind flags a caller receives.
struct KindFlags {
  int16_t* flow = nullptr;
  int16_t* mod_type = nullptr;
  int16_t* dll = nullptr;
  int16_t* fcs = nullptr;
  int16_t* fifo_image = nullptr;
  int16_t* mom = nullptr;
  int32_t* total = nullptr;
};

// Any selector other than 0 and 2 gets null pointers throughout, so an inspection for the save
// dialog (1) changes no caller flags.
KindFlags flags_of(int which) {
  if (which == 0)
    return {&flow_data_file, &file_mod_type, &dll_data_file, &fcs_data_file, &fifo_image_file,
            &mom_data_file, &file_total};
  if (which == 2)
    return {&c_flow_data_file, &c_file_mod_type, &c_dll_data_file, &c_fcs_data_file,
            &c_fifo_image_file, &c_mom_data_file, &c_file_total};
  return {};
}

// A null target is skipped, which lets callers leave out a status and lets flags_of return an
// empty set.
template <class T>
void put(T* p, T v) {
  if (p != nullptr) *p = v;
}

// The caller's flag and the inspected file's flag together.
void put_kind(int16_t* caller, int16_t* inspected, int16_t v) {
  put(caller, v);
  *inspected = v;
}

// A panel number of 0 stands for no text box and turns each call into a no-op, so the inspection
// code need not ask before it writes.
class TextBox {
 public:
  TextBox(int panel, int ctrl) : panel_(panel), ctrl_(ctrl) {}
  bool shown() const { return panel_ != 0; }
  void append(std::string_view line) const {
    if (shown()) (void)ui::append_text_box_line(panel_, ctrl_, line);
  }
  void clear() const {
    if (shown()) (void)ui::reset_text_box(panel_, ctrl_, "");
  }
  void show_beginning() const {
    if (!shown()) return;
    (void)ui::set_ctrl_attr(panel_, ctrl_, ui::kAttrFirstVisibleLine, 0);
    (void)ui::set_ctrl_attr(panel_, ctrl_, ui::kAttrTextSelStart, 0);
  }

 private:
  int panel_;
  int ctrl_;
};

// Text is cut to leave room for the terminating zero, and an index beyond the table is ignored.
void store_entry(InfoTextTable* table, size_t entry, std::string_view text) {
  if (entry >= table->size()) return;
  auto& e = (*table)[entry];
  const size_t n = std::min(text.size(), e.size() - 1);
  std::memcpy(e.data(), text.data(), n);
  e[n] = '\0';
}

// The value of an INFO line: the text after its first colon, leading blanks skipped. False for
// a line without colon.
bool info_value(std::string_view line, std::string_view* value) {
  // Only the first colon separates, so a value may hold colons itself: "Time : 10:35:20" gives
  // "10:35:20".
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view v = line.substr(colon + 1);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  *value = v;
  return true;
}

// VERSION: the program's kind of file and the software revision that wrote it.
void read_version_line(std::string_view line) {
  int version = 1;
  int revision = 0;
  std::string_view v;
  if (!info_value(line, &v)) return;
  if (leading_int(v, &version)) {
    // The number is stepped over by hand to reach a second one after it: the value "3 860" gives
    // version 3, leaves " 860" and so gives revision 860.
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '+' || v[i] == '-')) ++i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    const std::string_view rest = v.substr(i);
    if (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) (void)leading_int(rest, &revision);
  } else {
    version = 1;
  }
  file_version = version;
  // A line without a usable second number gets 410, the same default as info_defaults, so the
  // later comparison with 822 treats it as an early revision.
  file_soft_revision = revision == 0 ? 410 : revision;
  setup_warning = file_version < 2 ? 1 : 0;
}

// The product is formed in 64 bits and the quotient capped at the int32_t maximum. Zero or
// negative points give 0 and so never reach the division.
int32_t memory_blocks_at(int32_t points) {
  if (points <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(int64_t{max_bank} * bank_length / points,
                                                std::numeric_limits<int32_t>::max()));
}

// REVISION: the ADC bits n give 2^n points; a number outside 1..16 counts as none.
void read_revision_line(std::string_view line) {
  int bits = 0;
  // For example 12 bits give 1 << 12 = 4096 points. The range check also keeps the shift within an
  // int.
  if (info_value_int(line, &bits) && bits >= 1 && bits <= kMaxAdcBits) {
    file_block_length = file_adc_res = 1 << bits;
  } else {
    file_block_length = file_adc_res = block_length;
  }
  max_file_block_no = memory_blocks_at(file_block_length);
}

// The block count the header states, as the container counts it.
uint32_t header_block_count(const qd::qdfile_header& h) {
  // The cast to unsigned keeps counts above 32767 positive before they are widened.
  const uint32_t short_count = static_cast<uint16_t>(h.no_of_data_blocks);
  if ((h.revision & 0xF) == qd::kQdOldRevision) return short_count;
  // A nonzero extended count wins over the 16-bit one; the old revision returns earlier because
  // its extended field must not be consulted.
  return h.ext_no_of_data_blocks != 0 ? h.ext_no_of_data_blocks : short_count;
}

// The power of two at or above v (1 for v up to 1).
uint64_t pow2_at_or_above(int64_t v) {
  // For example 5 gives 8, 8 stays 8, and 0 or a negative size gives 1, which leaves a product
  // unchanged. The bound of 2^40 ends the loop for any input.
  uint64_t p = 1;
  while (static_cast<int64_t>(p) < v && p < (uint64_t{1} << 40)) p <<= 1;
  return p;
}

// Saturates instead of wrapping, so that absurd sizes in a damaged description cannot overflow
// into a product that happens to match the block length.
uint64_t mul_sat(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

// True when a block of `points` points and type word `type` contradicts description `d`.
bool length_contradicts(const meas_info_block* d, uint32_t points, uint16_t type, bool short_desc) {
  // Lengths arrive in 16-bit words; type bit 0x100 marks blocks with two words per point, so 8192
  // words are 4096 points.
  const uint64_t L = (type & 0x100) != 0 ? points / 2 : points;
  int kind = type & 0xF;
  if (type != 0 && kind == 0) kind = 3;
  const uint64_t P = static_cast<uint64_t>(meas_info_adc_points(d));
  const int module_type = get_meas_info_u16(d, mi::kModuleType);
  const bool evt = is_evt_type(module_type);
  // Each measurement page is taken as X x Y curves of P points, with the routing sizes rounded up
  // to powers of two; EVT types use a fixed X of 20.
  const uint64_t X = evt ? 20 : pow2_at_or_above(get_meas_info_i16(d, mi::kRoutingX));
  const uint64_t Y = pow2_at_or_above(get_meas_info_i16(d, mi::kRoutingY));
  const int mode = get_meas_info_u16(d, mi::kMode) & 0xF;
  const uint64_t XYP = mul_sat(mul_sat(X, Y), P);
  // An image block must be exactly P times its four rounded sizes. A size of 100 counts as 128, so
  // a 100 x 100 image without further routing needs 128 x 128 x P points. Mode 12 reads the image
  // fields, other modes the scan fields.
  auto image_rule = [&] {
    const bool img = mode == 12;
    uint64_t product = P;
    for (int off : img ? std::array{mi::kImgSizeX, mi::kImgSizeY, mi::kImgRoutX, mi::kImgRoutY}
                       : std::array{mi::kScanSizeX, mi::kScanSizeY, mi::kScanRoutX, mi::kScanRoutY})
      product = mul_sat(product, pow2_at_or_above(get_meas_info_i32(d, off)));
    return L != product;
  };
  const bool single_group = mode == 0 || (mode >= 2 && mode <= 8) || mode == 15;
  if (single_group) {
    // Of the modes in this group only 6 and 8 have a length rule; blocks of the others are
    // accepted at any length.
    if (mode != 6 && mode != 8) return false;
    // Clearing bit 0 exempts the low type bytes 0x2A and 0x2B alike. Other blocks may hold up to
    // one curve of P points or exactly eight times XYP.
    return ((type & 0xFF) & ~1) != 0x2A && L > P && L != mul_sat(XYP, 8);
  }
  // From here on a block of at most one curve's points is accepted, whatever the mode says about
  // its size.
  if (L <= P) return false;
  if (kind == 2 || i_flow_data_file != 0) {
    uint64_t M = 262144;
    if (module_type >= kTpx184) {
      M = 16777216;
    } else if (module_type == kTpx112) {
      M = 131072;
    } else if (family_of(module_type).fam_116) {
      if (mode != 14) return image_rule();
      M = 2097152;
    }
    // The block must hold as many whole pages as fit into M points. With M = 262144 and XYP = 5120
    // that is 51 pages, or 261120 points; the remainder is left out.
    return L != (M / XYP) * XYP;
  }
  const bool plain_type = module_type < kTpx172 && !family_of(module_type).fam_11x;
  if (plain_type || mode == 1 || short_desc) return L != XYP;
  return image_rule();
}

// The creation moment of a description's blocks; false when its date or time is no valid moment.
bool creation_moment(const meas_info_block* d, long long* seconds) {
  char time[mi::kTimeLength + 1];
  char date[mi::kDateLength + 1];
  get_meas_info_text(d, mi::kTime, mi::kTimeLength, time);
  get_meas_info_text(d, mi::kDate, mi::kDateLength, date);
  int h = 0, m = 0, s = 0, y = 0, mo = 0, day = 0;
  if (std::sscanf(time, "%3d:%3d:%3d", &h, &m, &s) != 3) return false;
  // The field widths keep each number small enough for an int however long the digits in the file
  // run.
  if (std::sscanf(date, "%5d-%3d-%3d", &y, &mo, &day) != 3) return false;
  // Years may be stored as an offset from 1900: 98 becomes 1998 and 102 becomes 2002, while 2015
  // stays as it is.
  if (y <= 1900) y += 1900;
  return plat::clock::calendar_seconds({{y, mo, day}, h, m, s}, seconds);
}

}  // namespace

// Marks blocks that cannot be offered and finds the newest remaining one. It relies on the current
// file's i_file_total, file_block, kind flags and description buffer, so it runs after those are
// set.
void check_file_blocks() {
  const size_t n = static_cast<size_t>(std::max(i_file_total, 0));
  file_bl_modified.assign(n, 0);
  newest_idx = -1;
  // A block naming a module beyond the four the program keeps is not offered.
  for (size_t i = 0; i < n && i < file_block.size(); ++i)
    if ((file_block[i] >> 24) >= kNoModules) file_bl_modified[i] = 2;
  // Only the module test applies to files whose blocks all have the plain length, and to FIFO and
  // moments files; newest_idx stays -1 for them.
  if (long_bl_in_file == 0 || i_fcs_data_file != 0 || i_mom_data_file != 0) return;
  if (file_bl_length.size() < n || file_bl_info_no.size() < n || file_bl_type.size() < n) return;
  const int count = std::max<int>(no_of_meas_hdrs, 0);
  const int length = meas_hdr_length;
  // Comparing the buffer with count x length guards the record accesses below. When it fails, each
  // block not yet marked is withdrawn.
  const bool usable = count > 0 && length > 0 &&
                      file_meas_info.size() >= static_cast<size_t>(count) * static_cast<size_t>(length);
  // Descriptions of another length become 512-byte records once, not once per block.
  std::vector<meas_info_block> copies;
  if (usable && length != kMeasInfoLength) {
    try {
      copies.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
      return;
    }
    for (int k = 0; k < count; ++k) {
      meas_info_block& c = copies[static_cast<size_t>(k)];
      // Zeroing first makes the fields that a shorter record lacks read as 0; a longer record is
      // cut to 512 bytes.
      std::memset(c.bytes, 0, sizeof c.bytes);
      std::memcpy(c.bytes, file_meas_info.data() + static_cast<size_t>(k) * length,
                  std::min(length, kMeasInfoLength));
      char model[mi::kModelNameLength + 1];
      get_meas_info_text(&c, mi::kModelName, mi::kModelNameLength, model);
      const int type = get_module_code(model);
      // In converted records the module type is derived from the model name, with 0xFFFF for an
      // unknown one, replacing whatever the record held at that place.
      put_meas_info_u16(&c, mi::kModuleType, static_cast<uint16_t>(type < 0 ? 0xFFFF : type));
      // Module codes 0 to 2 take their resolution from the file's REVISION line rather than from
      // the record.
      if (type >= 0 && type < 3) put_meas_info_i16(&c, mi::kAdcResolution, static_cast<int16_t>(file_adc_res));
    }
  }
  // The calendar conversion is the same for every block of a description.
  std::vector<long long> moments;
  std::vector<int8_t> moment_state;  // 0 not yet, 1 valid, -1 no valid moment
  try {
    moments.assign(static_cast<size_t>(count), 0);
    moment_state.assign(static_cast<size_t>(count), 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  // Tested on the length in the file, not on the 512-byte copy: records under 199 bytes are
  // checked against the routing product instead of the image sizes.
  const bool short_desc = length < 199;
  long long newest = 0;
  for (size_t i = 0; i < n; ++i) {
    if (file_bl_modified[i] != 0) continue;
    const int no = file_bl_info_no[i];
    if (!usable || no < 0 || no >= count) {
      file_bl_modified[i] = 2;
      continue;
    }
    // Records of the native length are read in place, so file_meas_info must not be resized while
    // this loop runs.
    const meas_info_block* d =
        length == kMeasInfoLength
            ? reinterpret_cast<const meas_info_block*>(file_meas_info.data() +
                                                       static_cast<size_t>(no) * kMeasInfoLength)
            : &copies[static_cast<size_t>(no)];
    if (length_contradicts(d, file_bl_length[i], file_bl_type[i], short_desc)) {
      file_bl_modified[i] = 2;
      continue;
    }
    int8_t& state = moment_state[static_cast<size_t>(no)];
    if (state == 0) state = creation_moment(d, &moments[static_cast<size_t>(no)]) ? 1 : -1;
    // An invalid date only keeps a block from being the newest; the block itself stays on offer.
    if (state < 0) continue;
    const long long t = moments[static_cast<size_t>(no)];
    // The comparison is strict, so among blocks with the same moment the first in the list is
    // chosen.
    if (newest_idx < 0 || t > newest) {
      newest = t;
      newest_idx = static_cast<int32_t>(i);
    }
  }
}

// Stores how many different modules the block entries name, not a module number. Numbers from 4 up
// are not counted, and an empty list or one without valid modules gives 1.
void find_file_mod_no() {
  file_mod_no = 1;
  const size_t n = std::min(static_cast<size_t>(std::max(i_file_total, 0)), file_block.size());
  if (n == 0) return;
  std::array<bool, kNoModules> seen{};
  int found = 0;
  auto see = [&](uint32_t module) {
    if (module >= seen.size() || seen[module]) return;
    seen[module] = true;
    ++found;
  };
  for (size_t i = 0; i < n; ++i) {
    const uint32_t e = file_block[i];
    see(e >> 24);
    // FIFO entries can name a second module in bits 16-17: entry 0x02210005 has kind 2 and names
    // modules 2 and 1, which makes two. With flag value 1 the kind is not asked.
    if (i_fcs_data_file != 0 && (i_fcs_data_file == 1 || ((e >> 20) & 0xF) == 2)) see((e >> 16) & 3);
  }
  file_mod_no = std::max(found, 1);
}

// Finds the blocks of a file without a valid container header by scanning for "*BLOCK" lines. It
// depends on file_block_length, which must already come from the INFO lines. The result is 1 when
// the last block line found had a readable number, 0 when it had none or no such line exists.
int get_old_data_info(qd::file_class* file, int32_t* count, uint32_t* entries, int32_t capacity) {
  int32_t found = 0;
  int scanned = 0;
  if (file != nullptr && qd::reopen_file(file) >= 0) {
    for (;;) {
      char line[81];
      bool block_line = false;
      while (!block_line) {
        const int32_t r = qd::read_file_c(file, line, sizeof line - 1);
        if (r == -1) break;
        (void)qd::qd_strcompress(line);
        block_line = std::strstr(line, "*BLOCK") != nullptr;
      }
      if (!block_line) break;
      int number = 0;
      scanned = leading_int(std::strstr(line, "*BLOCK") + 6, &number) ? 1 : 0;
      if (scanned == 0) break;
      // Blocks beyond the capacity are still walked but not stored, and the reported count is cut
      // to the capacity at the end.
      if (entries != nullptr && found < capacity) entries[found] = static_cast<uint32_t>(number);
      ++found;
      // Jumps over the block's data, two bytes per point, so that binary data is not searched for
      // the marker. With 4096 points that is 8192 bytes.
      if (qd::seek_file64(file, int64_t{file_block_length} * 2, 1) < 0) break;
    }
    (void)qd::close_file(file);
  }
  put(count, std::min(found, std::max(capacity, 0)));
  return scanned;
}

namespace {

struct Inspection {
  int which;
  bool setup;
  const char* name;
  TextBox box;
  int* status;
  KindFlags flags;
  qd::file_class* f;
  int module_count = 0;
};

// A file whose contents cannot be trusted is refused as one of the wrong format.
void refuse(Inspection& in) {
  in.box.append(kNotTpxFormat);
  // Takes back the 1 that get_file_info stored after reading the INFO section, so the caller does
  // not see the file as accepted.
  put(in.status, in.which);
  i_file_total = 0;
  put(in.flags.total, 0);
}

// Step of the data blocks: the block list, the descriptions and the block check.
void read_data_blocks(Inspection& in) {
  data_warning = 0;
  old_tpx_file = 0;
  long_bl_in_file = 0;
  blocks_not_offered = 0;
  i_file_total = 0;
  const qd::qdfile_header& h = *in.f->header;
  // Without a valid header there is no block table to walk, so the list comes from the text scan
  // and no lengths or descriptions are available.
  if (h.header_valid == qd::kQdHeaderBad) {
    data_warning = qd::kQdFlagBadHeader;
    old_tpx_file = 1;
    try {
      file_block.resize(static_cast<size_t>(kFileBlockEntries));
    } catch (const std::bad_alloc&) {
      refuse(in);
      return;
    }
    int32_t n = 0;
    (void)get_old_data_info(in.f, &n, file_block.data(), kFileBlockEntries);
    i_file_total = n;
    file_block.resize(static_cast<size_t>(n));
    check_file_blocks();
  } else {
    // The container states the count; a list longer than the file can hold is a broken one.
    const uint32_t stated = header_block_count(h);
    const int64_t size = container_size(in.f);
    const int64_t room = size - static_cast<uint32_t>(h.data_block_offset);
    // Checked before anything is allocated: each block needs at least its own header, so a corrupt
    // count cannot demand memory out of proportion to the file.
    if (size < 0 || int64_t{stated} * qd::kQdBlockHeaderSize > std::max<int64_t>(room, 0)) {
      refuse(in);
      return;
    }
    std::vector<int32_t> numbers;
    std::vector<uint32_t> lengths;
    std::vector<int16_t> infos;
    std::vector<uint16_t> types;
    try {
      numbers.resize(stated);
      lengths.resize(stated);
      infos.resize(stated);
      types.resize(stated);
    } catch (const std::bad_alloc&) {
      refuse(in);
      return;
    }
    int32_t count = 0;
    uint32_t bytes = 0;
    int32_t flags = 0;
    // One walk gives the list, the lengths, the kinds and the data flags together.
    if (qd::get_extended_data_info(in.f, &count, &bytes, numbers.data(), lengths.data(), &flags,
                                   infos.data(), types.data(), stated) != 1 ||
        count < 0 || static_cast<uint32_t>(count) != stated) {
      refuse(in);
      return;
    }
    data_warning = flags;
    if ((flags & qd::kQdFlagKind10Up) != 0) put_kind(in.flags.mom, &i_mom_data_file, 1);
    // Needs file_soft_revision from the VERSION line, and raises a FIFO file that was classed as 1
    // by its container revision to 2.
    if (file_soft_revision > 822 && i_fcs_data_file != 0) put_kind(in.flags.fcs, &i_fcs_data_file, 2);
    const int32_t offered = std::min(count, kFileBlockEntries);
    blocks_not_offered = count - offered;
    if (blocks_not_offered > 0) {
      char text[128];
      std::snprintf(text, sizeof text, "The file holds %d blocks; the first %d are offered",
                    count, offered);
      in.box.append(text);
    }
    if (offered > 0) {
      file_block_length = static_cast<int32_t>(bytes / 2);
      try {
        file_block.assign(numbers.begin(), numbers.begin() + offered);
        // Per-block lengths, descriptions and types are kept only when blocks differ from the
        // plain resolution or the file is a FIFO or moments file; otherwise check_file_blocks has
        // no use for them.
        if (file_block_length != file_adc_res || i_fcs_data_file != 0 || i_mom_data_file != 0) {
          long_bl_in_file = 1;
          file_bl_length.resize(std::max(file_bl_length.size(), static_cast<size_t>(offered)));
          file_bl_info_no.resize(std::max(file_bl_info_no.size(), static_cast<size_t>(offered)));
          file_bl_type.resize(std::max(file_bl_type.size(), static_cast<size_t>(offered)));
          for (int32_t i = 0; i < offered; ++i) {
            const size_t k = static_cast<size_t>(i);
            file_bl_length[k] = lengths[k] / 2;
            file_bl_info_no[k] = infos[k];
            file_bl_type[k] = types[k];
            // Bits 4-7 of the type word equal to 6, as in 0x63, mark a FIFO image; a single such
            // block sets the flag for the whole file.
            if (i_fcs_data_file != 0 && ((types[k] >> 4) & 0xF) == 6)
              put_kind(in.flags.fifo_image, &i_fifo_image_file, 1);
          }
        }
      } catch (const std::bad_alloc&) {
        refuse(in);
        return;
      }
      i_file_total = offered;
      int16_t descs = 0, length = 0;
      // The call without a buffer only asks for the size, which is then checked against the file
      // size before memory is taken.
      const int32_t total = qd::get_measure_info(in.f, nullptr, &descs, &length);
      no_of_meas_hdrs = 0;
      meas_hdr_length = 0;
      if (total > 0 && total <= size) {
        try {
          if (static_cast<size_t>(total) > file_meas_info.size())
            file_meas_info.assign(static_cast<size_t>(total), 0);
        } catch (const std::bad_alloc&) {
          refuse(in);
          return;
        }
        // The counts are accepted only when the second call delivers the full size. Otherwise they
        // stay 0, and check_file_blocks does not use what the buffer holds.
        if (qd::get_measure_info(in.f, file_meas_info.data(), &descs, &length,
                                 file_meas_info.size()) == total) {
          no_of_meas_hdrs = descs;
          meas_hdr_length = length;
        }
      }
      check_file_blocks();
    }
  }
  put(in.flags.total, i_file_total);
  find_file_mod_no();
  // The larger of both counts is kept, since the setup can describe more modules than the blocks
  // name.
  file_mod_no = std::max(file_mod_no, in.module_count);
  // Uses the resolution and not file_block_length, which may by now hold a container block size
  // that spans many curves.
  if (file_block_length != 0) max_file_block_no = memory_blocks_at(file_adc_res);
}

// What the INFO lines describe, as a file without them has it: the file inspected before
// must not lend its resolution to this one.
void info_defaults() {
  // Must run before the INFO lines are read, as they overwrite only what they mention.
  mod_no_info_text.clear();
  file_version = 1;
  file_soft_revision = 410;
  setup_warning = 1;
  file_block_length = file_adc_res = block_length;
  max_file_block_no = memory_blocks_at(file_block_length);
}

// The INFO lines into the text box and the tables, and the description they give.
void read_info_lines(Inspection& in, const std::vector<std::string>& lines) {
  const int which = in.which;
  InfoTextTable* table = which == 0 ? &info_texts : which == 1 ? &save_info_texts : nullptr;
  const bool edited[3] = {save_author_edited, save_company_edited, save_contents_edited};
  // Fields 0 to 2 are author, company and contents. In the save dialog a field the operator has
  // edited is left alone, while an inspection with selector 0 overwrites them all.
  auto writable = [&](int field) { return which == 0 || (which == 1 && !edited[field]); };
  // One past the last contents entry stored; it starts at 8, the first contents line, so a file
  // without such lines empties them all at the end.
  size_t stored_to = 8;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The text box shows every line whole; the tables hold 128-byte entries, and the values
    // taken from a line are taken from what an entry holds.
    const std::string_view whole = lines[i];
    const std::string_view line = whole.substr(0, kInfoTextSize - 1);
    if (i >= 8) {
      if (table != nullptr && writable(2) && i < kInfoTextEntries) {
        store_entry(table, i, line);
        stored_to = i + 1;
      }
      in.box.append(std::string(kInfoIndent, ' ') + std::string(whole));
    } else {
      in.box.append(whole);
    }
    std::string_view value;
    if (i >= 5 && i <= 7 && table != nullptr && writable(static_cast<int>(i) - 5) &&
        info_value(line, &value))
      store_entry(table, i, value);
    // The save dialog takes only the texts; version, resolution, date and time keep describing the
    // file inspected before.
    if (which == 1) continue;
    if (i == 1) read_version_line(line);
    if (i == 2) read_revision_line(line);
    if ((i == 3 || i == 4) && info_value(line, &value)) (i == 3 ? file_date : file_time) = value;
    if (i == 8 && file_version > 1) {
      const bool names_module = line.find("TPX-") != std::string_view::npos ||
                                line.find("EVT-") != std::string_view::npos;
      mod_no_info_text = names_module ? std::string(line) : std::string();
    }
  }
  // Clears the rest of the table so that a shorter text does not end in lines of the previous
  // file.
  if (table != nullptr && writable(2))
    for (size_t e = stored_to; e < kInfoTextEntries; ++e) (*table)[e][0] = '\0';
  in.box.show_beginning();
}

}  // namespace

// Returns the panel number on each path, so success is to be read from status: it is set to the
// selector first and to 1 once the INFO section has been read. Selector 0 fills the main flags and
// 2 the c_ set, both with the block list for data files; 1 serves the save dialog.
int get_file_info(int which, int is_setup, const char* name, int panel, int text_box, int* status) {
  const bool setup = is_setup != 0;
  Inspection in{which, setup, name, TextBox(panel, text_box), status, flags_of(which), nullptr};
  file_identifier = nullptr;
  in.box.clear();
  const bool data_blocks = !setup && (which == 0 || which == 2);
  if (data_blocks) {
    // Cleared before the name is looked at, so that a failed inspection leaves no block count of
    // the previous file behind.
    i_file_total = 0;
    put(in.flags.total, 0);
  }
  // A missing name or one with a wildcard leaves the caller's status untouched.
  if (name == nullptr || name[0] == '\0' || std::strchr(name, '*') != nullptr) return panel;
  put(status, which);

  OwnedFile file;
  in.f = &file.f;
  if (qd::open_qdfile(&file.f, name, nullptr) != 1) {
    in.box.append(kNotExisting);
    // Gives the save dialog a separate status for a name that exist_file does not find, apart from
    // a file that exists but does not open.
    if (which == 1 && qd::exist_file(name) == 0) put(status, 2);
    return panel;
  }

  const char* ident = setup ? setup_identifier : data_identifier;
  if (setup) {
    file_revision = qd::valid_qdfile(&file.f, setup_identifier, 0);
  } else {
    for (int16_t* p : {in.flags.flow, in.flags.dll, in.flags.fcs, in.flags.fifo_image, in.flags.mom})
      put<int16_t>(p, 0);
    i_flow_data_file = i_dll_data_file = i_fcs_data_file = i_fifo_image_file = i_mom_data_file = 0;
    file_revision = qd::valid_qdfile(&file.f, data_identifier, 0);
    // Each further identifier is tried only while the revision is still 0. The one that matches is
    // kept in ident, because the INFO section is read with it below.
    if (file_revision == 0 && (file_revision = qd::valid_qdfile(&file.f, flow_data_identifier, 0)) != 0) {
      ident = flow_data_identifier;
      put_kind(in.flags.flow, &i_flow_data_file, 1);
    }
    if (file_revision == 0 && (file_revision = qd::valid_qdfile(&file.f, dll_data_identifier, 0)) != 0) {
      ident = dll_data_identifier;
      put_kind(in.flags.dll, &i_dll_data_file, 1);
    }
    if (file_revision == 0 && (file_revision = qd::valid_qdfile(&file.f, fcs_data_identifier, 0)) != 0) {
      ident = fcs_data_identifier;
      // Container revisions below 13 class the FIFO file as 1, later ones as 2; read_data_blocks
      // may still raise a 1.
      put_kind(in.flags.fcs, &i_fcs_data_file, static_cast<int16_t>(file_revision < 13 ? 1 : 2));
    }
  }
  if (file_revision == 0) {
    (void)error(setup ? "INV_SETUP" : "INV_DATA", name);
    in.box.append(kNotTpxFormat);
    return panel;
  }
  file_identifier = ident;

  char type_name[kTypeNameSize] = {};
  char type_code[kTypeCodeSize] = {};
  int type = get_tpx_type(name, type_name, type_code, &in.module_count, &file_mod_ver);
  if (type < 1) {
    type = 0;
    type_name[0] = '\0';
  }
  file_mod_name = type_name;
  put(in.flags.mod_type, static_cast<int16_t>(type));
  if (!setup) i_file_mod_type = static_cast<int16_t>(type);
  if (type != 0) max_file_fifo_rchan = find_max_rchan(type);

  if (which != 1) info_defaults();
  const int32_t info_bytes = qd::get_info(&file.f, nullptr, ident);
  if (info_bytes <= 0) {
    // Not a reason to stop: a data file without INFO goes on to its blocks with the values of
    // info_defaults.
    in.box.append(kNoInfo);
  } else {
    std::vector<char> info;
    if (!read_section(&file.f, true, ident, &info)) {
      in.box.append(kNotTpxFormat);
      return panel;
    }
    put(status, 1);
    const bool file_view_load =
        fileview_in_progress != 0 || (was_cmd_load_file & kCmdLoadFileView) != 0;
    // With no text box and no file-view load under way, the caller wanted only the identification
    // and status; the block list is not read and its total stays 0.
    if (!in.box.shown() && !file_view_load) return panel;
    read_info_lines(in, section_lines(info.data(), info.size()));
  }
  if (data_blocks) read_data_blocks(in);
  return panel;
}

// Restores the start values, including setup_warning 0 where info_defaults sets 1. file_adc_res
// and file_soft_revision are not touched and keep their last values.
void file_info_reset() {
  flow_data_file = dll_data_file = fifo_image_file = mom_data_file = 0;
  file_total = 0;
  c_flow_data_file = c_file_mod_type = c_dll_data_file = c_fcs_data_file = c_fifo_image_file =
      c_mom_data_file = 0;
  c_file_total = 0;
  i_flow_data_file = i_file_mod_type = i_dll_data_file = i_fcs_data_file = i_fifo_image_file =
      i_mom_data_file = 0;
  i_file_total = 0;
  file_identifier = nullptr;
  file_revision = 0;
  file_version = 1;
  setup_warning = 0;
  file_block_length = max_file_block_no = 0;
  file_date.clear();
  file_time.clear();
  mod_no_info_text.clear();
  file_mod_name.clear();
  max_file_fifo_rchan = data_warning = 0;
  old_tpx_file = long_bl_in_file = 0;
  file_block.clear();
  file_bl_length.clear();
  file_bl_info_no.clear();
  file_bl_type.clear();
  file_meas_info.clear();
  no_of_meas_hdrs = meas_hdr_length = 0;
  file_mod_no = 1;
  file_bl_modified.clear();
  newest_idx = -1;
  blocks_not_offered = 0;
  info_texts = {};
  save_info_texts = {};
  save_author_edited = save_company_edited = save_contents_edited = false;
  (void)set_section_buffer_limit(SIZE_MAX);
}

}  // namespace tpxm

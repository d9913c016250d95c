// The data-file writer of the library: description blocks, identification items and one data
// block per module, written through the container into a file that replaces its destination
// only once it is whole.
#include "tpxlib/wfx_writer.h"


#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_ident.h"
#include "common/file_class.h"
#include "common/paths.h"
#include "common/qd_file.h"
#include "common/save_temp.h"
#include "common/utilities.h"
#include "platform/fs/fs.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

namespace tpx {
namespace {

constexpr float kLibVersion = 2.68f;
constexpr const char* kIdent = "\x04TPX DLL Data File\x04";
constexpr size_t kItemMax = 127;  // key and value of one identification item

BreakTimeReader g_break_time = nullptr;

struct ModelName {
  int16_t type;
  std::string_view name;
};
constexpr std::array<ModelName, 13> kModelNames{{{112, "TPX-112"},
                                                 {113, "TPX-112-EM"},
                                                 {114, "TPX-114"},
                                                 {116, "TPX-116"},
                                                 {118, "TPX-118"},
                                                 {121, "EVT-121"},
                                                 {136, "EVT-136"},
                                                 {164, "TPX-164"},
                                                 {166, "TPX-166"},
                                                 {172, "TPX-172"},
                                                 {174, "TPX-174"},
                                                 {184, "TPX-184"},
                                                 {194, "TPX-194"}}};
static_assert(std::ranges::all_of(kModelNames,
                                   [](const ModelName& m) { return m.name.size() < 16; }));

std::string_view model_name(int16_t type) {
  for (const ModelName& m : kModelNames)
    if (m.type == type) return m.name;
  return {};
}

// The kind of measurement a module's MODE stands for.
struct MeasMode {
  int16_t code = 0;
  const char* name = "";
  bool all_pages = false;  // continuous flow: the data cover every page
};

struct ModeRow {
  uint16_t mode;
  int16_t code;
  const char* name;
};
constexpr std::array<ModeRow, 6> kModes{{{1, 11, "Scan_XY_Out"},
                                         {2, 9, "Scan_Sync_In"},
                                         {3, 10, "Scan_Sync_Out"},
                                         {4, 12, "Camera"},
                                         {6, 74, "TCSPC FIFO"},
                                         {8, 42, "ABS Time FIFO"}}};

// The mode of module `mod`, or -26 for a mode the module cannot hold in a data file.
int16_t meas_mode(int16_t mod, MeasMode* out) {
  const TPXPriv& p = *tpx_priv[mod];
  const uint16_t mode = tpxdata[mod]->mode;
  if (mode == 0) {
    // The sequencer of the small-memory modules and of the 116 family runs continuous flow.
    if (p.seq_enabled != 0 && (p.mem_units == 0 || p.fam_116 != 0)) {
      *out = {static_cast<int16_t>(p.fam_116 != 0 ? 14 : 9), "Continuous_Flow", true};
    } else {
      *out = {0, "Single", false};
    }
    return kOk;
  }
  if (p.has_segments == 0) return kErrNotAvailable;
  for (const ModeRow& r : kModes) {
    if (r.mode != mode) continue;
    *out = {r.code, r.name, false};
    return kOk;
  }
  return kErrNotAvailable;
}

int64_t page_words(int16_t mod) {
  const TPXPriv& p = *tpx_priv[mod];
  return int64_t{p.blocks_per_frame} * p.frames_per_page * p.block_length;
}

uint32_t pow2(int bits) { return bits < 0 || bits > 31 ? 0 : uint32_t{1} << bits; }

// Little-endian fields at their offsets in one zeroed description block.
class DescBlock {
 public:
  void i16(size_t at, int32_t v) { put(at, static_cast<uint32_t>(v), 2); }
  void i32(size_t at, uint32_t v) { put(at, v, 4); }
  void f32(size_t at, float v) { put(at, std::bit_cast<uint32_t>(v), 4); }
  void ch(size_t at, char c) { b_[at] = static_cast<uint8_t>(c); }
  // A text of at most size - 1 characters; the rest of the field stays zero.
  void text(size_t at, size_t size, std::string_view s) {
    const size_t n = std::min(s.size(), size - 1);
    std::memcpy(b_.data() + at, s.data(), n);
  }
  void copy_from(const DescBlock& o, size_t at, size_t n) {
    std::memcpy(b_.data() + at, o.b_.data() + at, n);
  }
  const uint8_t* data() const { return b_.data(); }

 private:
  void put(size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  std::array<uint8_t, kWfxDescLength> b_{};
};

// The time of day as "HH:MM:SS".
std::string time_text() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

char overflow_letter(int16_t stop_on_ovfl) {
  switch (stop_on_ovfl) {
    case 0: return 'N';
    case 1: return 'S';
    case 2: return 'C';
    case 3: return 'A';
    default: return '\0';
  }
}

int16_t bits_for(uint32_t v) {
  int16_t k = 0;
  while (k < 31 && (uint32_t{1} << k) < v) ++k;
  return k;
}

// Every field of the block but the mode code, module type and model text.
void fill_description(int16_t mod, DescBlock* b, const std::string& time, const std::string& date) {
  const TPXdata& d = *tpxdata[mod];
  const TPXPriv& p = *tpx_priv[mod];
  const uint16_t mode = d.mode;
  const bool scan = mode >= 1 && mode <= 3;
  const bool camera = mode == 4;
  b->text(0, 9, time);
  b->text(9, 11, date);
  b->text(20, 16, module_serial[mod]);
  b->f32(38, d.cfd_limit_low);
  b->f32(42, d.cfd_limit_high);
  b->f32(46, d.cfd_zc_level);
  b->f32(50, d.cfd_holdoff);
  b->f32(54, d.sync_zc_level);
  b->i16(58, d.sync_freq_div);
  b->f32(60, d.sync_holdoff);
  b->f32(64, static_cast<float>(d.tac_range / 1.0e9));  // ns to s
  b->i16(68, d.tac_gain);
  b->f32(70, d.tac_offset);
  b->f32(74, d.tac_limit_low);
  b->f32(78, d.tac_limit_high);
  b->i16(82, static_cast<int32_t>(pow2(d.adc_resolution)));  // points per curve
  b->i16(84, d.ext_latch_delay);
  const uint32_t img_x = pow2(p.img_rout_bits_x), img_y = pow2(p.img_rout_bits_y);
  // points X and Y: the scan routing in scan modes, the image routing in the camera mode
  const uint32_t points_x = scan ? pow2(p.scan_rout_bits_x) : camera ? img_x : pow2(p.routing_bits);
  const uint32_t points_y = scan ? pow2(p.scan_rout_bits_y) : camera ? img_y : 1;
  b->i16(86, static_cast<int32_t>(points_x));
  b->i16(88, static_cast<int32_t>(points_y));
  b->i16(90, p.current_page + 1);
  b->f32(92, d.collect_time);
  b->f32(96, d.repeat_time);
  b->i16(100, d.stop_on_time);
  b->ch(102, overflow_letter(d.stop_on_ovfl));
  b->i16(105, 1);
  b->f32(107, 100.0f * p.fill_value / 65535.0f);
  b->i16(111, d.dither_range);
  b->i16(113, d.count_incr);
  b->i16(115, d.mem_bank);
  b->f32(133, d.sync_threshold);
  b->i16(137, d.dead_time_comp);
  for (int bit = 0; bit < 3; ++bit)
    b->i16(139 + 2 * static_cast<size_t>(bit), (d.scan_polarity >> bit) & 1);
  b->i16(145, bits_for(d.line_compression));
  b->i32(149, d.scan_flyback >> 16);
  b->i32(153, d.scan_flyback & 0xFFFF);
  b->i32(157, d.scan_borders >> 16);
  b->i32(161, d.scan_borders & 0xFFFF);
  b->f32(165, d.pixel_time);
  b->i16(169, d.pixel_clock);
  b->i16(171, d.trigger);
  b->i32(173, pow2(p.scan_bits_x));
  b->i32(177, pow2(p.scan_bits_y));
  b->i32(181, pow2(p.scan_rout_bits_x));
  b->i32(185, pow2(p.scan_rout_bits_y));
  b->i16(189, p.fifo_type == 2 ? 1 : 0);
  b->i32(191, d.ext_pixclk_div);
  b->i16(197, FPGA_ver[mod]);
  b->f32(199, 1.0f);
  b->i32(203, static_cast<uint32_t>(static_cast<int32_t>(d.adc_zoom)));
  b->i32(207, 1);
  b->i16(211, p.state_flags);
  b->i16(213, p.scan_clk_state);
  float break_time = 0;
  if (g_break_time != nullptr && g_break_time(mod, &break_time) != kOk) break_time = 0;
  b->f32(215, break_time);
  b->i32(219, 1);  // steps done
  b->i32(223, 1);  // cycles done
  b->i32(227, static_cast<uint32_t>(p.current_page + 1));
  for (size_t i = 0; i < 8; ++i) b->f32(231 + 4 * i, -1.0f);  // rates not recorded
  b->i32(309, pow2(p.img_bits_x));
  b->i32(313, pow2(p.img_bits_y));
  b->i32(317, img_x);
  b->i32(321, img_y);
  b->i16(325, d.xy_gain);
  b->i16(327, d.master_clock);
  b->i16(329, d.adc_sample_delay);
  b->i16(331, d.detector_type);
  b->i16(333, d.x_axis_type);
}

// The file name without its folder (after the last '\', '/' or ':') and without its
// extension (from the first '.').
std::string file_title(std::string_view path) {
  const size_t cut = path.find_last_of("\\/:");
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  name = name.substr(0, name.find('.'));
  return std::string(name);
}

std::string format(const char* fmt, auto... args) {
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  std::string s(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
  std::snprintf(s.data(), s.size(), fmt, args...);
  s.resize(static_cast<size_t>(std::max(n, 0)));
  return s;
}

// The identification items, each cut to its room and ended by a NUL; an empty item ends
// the list.
std::string info_items(const char* wfx_file, int16_t first, int n, const MeasMode& m,
                       const std::string& date, const std::string& time) {
  const std::string model(model_name(tpx_mod[first].module_type));
  const std::string serial =
      tpx_hardware != 0 ? std::string(" - Simulation") : module_serial[first];
  const char* kCreated = "Data file created using DLL v.";
  const std::string contents =
      n == 1 ? format("%s%3.2f in %s mode\n  with module %s (Ser.No. %s)", kCreated, kLibVersion,
                      m.name, model.c_str(), serial.c_str())
             : format("%s%3.2f in %s mode\n  with %d modules %s ", kCreated, kLibVersion, m.name, n,
                      model.c_str());
  const std::array<std::string, 8> items{
      "TITLE : " + file_title(wfx_file),
      format("VERSION : %s  %d M", "1", kWfxRevision),
      format("REVISION : %d bits ADC", tpxdata[first]->adc_resolution),
      "DATE : " + date,
      "TIME : " + time,
      format("AUTHOR : TPXM DLL v.%3.2f", kLibVersion),
      "COMPANY : Unknown",
      "CONTENTS : " + contents};
  std::string out;
  for (const std::string& item : items) {
    out += item.substr(0, kItemMax);
    out += '\0';
  }
  out += '\0';
  return out;
}

constexpr std::string_view kTempPrefix = ".wfx";
constexpr std::string_view kTempSuffix = ".TMP";

// Owns the container record of the file being written; an unfinished file is removed.
class WfxOutput {
 public:
  WfxOutput() : temp_(kTempPrefix, kTempSuffix) { qd::create_empty_file(&f_); }
  ~WfxOutput() { (void)qd::unlink_qdfile(&f_); }
  WfxOutput(const WfxOutput&) = delete;
  WfxOutput& operator=(const WfxOutput&) = delete;

  qd::file_class* file() { return &f_; }
  bool create(const std::string& dest) {
    return temp_.create(dest) && qd::create_qdfile(&f_, temp_.path().c_str(), nullptr) == 1;
  }
  // Closes the file and forces it to the disk; kErrWriteString when its contents may not
  // all be there.
  int16_t finish() {
    if (f_.state == qd::kFileOpen && qd::close_file(&f_) != 0) return kErrWriteString;
    return temp_.sync() ? kOk : kErrWriteString;
  }
  // Puts the finished file in place of its destination. kErrOpenFile when the rename fails.
  int16_t publish() { return temp_.publish() ? kOk : kErrOpenFile; }

 private:
  qd::file_class f_{};
  qd::SaveTemp temp_;
};

// The modules taking part, in ascending order: the one given or every active one.
std::vector<int16_t> modules_of(int16_t mod_no) {
  std::vector<int16_t> mods;
  if (mod_no >= 0) {
    if (check_module(mod_no) == kOk) mods.push_back(mod_no);
    return mods;
  }
  for (int16_t m = 0; m < kMaxModules; ++m)
    if (used_tpx[m] == 1) mods.push_back(m);
  return mods;
}

bool has_records(int16_t m) {
  return tpxdata[m] != nullptr && tpx_priv[m] != nullptr;
}

// The modules of one file must lay out their data alike, since the buffer holds them back
// to back and one description names their model and mode.
bool same_kind(int16_t a, int16_t b) {
  const TPXPriv& pa = *tpx_priv[a];
  const TPXPriv& pb = *tpx_priv[b];
  return tpx_mod[a].module_type == tpx_mod[b].module_type &&
         tpxdata[a]->mode == tpxdata[b]->mode &&
         page_words(a) == page_words(b) && pa.seq_enabled == pb.seq_enabled &&
         pa.max_page == pb.max_page;
}

int16_t save(int16_t mod_no, const uint16_t* data_buf, uint32_t bytes_no, const char* wfx_file) {
  if (mod_no < -1 || mod_no >= kMaxModules) return tpx_error = kErrModNo;
  if (data_buf == nullptr) return tpx_error = kErrArg2;
  if (wfx_file == nullptr) return tpx_error = -16;
  int32_t writable = 0;
  if (qd::MyGetFileWritability(wfx_file, &writable) != 0 || writable == 0)
    return tpx_error = kErrOpenFile;

  const std::vector<int16_t> mods = modules_of(mod_no);
  if (mods.empty()) return tpx_error = kErrNotActive;
  for (int16_t m : mods)
    if (!has_records(m) || tpx_priv[m]->fifo_type != 0) return tpx_error = kErrNotAvailable;
  const int16_t first = mods.front();
  const int n = static_cast<int>(mods.size());
  for (int16_t m : mods)
    if (!same_kind(first, m)) return tpx_error = kErrNotAvailable;

  MeasMode mode;
  if (const int16_t rc = meas_mode(first, &mode); rc != kOk) return tpx_error = rc;
  const TPXPriv& p0 = *tpx_priv[first];
  const int64_t pages = mode.all_pages ? p0.max_page : 1;
  const int64_t module_bytes = 2 * page_words(first) * pages;
  if (module_bytes < 0 || module_bytes > UINT32_MAX || module_bytes * n != int64_t{bytes_no})
    return tpx_error = kErrArg3;
  const uint32_t block_bytes = static_cast<uint32_t>(module_bytes);

  // Description blocks: mode, type and model come from the first module for all.
  const std::string time = time_text();
  const std::string date = qd::MyDateStr();
  std::vector<DescBlock> desc(static_cast<size_t>(n));
  desc[0].i16(36, mode.code);
  desc[0].i16(195, tpx_mod[first].module_type);
  desc[0].text(117, 16, model_name(tpx_mod[first].module_type));
  for (size_t i = 0; i < desc.size(); ++i) {
    if (i > 0) {
      desc[i].copy_from(desc[0], 36, 2);
      desc[i].copy_from(desc[0], 195, 2);
      desc[i].copy_from(desc[0], 117, 16);
    }
    fill_description(mods[i], &desc[i], time, date);
  }
  std::vector<uint8_t> desc_bytes;
  desc_bytes.reserve(desc.size() * kWfxDescLength);
  for (const DescBlock& d : desc)
    desc_bytes.insert(desc_bytes.end(), d.data(), d.data() + kWfxDescLength);

  // The block number follows the module handled last.
  const TPXPriv& pl = *tpx_priv[mods.back()];
  const int32_t blocks_per_page = pl.blocks_per_frame * pl.frames_per_page;
  const int32_t block_no = pl.max_block_no * tpxdata[mods.back()]->mem_bank +
                           pl.current_page * blocks_per_page + 1;
  uint16_t block_type = tpx_hardware == 0 ? 1 : 5;
  if (int64_t{blocks_per_page} * pages > 1) block_type |= 0x10;  // more than one curve

  const std::string dest = plat::fs::os_path(wfx_file);
  WfxOutput out;
  if (!out.create(dest)) return tpx_error = kErrOpenFile;
  const std::string items = info_items(wfx_file, first, n, mode, date, time);
  const uint16_t revision = static_cast<uint16_t>(
      qd::get_app_ident(1, tpx_mod[first].module_type) << 4);
  if (qd::put_info(out.file(), kIdent, revision, items.c_str()) != 0)
    return tpx_error = kErrWriteString;
  if (qd::put_measure_info(out.file(), desc_bytes.data(), static_cast<int16_t>(n), kWfxDescLength,
                           block_bytes) <= 0)
    return tpx_error = kErrWriteString;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data_buf);
  for (size_t i = 0; i < mods.size(); ++i) {
    const int32_t number = n > 1 ? block_no | int32_t{mods[i]} << 24 : block_no;
    if (qd::put_long_data_block(out.file(), number, block_type, block_bytes, 0,
                                bytes + i * block_bytes) <= 0)
      return tpx_error = kErrWriteString;
  }
  if (const int16_t rc = out.finish(); rc != kOk) return tpx_error = rc;
  if (const int16_t rc = out.publish(); rc != kOk) return tpx_error = rc;
  return tpx_error;
}

}  // namespace

BreakTimeReader set_break_time_reader(BreakTimeReader reader) {
  return std::exchange(g_break_time, reader);
}

int16_t save_data_to_wfxfile(int16_t mod_no, const uint16_t* data_buf, uint32_t bytes_no,
                             const char* wfx_file) {
  if (lib_initialised == 0) return kErrNotInitialised;
  tpx_error = kOk;
  return save(mod_no, data_buf, bytes_no, wfx_file);
}

}  // namespace tpx

// The FIFO conversion's setup check and the routing bits of the FIFO record formats.
#include "app/conversion/setup_check.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "app/conversion/conversion_panel.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion.h"
#include "app/conversion/fifo_conversion_state.h"
#include "app/datafiles/file_info.h"
#include "app/measure/measure_state.h"
#include "app/params/c_locale_scope.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "common/qd_file.h"

namespace tpxm {
namespace {

constexpr int32_t kFifoImageMode = 13;   // low nibble of SP_MODE: FIFO image
constexpr int32_t kFifo48 = 2, kFifo32Adc8 = 3, kFifoEvt = 8;
constexpr int32_t kVersionFifo = 2, kVersionFifoImage = 3;
constexpr size_t kBinHeaderBytes = 14;     // header of the binary part
constexpr size_t kBinDirBlockEnd = 86;     // end of the record directory block behind it
constexpr size_t kDirOffsetAt = kBinHeaderBytes + 66, kDirCountAt = kBinHeaderBytes + 70;

int bits_for(int value) {
  int k = 0;
  while ((1 << k) < value) ++k;
  return k;
}

bool is_one_of(int32_t v, std::initializer_list<int32_t> list) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// The module type of step 2, normalised: the old types become their internal codes.
int32_t normalised_type(const SetupCheckInput& in) {
  int32_t t = in.reader_type;
  if (!in.mod_info_text.empty()) {
    const size_t d = in.mod_info_text.find_first_of("0123456789");
    t = 0;
    for (size_t i = d; d != std::string::npos && i < in.mod_info_text.size() &&
                       in.mod_info_text[i] >= '0' && in.mod_info_text[i] <= '9' && t < 100000;
         ++i)
      t = t * 10 + (in.mod_info_text[i] - '0');
  }
  if (is_one_of(t, {112, 113, 114, 116, 118, 121, 136, 164, 166, 184, 194})) return t;
  switch (t) {
    case 143: return 5;
    case 147: return 6;
    case 144: return 7;
    case 148: return 8;
    default: break;
  }
  if (in.file_version == kVersionFifoImage) return in.evt_program ? 121 : 116;
  return in.running_type;
}

uint32_t load_u32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The words of the text: runs of bytes that are neither blank nor NUL.
class Words {
 public:
  explicit Words(std::span<const char> text) : t_(text) {}
  // The next word, empty at the end of the text.
  std::string_view next() {
    while (pos_ < t_.size() && delimiter(t_[pos_])) ++pos_;
    const size_t from = pos_;
    while (pos_ < t_.size() && !delimiter(t_[pos_])) ++pos_;
    return {t_.data() + from, pos_ - from};
  }
  size_t pos() const { return pos_; }

 private:
  static bool delimiter(char c) {
    return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
  }
  std::span<const char> t_;
  size_t pos_ = 0;
};

// The text from `at` up to the end of its line (at most 64 bytes), for a number behind a key:
// blanks before the number are skipped, as the value of a real number is written padded.
std::string value_text(std::span<const char> text, size_t at) {
  std::string v;
  for (size_t i = at; i < text.size() && text[i] != '\0' && v.size() < 64; ++i) v += text[i];
  return v;
}
bool read_int(const std::string& s, int32_t* v) {
  char* end = nullptr;
  const long x = std::strtol(s.c_str(), &end, 10);
  if (end == s.c_str()) return false;
  *v = static_cast<int32_t>(std::clamp<long>(x, INT32_MIN, INT32_MAX));
  return true;
}
bool read_float(const std::string& s, float* v) {
  char* end = nullptr;
  const float x = std::strtof(s.c_str(), &end);
  if (end == s.c_str()) return false;
  *v = x;
  return true;
}

// The markers and reference flags that a mode with a high nibble decides.
void mode_flags(SetupFacts* f) {
  if ((f->mode & 0xF0) == 0) return;
  f->with_markers = (f->mode & 0xF) == kFifoImageMode;
  f->with_reference = (f->mode & 0xF0) > 0x20;
}

// The MCS-image record of the binary part that begins at `bin` (`n` bytes behind the NUL of
// "BIN_PARA_BEGIN:"); every offset is checked against the length the part gives and against
// the bytes present. Nothing is taken when one lies outside.
bool find_mimg(const uint8_t* bin, size_t n, MIMGparams* out) {
  if (n < 4) return false;
  const uint32_t len = load_u32(bin);
  if (len < kBinDirBlockEnd || len > n - 4) return false;
  const uint8_t* data = bin + 4;
  const uint32_t dir = load_u32(data + kDirOffsetAt);
  const auto count = static_cast<uint16_t>(data[kDirCountAt] | data[kDirCountAt + 1] << 8);
  if (dir == 0 || count == 0 || uint64_t{dir} + 4 > len) return false;
  const uint32_t rec = load_u32(data + dir);
  if (uint64_t{rec} + sizeof(MIMGparams) > len) return false;
  std::memcpy(out, data + rec, sizeof(MIMGparams));
  return true;
}

}  // namespace

int find_rout_bits(int fifo_type, int ncx, int ncy, int for_file) {
  if (fifo_type == 0) return 0;
  if (fifo_type == kFifoEvt) return 4;
  int max = 8;
  if (fifo_type == kFifo48) max = 256;
  else if (fifo_type == kFifo32Adc8) max = 8;
  else if (for_file != 0 || is_one_of(fifo_type, {5, 6, 9}) || master_trig_possible != 0) max = 16;
  const int bx = bits_for(std::clamp(ncx, 1, max));
  const int by = bits_for(std::clamp(ncy, 1, std::max(1, max >> bx)));
  return bx + by;
}

void check_setup_type(const SetupCheckInput& in, SetupFacts* f) {
  const int32_t t = normalised_type(in);
  f->module_type = t;
  f->mcsta_possible = 0;
  if (t == 5 || t == 6) {
    f->old48bit = 1;
    f->ov_time = 16.777216;
    if (f->mt_resolution == 0.0) f->mt_resolution = 1e-6;
  } else {
    f->old48bit = 0;
    if (is_one_of(t, {184, 116, 118, 113}) && in.file_version == kVersionFifo) f->mcsta_possible = 1;
    if (!in.evt_program) {
      if (f->mt_resolution == 0.0) f->mt_resolution = 5e-8;
      f->ov_time = in.adc_res == 4096 ? 0.8388608 : 0.0065536;
    }
  }
  f->ov_base = 4096;
  f->evt_module = t == 121 || t == 136;

  // The FIFO record type by ADC resolution and module type. A setup that names none leaves
  // the type 0: not usable for a conversion.
  const bool image = in.file_version == kVersionFifoImage;
  const bool family_116 = is_one_of(t, {113, 114, 116, 118});
  f->fifo_mode = 0;
  auto set = [f](int32_t mode, double ov, int32_t blocks, uint32_t base) {
    f->fifo_mode = mode;
    if (ov > 0.0) f->ov_time = ov;
    f->max_block_no = blocks;
    f->ov_base = base;
  };
  constexpr double kOv12 = 0.0002048;
  if (in.adc_res == 4096) {
    if (t == 112) set(4, kOv12, 32, 4096);
    else if (t >= 184) set(5, kOv12, 4096, 4096);
    else if (family_116) set(image ? 9 : 6, kOv12, 1024, 4096);
    else set(kFifo48, 0.0, 64, 16777216);
  } else {
    if (t == 164 || t == 166) set(kFifo32Adc8, 0.0, 1024, 131072);
    else if (family_116) set(image ? 9 : 6, kOv12, 1024, 4096);
    else if (t == 184) set(image ? 9 : 5, kOv12, 4096, 4096);
  }

  if (f->evt_module != 0) {
    f->fifo_mode = kFifoEvt;
    f->max_block_no = 20;
    if (f->mt_resolution == 0.0) f->mt_resolution = 8.2305e-11;
    f->evt_dither = f->mt_resolution < 8e-11;
    if (in.raw_data != 0) {
      f->ov_base = f->evt_dither != 0 ? 9953280 : 4976640;
      f->ov_time = f->evt_dither != 0 ? 0.0004096 : 0.0008192;
    } else {
      f->ov_base = 16777216;
      f->ov_time = f->ov_base * f->mt_resolution;
    }
  }

  // The curve limit on the running module.
  const int32_t run = in.running_type;
  int32_t& b = f->max_block_no;
  if (b == 1024 && run == 112) b = 512;
  if (b == 4096 && run == 112) b = 32;
  if (b == 4096 && (run == 164 || run == 166)) b = 64;
  if (b == 32 && run != 112) b = 64;
  if (b == 4096 && (run == 114 || in.family_116)) b = 1024;
}

void check_setup_text(const SetupCheckInput& in, std::span<const char> text, SetupFacts* f) {
  CLocaleScope c_locale;  // real numbers are written with a '.'
  f->tac_r = 5e-8f;
  f->tac_of = 0.0f;
  f->with_reference = 0;
  int32_t syn_fd = 1, tac_gain = 1, ncx = 1, ncy = 1, mt_clk = 0;

  // One pass over the keys in the order the setup writer emits them.
  struct Key {
    const char* key;
    int applies;  // 0 always, 1 outside FIFO image, 2 in FIFO image
    int32_t* i;
    float* fl;
    double def;
  };
  const Key keys[] = {
      {"SP_MODE,I,", 0, &f->mode, nullptr, 42},     {"SP_SYN_FD,I,", 0, &syn_fd, nullptr, 1},
      {"SP_TAC_R,F,", 0, nullptr, &f->tac_r, 5e-8}, {"SP_TAC_G,I,", 0, &tac_gain, nullptr, 1},
      {"SP_TAC_OF,F,", 0, nullptr, &f->tac_of, 0},  {"SP_NCX,I,", 1, &ncx, nullptr, 1},
      {"SP_NCY,I,", 1, &ncy, nullptr, 1},           {"SP_MTCLK,I,", 0, &mt_clk, nullptr, 0},      {"SP_IMG_RX,I,", 2, &ncx, nullptr, 1},
      {"SP_IMG_RY,I,", 2, &ncy, nullptr, 1},        {"SP_DET_TYP,I,", 0, &f->f_input, nullptr, 0},
      {"SP_CH_F1,I,", 0, &f->f_input_func1, nullptr, 6},
      {"SP_CH_F2,I,", 0, &f->f_input_func2, nullptr, 6},
  };
  // A word holding the key of the state that waits, or of a later one, is read; the states
  // between keep their starting values, so that a key missing from an older setup costs only
  // its own value.
  Words words(text);
  size_t state = 0;
  for (std::string_view w = words.next(); !w.empty() && state < std::size(keys); w = words.next()) {
    if (w.find("SYS_PARA_END") != std::string_view::npos) break;
    if (state == 0) mode_flags(f);
    const bool image = (f->mode & 0xF) == kFifoImageMode;
    for (size_t s = state; s < std::size(keys); ++s) {
      const Key& k = keys[s];
      if ((k.applies == 1 && image) || (k.applies == 2 && !image)) continue;
      const size_t at = w.find(k.key);
      if (at == std::string_view::npos) continue;
      const std::string v =
          value_text(text, static_cast<size_t>(w.data() - text.data()) + at + std::strlen(k.key));
      if (k.i != nullptr && !read_int(v, k.i)) *k.i = static_cast<int32_t>(k.def);
      if (k.fl != nullptr && !read_float(v, k.fl)) *k.fl = static_cast<float>(k.def);
      if (s == 0) mode_flags(f);
      state = s + 1;
      break;
    }
  }

  // The MCS-image record of the binary part (TPX programs only).
  f->mimg_taken = false;
  if (!in.evt_program) {
    for (std::string_view w = words.next(); !w.empty(); w = words.next()) {
      if (w.find("BIN_PARA_BEGIN") == std::string_view::npos) continue;
      const char* nul = static_cast<const char*>(
          std::memchr(w.data() + w.size(), '\0', text.size() - words.pos()));
      if (nul == nullptr) break;
      const size_t from = static_cast<size_t>(nul - text.data()) + 1;
      if (find_mimg(reinterpret_cast<const uint8_t*>(text.data() + from), text.size() - from,
                    &f->mimg))
        f->mimg_taken = f->mimg.mcs_image_on != 0;
      break;
    }
  }

  // Time per channel; a gain or resolution of 0 counts as 1, so that it stays finite.
  const double adc = in.adc_res != 0 ? in.adc_res : 1;
  const double gain = tac_gain != 0 ? tac_gain : 1;
  f->tpc = f->evt_module != 0 ? 1e12 * f->tac_r / adc : 1e12 * f->tac_r / gain / adc;

  const int b = find_rout_bits(f->fifo_mode, ncx, ncy, 1);
  const int chans = 1 << b;
  if (f->fifo_mode == kFifoEvt) f->rout_chan = 20;
  else if (f->fifo_mode == kFifo48) f->rout_chan = std::clamp(chans, 1, 256);
  else if (f->fifo_mode == kFifo32Adc8) f->rout_chan = std::clamp(chans, 1, 8);
  else f->rout_chan = std::clamp(chans, 1, 16);

  f->syn_fd = f->module_type == 184 && mt_clk > 0 ? syn_fd : 1;
}

namespace {

SetupCheckInput input_from_globals() {
  SetupCheckInput in;
  in.mod_info_text = mod_no_info_text;
  in.reader_type = c_file_mod_type;
  in.file_version = file_version;
  in.adc_res = conv_adc_res;
  in.raw_data = file_raw_data;
  in.running_type = module_type;
  in.evt_program = evt_module != 0;
  in.family_116 = module_116 != 0;
  return in;
}

// Copies between the check's record and the conversion's globals, either way.
template <class G, class L>
void sync(G& global, L& local, bool store) {
  if (store) global = static_cast<G>(local);
  else local = static_cast<L>(global);
}

void type_facts(SetupFacts& f, bool store) {
  sync(file_module_type, f.module_type, store);
  sync(old48bit, f.old48bit, store);
  sync(file_MCSTA_possible, f.mcsta_possible, store);
  sync(file_evt_module, f.evt_module, store);
  sync(file_fifo_mode, f.fifo_mode, store);
  sync(file_max_block_no, f.max_block_no, store);
  sync(conv_ov_base, f.ov_base, store);
  sync(ov_time, f.ov_time, store);
  sync(mt_resolution, f.mt_resolution, store);
  sync(file_evt_dither, f.evt_dither, store);
}

void text_facts(SetupFacts& f, bool store) {
  sync(file_mode, f.mode, store);
  sync(file_with_markers, f.with_markers, store);
  sync(file_with_reference, f.with_reference, store);
  sync(tac_r, f.tac_r, store);
  sync(tac_of, f.tac_of, store);
  sync(file_tpc, f.tpc, store);
  sync(f_input, f.f_input, store);
  sync(f_input_func1, f.f_input_func1, store);
  sync(f_input_func2, f.f_input_func2, store);
  sync(file_rout_chan, f.rout_chan, store);
  sync(fsyn_fd, f.syn_fd, store);
  sync(mimg_param, f.mimg, store);
}

// What the check hands on beyond its own globals: the MCS-image settings of the conversion
// and the EVT decay of its analysis record (range in seconds, offset as a fraction of it).
void hand_on(const SetupFacts& f) {
  if (f.mimg_taken) {
    AppAttr.conv_mcsta_flags = f.mimg.display_options;
    AppAttr.conv_mcsta_count = static_cast<int32_t>(f.mimg.bin_clocks);
    AppAttr.conv_mcsta_offset = f.mimg.reserved;
  }
  if (f.evt_module != 0) {
    FCSconv.decay_range = f.tac_r;
    FCSconv.decay_width = 0.01 * f.tac_of;
  }
}

}  // namespace

int check_routing(const char* setup_file, int* rout_chan) {
  const SetupCheckInput in = input_from_globals();
  SetupFacts f;
  type_facts(f, false);
  text_facts(f, false);
  check_setup_type(in, &f);
  type_facts(f, true);

  qd::file_class spec{};
  if (qd::open_qdfile(&spec, setup_file, nullptr) < 0) {
    const auto e = static_cast<size_t>(spec.error);
    (void)error(e > 0 && e < qd::bfile_error_strings.size() ? qd::bfile_error_strings[e]
                                                             : "BFILE_OPEN",
                setup_file != nullptr ? setup_file : "");
    (void)qd::unlink_qdfile(&spec);
    return -1;
  }
  const int32_t size = qd::get_body(&spec, nullptr);
  if (size <= 0) {
    (void)qd::unlink_qdfile(&spec);
    return -1;
  }
  std::vector<char> text;
  try {
    text.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    (void)error("NOT_ALLOC", "setup");
    (void)qd::unlink_qdfile(&spec);
    return -1;
  }
  const int32_t got = qd::get_body(&spec, text.data(), text.size());
  text.resize(static_cast<size_t>(std::clamp<int32_t>(got, 0, size)));
  check_setup_text(in, text, &f);
  text_facts(f, true);
  hand_on(f);
  if (rout_chan != nullptr) *rout_chan = file_rout_chan;
  (void)qd::unlink_qdfile(&spec);
  return 0;
}

}  // namespace tpxm

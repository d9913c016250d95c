// The setup's binary part reader.
#include "app/params/setup_binary_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "app/datadisplay/histogram_parameters.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/load_command.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/measure/fit_settings.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_selection.h"
#include "app/measure/settings_defaults.h"
#include "app/params/parameter_tables.h"
#include "app/params/setup_records.h"
#include "app/params/setup_text_reader.h"
#include "app/scanner/scanner_records.h"
#include "app/shell/app_attr.h"
#include "app/shell/main_window_calls.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/program_start.h"
#include "common/byte_codec.h"
#include "common/limits.h"
#include "common/qd_file.h"
#include "platform/ui/ui.h"

namespace tpxm {

namespace {

namespace ui = plat::ui;

constexpr std::string_view kBinBegin = "BIN_PARA_BEGIN:";
constexpr uint32_t kBinHdrSize = 14;
constexpr uint32_t kDirSize = 72;
constexpr uint32_t kMinBinPart = kBinHdrSize + kDirSize;  // 86
constexpr uint16_t kFirstRevisionWithHeader = 810;
constexpr uint16_t kFirstRevisionWithThirdBlock = 865;
constexpr size_t kExtDirSize = 264;
constexpr uint32_t kFcsSummaryLength = 128;  // the summary of this program's writer
constexpr uint32_t kOldExtDevFirstMax = 80;   // the older external-device layout's part sizes
constexpr uint32_t kOldExtDevSecondMax = 62;
constexpr size_t kOldExtDevData = 32;         // where its parts start in the stored record
constexpr size_t kOldExtDevSecond = 112;      // where its second part goes
constexpr int32_t kMaxLimitFloor = 65535;
constexpr int kNoOfMomRecords = 3;
constexpr int kMomWindowRecord = 15;  // grdata record of the first moments window
constexpr int kScaleOnResizeAttr = ui::kAttrScaleContentsOnResize;

float float_at(const void* record, size_t pos) {
  float f = 0.0f;
  std::memcpy(&f, static_cast<const uint8_t*>(record) + pos, sizeof f);
  return f;
}

// The records of the part one after the other, never beyond its remaining bytes.
class RecordStream {
 public:
  RecordStream(const uint8_t* p, uint32_t remain) : p_(p), remain_(remain) {}
  uint32_t remaining() const { return remain_; }
  // A record of the stored length: false (nothing taken) when the length is 0 or exceeds the
  // remaining bytes; a length beyond them ends the part, since nothing after it can be placed.
  bool take(uint32_t length, const uint8_t** record) {
    if (length == 0) return false;
    if (length > remain_) {
      remain_ = 0;
      return false;
    }
    *record = p_;
    skip(length);
    return true;
  }
  // Copies the record up to the size of `out`; a shorter record leaves the rest as it was.
  template <class T>
  bool take_into(uint32_t length, T* out) {
    const uint8_t* r = nullptr;
    if (!take(length, &r)) return false;
    std::memcpy(static_cast<void*>(out), r, std::min<size_t>(length, sizeof(T)));
    return true;
  }
  void skip(uint32_t length) {
    const uint32_t n = std::min(length, remain_);
    p_ += n;
    remain_ -= n;
  }

 private:
  const uint8_t* p_;
  uint32_t remain_;
};

// The binary part behind the line "BIN_PARA_BEGIN:": its first byte (the length word) and the
// bytes the text holds from there; null without the line.
const uint8_t* find_binary_part(const char* text, size_t size, size_t* available) {
  if (text == nullptr) return nullptr;
  const bool bounded = size != SIZE_MAX;
  size_t pos = 0;
  bool after_empty = false;
  while (pos < size) {
    const size_t len = strnlen(text + pos, size - pos);
    const std::string_view line(text + pos, len);
    if (len >= size - pos) return nullptr;  // the line has no NUL: no binary part follows
    pos += len + 1;
    if (line == kBinBegin) {
      *available = bounded ? size - pos : SIZE_MAX;
      return reinterpret_cast<const uint8_t*>(text + pos);
    }
    // without a size the text lines end with an empty line that the binary part must follow
    if (!bounded && after_empty) return nullptr;
    after_empty = line.empty();
  }
  return nullptr;
}

// The measurement panel moved to the loaded geometry, limited to the screen, with its contents
// scaled for the change.
void place_meas_panel(const graph_par& g) {
  int screen_h = 0, screen_w = 0;
  (void)ui::get_screen_size(&screen_h, &screen_w);
  int height = std::min<int>(g.meas_height, screen_h);
  int width = std::min<int>(g.meas_width, screen_w);
  int top = std::min<int>(g.meas_top, screen_h - 20);
  int left = std::min<int>(g.meas_left, screen_w - 20);
  if (top < 0) top = 50;
  if (left + width < 150) left = 0;
  (void)ui::set_panel_attr(meas_panel, kScaleOnResizeAttr, 1);
  (void)ui::set_panel_attr(meas_panel, ui::kAttrHeight, height);
  (void)ui::set_panel_attr(meas_panel, ui::kAttrWidth, width);
  (void)ui::set_panel_attr(meas_panel, ui::kAttrTop, top);
  (void)ui::set_panel_attr(meas_panel, ui::kAttrLeft, left);
  (void)ui::set_panel_attr(meas_panel, kScaleOnResizeAttr, scale_on_resize);
}

// A side panel placed from its stored geometry, scaling its contents for the change when the
// panels do not scale anyway.
void place_side_panel(qd::pnl_attr attr, int panel) {
  if (attr.height == 0 || attr.width == 0 || panel <= 0) return;
  if (scale_on_resize == 0) (void)ui::set_panel_attr(panel, kScaleOnResizeAttr, 1);
  set_panel_attr(&attr, panel);
  if (scale_on_resize == 0) (void)ui::set_panel_attr(panel, kScaleOnResizeAttr, 0);
}

// What a graph window's loaded record must agree with: a module that is active, a bank that
// exists, a maximum-count limit not below 65535, a time window number; its runtime record
// takes module and bank.
void fit_window_record(graph_par* g, graph_window* runtime) {
  if (g->module < 0 || g->module > 3) g->module = act_mod;
  const auto inactive = [](int m) { return m < 0 || m > 3 || mod_active[static_cast<size_t>(m)] == 0; };
  if (inactive(active_gr->module)) active_gr->module = act_mod;
  if (inactive(g->module)) g->module = active_gr->module;
  if (g->bank < 0 || g->bank >= max_bank) g->bank = 0;
  for (scale_par* d : {&g->disp2, &g->disp3}) {
    const int32_t max_count = static_cast<int32_t>(d->maxcnt.count());
    d->count_ceiling.set_count(static_cast<uint32_t>(std::max(max_count, kMaxLimitFloor)));
  }
  runtime->module = g->module;
  runtime->bank = static_cast<uint16_t>(g->bank);
  if (g->twin_halves == 0) {
    const uint8_t twin = static_cast<uint8_t>(g->style3d.twin & 0xF);
    g->twin_halves = static_cast<uint8_t>(twin | twin << 4);
  }
}

// The state of one call.
struct BinaryLoad {
  int32_t options = 0;
  bool keep = false;            // colours or geometry are kept
  bool hst_loaded = false;      // the FCS histogram block was taken
  bool main_geometry = false;   // the main graph's geometry was captured instead of moving
  qd::pnl_attr main_attr{};     // the main graph's captured geometry
};

graph_window& hist_window(int b) { return grdata[static_cast<size_t>(kFirstHistWindow + b)]; }

// A histogram block read into a scratch copy and taken when its time parameter is in range.
enum class BlockRead { kTaken, kOutOfRange, kMissing };
BlockRead take_hst_block(BinaryLoad& s, RecordStream& in, uint32_t length, int b, float low,
                    float high, bool low_included) {
  hst_par_block scratch = HSTpar[static_cast<size_t>(b)];
  if (!in.take_into(length, &scratch)) return BlockRead::kMissing;
  const float t = scratch.time_par;
  if (!(low_included ? t >= low : t > low) || !(t <= high)) return BlockRead::kOutOfRange;
  hst_par_block copy{};
  if (s.keep) {
    get_pnl_attr(&HSTpar[static_cast<size_t>(b)].wattr, &hist_window(b));
    copy = HSTpar[static_cast<size_t>(b)];
  }
  HSTpar[static_cast<size_t>(b)] = scratch;
  keep_hstpar_fields(s.options, b, &copy);
  return BlockRead::kTaken;
}

void place_hst_window(const BinaryLoad& s, int b) {
  hst_par_block& h = HSTpar[static_cast<size_t>(b)];
  if (h.enable != 0 && (s.options & kKeepGeometry) == 0) {
    qd::pnl_attr a = h.wattr;
    set_pnl_attr(&a, &hist_window(b).panel);
    h.wattr = a;
  }
}

// A block the file does not provide: switched off, or, when off already, given the main
// window's first display block.
void absent_hst_block(int b) {
  hst_par_block& h = HSTpar[static_cast<size_t>(b)];
  if (h.enable != 0)
    h.enable = 0;
  else
    h.disp = GRpar[0].disp1;
}

void read_fcs_summary(BinaryLoad& s, RecordStream& in, uint32_t length) {
  const uint8_t* r = nullptr;
  if (!in.take(length, &r)) return;
  const float t = length >= 12 ? float_at(r, 8) : 0.0f;
  if (t >= min_cortime && t <= max_cortime) {
    hst_par_block copy{};
    if (s.keep) {
      get_pnl_attr(&HSTpar[0].wattr, &hist_window(0));
      copy = HSTpar[0];
    }
    // The summary holds the two enable bits as words of their own (bytes 0 and 4), then the
    // time, the geometry and the display block at the block's own offsets. Only these fields
    // are taken: the summary's bytes 4 to 7 are not the block's algorithm words.
    hst_par_block& h = HSTpar[0];
    const auto take = [&](size_t at, void* field, size_t size) {
      if (length > at) std::memcpy(field, r + at, std::min<size_t>(length - at, size));
    };
    take(offsetof(hst_par_block, time_par), &h.time_par, sizeof h.time_par);
    take(offsetof(hst_par_block, wattr), &h.wattr, sizeof h.wattr);
    take(offsetof(hst_par_block, disp), &h.disp, sizeof h.disp);
    h.enable = length == kFcsSummaryLength ? static_cast<int32_t>(qd::load_le32(r)) |
                                                 static_cast<int32_t>(qd::load_le32(r + 4) & 1) << 1
                                           : 3;
    hst_traces_to_hstpar();
    keep_hstpar_fields(s.options, 0, &copy);
  }
}

void read_main_window(BinaryLoad& s, RecordStream& in, uint32_t length) {
  graph_par& g = GRpar[0];
  const uint8_t* r = nullptr;
  if (!in.take(length, &r)) return;
  g.meas_height = g.meas_width = g.meas_top = 0;
  std::memcpy(static_cast<void*>(&g), r, std::min<size_t>(length, sizeof g));
  grpar_not_set = 0;
  keep_grpara_fields(s.options, 0, &grpar_kept);
  if (static_cast<uint16_t>(qd::bin_para_found) < kFirstRevisionWithThirdBlock) g.disp3 = g.disp2;
  if (evt_module != 0) {
    if (disp_params != nullptr) {
      parameter_value v{};
      (void)set_parameter(disp_params, DI_2DDIS, v);
    }
    g.disp1.disp2d = g.disp2.disp2d = g.disp3.disp2d = 0;
  }
  g.window_index = 0;
  g.active = 1;
  fit_window_record(&g, &grdata[kMainGraph]);
  if (g.meas_height != 0 && g.meas_width != 0 && g.meas_top != 0) {
    if (meas_panel > 0) place_meas_panel(g);
  } else if (grdata[kMainGraph].panel > 0) {
    get_pnl_attr(&s.main_attr, &grdata[kMainGraph]);
    s.main_geometry = true;
  }
}

void read_graph_windows(BinaryLoad& s, RecordStream& in, uint32_t length, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (length == 0 || in.remaining() < length) return;
    if (i >= kNoOfGraphPars - 1) {
      in.skip(length);  // more windows than the program has
      continue;
    }
    const int w = static_cast<int>(i) + 1;
    graph_par& g = GRpar[static_cast<size_t>(w)];
    graph_window& runtime = grdata[static_cast<size_t>(graph_window_record(w))];
    graph_par copy{};
    if (s.keep) {
      get_pnl_attr(&g.wattr, &runtime);
      copy = g;
    }
    (void)in.take_into(length, &g);
    keep_grpara_fields(s.options, w, &copy);
    g.window_index = static_cast<int16_t>(w);
    if (g.active != 0) {
      ++no_of_active_3dtraces;
      if (g.mcs3d != 0) ++no_of_active_mcs_3dtraces;
    }
    fit_window_record(&g, &runtime);
  }
}

void place_graph_windows(const BinaryLoad& s) {
  arrange_in_progress = 1;
  for (int w = 0; w < kNoOfGraphPars; ++w) {
    graph_par& g = GRpar[static_cast<size_t>(w)];
    if (g.active == 0) continue;
    qd::pnl_attr a = g.wattr;
    if (s.main_geometry) limit_pnl_attr(&a, &s.main_attr);
    set_pnl_attr(&a, &grdata[static_cast<size_t>(graph_window_record(w))].panel);
    g.wattr = a;
  }
}

void read_scanner(BinaryLoad& s, RecordStream& in, uint32_t length) {
  const RSXparams kept = RSXpar;
  const uint8_t* record = nullptr;
  if (!in.take(length, &record)) {
    RSXpar.use_scanner = 0;
    return;
  }
  rsxpar_from_bytes(record, length, &RSXpar);
  verifyRSXpar();
  if (RSXpar.cfx_ctrl == 0 || RSXpar.cfx_ctrl == 1) RSXpar.cfx_ctrl = (kept.cfx_ctrl & ~1) | (RSXpar.cfx_ctrl & 1);
  RSXdata& r = RSXpar.rsx;
  const RSXdata& k = kept.rsx;
  if ((s.options & kKeepScannerState) != 0) {
    RSXpar.use_scanner = kept.use_scanner;
    r.park_offs_x = k.park_offs_x;
    r.park_offs_y = k.park_offs_y;
    r.park_center = k.park_center;
  }
  if ((s.options & kKeepScannerPosition) != 0 ||
      ((s.options & kKeepScannerState) != 0 && (k.park_center & 0x11) == 0x11)) {
    r.zoom_factor = k.zoom_factor;
    r.offset_x = k.offset_x;
    r.offset_y = k.offset_y;
  }
  r.lasers_active = static_cast<int16_t>(r.lasers_active & ~0x101);
  qd::pnl_attr a = RSXpar.panel_attr;
  if (a.height == 0 || a.width == 0 || RSXpar.use_scanner == 0 || scan_panel <= 0) return;
  const int scale = scale_on_resize;
  scale_on_resize = 1;
  set_rsx_scale_on_resize(scale_on_resize);
  set_panel_attr(&a, scan_panel);
  scale_on_resize = scale;
  set_rsx_scale_on_resize(scale_on_resize);
  RSXpar.panel_attr = a;
  if (bin_para_load != 0) {
    if ((was_cmd_load_file & kCmdLoadFileView) == 0) (void)ui::process_system_events();
    bin_para_load = 0;
  }
}

void read_fit_settings(const BinaryLoad& s, RecordStream& in, uint32_t length) {
  if ((s.options & kKeepFitSettings) != 0) {
    in.skip(length);
  } else if (in.take_into(length, &FITset)) {
    FITset.fit_range = qd::limd(FITset.fit_range, 0.1, 900.0 * HSTpar[0].time_par);
  } else {
    FITset.fit_on = 0;
  }
}

void read_ext_devices(RecordStream& in, uint32_t length) {
  const uint8_t* r = nullptr;
  if (!in.take(length, &r)) return;
  const int16_t focus_used = ExtDev_data.focus_used;
  auto* rec = reinterpret_cast<uint8_t*>(&ExtDev_data);
  if (length >= sizeof(ExtDevParams)) {
    std::memcpy(rec, r, sizeof(ExtDevParams));
  } else if (length >= 8) {
    // the older layout: two lengths, then from byte 32 the two parts one after the other
    const uint32_t first = qd::load_le32(r), second = qd::load_le32(r + 4);
    const uint32_t room = length > kOldExtDevData ? length - static_cast<uint32_t>(kOldExtDevData) : 0;
    if (first < kOldExtDevFirstMax && first <= room)
      std::memcpy(rec + kOldExtDevData, r + kOldExtDevData, first);
    if (second < kOldExtDevSecondMax && first <= room && second <= room - first)
      std::memcpy(rec + kOldExtDevSecond, r + kOldExtDevData + first, second);
  }
  ExtDev_data.focus_used = focus_used;
  place_side_panel(ExtDev_data.axio_wattr, axio_panel);
  place_side_panel(ExtDev_data.sdel_wattr, sdel_panel);
}

void read_moments(BinaryLoad& s, RecordStream& in, uint32_t length, uint32_t count) {
  int taken = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (i >= kNoOfMomRecords) {
      in.skip(length);
      continue;
    }
    const int r = static_cast<int>(i);
    MomWindowPar& m = MOMpar[r];
    graph_window& runtime = grdata[static_cast<size_t>(kMomWindowRecord + r)];
    if (length == 0 || in.remaining() < length) {
      m.flags = 0;
      continue;
    }
    MomWindowPar scratch = m;
    (void)in.take_into(length, &scratch);
    if (!(scratch.step_time > 0.0f && scratch.step_time <= 700.0f)) continue;
    MomWindowPar copy{};
    if (s.keep) {
      get_pnl_attr(&m.pnl, &runtime);
      copy = m;
    }
    m = scratch;
    keep_mompar_fields(s.options, r, &copy);
    if (m.flags != 0 && (s.options & kKeepGeometry) == 0) {
      qd::pnl_attr a = m.pnl;
      set_pnl_attr(&a, &runtime.panel);
      m.pnl = a;
    }
    ++taken;
  }
  for (uint32_t i = count; i < kNoOfMomRecords; ++i) MOMpar[i].flags = 0;
  if (taken > 0) verifyMOMpar();
}

void read_records(BinaryLoad& s, RecordStream& in, const uint8_t* dir) {
  if (qd::load_le32(dir + 20) == 0)
    read_fcs_summary(s, in, qd::load_le32(dir + 4));
  else
    in.skip(qd::load_le32(dir + 4));
  read_main_window(s, in, qd::load_le32(dir + 12));

  const int32_t remembered = no_of_active_3dtraces;
  no_of_active_3dtraces = 1;
  no_of_active_mcs_3dtraces = GRpar[0].mcs3d != 0 ? 1 : 0;
  for (int w = 1; w < kNoOfGraphPars; ++w) GRpar[static_cast<size_t>(w)].active = 0;

  for (int b = kHstFcs; b <= kHstFilda; ++b) {
    const uint32_t length = qd::load_le32(dir + 20 + 8 * b);
    const bool fcs = b == kHstFcs;
    const BlockRead got = fcs ? take_hst_block(s, in, length, b, min_cortime, max_cortime, true)
                              : take_hst_block(s, in, length, b, 0.009999f, 100.0f, true);
    const bool taken = got == BlockRead::kTaken;
    if (fcs) {
      uint16_t& mode = HSTpar[0].mode;
      const int bin = tau_bin > 0 ? tau_bin : 1;
      const int points = ((mode & 0x7FFF) + bin - 1) / bin * bin;
      mode = static_cast<uint16_t>((mode & 0x8000) | (points & 0x7FFF));
      s.hst_loaded = taken;
    } else if (got == BlockRead::kMissing) {
      HSTpar[static_cast<size_t>(b)].enable = 0;
    }
    if (taken) place_hst_window(s, b);
  }

  read_graph_windows(s, in, qd::load_le32(dir + 12), qd::load_le16(dir + 44));
  if ((default_size != 0 || (s.options & kKeepGeometry) != 0) && no_of_active_3dtraces != remembered)
    arrange_3dgraphs(no_of_active_3dtraces >= 3 ? 2 : 0, 1);
  place_graph_windows(s);

  const uint32_t hst_length = qd::load_le32(dir + 20);
  const uint32_t mcs_count = qd::load_le16(dir + 46);
  for (uint32_t i = 0; i < std::max<uint32_t>(mcs_count, 2); ++i) {
    if (i >= 2) {
      in.skip(hst_length);
      continue;
    }
    const int b = kHstMcs + static_cast<int>(i);
    if (i >= mcs_count) {
      absent_hst_block(b);
    } else if (hst_length == 0 || in.remaining() < hst_length) {
      HSTpar[static_cast<size_t>(b)].enable = 0;
    } else if (take_hst_block(s, in, hst_length, b, 0.0f, 700.0f, false) == BlockRead::kTaken) {
      place_hst_window(s, b);
    }
  }

  read_scanner(s, in, qd::load_le16(dir + 56));
  read_fit_settings(s, in, qd::load_le16(dir + 60));
  read_ext_devices(in, qd::load_le16(dir + 64));

  std::array<uint8_t, kExtDirSize> ext{};
  const uint8_t* e = nullptr;
  const uint32_t ext_length = qd::load_le16(dir + 70);
  if (in.take(ext_length, &e)) std::memcpy(ext.data(), e, std::min<size_t>(ext_length, ext.size()));
  const uint32_t mimg_length = qd::load_le32(ext.data() + 4);
  if (hst_block_taken != 0) {
    in.skip(mimg_length);
  } else if (in.take_into(mimg_length, &MIMGpar)) {
    verifyMIMGpar();
  } else {
    MIMGpar.mcs_image_on = 0;
  }
  // The histogram checks take the MCS-TA bin time from the macro-time clock, which may come
  // from the MCS-image record: they run once the file's record is in place.
  if (s.hst_loaded) verifyHSTpar();
  read_moments(s, in, qd::load_le16(ext.data() + 10), qd::load_le16(ext.data() + 8));
}

}  // namespace

void limit_pnl_attr(qd::pnl_attr* loaded, const qd::pnl_attr* current) {
  if (loaded == nullptr || current == nullptr) return;
  if (loaded->left < 0) loaded->left = 0;
  if (loaded->width > current->width) {
    loaded->left = current->left;
    loaded->width = current->width;
  }
  if (loaded->top < 20) loaded->top = 20;
  if (loaded->height > current->height) {
    loaded->top = current->top;
    loaded->height = current->height;
  }
}

void keep_grpara_fields(int32_t options, int window, const graph_par* copy) {
  if (tpx_buffer == nullptr || copy == nullptr || window < 0 || window >= kNoOfGraphPars) return;
  graph_par& g = GRpar[static_cast<size_t>(window)];
  const std::array<std::pair<scale_par*, const scale_par*>, 3> blocks{
      {{&g.disp1, &copy->disp1}, {&g.disp2, &copy->disp2}, {&g.disp3, &copy->disp3}}};
  if ((options & kKeepGeometry) != 0) {
    g.wattr = copy->wattr;
    for (const auto& [to, from] : blocks) to->size_style = from->size_style;
    if (window == 0) {
      g.meas_height = copy->meas_height;
      g.meas_width = copy->meas_width;
      g.meas_top = copy->meas_top;
      g.meas_left = copy->meas_left;
    }
  }
  if ((options & kKeepColors) != 0) {
    for (const auto& [to, from] : blocks) {
      to->grid_color = from->grid_color;
      to->back_color = from->back_color;
    }
    style3d_par& s = g.style3d;
    const style3d_par& k = copy->style3d;
    s.body_color = k.body_color;
    s.curve_color = k.curve_color;
    s.col_no = k.col_no;
    s.colors = k.colors;
    s.hi_color = k.hi_color;
    s.col_no_log = k.col_no_log;
    std::memcpy(g.display_state + 56, copy->display_state + 56, 8);  // the fields at 408, 412
  }
}

void keep_hstpar_fields(int32_t options, int block, const hst_par_block* copy) {
  if (tpx_buffer == nullptr || copy == nullptr || block < 0 || block >= kNoOfHistWindows) return;
  hst_par_block& h = HSTpar[static_cast<size_t>(block)];
  if ((options & kKeepGeometry) != 0) {
    h.wattr = copy->wattr;
    h.disp.size_style = copy->disp.size_style;
  }
  if ((options & kKeepColors) != 0) {
    h.disp.grid_color = copy->disp.grid_color;
    h.disp.back_color = copy->disp.back_color;
    for (size_t i = 0; i < std::size(h.trace); ++i) h.trace[i].color = copy->trace[i].color;
  }
}

void keep_mompar_fields(int32_t options, int record, const MomWindowPar* copy) {
  if (tpx_buffer == nullptr || copy == nullptr || record < 0 || record >= kNoOfMomRecords) return;
  MomWindowPar& m = MOMpar[record];
  if ((options & kKeepGeometry) != 0) m.pnl = copy->pnl;
  if ((options & kKeepColors) != 0) {
    m.scale.grid_color = copy->scale.grid_color;
    m.scale.back_color = copy->scale.back_color;
    for (size_t i = 0; i < std::size(m.trace); ++i) m.trace[i].color = copy->trace[i].color;
  }
}

void read_setup_binary_part(const char* text, size_t size) {
  size_t available = 0;
  const uint8_t* part = find_binary_part(text, size, &available);
  if (part == nullptr || available < 4) return;
  // the length word counts the bytes behind it; only those the text delivered are read
  const uint32_t stated = qd::load_le32(part);
  uint32_t remain = static_cast<uint32_t>(std::min<size_t>(stated, available - 4));
  if (remain < kMinBinPart) return;
  const uint8_t* p = part + 4;
  if (static_cast<uint16_t>(qd::bin_para_found) >= kFirstRevisionWithHeader) {
    p += kBinHdrSize;
    remain -= kBinHdrSize;
  }
  const uint8_t* dir = p;
  RecordStream in(p + kDirSize, remain - kDirSize);

  BinaryLoad s;
  s.options = load_options();
  s.keep = (s.options & (kKeepColors | kKeepGeometry)) != 0;
  read_records(s, in, dir);
}

}  // namespace tpxm

// The SETUP text writer.
#include "app/params/setup_text_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/display/window_intervals.h"
#include "app/measure/fit_settings.h"
#include "app/measure/measure_state.h"
#include "app/measure/settings_defaults.h"
#include "app/params/c_locale_scope.h"
#include "app/params/parameter_tables.h"
#include "app/params/setup_records.h"
#include "app/params/system_setter.h"
#include "app/scanner/scanner_records.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "platform/ui/ui.h"

namespace tpxm {

// Builds the setup block in one forward run: NUL-terminated text lines first, then a binary part
// whose records sit at fixed offsets. store_setup drives the run and sends each piece through a
// Sink, which counts bytes and copies them only when it has a buffer. A caller can therefore run
// it once with a null buffer to learn the size and again to fill. The filling run also refreshes
// shared records such as GRpar, HSTpar and ExtDev_data before copying them, so each refresh has to
// come before its write. qd_bin_hdr is copied as it stands and must be prepared beforehand.
qd_bin_header qd_bin_hdr{};

// Clears the whole header first, so the bytes behind the revision go out as zeros whatever an
// earlier store left there.
void prepare_qd_bin_hdr() {
  qd_bin_hdr = qd_bin_header{};
  qd_bin_hdr.revision = kSetupSoftRevision;
}

namespace {

namespace ui = plat::ui;

// The binary part: its records in the order they are written, each at the offset the previous
// ones give.
constexpr uint32_t kBinHdrSize = sizeof(qd_bin_header);
constexpr uint32_t kDirSize = 72;
constexpr uint32_t kFcsSummarySize = 128;
constexpr uint32_t kGrparSize = sizeof(graph_par);
constexpr uint32_t kHstSize = sizeof(hst_par_block);
constexpr uint32_t kRsxSize = kRsxParBytes;
constexpr uint32_t kFitSize = sizeof(FitSettings);
constexpr uint32_t kExtDevSize = sizeof(ExtDevParams);
constexpr uint32_t kExtDirSize = 264;
constexpr uint32_t kMimgSize = sizeof(MIMGparams);
constexpr uint32_t kMomSize = sizeof(MomWindowPar);

// Offsets count from the first header byte, behind the length word. Each one is the previous
// offset plus the previous size, so inserting or resizing a record shifts everything after it.
constexpr uint32_t kOffFcsSummary = kBinHdrSize + kDirSize;
constexpr uint32_t kOffGrpar0 = kOffFcsSummary + kFcsSummarySize;
constexpr uint32_t kOffHst0 = kOffGrpar0 + kGrparSize;
constexpr uint32_t kOffGrpar1 = kOffHst0 + 3 * kHstSize;
constexpr uint32_t kOffHst3 = kOffGrpar1 + 7 * kGrparSize;
constexpr uint32_t kOffRsx = kOffHst3 + 2 * kHstSize;
constexpr uint32_t kOffFit = kOffRsx + kRsxSize;
constexpr uint32_t kOffExtDev = kOffFit + kFitSize;
constexpr uint32_t kOffExtDir = kOffExtDev + kExtDevSize;
constexpr uint32_t kOffMimg = kOffExtDir + kExtDirSize;
constexpr uint32_t kOffMom0 = kOffMimg + kMimgSize;
// Pins the layout: 14 + 72 + 128 = 214, then a graph record of 580 bytes gives 794, and three
// histogram records of 284 bytes give 1646. A changed struct size stops the build here instead of
// silently moving records in the file.
static_assert(kOffGrpar0 == 214 && kOffHst0 == 794 && kOffGrpar1 == 1646 && kOffHst3 == 5706 &&
              kOffRsx == 6274 && kOffFit == 6358 && kOffExtDev == 6450 && kOffExtDir == 6624 &&
              kOffMimg == 6888 && kOffMom0 == 6988);
static_assert(kOffMom0 + 3 * kMomSize == kSetupBinLength);

constexpr char kBinBegin[] = "BIN_PARA_BEGIN:";

// Writes the low byte first and drops everything above 16 bits, so it suits only values below
// 65536: 6450 (0x1932) becomes 0x32, 0x19.
void put_u16(uint8_t* p, size_t pos, uint32_t v) {
  p[pos] = static_cast<uint8_t>(v);
  p[pos + 1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(uint8_t* p, size_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[pos + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Says where the records lie, using the same constants that fix the layout. binary_part must write
// in exactly that order, since nothing compares these entries with the real positions at run time.
std::array<uint8_t, kDirSize> bin_para_directory() {
  std::array<uint8_t, kDirSize> d{};
  uint8_t* p = d.data();
  put_u32(p, 0, kOffFcsSummary);
  put_u32(p, 4, kFcsSummarySize);
  put_u32(p, 8, kOffGrpar0);
  put_u32(p, 12, kGrparSize);
  for (uint32_t b = 0; b < 3; ++b) {
    put_u32(p, 16 + 8 * b, kOffHst0 + b * kHstSize);
    put_u32(p, 20 + 8 * b, kHstSize);
  }
  put_u32(p, 40, kOffGrpar1);
  // The two counts belong to the runs of equal records: seven graph records from kOffGrpar1 and
  // two histogram records from kOffHst3.
  put_u16(p, 44, 7);
  put_u16(p, 46, 2);
  put_u32(p, 48, kOffHst3);
  put_u32(p, 52, kOffRsx);
  put_u16(p, 56, kRsxSize);
  put_u16(p, 58, kOffFit);
  put_u16(p, 60, kFitSize);
  put_u16(p, 62, kOffExtDev);
  put_u16(p, 64, kExtDevSize);
  put_u32(p, 66, kOffExtDir);
  put_u16(p, 70, kExtDirSize);
  return d;
}

// Continues the directory for the records behind it: the MIMGpar record, then count, size and
// first offset of the three moments records. Only the first 16 bytes are filled; the rest stay
// zero.
std::array<uint8_t, kExtDirSize> bin_para_ext_directory() {
  std::array<uint8_t, kExtDirSize> d{};
  put_u32(d.data(), 0, kOffMimg);
  put_u32(d.data(), 4, kMimgSize);
  put_u16(d.data(), 8, 3);
  put_u16(d.data(), 10, kMomSize);
  put_u32(d.data(), 12, kOffMom0);
  return d;
}

// Counts the bytes of the block and, with a buffer, copies them while they fit.
class Sink {
 public:
  Sink(char* buffer, size_t capacity) : buf_(buffer), cap_(capacity) {}
  void add(const void* data, size_t n) {
    if (buf_ != nullptr) {
      // While nothing has overflowed, pos_ never exceeds cap_, so the subtraction cannot wrap.
      // After the first misfit the flag is tested first and blocks every later copy, even one
      // small enough to fit, while pos_ goes on counting.
      if (overflow_ || n > cap_ - pos_)
        overflow_ = true;
      else
        std::memcpy(buf_ + pos_, data, n);
    }
    pos_ += n;
  }
  // The extra byte is the string's own NUL, which ends the line in the block.
  void line(const std::string& s) { add(s.c_str(), s.size() + 1); }
  template <class T>
  void record(const T& r) { add(&r, sizeof r); }
  size_t count() const { return pos_; }
  bool failed() const { return overflow_; }

 private:
  char* buf_;
  size_t cap_;
  size_t pos_ = 0;
  bool overflow_ = false;
};

void trim_leading_blanks(std::string* s) {
  const size_t n = s->find_first_not_of(' ');
  s->erase(0, n == std::string::npos ? s->size() : n);
}

// 1.500 gives 1.50, 100.000 gives 100.0; 1.5 stays.
void trim_trailing_zeros(std::string* s) {
  if (s->empty()) return;
  size_t i = s->size() - 1;
  while (i > 0 && (*s)[i] == '0' && (*s)[i - 1] == '0') --i;
  s->resize(i + 1);
}

std::string formatted_real(const char* format, double v) {
  char num[64];
  std::snprintf(num, sizeof num, format, v);
  std::string s = num;
  trim_leading_blanks(&s);
  // Only a plain decimal may be trimmed. Without the point test 100 would become 10, and without
  // the exponent test 1.5e+100 would become 1.5e+10.
  if (s.find('.') != std::string::npos && s.find('e') == std::string::npos) trim_trailing_zeros(&s);
  return s;
}

std::string format_number(const char* format, long long v) {
  char num[32];
  std::snprintf(num, sizeof num, format, v);
  return num;
}

// The id indexes both the set and the keyword table, so the table needs an entry for every id
// below set->count. A null set writes no lines.
void parameter_lines(Sink& out, const char* prefix, const parameter_set* set,
                     const char* const* keywords, int16_t first) {
  if (set == nullptr) return;
  for (int16_t id = first; id < set->count; ++id)
    out.line(format_setup_line(prefix, keywords[id], parameter_type(set, id),
                               read_parameter(set, id)));
}

// The system lines: the module-dependent values come from the source module's set.
void system_lines(Sink& out, int16_t module, int16_t source) {
  if (syst_params == nullptr) return;
  const parameter_set* mset =
      (source >= 0 && source < kModuleSlots) ? mod_par[static_cast<size_t>(source)] : nullptr;
  for (int16_t id = 0; id < syst_params->count; ++id) {
    parameter_value v = read_parameter(syst_params, id);
    // mod_par_id covers only the ids below kNoOfSystParameters; a later id gets -1 and keeps the
    // value of the system set.
    const int16_t mp = id < kNoOfSystParameters ? mod_par_id[static_cast<size_t>(id)] : -1;
    if (mp >= 0 && mset != nullptr) {
      bool take = true;
      // When a master trigger is possible, the module's own trigger value is used only for a store
      // made for one given module, with several active and fifo_mode set. The test looks at
      // module, not source, so a store with module < 0 keeps the system value here.
      if (id == SP_TRIGGER && master_trig_possible != 0)
        take = no_of_active_tpx > 1 && module >= 0 && fifo_mode != 0;
      if (take) v = read_parameter(mset, mp);
    }
    // The type letter comes from the system set even when the value was taken from the module set,
    // so the two parameters must agree in type.
    out.line(format_setup_line("#SP ", systparm_strings[static_cast<size_t>(id)],
                               parameter_type(syst_params, id), v));
  }
}

void display_lines(Sink& out, bool fill) {
  if (disp_params == nullptr) return;
  if (fill) {
    grpara_to_disp_params();
    parameter_lines(out, "#DI ", disp_params, dispparm_strings.data(), 0);
    return;
  }
  // The count of the lines the fill pass writes, from a copy brought up to date the same way.
  parameter_set* copy = duplicate_parameter_set(nullptr, disp_params);
  // If no valid copy could be made, the lines are counted from disp_params as it stands.
  if (copy != nullptr && copy->valid != 0) grpara_to_display_set(copy);
  parameter_lines(out, "#DI ", copy != nullptr && copy->valid != 0 ? copy : disp_params,
                  dispparm_strings.data(), 0);
  delete_parameter_set(copy);
}

// Joins two trace records: entry i of the first group, and the entry two groups further on, which
// supplies cross_chan and cross_module.
std::string trace_line(int i) {
  const trace_2d& t = traces[static_cast<size_t>(i)];
  const trace_2d& f = traces[static_cast<size_t>(2 * kTracesPerKind + i)];
  char line[256];
  int n = std::snprintf(line, sizeof line, "#TR #%d [%d,%d,%d,%d,%d,%d,%d,%d]", i, t.active,
                        t.colour, t.curve, t.page, t.x_win, t.y_win, t.t_win, f.cross_chan);
  const size_t room = sizeof line - static_cast<size_t>(n);
  const bool several = no_of_active_tpx != 1;
  // The tail depends on the memory type and the number of active modules, and each added group
  // closes with its own bracket. For module 2 and cross_module 3 without big memory the line ends
  // in "]2]3]"; a single module there adds nothing.
  if (big_mem_module == 0) {
    if (several) std::snprintf(line + n, room, "%d]%d]", t.module, f.cross_module);
  } else if (!several) {
    std::snprintf(line + n, room, "%d,%d,%d]", t.frame, t.sx_win, t.sy_win);
  } else {
    std::snprintf(line + n, room, "%d]%d,%d,%d,%d]", t.module, t.frame, t.sx_win, t.sy_win,
                  f.cross_module);
  }
  return line;
}

void window_lines(Sink& out) {
  const int axes = big_mem_module != 0 ? 5 : 3;
  for (int a = 0; a < axes; ++a) {
    const window_intervals& w = wind[static_cast<size_t>(a)];
    // Keeps the loop within eight intervals per axis; a negative count writes no line.
    const int count = std::clamp<int>(w.count, 0, 8);
    for (int k = 0; k < count; ++k) {
      char line[96];
      std::snprintf(line, sizeof line, "#WI #%d *NO *%d [%d,%d]", a, k,
                    static_cast<int32_t>(w.win[k].first), static_cast<int32_t>(w.win[k].last));
      out.line(line);
    }
  }
}

// The geometry of a histogram window into its block when the block is on.
void capture_hst(int b) {
  hst_par_block& h = HSTpar[static_cast<size_t>(b)];
  if (h.enable != 0 && fifo_module != 0)
    get_pnl_attr(&h.wattr, &grdata[static_cast<size_t>(kFirstHistWindow + b)]);
}

// Copies parts of HSTpar[0], so capture_hst(0) has to run first for the geometry to be current.
// The two lowest bits of enable become separate 32-bit words: 2 gives 0 and 1, 3 gives 1 and 1.
std::array<uint8_t, kFcsSummarySize> fcs_window_summary() {
  const hst_par_block& h = HSTpar[0];
  std::array<uint8_t, kFcsSummarySize> s{};
  put_u32(s.data(), 0, static_cast<uint32_t>(h.enable & 1));
  put_u32(s.data(), 4, static_cast<uint32_t>((h.enable >> 1) & 1));
  std::memcpy(s.data() + 8, &h.time_par, 4);
  std::memcpy(s.data() + 12, &h.wattr, sizeof h.wattr);
  std::memcpy(s.data() + 32, &h.disp, sizeof h.disp);
  return s;
}

int16_t panel_i16(int panel, int attr) {
  int v = 0;
  (void)ui::get_panel_attr(panel, attr, &v);
  return static_cast<int16_t>(v);
}

void update_main_grpar() {
  graph_par& g = GRpar[0];
  const graph_window& w = grdata[kMainGraph];
  g.module = w.module;
  g.bank = static_cast<int16_t>(w.bank);
  // The window points at the scale it shows. Its size style is copied to all three scales, with
  // disp3 as the choice when the pointer matches neither of the others.
  const scale_par* shown = w.scale == &g.disp1 ? &g.disp1 : w.scale == &g.disp2 ? &g.disp2 : &g.disp3;
  const int32_t style = shown->size_style;
  g.disp1.size_style = g.disp2.size_style = g.disp3.size_style = style;
  if (meas_panel > 0) {
    g.meas_width = panel_i16(meas_panel, ui::kAttrWidth);
    g.meas_height = panel_i16(meas_panel, ui::kAttrHeight);
    g.meas_top = panel_i16(meas_panel, ui::kAttrTop);
    g.meas_left = panel_i16(meas_panel, ui::kAttrLeft);
  }
  // disp2 is left out: its x limits are not taken from the displayed point range.
  for (scale_par* d : {&g.disp1, &g.disp3}) {
    d->x_first.set_count(static_cast<uint32_t>(first_disp_point));
    d->x_last.set_count(static_cast<uint32_t>(last_disp_point));
  }
  get_pnl_attr(&g.wattr, &w);
}

void update_window_grpar(int w) {
  graph_par& g = GRpar[static_cast<size_t>(w)];
  const graph_window& r = grdata[static_cast<size_t>(graph_window_record(w))];
  g.active = static_cast<int16_t>(r.open);
  g.module = r.module;
  g.bank = static_cast<int16_t>(r.bank);
  // Here disp2 is the source of the style, unlike the main window, where the shown scale decides.
  g.disp1.size_style = g.disp3.size_style = g.disp2.size_style;
  get_pnl_attr(&g.wattr, &r);
}

// Writes the length word, the records and four zero bytes. The order has to follow the kOff
// constants, and the total must stay equal to what store_setup adds in its counting run.
void binary_part(Sink& out) {
  const uint32_t length = kSetupBinLength;
  out.add(&length, 4);
  out.record(qd_bin_hdr);
  out.record(bin_para_directory());
  // Both calls come before any HSTpar or MOMpar bytes go out, including those in the summary.
  hst_traces_to_hstpar();
  mom_traces_to_mompar();
  capture_hst(0);
  out.record(fcs_window_summary());

  update_main_grpar();
  out.record(GRpar[0]);
  out.record(HSTpar[0]);
  for (int b = 1; b <= 2; ++b) {
    capture_hst(b);
    out.record(HSTpar[static_cast<size_t>(b)]);
  }
  for (int w = 1; w < kNoOfGraphPars; ++w) {
    update_window_grpar(w);
    out.record(GRpar[static_cast<size_t>(w)]);
  }
  for (int b = 3; b <= 4; ++b) {
    capture_hst(b);
    out.record(HSTpar[static_cast<size_t>(b)]);
  }

  // With the scanner unused or its panel absent, the geometry already held in RSXpar is written
  // again.
  if (RSXpar.use_scanner == 1 && scan_panel >= 1) get_Pnl_attr(&RSXpar.panel_attr, scan_panel);
  uint8_t rsx_bytes[kRsxParBytes];
  rsxpar_to_bytes(RSXpar, rsx_bytes);
  out.add(rsx_bytes, sizeof rsx_bytes);
  out.record(FITset);
  // the geometry records of this record are not aligned: captured through a copy
  qd::pnl_attr a{};
  // The copy starts zeroed, so without a panel zeros replace the geometry stored in ExtDev_data;
  // the same holds for the second panel below.
  if (axio_panel >= 1) get_Pnl_attr(&a, axio_panel);
  ExtDev_data.axio_wattr = a;
  a = qd::pnl_attr{};
  if (sdel_panel >= 1) get_Pnl_attr(&a, sdel_panel);
  ExtDev_data.sdel_wattr = a;
  out.record(ExtDev_data);
  out.record(bin_para_ext_directory());
  out.record(MIMGpar);
  for (int r = 0; r < 3; ++r) {
    if (MOMpar[r].flags != 0 && module_118 != 0)
      get_pnl_attr(&MOMpar[r].pnl, &grdata[static_cast<size_t>(15 + r)]);
    out.record(MOMpar[r]);
  }
  const uint8_t tail[4] = {};
  out.add(tail, sizeof tail);
}

}  // namespace

std::string format_setup_line(const char* prefix, const char* keyword, char type,
                              const parameter_value& v) {
  std::string out = prefix != nullptr ? prefix : "";
  out += '[';
  out += keyword != nullptr ? keyword : "";
  out += ',';
  out += type;
  out += ',';
  // Must be in force before any number is formatted: another locale could print a decimal comma,
  // and the comma separates the fields of the line.
  CLocaleScope c_locale;
  switch (type) {
    case 'B':
    case 'I':
    case 'U':
    case 'X':
    case 'L': out += format_number("%lld]", v.i); break;
    case 'M': out += format_number("%llu]", v.u); break;
    case 'G': out += format_number("%llu]", v.g); break;
    case 'H': out += format_number("%lld]", v.h); break;
    case 'C':
      // a NUL character ends the line right here
      if (v.c != '\0') {
        out += v.c;
        out += ']';
      }
      break;
    case 'F': out += formatted_real("%14.8g", static_cast<double>(v.f)) + "]"; break;
    case 'D': out += formatted_real("%24.12g", v.d) + "]"; break;
    case 'S':
      // The length is bounded, so a text that fills the array without a NUL is cut at
      // kParTextLength - 1 characters.
      out.append(v.s, strnlen(v.s, kParTextLength - 1));
      out += ']';
      break;
    default: break;  // no value form: the line ends after the comma
  }
  return out;
}

// SIZE_MAX means no limit, so this form never reports a misfit; the buffer must hold the count
// returned by a run with a null buffer.
int32_t store_setup(int16_t module, char* buffer) { return store_setup(module, buffer, SIZE_MAX); }

int32_t store_setup(int16_t module, char* buffer, size_t capacity) {
  const bool fill = buffer != nullptr;
  Sink out(buffer, capacity);
  const int16_t source = module >= 0 ? module : act_mod;

  out.line("SYS_PARA_BEGIN:");
  parameter_lines(out, "#PR ", prog_params, progparm_strings.data(), PR_PDEV);
  system_lines(out, module, source);
  display_lines(out, fill);
  // Modules get their own lines only in the store for all modules. With exactly one active, its
  // values reach the text through the system lines alone.
  if (no_of_active_tpx != 1 && module < 0) {
    for (int m = 0; m < kModuleSlots; ++m) {
      if (mod_active[static_cast<size_t>(m)] != 1) continue;
      char prefix[8];
      std::snprintf(prefix, sizeof prefix, "#MP%d ", m);
      parameter_lines(out, prefix, mod_par[static_cast<size_t>(m)], modparm_strings.data(), 0);
    }
  }
  out.line("SYS_PARA_END:");
  out.line("TRACE_PARA_BEGIN:");
  for (int i = 0; i < kTracesPerKind; ++i) out.line(trace_line(i));
  out.line("TRACE_PARA_END:");
  out.line("WIND_PARA_BEGIN:");
  window_lines(out);
  out.line("WIND_PARA_END:");
  // The empty line ends the text part for a reader that walks line by line, before the binary
  // bytes begin.
  out.line("");
  out.line(kBinBegin);
  // Adds the binary part by arithmetic, 4 + 8032 + 4 = 8040 bytes, because calling binary_part
  // would change the shared records.
  if (!fill) return static_cast<int32_t>(out.count() + 4 + kSetupBinLength + 4);
  binary_part(out);
  // Tested only at the end, so a store that does not fit has still refreshed the display
  // parameters and window records.
  if (out.failed()) return -1;
  return static_cast<int32_t>(out.count());
}

// Leaves the revision at 0, so prepare_qd_bin_hdr is needed again before the next store.
void setup_text_writer_reset() { qd_bin_hdr = qd_bin_header{}; }

}  // namespace tpxm

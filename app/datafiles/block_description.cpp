// The measurement description decoded to labelled text: a table of rows, each a condition on
// the description and the lines it adds, appended in table order.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/datafiles/block_info_panel.h"
#include "app/measure/meas_codes.h"

namespace tpxm {

namespace {

// Names of the measurement modes by meas_mode & 15, as start-up names them.
constexpr const char* kModeNames[16] = {"SING", "OSCI",          "FTXY",   "FTT",        "FTWL",
                                        "FTEX", "FIT",           "FIWL",   "FIEX",       "FLOW",
                                        "FIFO", "SCAN_XY_OUT__", "Camera", "Fifo Image", "FLOW",
                                        "Moments"};

template <typename T>
T field(const meas_info_block* d, int off) {
  // The copy allows offsets that are not aligned for T. Nothing checks the range: the caller must
  // pass an offset whose sizeof(T) bytes lie inside the description, and the type decides how the
  // stored bits are read.
  T v{};
  std::memcpy(&v, d->bytes + off, sizeof v);
  return v;
}

// A text field read up to its width, also when it has no terminator.
std::string text_field(const meas_info_block* d, int off, int width) {
  const char* p = reinterpret_cast<const char*>(d->bytes + off);
  return std::string(p, strnlen(p, static_cast<size_t>(width)));
}

bool group_g(int t) { return family_of(t).fam_11x; }

// Everything the rows ask of one description.
struct Desc {
  const meas_info_block* d = nullptr;
  const BlockTextContext* c = nullptr;
  int type = 0;        // module type code
  // The bits above the low four matter as well: they select the EVT sub-mode and can set evt.
  int raw_mode = 0;    // meas_mode as stored
  int mode = 0;        // meas_mode & 15
  // evt_type comes from the module type alone, while evt is also true for other types when
  // raw_mode has bits above the low four. fifo_like, moments and scan_name are taken from
  // mode_name, not from the mode number.
  bool evt_type = false, evt = false, fifo_like = false, moments = false, scan_name = false;
  // long_desc means a description longer than 198, and memory means one that was not read from a
  // file.
  bool image_bank = false, scan_block = false, long_desc = false, memory = false;
  bool fifo_block = false, stop_block = false, cross = false;
  // A stored 0 stands for 65536, which a 16-bit field cannot hold.
  int points = 0;
  std::string mode_name;

  template <typename T>
  T f(int off) const { return field<T>(d, off); }
  // A description in memory passes every revision test; one from a file must have at least
  // revision r.
  bool rev(int r) const { return memory || c->revision >= r; }
  // The file test comes first and overrides the rest: mode 0 from a file of revision 740 gives
  // false, while the same mode in memory gives true. Otherwise the rows apply to moments, to modes
  // 0 and 2 to 8, and to mode 12.
  bool steps_case() const {
    if (c->in_file != 0 && c->revision < 750 && (mode == 0 || mode == 2)) return false;
    return moments || (mode != 1 && mode < 9) || mode == 12;
  }
};

// The attribute lets the compiler check the arguments against a literal format, which matters with
// this many variadic calls.
void add(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void add(std::string* out, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  // vsnprintf returns the length the whole text would have had, not what fitted. A result of 600
  // therefore appends the 511 characters in the buffer, and a negative result appends nothing.
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n > 0) out->append(buf, static_cast<size_t>(n < static_cast<int>(sizeof buf) ? n : sizeof buf - 1));
}

// Two formats by size: the exponent form below 0.0001.
void add_time(std::string* out, const char* label, double v) {
  // 0.00005 gives 5.0000e-05 s and 0.5 gives 0.5000 s. Zero is below the limit too and appears as
  // 0.0000e+00 s.
  if (v < 0.0001)
    add(out, "%s%-5.4e s", label, v);
  else
    add(out, "%s%-5.4f s", label, v);
}

const char* yes_no(bool b) { return b ? "Yes" : "No"; }
const char* polarity(int v) { return v != 0 ? "Positive" : "Negative"; }

void trigger_line(const Desc& x, std::string* o) {
  // The low four bits decide the edge: 0 is none, 1 is falling and 2 to 15 are rising. The whole
  // value is printed in hexadecimal, so 0x11 shows as 11 with a falling edge.
  const int t = x.f<int16_t>(mi::kTrigger);
  if ((t & 15) == 0)
    add(o, "\n\n Trigger        :  None");
  else
    add(o, "\n\n Trigger        :  %x , %s", t, (t & 15) == 1 ? "Falling Edge" : "Rising Edge");
}

// The index i must be 0 to 3, and fmt must hold two floating-point conversions, minimum first.
// Which rate an index means depends on the program, as the stop block shows.
void rate_pair(const Desc& x, std::string* o, const char* fmt, int i) {
  float mn[4], mx[4];
  std::memcpy(mn, x.d->bytes + mi::kMinRates, sizeof mn);
  std::memcpy(mx, x.d->bytes + mi::kMaxRates, sizeof mx);
  add(o, fmt, static_cast<double>(mn[i]), static_cast<double>(mx[i]));
}

// The divisor and the unit printed by add_mtclk belong together and must change together: a stored
// 500 reads 50.0 ns for other modules, and a stored 25000 reads 25.000 ps for an EVT type.
double mtclk(const Desc& x, uint32_t v) { return x.evt_type ? v / 1000.0 : v / 10.0; }
void add_mtclk(const Desc& x, std::string* o, const char* label, uint32_t v) {
  if (x.evt_type)
    add(o, "%s%-6.3f ps", label, mtclk(x, v));
  else
    add(o, "%s%-5.1f ns", label, mtclk(x, v));
}

using When = bool (*)(const Desc&);
using Emit = void (*)(const Desc&, std::string*);
// Both members are plain function pointers, so the lambdas in the table cannot capture anything.
// Whatever a row needs has to be in Desc before the table is walked.
struct Row {
  When when;
  Emit emit;
};

bool always(const Desc&) { return true; }

// Rows are tested independently and several can apply to one description. The strings bring their
// own leading line breaks; the first row starts without one, so a row placed before it would run
// into the same line.
constexpr Row kRows[] = {
    {[](const Desc& x) { return x.c->data_kind != 5; },
     [](const Desc& x, std::string* o) {
       const uint16_t v = x.f<uint16_t>(mi::kFpgaVersion);
       char fpga[32] = "";
       // 0 and 0xFFFF add no version. Otherwise the low four bits of the high byte become a letter
       // and the low byte a number: 0x0312 gives C18.
       if (v != 0 && v != 0xFFFF)
         std::snprintf(fpga, sizeof fpga, "   FPGA v. %c%d", static_cast<char>(((v >> 8) & 15) | 0x40), v & 255);
       add(o, " Module Identification    :  %s   %s %s",
           text_field(x.d, mi::kModelName, mi::kModelNameLength).c_str(),
           text_field(x.d, mi::kSerialNo, mi::kSerialNoLength).c_str(), fpga);
     }},
    {always,
     [](const Desc& x, std::string* o) {
       add(o, "\n Creation date & time    :  %s  %s", text_field(x.d, mi::kDate, mi::kDateLength).c_str(),
           text_field(x.d, mi::kTime, mi::kTimeLength).c_str());
     }},
    {[](const Desc& x) { return x.evt_type; },
     [](const Desc& x, std::string* o) {
       // With bits 4 to 11 all clear the sub-mode defaults to 0x40, shown as TCSPC. Otherwise bits
       // 4 to 7 decide: 0x2D gives 0x20 and the absolute time text, and values other than 0x20 and
       // 0x40 read Multiscaler. Bit 0x1000 adds HW separately.
       const int sub = (x.raw_mode & 0xFF0) == 0 ? 0x40 : (x.raw_mode & 0xF0);
       const char* s = sub == 0x20 ? "Absolute Time " : sub == 0x40 ? "TCSPC" : "Multiscaler";
       add(o, "\n\n Measurement mode     :  %s  %s %s", s, (x.raw_mode & 0x1000) != 0 ? "HW" : "",
           x.mode_name.c_str());
     }},
    {[](const Desc& x) { return !x.evt_type; },
     [](const Desc& x, std::string* o) {
       add(o, "\n\n Measurement mode     :  %s", x.mode_name.c_str());
     }},
    {[](const Desc& x) { return x.steps_case(); },
     [](const Desc& x, std::string* o) {
       const uint16_t st = x.f<uint16_t>(mi::kSteps);
       // A stored 0 is shown as 65536, in line with steps_of.
       add(o, "\n No of meas. steps    :  %d", st == 0 ? 65536 : st);
       add_time(o, "\n Repeat Time          :  ", x.f<float>(mi::kRepeatTime));
       if (!x.moments)
         add(o, "\n Stepping Motor       :  %s", x.f<int16_t>(mi::kExtStepping) != 0 ? "Used" : "Not Used");
     }},
    {[](const Desc& x) { return x.long_desc && !x.fifo_like && !x.moments; },
     [](const Desc& x, std::string* o) {
       const int16_t acc = x.f<int16_t>(mi::kAccumulate);
       add(o, "\n\n Accumulate             :  %d", acc);
       const int32_t cyc = x.f<int32_t>(mi::kCycles);
       // The cycles appear when accumulation is on and there is more than one, so a single cycle
       // adds no line.
       if (acc != 0 && cyc > 1) add(o, "\n No of accumulation cycles    :  %d", cyc);
     }},
    {[](const Desc& x) { return x.image_bank && x.rev(790); },
     [](const Desc& x, std::string* o) {
       // The steps field holds the number of banks here and is printed as stored, without turning
       // 0 into 65536.
       add(o, "\n Total No of measured banks    :  %d", x.f<uint16_t>(mi::kSteps));
     }},
    {always,
     [](const Desc& x, std::string* o) {
       add_time(o, "\n\n Collection Time      :  ", x.f<float>(mi::kCollectTime));
       add(o, "\n Stop on time           :  %d", x.f<int16_t>(mi::kStopOnTime));
     }},
    {[](const Desc& x) { return !x.fifo_like && !x.evt; },
     [](const Desc& x, std::string* o) {
       const char c = x.f<char>(mi::kStopOnOvfl);
       // a field without a letter adds none (never a NUL into the text)
       const char letter[2] = {c >= 0x20 && c < 0x7F ? c : '\0', '\0'};
       add(o, "\n Stop on Overflow    :  %s", letter);
       const float fac = x.f<float>(mi::kOvflFactor);
       // The factor is shown for the letter C and a value above 1, since a factor of 1 would
       // correct nothing.
       if (c == 'C' && fac > 1.0f)
         add(o, "\n         Overflow Correction Factor    :  %-6.3f", static_cast<double>(fac));
     }},
    // EVT front end
    {[](const Desc& x) { return x.evt; },
     [](const Desc& x, std::string* o) {
       // EVT descriptions reuse the fields of the other front end. The four thresholds sit in the
       // CFD limit, zero-cross and holdoff fields, and the four ZC levels in the SYNC fields and
       // the upper TAC limit. The offset names therefore do not match the labels in this row, and
       // both rows have to be considered when an offset changes.
       add(o, "\n\n CFD1 Threshold        :  %-4.2f mV", static_cast<double>(x.f<float>(mi::kCfdLimitLow)));
       add(o, "\n CFD2 Threshold        :  %-4.2f mV", static_cast<double>(x.f<float>(mi::kCfdLimitHigh)));
       add(o, "\n CFD3 Threshold        :  %-4.2f mV", static_cast<double>(x.f<float>(mi::kCfdZcLevel)));
       add(o, "\n CFD4 Threshold        :  %-4.2f mV", static_cast<double>(x.f<float>(mi::kCfdHoldoff)));
       add(o, "\n\n CFD1 ZC Level           :  %-4.2f mV", static_cast<double>(x.f<float>(mi::kSyncZcLevel)));
       add(o, "\n CFD2 ZC Level           :  %-4.2f mV", static_cast<double>(x.f<float>(mi::kSyncHoldoff)));
       add(o, "\n CFD3 ZC Level           :  %-4.2f mV", static_cast<double>(x.f<float>(mi::kSyncThreshold)));
       add(o, "\n CFD4 ZC Level           :  %-4.2f mV", static_cast<double>(x.f<float>(mi::kTacLimitHigh)));
       add(o, "\n\n SYNC Freq Divider     :  %d", x.f<int16_t>(mi::kSyncFreqDiv));
       add(o, "\n\n TAC Range            :  %-10.4g s", static_cast<double>(x.f<float>(mi::kTacRange)));
       add(o, "\n TAC Offset             :  %-4.2f %%", static_cast<double>(x.f<float>(mi::kTacOffset)));
       add(o, "\n\n Points Number         :  %d", x.points);
       add(o, "\n\n Page                  :  %d", x.f<uint16_t>(mi::kFirstPage));
       const int bank = x.f<int16_t>(mi::kMemBank), det = x.f<int16_t>(mi::kDetectorType);
       // Bits 2 and 4 of the bank field switch TDC1 and TDC2 on, and bits 1 and 2 of the detector
       // field choose TTL over CFD for each. Bank 6 with detector 1 gives TDC1 active on TTL and
       // TDC2 active on CFD. The TDC2 text has no line break and continues the TDC1 line.
       if ((bank & 2) != 0)
         add(o, "\n TDC1 -  Active  %s,", (det & 1) != 0 ? "TTL" : "CFD");
       else
         add(o, "\n TDC1 -  Not Active,");
       if ((bank & 4) != 0)
         add(o, "  TDC2 -  Active  %s,", (det & 2) != 0 ? "TTL" : "CFD");
       else
         add(o, "  TDC2 -  Not Active,");
       trigger_line(x, o);
     }},
    {[](const Desc& x) { return x.evt && x.mode == 13; },
     [](const Desc& x, std::string* o) {
       const int pc = x.f<int16_t>(mi::kPixelClock);
       add(o, "\n\n Frame Clock Polarity  :  %d ( %s )", x.f<int16_t>(mi::kFramePolarity), polarity(x.f<int16_t>(mi::kFramePolarity)));
       add(o, "\n Line Clock Polarity  :  %d ( %s )", x.f<int16_t>(mi::kLinePolarity), polarity(x.f<int16_t>(mi::kLinePolarity)));
       // The polarity concerns an external pixel clock; with the internal clock the pixel time is
       // printed further down instead.
       if (pc != 0)
         add(o, "\n Pixel Clock Polarity  :  %d ( %s )", x.f<int16_t>(mi::kPixelPolarity), polarity(x.f<int16_t>(mi::kPixelPolarity)));
       // The field stores a power of two: 3 gives a predivider of 8. The mask limits the shift to
       // 0 to 15, so the result stays between 1 and 32768.
       add(o, "\n Line Predivider       :  %d", 1 << (x.f<int16_t>(mi::kLineCompression) & 15));
       add(o, "\n Upper Border          :  %d", x.f<int32_t>(mi::kBorderUpper));
       add(o, "\n Left Border           :  %d", x.f<int32_t>(mi::kBorderLower));
       add(o, "\n Pixel Clock Source    :  %d ( %s )", pc, pc != 0 ? "External" : "Internal");
       if (pc == 0)
         add(o, "\n Pixel Time            :  %-5.4e s",
             static_cast<double>(x.f<float>(mi::kPixelTime)));
       add(o, "\n Image Size X           :  %d", x.f<int32_t>(mi::kImgSizeX));
       add(o, "\n Image Size Y           :  %d", x.f<int32_t>(mi::kImgSizeY));
     }},
    {[](const Desc& x) { return x.evt && x.f<uint16_t>(mi::kFifoOverruns) != 0; },
     [](const Desc& x, std::string* o) {
       // This row appears just for a count above 0, while the FIFO block prints its count also
       // when it is 0.
       add(o, "\n\n No of Fifo overruns      :  %d                        %s", x.f<uint16_t>(mi::kFifoOverruns), "!!!!");
     }},
    // TPX front end
    {[](const Desc& x) { return !x.evt; },
     [](const Desc& x, std::string* o) {
       add(o, "\n\n CFD Limit Low        :  %-4.2f mV", static_cast<double>(x.f<float>(mi::kCfdLimitLow)));
       // The two groups of modules show different fields: those without a SYNC threshold get the
       // upper CFD limit and the CFD holdoff, the others get the SYNC threshold further down.
       const bool sync = has_sync_threshold(x.type) != 0;
       if (!sync) {
         add(o, "\n CFD Limit High       :  %-4.2f mV", static_cast<double>(x.f<float>(mi::kCfdLimitHigh)));
         add(o, "\n CFD Holdoff            :  %-4.2f ns", static_cast<double>(x.f<float>(mi::kCfdHoldoff)));
       }
       add(o, "\n CFD ZC Level         :  %-4.2f mV", static_cast<double>(x.f<float>(mi::kCfdZcLevel)));
       add(o, "\n\n SYNC ZC Level           :  %-4.2f mV", static_cast<double>(x.f<float>(mi::kSyncZcLevel)));
       add(o, "\n SYNC Freq Divider     :  %d", x.f<int16_t>(mi::kSyncFreqDiv));
       add(o, "\n SYNC Holdoff              :  %-4.2f ns", static_cast<double>(x.f<float>(mi::kSyncHoldoff)));
       if (sync)
         add(o, "\n SYNC Threshold            :  %-4.2f mV",
             static_cast<double>(x.f<float>(mi::kSyncThreshold)));
       add(o, "\n\n TAC Range            :  %-10.4g s", static_cast<double>(x.f<float>(mi::kTacRange)));
       add(o, "\n TAC Gain               :  %d", x.f<int16_t>(mi::kTacGain));
       if (x.type >= kTpx184 || group_g(x.type)) {
         // Values below 16 mean the zoom is off. From 16 on, the low four bits name the zoomed
         // part: 21 gives part 5.
         const int32_t z = x.f<int32_t>(mi::kAdcZoom);
         if (z < 16)
           add(o, "\n Digital Zoom          :  Off");
         else
           add(o, "\n Digital Zoom  :  On,  No of zoomed part of ADC range ( 0-15) = %d", z & 15);
       }
       add(o, "\n TAC Offset             :  %-4.2f %%", static_cast<double>(x.f<float>(mi::kTacOffset)));
       add(o, "\n TAC Limit Low        :  %-4.2f %%", static_cast<double>(x.f<float>(mi::kTacLimitLow)));
       add(o, "\n TAC Limit High       :  %-4.2f %%", static_cast<double>(x.f<float>(mi::kTacLimitHigh)));
       add(o, "\n\n ADC Resolution        :  %d", x.points);
       if (!x.fifo_like)
         add(o, "\n Memory Offset           :  %-4.2f %%",
             static_cast<double>(x.f<float>(mi::kOffset)));
       // The test for 0 guards the division. A stored 32 gives 256 / 32 = 8, shifted to 64 and
       // shown as 1/64; a stored 256 gives 1/8.
       const int16_t dr = x.f<int16_t>(mi::kDitherRange);
       if (dr != 0)
         add(o, "\n Dither Range             :  %s%d", "1/", (256 / dr) << 3);
       else
         add(o, "\n Dither Range             :  %s%d", "", 0);
       if (!x.fifo_like) add(o, "\n Count Increment         :  %d", x.f<int16_t>(mi::kCountIncr));
       add(o, "\n External Latch Delay :  %d", x.f<int16_t>(mi::kExtLatchDelay));
       if (!x.fifo_like) {
         // The routing points are printed as stored, whereas block_formula rounds them up to a
         // power of two, so the two texts can differ.
         add(o, "\n\n Points X             :  %d", x.f<int16_t>(mi::kRoutingX));
         add(o, "\n Points Y             :  %d", x.f<int16_t>(mi::kRoutingY));
         add(o, "\n Page                  :  %d", x.f<uint16_t>(mi::kFirstPage));
         add(o, "\n Memory Bank    :  %d", x.f<int16_t>(mi::kMemBank));
         add(o, "\n Dead Time Compensation :  %s", x.f<int16_t>(mi::kDeadTimeComp) != 0 ? " On" : " Off");
       }
     }},
    {[](const Desc& x) {
       return (x.type >= kTpx164 || x.type == kTpx112 || group_g(x.type)) && x.long_desc;
     },
     [](const Desc& x, std::string* o) {
       trigger_line(x, o);
       // The frame length is left out for types from kTpx172 up to, but not including, kTpx184.
       // Elsewhere a non-zero FIFO type means 48 and zero means 32.
       if ((x.type < kTpx172 || x.type >= kTpx184) && x.fifo_like)
         add(o, "\n\n Fifo frame length :  %d", x.f<int16_t>(mi::kFifoType) != 0 ? 48 : 32);
     }},
    // scan block
    {[](const Desc& x) { return x.scan_block && x.mode == 12; },
     [](const Desc& x, std::string* o) {
       add(o, "\n Image Size X           :  %d", x.f<int32_t>(mi::kImgSizeX));
       add(o, "\n Image Size Y           :  %d", x.f<int32_t>(mi::kImgSizeY));
       add(o, "\n Image RoutChan. X      :  %d", x.f<int32_t>(mi::kImgRoutX));
       add(o, "\n Image RoutChan. Y      :  %d", x.f<int32_t>(mi::kImgRoutY));
       add(o, "\n XY Gain      :  %d", x.f<int16_t>(mi::kXyGain));
       add(o, "\n ADC Sample Delay   :  %d", x.f<int16_t>(mi::kAdcSampleDelay));
       add(o, "\n Detector Type      :  %d", x.f<int16_t>(mi::kDetectorType));
     }},
    {[](const Desc& x) { return x.scan_block && x.mode != 12; },
     [](const Desc& x, std::string* o) {
       // A line polarity of 2 means the line signal is disabled, so it must be tested before
       // polarity(), which would call it positive. The line predivider is left out in that case.
       const int lp = x.f<int16_t>(mi::kLinePolarity), fp = x.f<int16_t>(mi::kFramePolarity);
       const int pp = x.f<int16_t>(mi::kPixelPolarity), pc = x.f<int16_t>(mi::kPixelClock);
       add(o, "\n\n Line Polarity  :  %d ( %s )", lp, lp == 2 ? "Disabled" : polarity(lp));
       add(o, "\n Frame Polarity  :  %d ( %s )", fp, polarity(fp));
       add(o, "\n Pixel Clock Polarity  :  %d ( %s )", pp, polarity(pp));
       if (lp != 2)
         add(o, "\n Line Predivider       :  %d", 1 << (x.f<int16_t>(mi::kLineCompression) & 15));
       if (x.mode != 13) {
         add(o, "\n Flyback X             :  %d", x.f<int32_t>(mi::kFlybackX));
         add(o, "\n Flyback Y             :  %d", x.f<int32_t>(mi::kFlybackY));
       }
       add(o, "\n Upper Border          :  %d", x.f<int32_t>(mi::kBorderUpper));
       add(o, "\n Left Border           :  %d", x.f<int32_t>(mi::kBorderLower));
       add(o, "\n Pixel Time            :  %-5.4e s", static_cast<double>(x.f<float>(mi::kPixelTime)));
       add(o, "\n Pixel Clock Source    :  %d ( %s )", pc, pc != 0 ? "External" : "Internal");
       if (x.mode == 13) {
         add(o, "\n Image Size X           :  %d", x.f<int32_t>(mi::kImgSizeX));
         add(o, "\n Image Size Y           :  %d", x.f<int32_t>(mi::kImgSizeY));
         add(o, "\n Image RoutChan. X      :  %d", x.f<int32_t>(mi::kImgRoutX));
         add(o, "\n Image RoutChan. Y      :  %d", x.f<int32_t>(mi::kImgRoutY));
       } else {
         add(o, "\n Scan Size X           :  %d", x.f<int32_t>(mi::kScanSizeX));
         add(o, "\n Scan Size Y           :  %d", x.f<int32_t>(mi::kScanSizeY));
         add(o, "\n Scan RoutChan. X      :  %d", x.f<int32_t>(mi::kScanRoutX));
         add(o, "\n Scan RoutChan. Y      :  %d", x.f<int32_t>(mi::kScanRoutY));
         add(o, "\n Ext. Pix.Clock Divider :  %d", x.f<int32_t>(mi::kExtPixclkDiv));
       }
     }},
    {[](const Desc& x) {
       // The line needs more than one module in either case. In memory the module type decides,
       // and in a file the revision does, whatever the type.
       return (group_g(x.type) && x.memory && x.c->file_modules > 1) ||
              (!x.memory && x.c->revision >= 820 && x.c->file_modules > 1);
     },
     [](const Desc& x, std::string* o) {
       // Bit 1 is the master clock itself; bit 2 of the same field takes part in the image bank
       // test.
       add(o, "\n Master Clock      :  %s", (x.f<int16_t>(mi::kMasterClock) & 1) != 0 ? "Used" : "Not used");
     }},
    // FIFO block
    {[](const Desc& x) { return x.fifo_block; },
     [](const Desc& x, std::string* o) {
       // Modules and channels are stored from 0 and shown from 1. The fields are widened to int
       // before the addition, so even 65535 does not wrap.
       const int mod = x.f<uint16_t>(mi::kModuleNo) + 1, ch = x.f<uint16_t>(mi::kHistChannel) + 1;
       const int cmod = x.f<uint16_t>(mi::kCrossModule) + 1, cch = x.f<uint16_t>(mi::kCrossChannel) + 1;
       const char* in = x.c->evt_program != 0 ? "Input" : "Routing";
       // With a single module the module numbers are dropped, and a cross correlation is described
       // by its channels alone.
       if (x.c->file_modules > 1) {
         if (x.cross)
           add(o, "\n\n Module   :  %d   %s Channel       :  %d \n  Cross FCS Module  :  %d  Cross FCS Channel  :  %d",
               mod, in, ch, cmod, cch);
         else
           add(o, "\n\n Module   :  %d  %s Channel       :  %d", mod, in, ch);
       } else if (x.cross) {
         add(o, "\n\n %s Channel       :  %d  Cross FCS Channel  :  %d", in, ch, cch);
       } else {
         add(o, "\n\n %s Channel       :  %d", in, ch);
       }
       // Each bit stands for one calculated result. In mode 13 the bits 0x20 and 0x80 name the two
       // images; in the other modes the low bits and 0x40 name curves, so 0x13 reads yes for
       // Decay, FCS and MCS. The same bits decide which detail lines follow.
       const int fl = x.f<uint16_t>(mi::kCalcFlags);
       if (x.mode == 13) {
         add(o, "\n Calculated :  PS Image - %s, MCS Image - %s", yes_no((fl & 0x20) != 0), yes_no((fl & 0x80) != 0));
         if (x.type == kEvt136)
           add(o, "\n Fifo Markers :  Pixel - %s,  Line - %s, Frame - Enabled",
               x.f<int16_t>(mi::kPixelClock) != 0 ? "Enabled" : "Disabled",
               x.f<int16_t>(mi::kLinePolarity) == 2 ? "Disabled" : "Enabled");
       } else {
         add(o, "\n Calculated :  Decay - %s,  FCS - %s,  FIDA - %s,  FILDA - %s,  MCS - %s,  MCS_TA - %s",
             yes_no((fl & 1) != 0), yes_no((fl & 2) != 0), yes_no((fl & 4) != 0), yes_no((fl & 8) != 0),
             yes_no((fl & 16) != 0), yes_no((fl & 64) != 0));
       }
       add_mtclk(x, o, "\n Macro Time Clock   :  ", x.f<uint32_t>(mi::kMacroTimeClk));
       // The second clock is printed when the cross channel belongs to another module, whose clock
       // may differ.
       if (x.c->file_modules > 1 && x.f<uint16_t>(mi::kModuleNo) != x.f<uint16_t>(mi::kCrossModule))
         add_mtclk(x, o, "\n Macro Time Clock of Cross FCS module  :  ", x.f<uint32_t>(mi::kCrossMacroTimeClk));
       add(o, "\n No of calculated photons      :  %ld", static_cast<long>(x.f<int32_t>(mi::kCalcPhotons)));
       // The revision is compared directly here and not through rev(), so a description in memory
       // does not pass by itself.
       if (x.mode == 13 && x.c->evt_program != 0 && x.f<int32_t>(mi::kCrossPhotons) != 0 && x.c->revision >= 883)
         add(o, "\n No of reference photons      :  %ld", static_cast<long>(x.f<int32_t>(mi::kCrossPhotons)));
       if (x.mode == 13 && x.rev(868)) {
         // In mode 13 the FIDA, FILDA and MCS point counts hold the current frame, line and pixel.
         // The blocks below read the same fields as point counts when their flag bits are set.
         add(o, "\n Current frame       :  %d", x.f<int32_t>(mi::kFidaPoints));
         add(o, "\n Current line           :  %d", x.f<int32_t>(mi::kFildaPoints));
         add(o, "\n Current pixel         :  %d", x.f<int32_t>(mi::kMcsPoints));
       }
       if ((fl & 2) != 0) {
         add(o, "\n Correlation Time      :  %-5.5f ms", static_cast<double>(x.f<float>(mi::kCorrTime)));
         const int alg = x.f<uint16_t>(mi::kFcsAlgorithm);
         // The top bit selects the Multi-Tau algorithm and the other 15 bits carry its ktau:
         // 0x8008 gives ktau = 8.
         if ((alg & 0x8000) != 0)
           add(o, "\n FCS algorithm   :  Multi-Tau    ktau = %d", alg & 0x7FFF);
         else
           add(o, "\n FCS algorithm   :  Linear");
         add(o, "\n No of FCS points      :  %d", x.f<int32_t>(mi::kFcsPoints));
         // The count is added for a real cross correlation with photons; an auto correlation or a
         // count of 0 adds no line.
         if (x.cross && x.f<int32_t>(mi::kCrossPhotons) != 0)
           add(o, "\n No of cross calculated photons      :  %ld", static_cast<long>(x.f<int32_t>(mi::kCrossPhotons)));
       }
       if ((fl & 4) != 0) {
         add(o, "\n FIDA Interval Time      :  %-5.3f ms", static_cast<double>(x.f<float>(mi::kFidaInterval)));
         add(o, "\n No of FIDA points      :  %d", x.f<int32_t>(mi::kFidaPoints));
       }
       if ((fl & 8) != 0) {
         add(o, "\n FILDA Interval Time      :  %-5.3f ms", static_cast<double>(x.f<float>(mi::kFildaInterval)));
         add(o, "\n No of FILDA points      :  %d", x.f<int32_t>(mi::kFildaPoints));
       }
       if ((fl & 16) != 0) {
         add(o, "\n MCS Interval Time      :  %-5.3f ms", static_cast<double>(x.f<float>(mi::kMcsInterval)));
         add(o, "\n No of MCS points      :  %d", x.f<int32_t>(mi::kMcsPoints));
       }
       // The mask takes in both the MCS_TA curve bit 0x40 and the MCS image bit 0x80, since they
       // share these parameters.
       if ((fl & 0xC0) != 0) {
         // The first factor is made a double so that the product cannot overflow 32 bits. A stored
         // time of 1000 and a clock of 500 give 1000 * 500 * 1e-10 = 5.0000e-05 s.
         add(o, "\n MCS_TA Time per Point      :  %-5.4e s",
             static_cast<double>(x.f<int32_t>(mi::kMcstaTimePerPoint)) * x.f<uint32_t>(mi::kMacroTimeClk) * 1e-10);
         // The marker number is in bits 1 and 2 of the flags, so a value of 4 gives marker 2 and a
         // value of 6 gives marker 3.
         add(o, "\n No of MCS_TA points      :  %d,  Trigger = Marker %d", x.f<uint16_t>(mi::kMcstaPoints),
             (x.f<uint16_t>(mi::kMcstaFlags) >> 1) & 3);
         add(o, "\n No of calculated markers      :  %d", x.f<int32_t>(mi::kCalcMarkers));
       }
       const int ov = x.f<uint16_t>(mi::kFifoOverruns);
       add(o, "\n No of Fifo overruns      :  %d                        %s", ov, ov != 0 ? "!!!!" : "");
       add(o, "\n Macro time of the last photon  :  %-5.4f s", static_cast<double>(x.f<float>(mi::kLastPhotonTime)));
     }},
    // stop block
    {[](const Desc& x) { return x.stop_block; },
     [](const Desc& x, std::string* o) {
       add(o, "\n\n   Information collected when the measurement was finished");
       const int flags = x.f<uint16_t>(mi::kStopFlags);
       add(o, "\n Status :  0x%04x     Flags :  0x%04x", x.f<uint16_t>(mi::kStopStatus), flags);
       add_time(o, "\n Stop Time      :  ", x.f<float>(mi::kStopTime));
       // The step field has two meanings: for an image bank it is the current bank, and in the
       // last case the current step. A FIFO measurement shows neither, just the cycle in mode 13.
       if (x.image_bank) {
         if (x.f<int16_t>(mi::kAccumulate) != 0)
           add(o, "\n Current bank :  %d     Current accumulation cycle :  %d", x.f<int32_t>(mi::kCurStep), x.f<int32_t>(mi::kCurCycle));
         else
           add(o, "\n Current bank :  %d", x.f<int32_t>(mi::kCurStep));
       } else if (x.fifo_like) {
         if (x.mode == 13) add(o, "\n Current cycle :  %d", x.f<int32_t>(mi::kCurCycle));
       } else {
         add(o, "\n Current step :  %d     Current cycle :  %d", x.f<int32_t>(mi::kCurStep), x.f<int32_t>(mi::kCurCycle));
         add(o, "\n Current page :  %d", x.f<int32_t>(mi::kCurPage));
       }
       // Bit 0x8000 tells whether the rates were read. Without it the rate fields are not printed,
       // so their contents cannot be mistaken for measured values.
       if ((flags & 0x8000) == 0) {
         add(o, "\n   Rates were not read");
       } else if (x.c->evt_program != 0) {
         // The meaning of the rate index depends on the program: 0 and 1 are the TDC rates in the
         // EVT program, while elsewhere 0 to 3 are Sync, CFD, TAC and ADC. The Sync rate is
         // limited to modules with a SYNC threshold.
         rate_pair(x, o, "\n TDC1 rate :  Min : %g     Max :  %g", 0);
         rate_pair(x, o, "\n TDC2 rate :  Min : %g     Max :  %g", 1);
       } else {
         if (has_sync_threshold(x.type) != 0)
           rate_pair(x, o, "\n Sync rate :  Min : %g     Max :  %g", 0);
         rate_pair(x, o, "\n CFD  rate :  Min : %g     Max :  %g", 1);
         rate_pair(x, o, "\n TAC  rate :  Min : %g     Max :  %g", 2);
         rate_pair(x, o, "\n ADC  rate :  Min : %g     Max :  %g", 3);
       }
     }},
};

}  // namespace

std::string block_mode_name(const meas_info_block* d, const BlockTextContext& c) {
  // The mask keeps the index within the 16 names of the table.
  const int mode = field<uint16_t>(d, mi::kMode) & 15;
  const int t = field<uint16_t>(d, mi::kModuleType);
  std::string name = kModeNames[mode];
  // A description of 198 or less with the current module type keeps the name from the table. A
  // longer one, or one of another type, is named by its own module type below.
  if (c.length > 198 || t != c.current_type) {
    const bool new_family = t >= kTpx172 || group_g(t);
    if (mode == 9) {
      if (new_family) name = "Scan Sync In";
      else if (t > 2) name = "FLOW";
      // These tests follow the general ones on purpose: the four types replace whatever name was
      // set just before.
      if (t == 153 || t == 157) name = "SCAN";
      if (t == 154 || t == 158) name = "TV";
    } else if (new_family && mode == 12) {
      name = "Camera";
    } else if (new_family && mode == 10) {
      name = "Scan Sync Out";
    } else if (new_family && mode == 11) {
      // This text has consequences beyond display. block_formula and block_description_text
      // recognise a FIFO measurement by the exact name, so mode 11 counts as FIFO for these types
      // and as a scan for the rest of the new family.
      name = t >= kTpx184 || group_g(t) ? "FIFO" : "Scan XY Out";
    } else if (mode == 10) {
      name = "FIFO";
    } else if (mode == 14 && family_of(t).fam_116 && c.data_kind == 2) {
      name = "FLOW";
    }
  }
  return name;
}

namespace {

int64_t next_pow2(int64_t v) {
  // 5 gives 8 and 8 stays 8. Zero and negative values give 1, so a missing routing count leaves a
  // product unchanged instead of making it zero.
  int64_t p = 1;
  while (p < v) p <<= 1;
  return p;
}

// The description's steps (0 stands for 65536).
int64_t steps_of(const meas_info_block* d) {
  const uint16_t steps = field<uint16_t>(d, mi::kSteps);
  return steps == 0 ? 65536 : steps;
}

// The routing channels X of the curves: the next power of two of points X (EVT modules: 2 or
// 20 by their FPGA).
int64_t routing_x(const meas_info_block* d) {
  const int t = field<uint16_t>(d, mi::kModuleType);
  // The mask ignores bits 4 to 7 of the version, so 0x0912 matches like 0x0902 and gives 2
  // channels. The result for EVT types is not rounded; 20 is no power of two.
  if (is_evt_type(t)) return (field<uint16_t>(d, mi::kFpgaVersion) & 0xFF0F) == 0x902 ? 2 : 20;
  return next_pow2(field<int16_t>(d, mi::kRoutingX));
}

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
  // Longer text is cut to 159 characters. The callers pass a few numbers and short labels.
  char buf[160];
  va_list ap;
  va_start(ap, f);
  (void)std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// A product of `n` factors that ends in the points: exact with `points`, or " ! Modified" with
// `block_points` (memory only); empty when neither gives the length.
std::string product(const std::vector<int64_t>& head, int64_t points, int64_t length, bool memory,
                    int64_t block_points) {
  // The factors 4 and 2 with a last factor of 256 give ( 4 * 2 * 256 ).
  auto text = [&](int64_t last, const char* tail) {
    std::string t = "(";
    for (int64_t h : head) t += fmt(" %lld *", static_cast<long long>(h));
    return t + fmt(" %lld )%s", static_cast<long long>(last), tail);
  };
  int64_t p = 1;
  for (int64_t h : head) p *= h;
  // The exact match is tried first, so a block that fits the description is not marked. With
  // factors 4 and 2 and 256 points, a length of 2048 matches. A length of 1024 matches in memory
  // with 128 block points and is marked as modified. Other lengths return an empty string, which
  // makes block_formula use its general form.
  if (p * points == length) return text(points, "");
  if (memory && p * block_points == length) return text(block_points, " ! Modified");
  return {};
}

}  // namespace

int64_t moments_data_length(const meas_info_block* d, int32_t record_words) {
  // Four steps with 3 points X, rounded up to 4, and 10 words a record give 4 * 4 * 10 = 160. A
  // negative record size counts as 0 and gives length 0.
  return steps_of(d) * routing_x(d) * std::max(record_words, 0);
}

std::string block_formula(const meas_info_block* d, int64_t length, uint32_t type_word,
                          const BlockTextContext& c, int32_t block_points, int64_t* shown_length) {
  const uint16_t p16 = field<uint16_t>(d, mi::kAdcResolution);
  const int64_t points = p16 == 0 ? 65536 : p16;
  // A block no longer than one curve needs no formula. The type words ending in 0x2A and 0x2B are
  // exempt because their length counts record words, not curve points.
  if (length <= points && (type_word & 0xFE) != 0x2A) return {};
  const int t = field<uint16_t>(d, mi::kModuleType);
  const int mode = field<uint16_t>(d, mi::kMode) & 15;
  const int64_t steps = steps_of(d);
  const int64_t x = routing_x(d);
  const int64_t y = next_pow2(field<int16_t>(d, mi::kRoutingY));
  const bool memory = c.in_file == 0;
  const std::string name = block_mode_name(d, c);
  const bool moments = name.find("Moments") != std::string::npos || name.find("MOMENTS") != std::string::npos;
  const bool fifo_like = name == "FIFO" || name == "Fifo Image";
  const bool scan_name = name.find("SCAN") != std::string::npos || name.find("Scan") != std::string::npos;
  // block_description_text makes the same test for its image_bank; the two have to stay in step,
  // or the text and the formula would describe one block differently.
  const bool image_bank = (mode == 9 && t >= 3 && t <= 171 && t != 153 && t != 154 && t != 157 &&
                           t != 158 && !group_g(t)) ||
                          ((t == kTpx112Em || t == kTpx116) &&
                           (mode == 14 || ((mode == 9 || mode == 10) &&
                                           (field<int16_t>(d, mi::kMasterClock) & 2) != 0)));
  std::string f;
  if (moments || (mode != 1 && mode < 9)) {
    // The record size is found by division: 4 steps, 2 channels and a length of 80 give 10 Lwords.
    // The test of the product keeps the division valid.
    if ((type_word & 0xFE) == 0x2A) {
      const int64_t per = steps * x;
      return fmt("( %lld(Steps) * %lld(Rout.Chan) * %lld(Lwords) )", static_cast<long long>(steps),
                 static_cast<long long>(x), static_cast<long long>(per != 0 ? length / per : 0));
    }
    // Modes 6 and 8 have a fixed first factor of 8 where the others have the steps. Moments data
    // drop the steps and Y, and pass false for memory so that the block's own point count is not
    // tried.
    if (mode == 6 || mode == 8) f = product({8, x, y}, points, length, memory, block_points);
    else if (moments) f = product({x}, points, length, false, block_points);
    else f = product({steps, x, y}, points, length, memory, block_points);
  } else if ((type_word & 15) == 2 || image_bank) {
    // The size depends on the module family. The order matters, as the tests by family must come
    // before the general comparison with kTpx184.
    const int64_t size = t == kTpx112           ? 0x20000
                         : family_of(t).fam_116 ? 0x200000
                         : t < kTpx184          ? 0x40000
                                                : 0x1000000;
    const int64_t curve = x * y * points;
    // size / curve is the number of whole curves that fit, so the product is the largest length
    // accepted. With size 0x20000, x = 4, y = 1 and 4096 points a curve is 16384 long and 8 fit; a
    // length of 65536 then reads ( 4 * 4 * 1 * 4096 ). Testing curve first avoids a division by
    // zero.
    if (!(family_of(t).fam_116 && scan_name) && curve > 0 && curve * (size / curve) >= length)
      f = fmt("( %lld * %lld * %lld * %lld )", static_cast<long long>(length / curve), static_cast<long long>(x),
              static_cast<long long>(y), static_cast<long long>(points));
  } else if (fifo_like || mode == 13) {
    // Files of modules other than 164 and 166 store 4096-point curves as 256-point blocks.
    const int64_t curve = !memory && points == 256 && !family_of(t).fam_16x ? 4096 : points;
    if (mode == 13) {
      // The MCS image has its own number of points per pixel, so the curve length does not apply
      // to it. The image sizes go in as stored, without rounding.
      const int64_t last = (type_word & 0xF0) == 0x80 ? field<uint16_t>(d, mi::kMcstaPoints) : curve;
      f = product({field<int32_t>(d, mi::kImgSizeX), field<int32_t>(d, mi::kImgSizeY)}, last, length, memory, block_points);
    } else if (!memory && c.fcs_file_kind == 1) {
      // A decay curve followed by the FCS curve of 8 words a point.
      const int64_t fcs = (length - curve) / 8;
      // Both the channel and the module must agree for an auto correlation; the same channel
      // number on another module is a cross correlation.
      const bool self = field<uint16_t>(d, mi::kHistChannel) == field<uint16_t>(d, mi::kCrossChannel) &&
                        field<uint16_t>(d, mi::kModuleNo) == field<uint16_t>(d, mi::kCrossModule);
      f = fmt("( %lld decay curve points + %lld %s FCS points )", static_cast<long long>(curve),
              static_cast<long long>(fcs), self ? "Auto" : "Cross");
      if (field<int32_t>(d, mi::kFcsPoints) != fcs) f += " ! Modified";
      // Each FCS point counts once here although it takes 8 words: a length of 4352 with a curve
      // of 256 holds 512 FCS points, and 768 is shown. In the other branches the caller's value is
      // left untouched.
      if (shown_length != nullptr) *shown_length = curve + fcs;
    }
  } else if ((t < kTpx172 && !group_g(t)) || mode < 9 || c.length <= 198) {
    // Of the modes below 9, mode 1 alone gets this far, since the first branch took the rest.
    // These blocks have no scan or image factors, just the routing channels and the points.
    f = product({x, y}, points, length, memory, block_points);
  } else {
    // Mode 12 keeps its routing and size in the image fields and the remaining modes in the scan
    // fields. All four are rounded up to powers of two, so a size of 100 enters as 128.
    const bool image = mode == 12;
    f = product({next_pow2(field<int32_t>(d, image ? mi::kImgRoutX : mi::kScanRoutX)),
                 next_pow2(field<int32_t>(d, image ? mi::kImgRoutY : mi::kScanRoutY)),
                 next_pow2(field<int32_t>(d, image ? mi::kImgSizeX : mi::kScanSizeX)),
                 next_pow2(field<int32_t>(d, image ? mi::kImgSizeY : mi::kScanSizeY))},
                points, length, memory, block_points);
  }
  // When no layout fits, the text falls back to whole curves, and the remainder is dropped: 1000
  // with 256 points reads ( 3 * 256 ). points is at least 1, so the division is valid.
  if (f.empty())
    f = fmt("( %lld * %lld ) ! Modified", static_cast<long long>(length / points), static_cast<long long>(points));
  return f;
}

std::string block_description_text(const meas_info_block* d, const BlockTextContext& c) {
  Desc x;
  x.d = d;
  x.c = &c;
  x.type = field<uint16_t>(d, mi::kModuleType);
  x.raw_mode = field<uint16_t>(d, mi::kMode);
  x.mode = x.raw_mode & 15;
  x.evt_type = is_evt_type(x.type);
  x.evt = x.evt_type || (x.raw_mode & ~15) != 0;
  x.memory = c.in_file == 0;
  x.long_desc = c.length > 198;
  // The name has to be set before the next three flags, which search it.
  x.mode_name = block_mode_name(d, c);
  x.fifo_like = x.mode_name == "FIFO" || x.mode_name == "Fifo Image";
  x.moments = x.mode_name.find("Moments") != std::string::npos || x.mode_name.find("MOMENTS") != std::string::npos;
  x.scan_name = x.mode_name.find("SCAN") != std::string::npos || x.mode_name.find("Scan") != std::string::npos;
  const int t = x.type;
  // The excluded types 153, 154, 157 and 158 are the ones block_mode_name calls SCAN or TV in mode
  // 9.
  x.image_bank = x.mode == 9 && t >= 3 && t <= 171 && t != 153 && t != 154 && t != 157 && t != 158 && !group_g(t);
  if ((t == kTpx112Em || t == kTpx116) &&
      (((x.mode == 9 || x.mode == 10) && (field<int16_t>(d, mi::kMasterClock) & 2) != 0) ||
       x.mode == 14))
    x.image_bank = true;
  // FIFO measurements are left out because the FIFO block describes them. An image bank gets the
  // scan lines when its name mentions a scan, and any other block gets them unless it holds
  // moments.
  x.scan_block = (t >= kTpx172 || group_g(t)) && x.long_desc && !(x.fifo_like || x.mode == 13) &&
                 ((!x.image_bank && !x.moments) || (x.image_bank && x.scan_name));
  const uint16_t pts = field<uint16_t>(d, mi::kAdcResolution);
  x.points = pts == 0 ? 65536 : pts;
  // A file older than revision 810 adds no FIFO block, and one older than 790 no stop block.
  x.fifo_block = (x.fifo_like || x.mode == 13) && x.rev(810);
  x.stop_block = x.rev(790);
  // The module numbers are compared when there is more than one module; with a single module the
  // channel alone decides.
  x.cross = field<uint16_t>(d, mi::kHistChannel) != field<uint16_t>(d, mi::kCrossChannel) ||
            (c.file_modules > 1 && field<uint16_t>(d, mi::kModuleNo) != field<uint16_t>(d, mi::kCrossModule));
  std::string out;
  // Every field of x is set by now, and the rows just read it, so a new flag has to be filled in
  // above this loop.
  for (const Row& r : kRows)
    if (r.when(x)) r.emit(x, &out);
  return out;
}

}  // namespace tpxm

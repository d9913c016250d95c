// The EVT input configuration: the consistency rules on the function words (one reference in
// Multiscaler mode, one clock of each kind in FIFO image mode), the special-channel word of
// each module and the sub-mode rings of the EVT System Parameters panel.
#include "app/panels/evt_inputs.h"

#include "app/display/traces.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_version.h"
#include "app/params/parameter_sets.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "common/limits.h"
#include "platform/ui/ui.h"
#include "tpxlib/tpx_library.h"
#include "uir/tpx_spar.h"

namespace tpxm {

namespace ui = plat::ui;

namespace {

// The hardware groups carry 0x1000 on top of the same 0x40 or 0x80, so a test for
// kGroupMultiscaler alone also matches 0x1080.
constexpr int kGroupAbsTime = 0x20, kGroupTcspc = 0x40, kGroupMultiscaler = 0x80;
constexpr int kGroupHardTcspc = 0x1040, kGroupHardMultiscaler = 0x1080;
constexpr uint32_t kSpecKeptBits = 0xFFF00000u;  // bits 20..31 survive a rewrite of the low part
constexpr uint32_t kSpecHistBits = 0x0FF00000u;  // the hardware-histogram channel bits 20..27
constexpr uint32_t kSpecFrameOnTdc2 = 1u << 17;

bool multiscaler() { return (evt_mode & kGroupMultiscaler) != 0; }
bool hard_hist_136() { return evt_hard_hist == kEvt136; }
// Pairs exist on TTL inputs alone, so callers combine this with tdc_ttl.
bool paired_layout() { return evt_dither == kEvt136; }

int32_t sys_int(int16_t id) { return read_parameter(syst_params, id).i; }
// A slot outside the range or without a parameter set reads as 0, which means no function assigned
// and no input enabled.
int32_t mod_int(int mod, int16_t id) {
  const parameter_set* set = mod >= 0 && mod < kModuleSlots ? mod_par[size_t(mod)] : nullptr;
  return set != nullptr ? read_parameter(set, id).i : 0;
}
void store_word(int16_t id, uint32_t word) {
  parameter_value v{};
  v.i = static_cast<int32_t>(word);
  (void)set_system_parameter(id, v);
}

// The TTL bit of TDC `tdc` in SP_DET_TYP.
bool tdc_ttl(int32_t det_typ, int tdc) { return (det_typ & (tdc == 0 ? 2 : 4)) != 0; }

int code_at(uint32_t word, int index) { return static_cast<int>((word >> (3 * index)) & 7u); }
// Code 0 is kInputPhotons, so clearing turns the channel back into a plain photon input.
void clear_code(uint32_t* word, int index) { *word &= ~(7u << (3 * index)); }
// The panel's function ring of channel `index` of TDC `tdc` back to "Input".
void reset_ring(int tdc, int index) {
  // A ring id of 0 means the panel has none for this channel; the stored word still changes in
  // that case.
  const int ctrl = inpconf_func_ctrls[size_t(tdc)][size_t(index)];
  if (inpconf_panel > 0 && ctrl > 0) PanelWriter(inpconf_panel).value(ctrl, 0);
}

// The channel number a panel choice at bit `shift` of TDC `tdc2` stands for.
int chosen_number(int shift, int tdc2, bool pair) {
  // In the paired layout both members of a pair give one number: shifts 6 and 9 (indices 2 and 3)
  // both yield 6/6 + 2 = 9/6 + 2 = 3. Unpaired, shift 24 is index 8, and (8 + 2) % 10 = 0 is the
  // first CFD input, or 10 on the second TDC.
  return (shift / (pair ? 6 : 3) + 2) % 10 + (tdc2 == 1 ? 10 : 0);
}

// Modules a call covers: one, or 0..3 for a negative number (also the 16-bit -1, 0xFFFF).
struct module_range {
  // Both ends are inclusive; {0, -1} is the empty range, so the callers' loops do nothing.
  int first, last;
};
module_range modules_of(int mod) {
  // The cast makes 0xFFFF negative like -1, so both forms select all slots.
  if (static_cast<int16_t>(mod) < 0) return {0, kModuleSlots - 1};
  if (mod >= kModuleSlots) return {0, -1};
  return {mod, mod};
}
bool in_use(int mod) { return mod_active[size_t(mod)] != 0; }

}  // namespace

int evt_channel_bit(uint32_t word, int number, bool paired) {
  if (number < 0) return 0;
  // The second TDC starts at bit 12, not 10. Number 11 therefore reads bit 12 + 9 = 21, and number
  // 12 reads bit 12. With `paired`, number 3 reads bit 2, the first index of its pair; CFD numbers
  // ignore the flag.
  uint32_t w = number < 10 ? word & 0x3FFu : (word >> 12) & 0x3FFu;
  const int r = number % 10;
  if (r < 2) return static_cast<int>((w >> (8 + r)) & 1u);
  return static_cast<int>((w >> ((r - 2) * (paired ? 2 : 1))) & 1u);
}

// Scans both TDCs for the reference code, clears the surplus ones in the module's function words
// and stores the result as system parameters. A channel just chosen on the panel wins; without
// one, the first found wins, first TDC before second and lower index before higher.
int check_ref_ch_no(int mod, int shift, int tdc2) {
  if (!multiscaler() || hard_hist_136()) return ref_ch_no;
  const int32_t det = sys_int(SP_DET_TYP);
  int r = -1;
  // Setting the winner before the scan makes references found earlier in the order lose against
  // the new choice.
  if (shift >= 0) r = chosen_number(shift, tdc2, paired_layout() && tdc_ttl(det, tdc2 == 1 ? 1 : 0));
  for (int t = 0; t < 2; ++t) {
    const bool ttl = tdc_ttl(det, t);
    const bool pair = paired_layout() && ttl;
    auto word = static_cast<uint32_t>(mod_int(mod, t == 0 ? MP_CH_F1 : MP_CH_F2));
    // Only the input kind the TDC is switched to takes part, and the codes of the other kind stay
    // in the word as they are.
    const int first = ttl ? 0 : 8, last = ttl ? 7 : 9;
    for (int i = first; i <= last; i += pair ? 2 : 1) {
      if (code_at(word, i) != kInputReference) continue;
      const int n = (pair ? i / 2 + 2 : i + 2) % 10 + 10 * t;
      if (r < 0 || n == r) {
        r = n;
        continue;
      }
      // Both halves of a pair are cleared, or the second would still carry a function code.
      clear_code(&word, i);
      if (pair) clear_code(&word, i + 1);
      // Rings are touched only for a choice made on the panel; a call with shift -1 changes just
      // the words.
      if (shift >= 0) {
        reset_ring(t, i);
        if (pair) reset_ring(t, i + 1);
      }
    }
    store_word(t == 0 ? SP_CH_F1 : SP_CH_F2, word);
  }
  if (r < 0) return -1;
  // Uniqueness is settled before the enable test, so a disabled reference keeps its code in the
  // word but is reported as -1.
  const auto en = static_cast<uint32_t>(mod_int(mod, MP_CH_EN));
  const bool pair = paired_layout() && tdc_ttl(det, r / 10);
  return evt_channel_bit(en, r, pair) != 0 ? r : -1;
}

// Same two-pass scheme as check_ref_ch_no, but with one table slot per function code. With code -1
// no channel has priority and the first clock of each kind in scan order stays. With code 1 the
// surplus references are cleared here too.
void check_scan_clocks(int mod, int code, int shift, int tdc2) {
  if (fifo_image_mode == 0 || code > 4 || mod < 0 || mod >= kModuleSlots) return;
  std::array<int, 5> table = {-1, -1, -1, -1, -1};
  int n = -1;
  if (code >= 0) {
    n = chosen_number(shift, tdc2, false);
    // The slot is filled before the scan, so a channel holding the same code elsewhere is
    // recognised as the surplus one.
    table[size_t(code)] = n;
  }
  const int32_t det = sys_int(SP_DET_TYP);
  for (int t = 0; t < 2; ++t) {
    const bool ttl = tdc_ttl(det, t);
    auto word = static_cast<uint32_t>(mod_int(mod, t == 0 ? MP_CH_F1 : MP_CH_F2));
    for (int i = ttl ? 0 : 8; i <= (ttl ? 7 : 9); ++i) {
      const int k = code_at(word, i);
      const int m = evt_channel_number(t, i);
      if (k == code) {
        if (n < 0 || m == n) {
          table[size_t(k)] = m;
        } else {
          clear_code(&word, i);
          if (shift >= 0) reset_ring(t, i);
        }
      } else if (k >= kInputFrameClk && k <= kInputPixelClk) {
        // Clocks of the kinds not just chosen: the first one found is kept and later duplicates
        // lose their code, without a ring update.
        if (table[size_t(k)] < 0)
          table[size_t(k)] = m;
        else
          clear_code(&word, i);
      }
    }
    store_word(t == 0 ? SP_CH_F1 : SP_CH_F2, word);
  }
  const auto en = static_cast<uint32_t>(mod_int(mod, MP_CH_EN));
  const auto sl = static_cast<uint32_t>(mod_int(mod, MP_CH_SL));
  for (int k = kInputFrameClk; k <= kInputPixelClk; ++k) {
    const int x = table[size_t(k)];
    // A disabled clock is recorded as -1 with edge 0. Index k - 2 maps codes 2, 3, 4 to the frame,
    // line and pixel entries 0, 1, 2.
    const bool on = x >= 0 && evt_channel_bit(en, x, false) != 0;
    img_clk_ch[size_t(mod)][size_t(k - 2)] = static_cast<int16_t>(on ? x : -1);
    img_clk_slope[size_t(mod)][size_t(k - 2)] =
        static_cast<int16_t>(on ? evt_channel_bit(sl, x, false) : 0);
  }
}

uint32_t evt_spec_word(uint32_t old, int32_t ref, const std::array<int16_t, 3>& clocks) {
  // The reference goes to the low bits, the clock indices to three 3-bit fields from bit 8 and the
  // frame clock's TDC to bit 17. Example: old 0, ref 9 and clocks {12, -1, -1} give indices 0, 1,
  // 2, hence 0x9 + 0x800 + 0x8000 + 0x20000 = 0x28809.
  uint32_t word = (old & kSpecKeptBits) | static_cast<uint32_t>(qd::lim(ref, 0, 19));
  for (int k = 0; k < 3; ++k) {
    int x = clocks[size_t(k)];
    if (x < 0) x = k + 2;
    // the TTL index of the clock input; a CFD input (0, 1, 10, 11) keeps its input number
    // within the 3-bit field, so the neighbouring fields stay as composed
    const uint32_t v = static_cast<uint32_t>(x < 2 ? x : (x - 2) % 10) & 7u;
    word |= v << (8 + 3 * k);
  }
  if (clocks[0] > 9) word |= kSpecFrameOnTdc2;
  return word;
}

int16_t set_evt_spec_channels(int mod) {
  if (mod < 0 || mod >= kModuleSlots) return 0;
  const auto m = static_cast<int16_t>(mod);
  uint32_t old = 0;
  // If the word cannot be read, the comparison below is skipped and the composed word is written
  // anyway.
  const bool known = TPX_get_word_parameter(m, CHAN_SPEC_NO, &old) == 0;
  const fcs_module_state& st = FCSmod[size_t(mod)];
  // With hardware histograms on an EVT-136 the TCSPC reference is used even in Multiscaler mode.
  const int32_t ref = multiscaler() && !hard_hist_136() ? st.msc_ref_chan : st.tcspc_ref_chan;
  const auto& c = img_clk_ch[size_t(mod)];
  const uint32_t word = evt_spec_word(old, ref, {c[0], c[1], c[2]});
  if (known && word == old) return 0;
  return TPX_set_word_parameter(m, CHAN_SPEC_NO, word);
}

void activate_evt_hard_hist(int mod) {
  if (!hard_hist_136()) return;
  const module_range range = modules_of(mod);
  for (int m = range.first; m <= range.last; ++m) {
    if (!in_use(m)) continue;
    uint32_t old = 0;
    // Without the present word its other bits could not be preserved, so the module is skipped.
    if (TPX_get_word_parameter(static_cast<int16_t>(m), CHAN_SPEC_NO, &old) != 0) continue;
    // Starting from zero drops the bits of traces that are no longer active.
    uint32_t bits = 0;
    for (int i = 0; i < kTracesPerKind; ++i) {
      const trace_2d& t = traces[size_t(i)];
      if (t.active == 0 || t.module != m) continue;
      const int32_t x = t.curve;
      // Curves 3..5 set bits 20..22 and curves 13..15 set bits 24..26, so curve 14 sets bit 25.
      // Other curves set nothing.
      if (x >= 3 && x <= 5) bits |= 1u << (20 + x - 3);
      if (x >= 13 && x <= 15) bits |= 1u << (24 + x - 13);
    }
    (void)TPX_set_word_parameter(static_cast<int16_t>(m), CHAN_SPEC_NO,
                                 bits | (old & ~kSpecHistBits));
  }
}

void configure_evt_spec_inputs(int mod_no) {
  const module_range range = modules_of(mod_no);
  for (int m = range.first; m <= range.last; ++m) {
    if (!in_use(m)) continue;
    fcs_module_state& st = FCSmod[size_t(m)];
    // The reference and the clocks must be settled first, because set_evt_spec_channels composes
    // the word from FCSmod and img_clk_ch.
    if (multiscaler() && !hard_hist_136()) {
      st.msc_ref_chan = check_ref_ch_no(m, -1, -1);
    } else if ((sys_int(SP_DET_TYP) & 4) != 0) {
      const int32_t r = (mem_bank & 4) != 0 ? 19 : 9;
      st.tcspc_ref_chan = r;
      if (hard_hist_136() && multiscaler()) st.msc_ref_chan = r;
    } else {
      st.tcspc_ref_chan = 11;
    }
    // Outside FIFO image mode this returns at once, and the word is built from the clock channels
    // recorded earlier.
    check_scan_clocks(m, -1, -1, -1);
    (void)set_evt_spec_channels(m);
    // Runs on the word just written and replaces bits 20..27 only, while evt_spec_word in turn
    // keeps those bits.
    activate_evt_hard_hist(m);
  }
}

int show_evt_mode_ring(int group, int sub_mode) {
  struct ring {
    int group, ctrl;
  };
  static constexpr std::array<ring, 5> rings = {{{kGroupAbsTime, DSPAR1_MODE_AT},
                                                 {kGroupTcspc, DSPAR1_MODE_TC},
                                                 {kGroupMultiscaler, DSPAR1_MODE_MS},
                                                 {kGroupHardTcspc, DSPAR1_MODE_HTC},
                                                 {kGroupHardMultiscaler, DSPAR1_MODE_HMS}}};
  const ring* shown = nullptr;
  for (const ring& r : rings)
    if (r.group == group) shown = &r;
  // Leaves before any ring is hidden, so an unknown group cannot blank the panel.
  if (shown == nullptr) return 0;
  for (const ring& r : rings)
    PanelWriter(spar_panel).show(r.ctrl, &r == shown);
  if (group != kGroupAbsTime) PanelWriter(spar_panel).value(shown->ctrl, group | sub_mode);
  // Read back rather than computed, because the Absolute Time ring was not preset and holds its
  // own choice. A value that is not an int yields 0.
  ui::Value v = 0;
  (void)ui::get_ctrl_val(spar_panel, shown->ctrl, &v);
  return std::holds_alternative<int>(v) ? std::get<int>(v) : 0;
}

}  // namespace tpxm

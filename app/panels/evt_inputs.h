// The EVT input configuration: channel numbering of the twenty inputs of an EVT module, the
// single reference channel of Multiscaler mode, the scan clocks of FIFO image mode, the
// special-channel word the module gets (CHAN_SPEC_NO) and the sub-mode rings of the EVT
// System Parameters panel.
#pragma once

#include <array>
#include <cstdint>

#include "app/analysis/photon_state.h"
#include "app/params/parameter_tables.h"

namespace tpxm {

// Per module the edge bit (0 or 1) of the frame, line and pixel clock input. Read by the
// analysis tasks while a run goes on, hence atomic.
extern std::array<std::array<shared_value<int16_t>, 3>, kModuleSlots> img_clk_slope;
// Per module the input channel of the frame, line and pixel clock; -1 where none is assigned.
// Channels 0..9 belong to an EVT module's first TDC, 10..19 to its second.
extern std::array<std::array<shared_value<int16_t>, 3>, kModuleSlots> img_clk_ch;
// The reference channel last determined for the active module by the input configuration
// panel; -1 none.
extern int32_t ref_ch_no;

// Function codes of an input (3 bits per channel in SP_CH_F1 / SP_CH_F2).
inline constexpr int kInputPhotons = 0, kInputReference = 1, kInputFrameClk = 2,
                     kInputLineClk = 3, kInputPixelClk = 4;

// Channel number 0..19 of channel index `index` (0..7 TTL inputs, 8, 9 CFD inputs) of TDC
// `tdc` (0 first, 1 second): the CFD inputs are 0, 1 (10, 11), the TTL inputs 2..9 (12..19).
constexpr int evt_channel_number(int tdc, int index) { return (index + 2) % 10 + 10 * tdc; }

struct evt_input {
  int tdc;    // 0 or 1
  int index;  // channel index within the TDC: 0..7 TTL, 8, 9 CFD
  bool ttl;
};
// The input of channel number `number` (0..19).
constexpr evt_input evt_input_of(int number) {
  const int r = number % 10;
  return r > 1 ? evt_input{number / 10, r - 2, true} : evt_input{number / 10, 8 + r, false};
}

// The bit of channel number `number` in an enable or edge word (CHAN_ENABLE layout: TDC 1 in
// bits 0..9, TDC 2 in bits 12..21); `paired`: the TTL number is a pair of the paired-input
// layout, whose first index is 2 x (number mod 10 - 2).
int evt_channel_bit(uint32_t word, int number, bool paired);

// The panel's function rings of the input configuration, per TDC by channel index; 0 where
// the panel has none. The consistency rules set a ring back to "Input" through them.
extern std::array<std::array<int, 10>, 2> inpconf_func_ctrls;

// Multiscaler mode: makes the reference channel of module `mod` unique and returns its number
// when its input is enabled, else -1. `shift` is the bit position (3 x channel index) of a
// channel just set to "Reference" on the input configuration panel (-1 none), `tdc2` that
// channel's TDC (1 second, 0 first, -1 with shift -1). Outside Multiscaler mode and with
// hardware histograms on an EVT-136 it changes nothing and returns ref_ch_no.
int check_ref_ch_no(int mod, int shift, int tdc2);
// FIFO image mode: keeps at most one frame, line and pixel clock on module `mod` and records
// them in img_clk_ch / img_clk_slope (an input not enabled counts as none). `code` is the
// function just chosen for the channel at `shift` of TDC `tdc2`, or -1 with shift -1. Does
// nothing outside FIFO image mode or with `code` above 4.
void check_scan_clocks(int mod, int code, int shift, int tdc2);
// The special-channel word of a module from the word it holds (`old`, whose bits 20..31 are
// kept), its reference channel number (-1 none, written as 0) and clock channels (-1 none:
// TTL indices 0, 1, 2 by default).
uint32_t evt_spec_word(uint32_t old, int32_t ref, const std::array<int16_t, 3>& clocks);
// Composes and writes CHAN_SPEC_NO of module `mod`; the module-library result (0 when the
// module already holds the word).
int16_t set_evt_spec_channels(int mod);
// Hardware histograms on an EVT-136: the trace-channel bits 20..27 of CHAN_SPEC_NO from the
// active decay traces of module `mod`, or of modules 0..3 when `mod` is negative (-1 or the
// 16-bit 0xFFFF); modules not in use are skipped.
void activate_evt_hard_hist(int mod);
// Derives, for one EVT module or all (negative: -1 or 0xFFFF), its special inputs: the
// reference channel (FCSmod), the image clock channels (img_clk_ch), the special-channel word
// and the hardware-histogram bits; modules not in use are skipped.
void configure_evt_spec_inputs(int mod_no);
// The EVT System Parameters panel: shows the sub-mode ring of mode group `group` (hiding the
// other four), presets it to group | sub_mode (the Absolute Time ring keeps its value) and
// returns its value; 0 and nothing changed for another group.
int show_evt_mode_ring(int group, int sub_mode);

// Back to the start state: no reference, no clocks, no panel rings.
void evt_inputs_reset();

}  // namespace tpxm

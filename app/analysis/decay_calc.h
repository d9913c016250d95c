// Decay curves of EVT modules computed from the macro times of a photon channel against the
// events of a reference channel: TCSPC in reversed start-stop (each photon timed to the next
// reference event) and a multiscaler (a reference event outside a sweep starts a sweep one TAC
// range long). Both continue from the channel's stored positions and walk state during a
// measurement and recompute from the start afterwards.
//
// Threads: during a measurement the analysis task of the slot that owns the channel is the one
// writer of its curve words (the module's fifo_disp_buffer) and image counts (tpx_buf); the
// display reads them at the same time. Both sides use relaxed atomic accesses of the words.
// Large portions of the plain curve are walked in parts on the crew of decay_threads.h into
// counts of the parts' own, which the calling thread adds into the curve: it stays the one
// writer.
#pragma once

#include <cstdint>

namespace tpxm {

// Calculation-log kinds of the two calculations and their bit in log_fifo and run_hist.
inline constexpr uint32_t kLogKindTcspc = 8;
inline constexpr uint32_t kLogKindMsc = 7;
inline constexpr int16_t kHistBitDecay = 0x01;
// Description calc word: decay calculated, recalculation pending.
inline constexpr uint16_t kCalcDecayDone = 0x0001;
inline constexpr uint16_t kCalcRecalcPending = 0x0100;

// The decay of channel used_chan[phot_index] against reference channel used_chan[ref_index] of
// FCSmod[module] (FCSconv with from_file). 0 done (also after a Cancel or a stop), 1 held back
// by the replay gate, -1 bad indices, fewer than 2 unconsumed entries in either list, no curve
// memory, or memory-only lists after the run; -3 a list fetch failed. With from_file the
// channel's decay_phot_cnt is the photons taken into the curve.
int calculate_tcspc_decay(int module, int phot_index, int ref_index, int from_file,
                          int show_progress);

// The multiscaler decay of the same pair. Results as calculate_tcspc_decay; -1 also for fewer
// than 2 photons in either channel, fewer than 20 unconsumed entries in either list, or every
// photon of the first portion before the first reference event.
int calculate_msc_decay(int module, int phot_index, int ref_index, int from_file,
                        int show_progress);

// Asks "Recalculate Decay traces?" for the module of the first active, valid decay trace
// (nothing asked without one, without used channels or with memory-only lists); on Yes the
// histogram tables are rebuilt and the module's histogram descriptions marked for
// recalculation. 1 Yes, else 0.
int check_decay_recalculate();

}  // namespace tpxm

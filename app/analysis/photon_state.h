// The shared state of the photon analysis: one record per analysis slot (FCSmod: 0..3 the
// modules, 4..7 the second TDC of the EVT module in slot index - 4) and inside it one record per
// routing channel. Only the fields that measurement control reads or resets are here; the
// analysis fills them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace tpxm {

// The time stamp of one photon: macro-time overflows since the run's start and the macro time
// within the current overflow period, in clock ticks.
struct phot_stamp {
  uint16_t reserved[3];
  uint32_t ovfl_cnt;
  uint32_t mtime;
};

// A counter or flag that the read-out on the user-interface thread and an analysis task share:
// stores publish with release, loads acquire, so a task that sees a record count also sees the
// records. Copyable, so that a record can be cleared by assignment while no task runs.
template <class T>
struct shared_count {
  std::atomic<T> v{};
  shared_count() = default;
  shared_count(T x) : v(x) {}  // NOLINT: implicit, as for the plain field it replaces
  shared_count(const shared_count& o) : v(o.v.load(std::memory_order_relaxed)) {}
  shared_count& operator=(const shared_count& o) {
    v.store(o.v.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }
  T load() const { return v.load(std::memory_order_acquire); }
  void store(T x) { v.store(x, std::memory_order_release); }
  void add(T x) { v.fetch_add(x, std::memory_order_acq_rel); }
};

// One closed portion of a slot's photon stream.
struct portion_rec {
  double start_time;  // seconds: end_time of the previous portion, 0 for the first
  double end_time;    // seconds: time of the photon that closed the portion
  int32_t chan;       // routing channel of that photon
};

// One portion as a channel saw it.
struct chan_portion_rec {
  uint32_t total;      // the channel's photon count when the portion closed
  uint32_t cnt;        // photons appended in this portion
  double last_time;    // seconds: the channel's last photon when the portion closed
};

// A routing channel (or marker) of a slot: its lists, calculator buffers and progress.
struct chan_list_rec {
  uint32_t* diff_list;  // macro-time distances to the previous photon
  uint16_t* adc_list;   // micro times parallel to diff_list
  char* diff_file;      // spill-file names (260 bytes each), null before the first spill
  char* adc_file;
  double* fcs_buf;      // FCS accumulator
  uint32_t* cross_buf;  // cross FCS: partner distances carried to the next block
  double* fida_hist;
  double* filda_hist;
  uint32_t* mcs_trace;
  void* decay_carry;    // multiscaler decay carry buffer
  void* conv_ring;      // EVT raw conversion ring
  // FCS on macro times: working arrays
  void* mt_gaps;
  void* mt_weights;
  void* mt_rem;
  void* mt_rebin_pos;
  void* mt_gaps_b;
  void* mt_weights_b;
  void* mt_rem_b;
  void* mt_b_skip;
  void* mt_b_skip_copy;
  void* mt_lag;
  void* mt_wa;
  void* mt_pend_a;
  // FCS on macro times: per cascade, no_of_cascades + 2 buffers each
  void** mt_carry_b_gaps;
  void** mt_carry_b_weights;
  void** mt_carry_a_gaps;
  void** mt_carry_a_weights;
  chan_portion_rec* portions;  // portion_cap entries
  int32_t lock;                // lock handle guarding the lists, 0 none

  // Progress kept for the display histograms; a done position of 0 rebuilds from the start.
  uint32_t phot_cnt;           // photons in the channel's list
  uint32_t cross_cnt;          // cross-correlation state
  uint32_t cross_partner_cnt;
  int32_t cross_kind;
  uint32_t fida_done;
  int32_t fida_state;
  uint32_t filda_done;
  uint32_t mcs_done;
  int32_t mcs_state;
  uint32_t mcsta_done;
  int32_t mcsta_state;

  // What the histogram descriptions of a finished run take from the channel.
  phot_stamp last_phot;        // stamp of the channel's latest photon
  int16_t chan_no;             // partner channel of the correlation (the channel itself: auto)
  int32_t mod_no;              // slot of the partner channel
  uint32_t cross_phot_cnt;     // photons of the partner list taken by the cross correlation
  uint32_t decay_phot_cnt;     // photons in the decay histogram
  uint32_t fida_phot_cnt;      // photons in the FIDA, FILDA, MCS and MCS-TA histograms
  uint32_t filda_phot_cnt;
  uint32_t mcs_phot_cnt;
  uint32_t mcsta_phot_cnt;
  uint32_t marker_cnt;         // markers counted for the MCS-TA histograms
  uint32_t fida_used;          // FIDA points in use
  uint32_t mcs_len;            // MCS: bins allocated in mcs_trace, bins completed, photons in
  uint32_t mcs_bins;           // the open bin (not yet in the trace)
  uint32_t mcs_bin_cnt;
};

// An analysis slot.
struct fcs_module_state {
  // Slots 0..3: max_fifo_rchan + 4 records, the markers last; slots 4..7: max_fifo_rchan.
  chan_list_rec* chan;
  int32_t no_of_used_chan;  // entries of used_chan
  int32_t* used_chan;       // channel numbers (0-based) that received photons
  uint32_t calc_flags;      // histogram kinds initialised; 0: the channel lists do not exist
  uint16_t fcs_mode;        // bit 15 multi-tau, bits 0..14 points per cascade
  int16_t no_of_cascades;   // multi-tau cascades
  int32_t fcs_points;       // points of the FCS curves, linear-logarithmic algorithm
  int32_t mtau_points;      // points of the FCS curves, multi-tau algorithm
  int32_t curve_alloc;      // points allocated for each FCS and fit curve, at least 1024
  int32_t analysis_pending; // thread-pool id of a scheduled or running analysis run, 0 none
  portion_rec* portions;    // portion_cap entries

  // Time base and run results.
  uint32_t mt_clock;        // macro-time clock period in time_unit
  double time_unit;         // seconds per clock unit: 1e-10 TPX, 1e-15 EVT
  double ovfl_period;       // seconds of one macro-time overflow period
  double fcs_start_time;    // seconds from which FCS data are accumulated
  double last_phot_time;    // seconds: the latest photon handled
  double sim_stop_time;     // seconds: where a simulated run stopped
  int32_t img_frame_cnt;    // image scan: current frame, line in the frame, pixel in the line
  int32_t img_line_cnt;
  int32_t img_pixel_cnt;
  int32_t msc_ref_chan;     // EVT: multiscaler and TCSPC reference channels
  int32_t tcspc_ref_chan;
  int32_t mcsta_points;     // points per MCS-TA histogram
  uint64_t mcsta_period;    // MCS-TA bin width in clock ticks
  // The read-out's record counters of the slot (records, not words) and the analysis position:
  // rec_read >= rec_analysed >= rec_calculated; rec_buf_start counts the records that have left
  // the photon buffer (written to a photon file or passed on).
  shared_count<uint64_t> rec_read;        // records put into the photon buffer in this run
  shared_count<uint64_t> rec_buf_start;   // records released from the photon buffer
  shared_count<uint64_t> rec_analysed;    // records decoded by the analysis
  shared_count<uint64_t> rec_calculated;  // records whose histograms are complete
  shared_count<int32_t> buf_offset;       // 16-bit word in the photon buffer where analysis goes on
  shared_count<uint64_t> rec_limit;       // record count at which the slot's data end, 0 open
  shared_count<int16_t> limit_state;      // 2: the data have ended and the module is to be stopped
  shared_count<int32_t> gap_cnt;          // FIFO-overflow marks seen in this run

  // EVT photon files: the start-offset record that follows the header.
  int32_t start_rec_present;  // the slot's stream carries a start-offset record
  uint32_t start_offset;      // start offset of the slot's TDC (17 bits)
  uint32_t tdc2_offset;       // the second TDC's offset, kept in the records of both TDCs
  int16_t start_valid;        // start_offset has been read from the module
};

inline constexpr int kAnalysisSlots = 8;
inline constexpr uint16_t kFcsMultiTau = 0x8000;

extern std::array<fcs_module_state, kAnalysisSlots> FCSmod;
extern int max_fifo_rchan;  // routing channels of a FIFO run (channel records per slot)
// The calendar time in seconds of the program start: its lower-case hexadecimal form ends the
// names of this program instance's spill files.
extern uint32_t app_time;
extern int was_calc_err;    // 1 once a histogram calculation of the run failed
// 1 while an auto- or cross-correlation is calculated (set and cleared by the calculators).
extern std::atomic<int> fcs_calc_running;

// The time in seconds of a photon of routing channel `chan` with stamp `stamp` in the time base
// of `state`.
double get_phot_time(phot_stamp stamp, int chan, const fcs_module_state* state);

// Back to zeroed records (the buffers are not freed; the owners free them).
void photon_state_reset();

// Recomputes max_ph_read, the most photons read per portion, from the buffer size, the display
// time and the mode.
void calc_max_ph_read();

}  // namespace tpxm

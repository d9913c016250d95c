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
// within the current overflow period, in clock ticks. The count has 64 bits, so that no number
// of overflow-count records (long pauses, or damaged ones) makes it wrap below the stamps of
// photons before them.
struct phot_stamp {
  uint16_t reserved[3];
  uint64_t ovfl_cnt;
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

// A value that the user-interface thread sets and the analysis tasks read while a run goes on:
// relaxed atomic loads and stores behind the plain value's syntax. Copyable, so that a record
// can be cleared by assignment.
template <class T>
struct shared_value {
  std::atomic<T> v{};
  shared_value() = default;
  shared_value(T x) : v(x) {}  // NOLINT: implicit, as for the plain value it replaces
  shared_value(const shared_value& o) : v(T(o)) {}
  shared_value& operator=(const shared_value& o) { return *this = T(o); }
  shared_value& operator=(T x) {
    v.store(x, std::memory_order_relaxed);
    return *this;
  }
  operator T() const { return v.load(std::memory_order_relaxed); }  // NOLINT: as the plain value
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
  uint32_t photon_cnt;         // photons since the run's start: the list index of the next entry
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

  // The lists (channel_lists.h): entries of W words, word 0 the distance in clock ticks to the
  // previous photon; list_cnt entries in memory from global index list_base on, the entries
  // below it in the spill files or discarded. photon_cnt, list_cnt and list_base are written
  // with release and read with acquire on other threads (channel_lists.h).
  uint32_t list_size;          // allocated entries of diff_list (and adc_list)
  uint32_t list_words;         // W of the allocation of diff_list
  uint32_t list_cnt;           // entries held in memory
  uint32_t list_base;          // global index of the first entry in memory
  struct long_dist_rec* long_dist;  // distances of 0xFFFFFFFF ticks and more, by list index
  uint32_t long_dist_cnt;      // entries of long_dist in use, in rising index
  uint32_t long_dist_cap;      // allocated entries of long_dist
  uint64_t appender;           // thread tag of the last appender (channel_lists.h), 0 none
  uint32_t low_water;          // memory-only mode: lowest position a calculator needs, or unset
  uint32_t low_water_seen;     // the last low_water seen above list_base by a growth request
  uint32_t stall_cnt;          // growth requests without progress of low_water
  int32_t new_phot;            // 1 once the EVT TDC offset was added to the first entry

  // The calculators' state (their owners settle the meanings).
  uint32_t fcs_starts;
  uint32_t fcs_phot_cnt;       // FCS: list index of the next start photon
  double fcs_norm;
  double fcs_time;             // seconds: the channel's latest photon at the last FCS
  uint32_t cross_buf_cnt;
  uint32_t cross_offset;
  uint32_t cross_pending;
  uint64_t cross_residual;     // cross FCS: ticks from the current start photon to the partner's next
  uint64_t cross_start_ticks;  // cross FCS: the current start photon's time since the run's start,
                               // in its own slot's ticks
  uint16_t cross_chan;         // cross FCS with another module: partner channel and module
  int32_t cross_mod;
  uint32_t calc_marks;         // (trace or window index << 8) | kind bits
  uint32_t fida_pos, filda_pos;
  uint32_t fida_bins;
  uint64_t fida_acc;
  uint32_t fida_cnt;
  uint64_t filda_acc;          // FILDA: ticks in the current interval (64 bits: long distances)
  uint32_t filda_cnt, filda_adc_sum;
  uint32_t mcs_pos;
  uint64_t mcs_bin_ticks;
  uint32_t* decay_hist;        // not owned: a curve of the display buffer or the calculator's
  uint32_t decay_pos, decay_pos2;
  uint64_t decay_t_phot, decay_t_ref;
  uint32_t decay_carry_cnt, decay_skipped;
  uint32_t decay_carry_cap;
  int32_t decay_resume;
  uint32_t conv_rd, conv_wr;
  uint32_t mimg_pos;
  // The MCS-TA walk (mcsta_histograms.cpp), apart from the decay walk's fields so that an MCS-TA
  // histogram and a multiscaler decay of one channel can be calculated in the same run.
  uint32_t* mcsta_hist;        // the MCS-TA histogram (owned by mcsta_histograms.cpp)
  uint32_t mcsta_read;         // photons read since the first trigger (the current one included)
  uint32_t mcsta_trig_done;    // trigger entries read (0: the first trigger is still searched)
  uint32_t mcsta_skipped;      // photons before the first trigger
  int64_t mcsta_ptime;         // the current photon's time since the current trigger
  int64_t mcsta_ttime;         // the next trigger's time since the current trigger
  int32_t mcsta_resume;        // where the walk resumes (0 at a new trigger, 1 to 4 inside)
  uint32_t mcsta_word;         // the current photon's position word (image runs)
  // FIDA, FILDA and MCS: the interval and bin widths in ticks, derived at the channel's restart
  // (each channel keeps its own, so slots with different clocks never share one).
  uint64_t fida_bin_ticks;
  uint64_t filda_bin_ticks;
  uint64_t mcs_bin_width;
  // 1: mcsta_hist points into another record's buffer (never freed or grown through this one).
  int32_t mcsta_borrowed;
  // Entries of a full list of this channel when non-zero and below list_block(): the
  // conversion shares a budget of list entries among its channels (channel_lists.h).
  uint32_t block_cap;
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
  double fcs_start_time;    // seconds from which FCS data are accumulated (the origin of the
                            // normalisations)
  double fcs_hold_time;     // seconds: fcs_calc_time of the last calculating run, from which the
                            // rate hold counts
  double last_phot_time;    // seconds: the latest photon handled
  double sim_stop_time;     // seconds: where a simulated run stopped
  int32_t img_frame_cnt;    // image scan: current frame, line in the frame, pixel in the line
  int32_t img_line_cnt;
  int32_t img_pixel_cnt;

  // Time base, FCS tables and run state of the analysis (photon_state.cpp).
  uint64_t* corr_tab;       // linear-logarithmic correlation times, ended by 0
  uint64_t max_corr_ticks;
  int32_t no_of_corr_times;
  double fcs_calc_time;     // seconds: latest photon minus the longest correlation time
  double fcs_calc_ticks;
  float fcs_max_time;       // ms
  int32_t last_chan;        // routing channel of the latest photon
  int32_t fcs_block;
  uint64_t* mtau_tab;       // multi-tau correlation times
  int32_t no_of_mtau_times;
  int32_t tab_size;
  double max_corr_time;     // multi-tau: seconds of the last cascade's bins
  double cross_fcs_time;    // seconds: time base of the slot's last cross-module correlation
  int16_t img_state;
  uint16_t img_flags;
  int32_t img_pixels;
  int32_t img_lines;
  int16_t img_pixels_per_line;
  int16_t img_line_div;
  phot_stamp marker_stamp;
  uint32_t pixel_ticks;
  int16_t img_bin;
  int16_t ovfl_phase[8];
  int32_t evt_word_state;
  uint32_t evt_fine_div;    // EVT: fine counts per coarse period, 77760
  // EVT normal words: what is added to an overflow word's count, and a damaged count held until
  // the next overflow word shows whether the stream's count went on from it (evt_words.h).
  uint64_t evt_ovfl_base;
  uint32_t evt_ovfl_held;
  int16_t fifo_type;        // FIFO data format of the run (8 EVT)
  uint32_t tdc_offset_lo;   // EVT TDC pairs: offsets in clock units, channels 0..9 and above
  uint32_t tdc_offset_hi;
  int16_t evt_state;
  int32_t evt_tdc_pair;     // the stream holds raw TDC words (coarse/fine time word)
  int32_t portion_idx;      // the open portion (portions.h)
  int32_t portion_rsv;
  int32_t portion_cap;      // allocated entries of portions and of every channel's portions
  double portion_time;
  int32_t use_list_files;
  // EVT decay: TAC range (s) and offset (a fraction of it), both in ticks, and the bin width.
  double decay_range;
  double decay_width;
  uint64_t decay_ticks, decay_ticks2;
  uint64_t decay_period;
  phot_stamp evt_stamp1, evt_stamp2;
  int16_t on_clock_tdc;
  int16_t held_chan;
  int16_t in_frame;
  int16_t pixel_clk_chan;
  int32_t pixel_x, line_y;
  int32_t mcsta_ref_chan;
  int32_t mcsta_ref_bit;
  int32_t mimg_size;
  // EVT: multiscaler and TCSPC reference channels (set by the UI thread, read by the tasks)
  shared_value<int32_t> msc_ref_chan;
  shared_value<int32_t> tcspc_ref_chan;
  int32_t mcsta_points;     // points per MCS-TA histogram
  uint64_t mcsta_period;    // MCS-TA bin width in clock ticks
  // MCS-TA (and MCS image): the sweep in seconds and ticks, and the offset (a fraction of the
  // sweep, its sign choosing what it delays) in ticks; apart from the EVT decay's, so that both
  // can be calculated on one slot.
  double mcsta_range;
  double mcsta_width;
  uint64_t mcsta_ticks, mcsta_ticks2;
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

  // The off-line conversion's image geometry and EVT channels (conversion_feed.h).
  uint32_t line_clocks;       // ticks of one image line (pixels from time)
  uint64_t frame_clocks;      // ticks of one frame from its start; UINT64_MAX: no limit
  int16_t frame_state[3];     // [2] frame_active: the image position lies inside the image
  phot_stamp last_clk;        // the last accepted image clock event of an EVT image run
  int32_t clk_chan;           // EVT scan-clock input: 19 or 11
  int32_t ref_chan;           // EVT reference channel, -1 none
};

inline constexpr int kAnalysisSlots = 8;
inline constexpr uint16_t kFcsMultiTau = 0x8000;

extern std::array<fcs_module_state, kAnalysisSlots> FCSmod;
extern int max_fifo_rchan;  // routing channels of a FIFO run (channel records per slot)
extern int was_calc_err;    // 1 once a histogram calculation of the run failed
// The FCS correlations running (FcsBusy, calc_shared.h); set while above 0.
extern std::atomic<int> fcs_calc_running;

// The time in seconds of a photon of routing channel `chan` with stamp `stamp` in the time base
// of `state`.
double get_phot_time(phot_stamp stamp, int chan, const fcs_module_state* state);

// Back to zeroed records; frees what free_photon_state frees (other buffers: their owners).
void photon_state_reset();

// The latest photon decoded per slot.
extern std::array<phot_stamp, kAnalysisSlots> phot;
// 1: the channel lists stay in memory and are never spilled (set at the start of a run).
extern int16_t no_diff_lists_files;
// Calendar time in seconds at program start; spill-file names carry it in hexadecimal.
extern uint32_t app_time;

// Program start: for every active module m the zeroed channel records of slot m
// (max_fifo_rchan + 4, the markers last) and its used_chan (max_fifo_rchan), for EVT modules
// also those of slot m + 4 (max_fifo_rchan records), mt_clock 82305 (EVT, both slots) or 500;
// app_time = the time now. pdata_dir is the program start's. Returns 0, or -1 after "NOT_ALLOC"
// (what was allocated stays, and is freed by free_photon_state).
int allocate_photon_state();
// The routing-channel records in the slot's channel array: as many as the array was made with
// when allocate_photon_state made it (max_fifo_rchan may have changed since), else
// max_fifo_rchan; 0 without an array.
int slot_routing_records(const fcs_module_state* state);
// Program exit: the lists, names, calculator buffers, portions and locks of every record, then
// the records and used_chan arrays that allocate_photon_state made, and every slot's
// correlation tables and own portion array (whoever made its channel records).
void free_photon_state();

}  // namespace tpxm

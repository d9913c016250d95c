/* The exported C interface of the module library: boundary records and functions. */
#ifndef TPXLIB_TPX_CAPI_H
#define TPXLIB_TPX_CAPI_H

#include <stdint.h>

#if defined(__GNUC__)
#define TPX_API __attribute__((visibility("default")))
#else
#define TPX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 2)

/* One entry of the module table. */
typedef struct {
  int16_t module_type; /* module-type code, -1 = no module */
  int16_t bus_number;  /* PCI bus, -1 when empty */
  int16_t slot_number; /* PCI slot, -1 when empty */
  int16_t in_use;      /* 1 taken here, 0 free, -1 held by another process */
  int16_t init;        /* initialisation state, 0 = initialised */
  uint16_t base_adr;   /* low 16 bits of the register base, 0 in simulation */
} TPXModInfo;

/* The parameter record of one module; the comments give the parameter ids. */
typedef struct {
  uint16_t base_adr;
  int16_t init;
  float cfd_limit_low;    /* 0 */
  float cfd_limit_high;   /* 1 */
  float cfd_zc_level;     /* 2 */
  float cfd_holdoff;      /* 3 */
  float sync_zc_level;    /* 4 */
  float sync_holdoff;     /* 6 */
  float sync_threshold;   /* 7 */
  float tac_range;        /* 8 */
  int16_t sync_freq_div;  /* 5 */
  int16_t tac_gain;       /* 9 */
  float tac_offset;       /* 10 */
  float tac_limit_low;    /* 11 */
  float tac_limit_high;   /* 12 */
  int16_t adc_resolution; /* 13 */
  int16_t ext_latch_delay; /* 14 */
  float collect_time;     /* 15 */
  float display_time;     /* 16 */
  float repeat_time;      /* 17 */
  int16_t stop_on_time;   /* 18 */
  int16_t stop_on_ovfl;   /* 19 */
  int16_t dither_range;   /* 20 */
  int16_t count_incr;     /* 21 */
  int16_t mem_bank;       /* 22 */
  int16_t dead_time_comp; /* 23 */
  uint16_t scan_control;  /* 24 */
  uint16_t routing_mode;  /* 25 */
  float tac_enable_hold;  /* 26 */
  int16_t pci_card_no;
  uint16_t mode;          /* 27 */
  uint32_t scan_size_x;   /* 28 */
  uint32_t scan_size_y;   /* 29 */
  uint32_t scan_rout_x;   /* 30 */
  uint32_t scan_rout_y;   /* 31 */
  uint32_t scan_flyback;  /* 33 */
  uint32_t scan_borders;  /* 34 */
  uint16_t scan_polarity; /* 32 */
  uint16_t pixel_clock;   /* 36 */
  uint16_t line_compression; /* 37 */
  uint16_t trigger;       /* 38 */
  float pixel_time;       /* 35 */
  uint32_t ext_pixclk_div; /* 39 */
  float rate_count_time;  /* 40 */
  int16_t macro_time_clk; /* 41 */
  int16_t add_select;     /* 42 */
  int16_t test_eep;
  int16_t adc_zoom;       /* 43 */
  uint32_t img_size_x;    /* 45 */
  uint32_t img_size_y;    /* 46 */
  uint32_t img_rout_x;    /* 47 */
  uint32_t img_rout_y;    /* 48 */
  int16_t xy_gain;        /* 44 */
  int16_t master_clock;   /* 49 */
  int16_t adc_sample_delay; /* 50 */
  int16_t detector_type;  /* 51 */
  int16_t x_axis_type;    /* 52 */
  uint32_t chan_enable;   /* 53 */
  uint32_t chan_slope;    /* 54 */
  uint32_t chan_spec_no;  /* 55 */
} TPXdata;

#pragma pack(pop)

/* Start-up, module information and release. Results: 0 or a documented value, else a negative
   error id whose text TPX_get_error_string gives. */
TPX_API int16_t TPX_init(char* config_file);
TPX_API int16_t TPX_get_init_status(int16_t mod_no);
TPX_API int16_t TPX_get_module_info(int16_t mod_no, TPXModInfo* mod_info);
TPX_API int16_t TPX_get_mode(void);
/* Hardware (mode 0) or the simulation of one module type (bits 0..11, EVT firmware variant in
   bits 12..15); in_use: eight flags, non-zero = use module n; null only to switch the variant
   of a simulated EVT module. */
TPX_API int16_t TPX_set_mode(int16_t mode, int16_t force_use, int32_t* in_use);
TPX_API int16_t TPX_test_id(int16_t mod_no);
TPX_API int16_t TPX_get_version(int16_t mod_no, uint16_t* version);
TPX_API int16_t TPX_close(void);

/* Error texts: the text of `error_id` into `dest_string` (max_length bytes with the zero). */
TPX_API int16_t TPX_get_error_string(int16_t error_id, char* dest_string, int16_t max_length);

/* Parameters of a module and of parameter files. */
TPX_API int16_t TPX_get_parameters(int16_t mod_no, TPXdata* data);
TPX_API int16_t TPX_set_parameters(int16_t mod_no, TPXdata* data);
TPX_API int16_t TPX_get_parameter(int16_t mod_no, int16_t par_id, float* value);
TPX_API int16_t TPX_set_parameter(int16_t mod_no, int16_t par_id, float value);
TPX_API int16_t TPX_read_parameters_from_inifile(TPXdata* data, char* inifile);
TPX_API int16_t TPX_save_parameters_to_inifile(TPXdata* data, char* dest_inifile,
                                               char* source_inifile, int32_t with_comments);

/* Twins for callers that bind the standard-convention names; they only forward. */
TPX_API int16_t TPXstd_init(char* config_file);
TPX_API int16_t TPXstd_get_init_status(int16_t mod_no);
TPX_API int16_t TPXstd_get_module_info(int16_t mod_no, TPXModInfo* mod_info);
TPX_API int16_t TPXstd_get_mode(void);
TPX_API int16_t TPXstd_set_mode(int16_t mode, int16_t force_use, int32_t* in_use);
TPX_API int16_t TPXstd_test_id(int16_t mod_no);
TPX_API int16_t TPXstd_get_version(int16_t mod_no, uint16_t* version);
TPX_API int16_t TPXstd_close(void);
TPX_API int16_t TPXstd_get_error_string(int16_t error_id, char* dest_string, int16_t max_length);
TPX_API int16_t TPXstd_get_parameters(int16_t mod_no, TPXdata* data);
TPX_API int16_t TPXstd_set_parameters(int16_t mod_no, TPXdata* data);
TPX_API int16_t TPXstd_get_parameter(int16_t mod_no, int16_t par_id, float* value);
TPX_API int16_t TPXstd_set_parameter(int16_t mod_no, int16_t par_id, float value);
TPX_API int16_t TPXstd_read_parameters_from_inifile(TPXdata* data, char* inifile);
TPX_API int16_t TPXstd_save_parameters_to_inifile(TPXdata* data, char* dest_inifile,
                                                  char* source_inifile, int32_t with_comments);

/* ---- Photon streams: photon files read photon by photon, and the EVT raw-data converter ---- */

/* A counted string: `cnt` bytes without terminator, reached through a handle
   (natural alignment, as the handle layer lays it out). */
typedef struct {
  int32_t cnt;
  uint8_t str[1];
} TPXLStr;
typedef TPXLStr** TPXLStrHandle;

#pragma pack(push, 2)

/* The state of an open photon stream. Sizes and counters are cut to 0xFFFFFFFF when a stream
   goes beyond 4 GiB; the library keeps them in 64 bits. */
typedef struct {
  int16_t fifo_type;          /* FIFO record format, 2..9 */
  int16_t stream_type;        /* stream flags after the header was read */
  int32_t macro_clock;        /* macro-time clock in 0.1 ns (0: unknown) */
  int16_t routing_channels;
  int16_t what_to_read;       /* record kinds delivered, after reduction */
  int16_t file_count;         /* files of the sequence */
  int16_t file_index;         /* file being read, from 0 */
  char base_name[260];        /* directory and name without number and extension */
  int16_t first_file_no;
  int16_t current_file_no;
  char current_file_name[260];
  uint32_t total_bytes;       /* size of all files at opening */
  uint32_t bytes_read;        /* stream bytes consumed, headers included */
  uint32_t file_offset;       /* offset of the next record in the current file */
  uint32_t gap_count;
  uint32_t invalid_count;
  uint32_t photon_count;
  uint32_t marker_count[4];
  uint32_t start_offset;      /* raw EVT streams: start offset of the header */
} TPXPhotStreamInfo;

/* TPXPhotStreamInfo with its two names as counted-string handles. */
typedef struct {
  int16_t fifo_type;
  int16_t stream_type;
  int32_t macro_clock;
  int16_t routing_channels;
  int16_t what_to_read;
  int16_t file_count;
  int16_t file_index;
  TPXLStrHandle base_name;
  int16_t first_file_no;
  int16_t current_file_no;
  TPXLStrHandle current_file_name;
  uint32_t total_bytes;
  uint32_t bytes_read;
  uint32_t file_offset;
  uint32_t gap_count;
  uint32_t invalid_count;
  uint32_t photon_count;
  uint32_t marker_count[4];
  uint32_t start_offset;
} TPXPhotStreamInfoLV;

/* One photon or marker. */
typedef struct {
  uint32_t macro_time_lo; /* 64-bit macro time in clock units, low and high word */
  uint32_t macro_time_hi;
  uint16_t micro_time;
  uint16_t routing_channel;
  uint16_t flags; /* bit 0 INVALID, bit 1 GAP, bits 12-15 markers 0-3 */
} TPXPhotInfo;

#pragma pack(pop)

/* Opens a photon file or numbered file sequence; the stream handle 0..7, or an error. */
TPX_API int16_t TPX_init_phot_stream(int16_t fifo_type, char* tpx_file, int16_t files_to_use,
                                     int16_t stream_type, int16_t what_to_read);
TPX_API int16_t TPX_get_phot_stream_info(int16_t stream_hndl, TPXPhotStreamInfo* stream_info);
TPX_API int16_t TPX_LV_get_phot_stream_info(int16_t stream_hndl,
                                            TPXPhotStreamInfoLV* stream_info);
/* The next photon or marker: 0 delivered, 2 end of the stream, else an error. */
TPX_API int16_t TPX_get_photon(int16_t stream_hndl, TPXPhotInfo* phot_info);
TPX_API int16_t TPX_close_phot_stream(int16_t stream_hndl);
/* Merges the raw streams of the two TDCs of an EVT module into one photon file, one slice per
   call: 0 complete, 1..1000 going on (the part still to do in thousandths), else an error. */
TPX_API int16_t TPX_convert_evt_raw_data(int16_t tdc1_stream_hndl, int16_t tdc2_stream_hndl,
                                         int16_t init, char* tpx_file, int32_t max_per_call);

TPX_API int16_t TPXstd_init_phot_stream(int16_t fifo_type, char* tpx_file, int16_t files_to_use,
                                        int16_t stream_type, int16_t what_to_read);
TPX_API int16_t TPXstd_get_phot_stream_info(int16_t stream_hndl,
                                            TPXPhotStreamInfo* stream_info);
TPX_API int16_t TPXstd_get_photon(int16_t stream_hndl, TPXPhotInfo* phot_info);
TPX_API int16_t TPXstd_close_phot_stream(int16_t stream_hndl);
TPX_API int16_t TPXstd_convert_evt_raw_data(int16_t tdc1_stream_hndl, int16_t tdc2_stream_hndl,
                                            int16_t init, char* tpx_file, int32_t max_per_call);

/* Status, rates, timers and measurement control. */
#pragma pack(push, 2)
/* Count rates of a TPX module, counts per second. */
typedef struct {
  float sync_rate;
  float cfd_rate;
  float tac_rate;
  float adc_rate;
} rate_values;
/* Count rates of an EVT module, counts per second: elements 0..7 the inputs of TDC 1, 8..15
   those of TDC 2, 16 the SYNC rate (times the SYNC divider), 17 and 18 the TDC totals. */
typedef struct {
  float rate[19];
} EVTRateValues;
#pragma pack(pop)

/* Every result pointer is checked: null gives the argument error of its position (-14 for the
   2nd argument). TPX_test_state also ends runs that the library stops itself and completes a
   pending hardware fill (bit 0x8000 while it goes on): poll it while a run or a fill is on. */
TPX_API int16_t TPX_test_state(int16_t mod_no, int16_t* state);
TPX_API int16_t TPX_get_sync_state(int16_t mod_no, int16_t* sync_state);
/* mod_no 8..15: TDC 2 of EVT module mod_no - 8. */
TPX_API int16_t TPX_get_fifo_usage(int16_t mod_no, float* usage_degree);
TPX_API int16_t TPX_get_scan_clk_state(int16_t mod_no, int16_t* scan_state);
TPX_API int16_t TPX_clear_rates(int16_t mod_no);
/* -30 until a counting cycle has ended; a TPX-114 needs four calls per cycle. */
TPX_API int16_t TPX_read_rates(int16_t mod_no, rate_values* rates);
TPX_API int16_t EVT_read_rates(int16_t mod_no, EVTRateValues* rates);
TPX_API int16_t TPX_get_time_from_start(int16_t mod_no, float* time);
TPX_API int16_t TPX_get_break_time(int16_t mod_no, float* time);
TPX_API int16_t TPX_get_actual_coltime(int16_t mod_no, float* time);
TPX_API int16_t TPX_clear_status_flags(int16_t mod_no, uint16_t flags);
TPX_API int16_t TPX_start_measurement(int16_t mod_no);
/* Returns what is left to resume (0: nothing). */
TPX_API int16_t TPX_pause_measurement(int16_t mod_no);
TPX_API int16_t TPX_restart_measurement(int16_t mod_no);
/* -21: the module is still armed. In scan mode 2 of a sequencer run -21 means the module has
   been told to end after its current collection: poll TPX_test_state and call the stop again
   until it returns 0. The library itself never repeats it. */
TPX_API int16_t TPX_stop_measurement(int16_t mod_no);
/* mod_no -1: every active module. enable 0 off, 1 on, 2 on without pre-arming the 2nd bank. */
TPX_API int16_t TPX_enable_sequencer(int16_t mod_no, int16_t enable);
TPX_API int16_t TPX_get_sequencer_state(int16_t mod_no, int16_t* state);
TPX_API int16_t TPX_read_gap_time(int16_t mod_no, float* time);

TPX_API int16_t TPXstd_test_state(int16_t mod_no, int16_t* state);
TPX_API int16_t TPXstd_get_sync_state(int16_t mod_no, int16_t* sync_state);
TPX_API int16_t TPXstd_get_fifo_usage(int16_t mod_no, float* usage_degree);
TPX_API int16_t TPXstd_get_scan_clk_state(int16_t mod_no, int16_t* scan_state);
TPX_API int16_t TPXstd_clear_rates(int16_t mod_no);
TPX_API int16_t TPXstd_read_rates(int16_t mod_no, rate_values* rates);
TPX_API int16_t EVTstd_read_rates(int16_t mod_no, EVTRateValues* rates);
TPX_API int16_t TPXstd_get_time_from_start(int16_t mod_no, float* time);
TPX_API int16_t TPXstd_get_break_time(int16_t mod_no, float* time);
TPX_API int16_t TPXstd_get_actual_coltime(int16_t mod_no, float* time);
TPX_API int16_t TPXstd_clear_status_flags(int16_t mod_no, uint16_t flags);
TPX_API int16_t TPXstd_start_measurement(int16_t mod_no);
TPX_API int16_t TPXstd_pause_measurement(int16_t mod_no);
TPX_API int16_t TPXstd_restart_measurement(int16_t mod_no);
TPX_API int16_t TPXstd_stop_measurement(int16_t mod_no);
TPX_API int16_t TPXstd_enable_sequencer(int16_t mod_no, int16_t enable);
TPX_API int16_t TPXstd_get_sequencer_state(int16_t mod_no, int16_t* state);
TPX_API int16_t TPXstd_read_gap_time(int16_t mod_no, float* time);
/* Histogram memory: geometry, pages, fill, read and write, time gates and moments. */
#pragma pack(push, 2)
/* The memory geometry of a module (18 bytes). The programs that compile the library into
   themselves (TPX_PROGRAM_BUILD) take the block length as 32 bits (20 bytes), so that a block
   of 65536 points can be told; callers of the shared library never see that form. */
typedef struct {
  int32_t max_block_no;     /* blocks in the whole memory */
  int32_t blocks_per_frame; /* blocks in one frame */
  int32_t frames_per_page;  /* frames in one page */
  int32_t max_page;         /* pages */
#if defined(TPX_PROGRAM_BUILD) && TPX_PROGRAM_BUILD
  int32_t block_length;     /* points in one block */
#else
  int16_t block_length;     /* points in one block */
#endif
} TPXMemConfig;
#pragma pack(pop)

TPX_API int16_t TPX_configure_memory(int16_t mod_no, int16_t adc_resolution,
                                     int16_t no_of_routing_bits, TPXMemConfig* mem_info);
TPX_API int16_t TPX_set_page(int16_t mod_no, int32_t page);
/* 0 when every fill has ended, the number of modules still filling, or an error id. */
TPX_API int16_t TPX_fill_memory(int16_t mod_no, int32_t block, int32_t page, uint16_t fill_value);
TPX_API int16_t EVT_fill_memory(int16_t mod_no, int16_t page, int16_t bank, uint32_t fill_value);
/* Point p goes to data[p]; only data[from..to] is written. EVT modules deliver 32-bit points. */
TPX_API int16_t TPX_read_block(int16_t mod_no, int32_t block, int32_t frame, int32_t page,
                               int16_t from, int16_t to, uint16_t* data);
TPX_API int16_t TPX_read_data_block(int16_t mod_no, int32_t block, int32_t page,
                                    int16_t reduction_factor, int16_t from, int16_t to,
                                    uint16_t* data);
TPX_API int16_t TPX_read_data_frame(int16_t mod_no, int32_t frame, int32_t page, uint16_t* data);
TPX_API int16_t TPX_read_data_page(int16_t mod_no, int32_t first_page, int32_t last_page,
                                   uint16_t* data);
TPX_API int16_t TPX_write_data_block(int16_t mod_no, int32_t block, int32_t page, int16_t from,
                                     int16_t to, uint16_t* data);
TPX_API int16_t TPX_prepare_time_gates(int16_t mod_no, int16_t gates_no, int16_t rchan_no,
                                       int32_t* gates, int16_t equal_rchan);
TPX_API int16_t TPX_clear_mom_memory(int16_t mod_no);
TPX_API int16_t TPX_read_mom_data(int16_t mod_no, int16_t with_counters, int16_t first_chan,
                                  int16_t last_chan, uint32_t* data);
TPX_API int16_t TPXstd_configure_memory(int16_t mod_no, int16_t adc_resolution,
                                        int16_t no_of_routing_bits, TPXMemConfig* mem_info);
TPX_API int16_t TPXstd_set_page(int16_t mod_no, int32_t page);
TPX_API int16_t TPXstd_fill_memory(int16_t mod_no, int32_t block, int32_t page,
                                   uint16_t fill_value);
TPX_API int16_t EVTstd_fill_memory(int16_t mod_no, int16_t page, int16_t bank,
                                   uint32_t fill_value);
TPX_API int16_t TPXstd_read_block(int16_t mod_no, int32_t block, int32_t frame, int32_t page,
                                  int16_t from, int16_t to, uint16_t* data);
TPX_API int16_t TPXstd_read_data_block(int16_t mod_no, int32_t block, int32_t page,
                                       int16_t reduction_factor, int16_t from, int16_t to,
                                       uint16_t* data);
TPX_API int16_t TPXstd_read_data_frame(int16_t mod_no, int32_t frame, int32_t page,
                                       uint16_t* data);
TPX_API int16_t TPXstd_read_data_page(int16_t mod_no, int32_t first_page, int32_t last_page,
                                      uint16_t* data);
TPX_API int16_t TPXstd_write_data_block(int16_t mod_no, int32_t block, int32_t page,
                                        int16_t from, int16_t to, uint16_t* data);
TPX_API int16_t TPXstd_prepare_time_gates(int16_t mod_no, int16_t gates_no, int16_t rchan_no,
                                          int32_t* gates, int16_t equal_rchan);
TPX_API int16_t TPXstd_clear_mom_memory(int16_t mod_no);
TPX_API int16_t TPXstd_read_mom_data(int16_t mod_no, int16_t with_counters, int16_t first_chan,
                                     int16_t last_chan, uint32_t* data);
#pragma pack(push, 2)
/* Calibration values of one TPX module, kept in its EEPROM (46 bytes). */
typedef struct {
  int16_t cal_dac_a;      /* 0..255 */
  int16_t cal_dac_b;      /* 0..255 */
  int16_t cal_dac_c;      /* 0..255 */
  int16_t tac_gain_dac;   /* 0..255, base of the TAC gain DAC */
  float gain_weight_1, gain_weight_2, gain_weight_4, gain_weight_8;
  float range_cal_50, range_cal_1000, range_cal_500, range_cal_200, range_cal_100;
  int16_t clock_variant;  /* 0, 1 or 2 */
} TPX_Adjust_Para;
/* A module's EEPROM contents (94 bytes). */
typedef struct {
  char module_type[16];
  char serial_no[16];
  char date[16];
  TPX_Adjust_Para adj_para;
} TPX_EEP_Data;
#pragma pack(pop)

/* Fills eep_data from the module's EEPROM; module_type "ASK" on input asks only for the serial
   number, also of a module that is not active. */
TPX_API int16_t TPX_get_eeprom_data(int16_t mod_no, TPX_EEP_Data* eep_data);
/* The same with separate outputs; each may be null. */
TPX_API int16_t TPX_LV_get_eeprom_data(int16_t mod_no, TPXLStrHandle module_type,
                                       TPXLStrHandle serial_no, TPXLStrHandle date,
                                       TPX_Adjust_Para* adjpara);
/* Writes texts and calibration values when write_enable is the library's EEPROM write-enable
   code (-9 otherwise); eep_data receives the values as stored. */
TPX_API int16_t TPX_write_eeprom_data(int16_t mod_no, uint16_t write_enable,
                                      TPX_EEP_Data* eep_data);
TPX_API int16_t TPX_get_adjust_parameters(int16_t mod_no, TPX_Adjust_Para* adjpara);
/* Makes the values current (the EEPROM is not touched); clock_variant may be changed. */
TPX_API int16_t TPX_set_adjust_parameters(int16_t mod_no, TPX_Adjust_Para* adjpara);
/* The next detector type with a bit file after previous_type (0: the first); det_type -1 when
   there is none. fname (at least 260 characters) and det_type may be null. */
TPX_API int16_t TPX_get_detector_info(int16_t previous_type, int16_t* det_type, char* fname);
/* The start offset latched by TDC `bank` (0 or 1) of an EVT module; ticks may be null. */
TPX_API int16_t TPX_get_start_offset(int16_t mod_no, int16_t bank, uint32_t* ticks);
TPX_API int16_t TPXstd_get_eeprom_data(int16_t mod_no, TPX_EEP_Data* eep_data);
TPX_API int16_t TPXstd_write_eeprom_data(int16_t mod_no, uint16_t write_enable,
                                         TPX_EEP_Data* eep_data);
TPX_API int16_t TPXstd_get_adjust_parameters(int16_t mod_no, TPX_Adjust_Para* adjpara);
TPX_API int16_t TPXstd_set_adjust_parameters(int16_t mod_no, TPX_Adjust_Para* adjpara);
TPX_API int16_t TPXstd_get_detector_info(int16_t previous_type, int16_t* det_type, char* fname);
TPX_API int16_t TPXstd_get_start_offset(int16_t mod_no, int16_t bank, uint32_t* ticks);

/* Data files: the data of one module (or, with -1, of every active module) written with its
   description blocks into a .wfx file; bytes_no is the size of data_buf in bytes. */
TPX_API int16_t TPX_save_data_to_wfxfile(int16_t mod_no, uint16_t* data_buf, uint32_t bytes_no,
                                         char* wfx_file);
TPX_API int16_t TPXstd_save_data_to_wfxfile(int16_t mod_no, uint16_t* data_buf,
                                            uint32_t bytes_no, char* wfx_file);

/* FIFO read-out. mod_no 8..15: TDC 2 of EVT module mod_no - 8. *count: capacity of data in
   16-bit words on entry, words written on return. 1: the stop position of a run stopped with
   markers has been reached. */
TPX_API int16_t TPX_read_fifo(int16_t mod_no, uint32_t* count, uint16_t* data);
TPX_API int16_t TPXstd_read_fifo(int16_t mod_no, uint32_t* count, uint16_t* data);

#ifdef __cplusplus
}
#endif

#endif /* TPXLIB_TPX_CAPI_H */

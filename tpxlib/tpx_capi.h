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

/* Histogram memory: geometry, pages, fill, read and write, time gates and moments. */
#pragma pack(push, 2)
/* The memory geometry of a module. */
typedef struct {
  int32_t max_block_no;     /* blocks in the whole memory */
  int32_t blocks_per_frame; /* blocks in one frame */
  int32_t frames_per_page;  /* frames in one page */
  int32_t max_page;         /* pages */
  int16_t block_length;     /* points in one block */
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

/* Data files: the data of one module (or, with -1, of every active module) written with its
   description blocks into a .wfx file; bytes_no is the size of data_buf in bytes. */
TPX_API int16_t TPX_save_data_to_wfxfile(int16_t mod_no, uint16_t* data_buf, uint32_t bytes_no,
                                         char* wfx_file);
TPX_API int16_t TPXstd_save_data_to_wfxfile(int16_t mod_no, uint16_t* data_buf,
                                            uint32_t bytes_no, char* wfx_file);

#ifdef __cplusplus
}
#endif

#endif /* TPXLIB_TPX_CAPI_H */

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

/* Module EEPROM, calibration (adjust) values, detector bit files and the EVT start offset. */
/* A counted string: cnt bytes without terminator, behind a pointer to a
   pointer (natural alignment, as the handle layer lays it out). */
typedef struct {
  int32_t cnt;
  uint8_t str[1];
} TPXLStr;
typedef TPXLStr** TPXLStrHandle;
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
TPX_API int16_t TPXstd_LV_get_eeprom_data(int16_t mod_no, TPXLStrHandle module_type,
                                          TPXLStrHandle serial_no, TPXLStrHandle date,
                                          TPX_Adjust_Para* adjpara);
TPX_API int16_t TPXstd_write_eeprom_data(int16_t mod_no, uint16_t write_enable,
                                         TPX_EEP_Data* eep_data);
TPX_API int16_t TPXstd_get_adjust_parameters(int16_t mod_no, TPX_Adjust_Para* adjpara);
TPX_API int16_t TPXstd_set_adjust_parameters(int16_t mod_no, TPX_Adjust_Para* adjpara);
TPX_API int16_t TPXstd_get_detector_info(int16_t previous_type, int16_t* det_type, char* fname);
TPX_API int16_t TPXstd_get_start_offset(int16_t mod_no, int16_t bank, uint32_t* ticks);

#ifdef __cplusplus
}
#endif

#endif /* TPXLIB_TPX_CAPI_H */

// The exported C functions: arguments checked, then the library's own function; nothing
// unwinds into a C caller.
#include "tpxlib/tpx_capi.h"

#include <cstddef>
#include <new>

#include "tpxlib/tpx_errors.h"
#include "tpxlib/module_init.h"
#include "tpxlib/tpx_library.h"
#include "tpxlib/tpx_params.h"

// Fixes the binary layout of the boundary records at compile time, then passes each C call on to
// its namesake in namespace tpx. Null checks and the guarded() wrapper sit in the TPX_ functions,
// and the TPXstd_ functions call those, so both names behave alike. No state is kept here;
// TPX_init alone writes tpx_error itself. The first assertion holds because six 16-bit members
// fill 12 bytes, with the last at offset 10.
static_assert(sizeof(TPXModInfo) == 12 && offsetof(TPXModInfo, base_adr) == 10);
// The size depends on the header's 2-byte packing: the five 16-bit members from offset 160 end at
// 170, where chan_enable follows directly. Natural alignment would move it to 172 and enlarge the
// record to 184 bytes.
static_assert(sizeof(TPXdata) == 182);
// The size alone would not notice members that changed places. These offsets mark points where the
// member types change, so a 16-bit field moved across a run of floats stops the build. Order
// within a run of equal types must be kept by hand.
static_assert(offsetof(TPXdata, cfd_limit_low) == 4 && offsetof(TPXdata, sync_freq_div) == 36 &&
              offsetof(TPXdata, tac_offset) == 40 && offsetof(TPXdata, collect_time) == 56 &&
              offsetof(TPXdata, tac_enable_hold) == 84 && offsetof(TPXdata, pci_card_no) == 88 &&
              offsetof(TPXdata, scan_size_x) == 92 && offsetof(TPXdata, scan_polarity) == 116 &&
              offsetof(TPXdata, pixel_time) == 124 && offsetof(TPXdata, test_eep) == 140 &&
              offsetof(TPXdata, img_size_x) == 144 && offsetof(TPXdata, xy_gain) == 160 &&
              offsetof(TPXdata, chan_enable) == 170 && offsetof(TPXdata, chan_spec_no) == 178);

using tpx::guarded;

extern "C" {

// A null name is reported like a file that cannot be opened, and is also stored in tpx_error; the
// other null checks here only return their code.
int16_t TPX_init(char* config_file) {
  if (config_file == nullptr) return tpx::tpx_error = tpx::kErrOpenFile;
  return guarded([&] { return tpx::init(config_file); });
}

int16_t TPX_get_init_status(int16_t mod_no) { return tpx::get_init_status(mod_no); }

// The pointer is tested before the module number, so a null record gives kErrArg2 even when mod_no
// is invalid too.
int16_t TPX_get_module_info(int16_t mod_no, TPXModInfo* mod_info) {
  if (mod_info == nullptr) return tpx::kErrArg2;
  return tpx::get_module_info(mod_no, mod_info);
}

int16_t TPX_get_mode(void) { return tpx::get_mode(); }

// in_use goes on unchecked because null is a valid request: it switches the firmware variant of a
// simulated EVT module.
int16_t TPX_set_mode(int16_t mode, int16_t force_use, int32_t* in_use) {
  return guarded([&] { return tpx::set_mode(mode, force_use, in_use); });
}

int16_t TPX_test_id(int16_t mod_no) { return tpx::test_id(mod_no); }

int16_t TPX_get_version(int16_t mod_no, uint16_t* version) {
  return tpx::get_version(mod_no, version);
}

int16_t TPX_close(void) {
  return guarded([] { return tpx::close(); });
}

int16_t TPX_get_error_string(int16_t error_id, char* dest_string, int16_t max_length) {
  return guarded([&] { return tpx::get_error_string(error_id, dest_string, max_length); });
}

int16_t TPX_get_parameters(int16_t mod_no, TPXdata* data) {
  if (data == nullptr) return tpx::kErrArg2;
  return tpx::get_parameters(mod_no, data);
}

// The null test stays outside guarded(), so tpx::set_parameters() is entered only with a record.
int16_t TPX_set_parameters(int16_t mod_no, TPXdata* data) {
  if (data == nullptr) return tpx::kErrArg2;
  return guarded([&] { return tpx::set_parameters(mod_no, data); });
}

// The error number follows the argument's position: value is the third argument, hence kErrArg3
// where the record functions return kErrArg2.
int16_t TPX_get_parameter(int16_t mod_no, int16_t par_id, float* value) {
  if (value == nullptr) return tpx::kErrArg3;
  return tpx::get_parameter(mod_no, par_id, value);
}

int16_t TPX_set_parameter(int16_t mod_no, int16_t par_id, float value) {
  return guarded([&] { return tpx::set_parameter(mod_no, par_id, value); });
}

// Neither pointer is tested here; both reach tpx::read_parameters_from_inifile() as given.
int16_t TPX_read_parameters_from_inifile(TPXdata* data, char* inifile) {
  return guarded([&] { return tpx::read_parameters_from_inifile(data, inifile); });
}

int16_t TPX_save_parameters_to_inifile(TPXdata* data, char* dest_inifile, char* source_inifile,
                                       int32_t with_comments) {
  return guarded([&] {
    return tpx::save_parameters_to_inifile(data, dest_inifile, source_inifile, with_comments);
  });
}

// These twins call the TPX_ functions rather than namespace tpx, so a check added there holds for
// both names and none belongs here.
int16_t TPXstd_init(char* config_file) { return TPX_init(config_file); }
int16_t TPXstd_get_init_status(int16_t mod_no) { return TPX_get_init_status(mod_no); }
int16_t TPXstd_get_module_info(int16_t mod_no, TPXModInfo* mod_info) {
  return TPX_get_module_info(mod_no, mod_info);
}
int16_t TPXstd_get_mode(void) { return TPX_get_mode(); }
int16_t TPXstd_set_mode(int16_t mode, int16_t force_use, int32_t* in_use) {
  return TPX_set_mode(mode, force_use, in_use);
}
int16_t TPXstd_test_id(int16_t mod_no) { return TPX_test_id(mod_no); }
int16_t TPXstd_get_version(int16_t mod_no, uint16_t* version) {
  return TPX_get_version(mod_no, version);
}
int16_t TPXstd_close(void) { return TPX_close(); }
int16_t TPXstd_get_error_string(int16_t error_id, char* dest_string, int16_t max_length) {
  return TPX_get_error_string(error_id, dest_string, max_length);
}
int16_t TPXstd_get_parameters(int16_t mod_no, TPXdata* data) {
  return TPX_get_parameters(mod_no, data);
}
int16_t TPXstd_set_parameters(int16_t mod_no, TPXdata* data) {
  return TPX_set_parameters(mod_no, data);
}
int16_t TPXstd_get_parameter(int16_t mod_no, int16_t par_id, float* value) {
  return TPX_get_parameter(mod_no, par_id, value);
}
int16_t TPXstd_set_parameter(int16_t mod_no, int16_t par_id, float value) {
  return TPX_set_parameter(mod_no, par_id, value);
}
int16_t TPXstd_read_parameters_from_inifile(TPXdata* data, char* inifile) {
  return TPX_read_parameters_from_inifile(data, inifile);
}
// Both file names are char pointers, so the compiler would not notice a swap: the destination
// comes before the source throughout.
int16_t TPXstd_save_parameters_to_inifile(TPXdata* data, char* dest_inifile,
                                          char* source_inifile, int32_t with_comments) {
  return TPX_save_parameters_to_inifile(data, dest_inifile, source_inifile, with_comments);
}

}  // extern "C"

// The parameter record of a module: parameter ids, keys of the parameter file, defaults, the
// record moved whole or by id, and the parameter file read and saved.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "common/param_file.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_par_ids.h"

namespace tpx {

enum class FieldKind : uint8_t { kF32, kI16, kU16, kU32 };

// One parameter: its key in [TPX_MODULE], its field in TPXdata, the type letters with which
// it is read and saved (0: not saved) and the default a missing key leaves.
struct ParamInfo {
  std::string_view key;
  int16_t id;
  size_t offset;
  FieldKind kind;
  char read;
  char saved;
  bool has_default;
  double initial;
};
extern const std::array<ParamInfo, kParCount> kParams;

// The keys of [TPX_BASE] in id order.
inline constexpr std::array<const char*, 6> kBaseKeys = {
    "BASEADR", "SIMULATION", "TEST_EEPROM", "PCI_CARD_NO", "PCI_BUS_NO", "PLX_OPEN"};
enum BaseKey : int32_t { kBaseAdr, kSimulation, kTestEeprom, kPciCardNo, kPciBusNo, kPlxOpen };
// The keys of [TPX_MODULE] in id order.
const std::array<const char*, kParCount>& module_key_names();

// Field `par_id` of `data` as float (unsigned fields without sign). par_id must be 0..55.
float field_value(const TPXdata* data, int par_id);
// Field `par_id` of `data` as an unsigned 32-bit word: integer fields as their bit pattern
// (signed ones widened with sign), float fields truncated as to_u32 does. par_id must be 0..55.
uint32_t field_word(const TPXdata* data, int par_id);
// Stores `value` into field `par_id`: integers truncated toward zero and held within the
// field's range (NaN gives 0).
void store_field(TPXdata* data, int par_id, float value);

// Fills `data` with the defaults (init -1), then with the keys of the section at section_pos
// that are found. Fields without a default keep their value. Returns 0.
int16_t read_module_parameters(FILE* file, const qd::parset* set, int32_t section_pos,
                               TPXdata* data);

// Checks, limits, stores and applies one parameter of an active module. 0 or an error id
// (-10 unknown id).
[[nodiscard]] int16_t apply_parameter(int16_t mod_no, int16_t par_id, float value);

[[nodiscard]] int16_t get_parameters(int16_t mod_no, TPXdata* data);
// Applies the parameters of `data` in the module's order, stopping at the first refusal.
[[nodiscard]] int16_t set_parameters(int16_t mod_no, const TPXdata* data);
[[nodiscard]] int16_t get_parameter(int16_t mod_no, int16_t par_id, float* value);
// mod_no -1: every active module (MASTER_CLOCK only the first).
[[nodiscard]] int16_t set_parameter(int16_t mod_no, int16_t par_id, float value);
// Reads [TPX_MODULE] of `inifile` into `data`. 0; -13/-14 null arguments; -2 no "TPXM" tag;
// -1 cannot open or no [TPX_MODULE]; -28 before init.
[[nodiscard]] int16_t read_parameters_from_inifile(TPXdata* data, const char* inifile);
// Rewrites [TPX_MODULE] of the source (null or empty: the file given to init) with `data` into
// `dest_inifile`, keeping everything before and after that section. The new file replaces the
// destination only when every part was written, by an atomic rename. 0; -13/-14 null
// arguments; -28 before init or no source; -2 source without "TPXM"; -1 destination not
// writable, source cannot be opened, no [TPX_MODULE], no temporary file or the rename failed;
// -4 the source cannot be read; -38 a write failed.
[[nodiscard]] int16_t save_parameters_to_inifile(const TPXdata* data, const char* dest_inifile,
                                                 const char* source_inifile,
                                                 int32_t with_comments);

}  // namespace tpx

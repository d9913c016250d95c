// Parameter sets: arrays of typed values, each with its own limits or list of allowed values,
// built from a constant definition table and then read and written by parameter id.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tpxm {

// One entry of a definition table. Packed and little-endian like the program's data: a type
// letter (a lower-case letter is upper-cased when a set is built), the discrete row (negative
// for a continuous parameter), then min, max and default. For a discrete entry min and max are
// the first and last list index and the default is the index of the initial entry; for type S
// the default is the index of the text in the set's string defaults.
#pragma pack(push, 1)
struct par_table_entry {
  char type;
  int16_t row;
  double min;
  double max;
  double default_value;
};
#pragma pack(pop)
static_assert(sizeof(par_table_entry) == 27 && offsetof(par_table_entry, row) == 1 &&
              offsetof(par_table_entry, min) == 3 && offsetof(par_table_entry, max) == 11 &&
              offsetof(par_table_entry, default_value) == 19);

// One row of a discrete table: list entry j of row r is discrete_table[r][j].
inline constexpr int kDiscreteRowLength = 15;
using discrete_row = std::array<float, kDiscreteRowLength>;

inline constexpr int kParTextLength = 256;  // text buffer of an S parameter, NUL included

// The union through which one value passes in and out of a set. Only the member of the
// parameter's type letter is meaningful.
union parameter_value {
  int32_t i;   // B, I, L
  uint32_t u;  // U, M
  int16_t h;   // H
  uint16_t g;  // G
  char c;      // C
  float f;     // F
  double d;    // D
  char s[kParTextLength];  // S: up to 255 characters and the NUL
};
static_assert(sizeof(parameter_value) == 256);

// An 8-byte slot of a record: a value in its type's representation in the first bytes, or for
// a continuous S parameter the pointer to the record's own text buffer.
union par_slot {
  int32_t i;
  uint32_t u;
  int16_t h;
  uint16_t g;
  char c;
  float f;
  double d;
  char* s;
  unsigned char raw[8];
};
static_assert(sizeof(par_slot) == 8);

// One parameter, owned by its set.
struct parameter_record {
  int16_t id;      // its position in the set
  char type;       // upper-case type letter
  int16_t index;   // negative: continuous; else the list position of the value
  par_slot value;  // current value
  par_slot min;    // lower limit; discrete: first list index
  par_slot max;    // upper limit; discrete: last list index
  par_slot* list;  // discrete: max + 1 allowed values; null for continuous parameters
};

// A set, owned by its creator and freed only by delete_parameter_set.
struct parameter_set {
  int16_t valid;               // 1 when every record was built without error
  int16_t count;               // ids run 0..count-1
  parameter_record** records;  // count pointers, in id order
};

// Message ids of the reports of this module, in this order.
inline constexpr std::array<const char*, 5> parmst_error_strings = {
    "PARMST_MEM_ALLOC", "PARMST_INVPMVAL", "PARMST_WRGPTYPE", "PARMST_PIDNTFND",
    "PARMST_TL_DLIST"};

// Builds a set of `count` parameters from `table`. `old` is ignored (callers assign the result
// to the variable they pass). `name` names the set in reports; `string_defaults` holds the
// initial texts of S parameters and `discrete_table` the lists of discrete ones (either may be
// null when the table needs none). Returns null when the set object cannot be allocated; any
// other failure is reported and leaves the returned set with `valid` 0.
parameter_set* create_parameter_set(parameter_set* old, const char* name,
                                    const par_table_entry* table,
                                    const char* const* string_defaults,
                                    const discrete_row* discrete_table, int16_t count);

// Fills the records of a set whose record memory exists. Returns 0 when every record was
// built, -4 when a discrete list would have more than 15 entries, -2 after an allocation
// failure, -1 when there is no table or record memory to build from.
int16_t read_parameter_set(parameter_set* set, const par_table_entry* table, const char* name,
                           const char* const* string_defaults,
                           const discrete_row* discrete_table);

// A deep copy of `source` (own text buffers and lists); `old` is ignored. Null when the set
// object cannot be allocated; after a later allocation failure the copy as far as it got,
// with `valid` 0.
parameter_set* duplicate_parameter_set(parameter_set* old, const parameter_set* source);

// Frees the set, its records, their text buffers and lists. Null does nothing.
void delete_parameter_set(parameter_set* set);

// Stores `value` into parameter `id`: continuous values are limited silently to the record's
// limits; a discrete value must be in the list; an F or D value that is not finite (NaN, an
// infinity) is refused. Returns 0 stored, -1 value refused (value and position unchanged), -3 id
// outside the set.
int set_parameter(parameter_set* set, int16_t id, parameter_value value);

// False for an F or D `value` that is NaN or an infinity; true for every other type letter.
bool finite_value(char type, const parameter_value& value);

// Selects list entry `index` (limited to 0..max) of a discrete parameter. 0, or -1 for an id
// outside the set or a continuous parameter.
int16_t set_parameter_index(parameter_set* set, int16_t id, int index);

// The current value of parameter `id`; for an id outside the set the integer member is 1234.
parameter_value read_parameter(const parameter_set* set, int16_t id);
// The same as a number, read by the parameter's type letter (the text of an S parameter gives 0).
double read_parameter_number(const parameter_set* set, int16_t id);

// The list position of a discrete parameter (its table row until first set), the negative
// marker of a continuous one, or -1 for an id outside the set.
int read_parameter_index(const parameter_set* set, int16_t id);

// The type letter of parameter `id`, or '?' for an id outside the set (not reported).
char parameter_type(const parameter_set* set, int16_t id);

// The first list position of `value` in discrete parameter `id` whose type letter is the
// function's own (I, H, G, L, M, F, C), or -1.
int i_discrete_index(const parameter_set* set, int16_t id, int value);
int h_discrete_index(const parameter_set* set, int16_t id, int16_t value);
int g_discrete_index(const parameter_set* set, int16_t id, uint16_t value);
int l_discrete_index(const parameter_set* set, int16_t id, int32_t value);   // "long": 32 bits
int m_discrete_index(const parameter_set* set, int16_t id, uint32_t value);  // "unsigned long"
int f_discrete_index(const parameter_set* set, int16_t id, float value);
int c_discrete_index(const parameter_set* set, int16_t id, char value);


}  // namespace tpxm

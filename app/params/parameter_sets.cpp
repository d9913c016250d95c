// Parameter sets: building, copying and freeing sets, and setting and reading their values.
#include "app/params/parameter_sets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/shell/error_report.h"
#include "common/alloc.h"

namespace tpxm {
namespace {

// The set owns its records, texts and lists as plain C memory: callers hold sets by pointer
// and free them with delete_parameter_set; every allocation goes through the allocation seam.
void* par_alloc(size_t bytes) {
  if (qd::alloc_refused("parameter set", bytes)) return nullptr;
  return std::calloc(1, bytes);
}

template <class T>
void put(par_slot* slot, T v) {
  static_assert(sizeof(T) <= sizeof(par_slot::raw));
  std::memcpy(slot->raw, &v, sizeof v);  // only the type's width: the other bytes stay
}

template <class T>
T get(const par_slot& slot) {
  T v;
  std::memcpy(&v, slot.raw, sizeof v);
  return v;
}

// Table values are f64 (lists f32): integers are truncated toward zero; values beyond the
// 64-bit range or NaN (never in the program's tables) become 0 instead of undefined behaviour.
int64_t truncate(double v) {
  if (!(std::fabs(v) < 9.2e18)) return 0;
  return static_cast<int64_t>(v);
}

// Narrowing keeps the low bits, the ordinary conversion of an integer to a smaller type.
template <class T>
T to_int(double v) {
  return static_cast<T>(truncate(v));
}

// Stores a table or list value into a slot in the representation of `type`; false for a
// letter without a representation (slot untouched).
bool put_converted(par_slot* slot, char type, double v) {
  switch (type) {
    case 'B':
    case 'I':
    case 'L': put(slot, to_int<int32_t>(v)); return true;
    case 'U':
    case 'M': put(slot, to_int<uint32_t>(v)); return true;
    case 'H': put(slot, to_int<int16_t>(v)); return true;
    case 'G': put(slot, to_int<uint16_t>(v)); return true;
    case 'C': put(slot, to_int<char>(v)); return true;
    case 'F': put(slot, static_cast<float>(v)); return true;
    case 'D': put(slot, v); return true;
    default: return false;
  }
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Copies at most 255 characters of `text` and a NUL into a 256-byte buffer.
void copy_text(char* dst, const char* text) {
  const size_t n = text != nullptr ? strnlen(text, kParTextLength - 1) : 0;
  if (n > 0) std::memcpy(dst, text, n);
  dst[n] = '\0';
}

bool has_text_buffer(const parameter_record* rec) { return rec->type == 'S' && rec->index < 0; }

// The record of `id`, or null when the id is outside the set (or its record was never built).
parameter_record* find_record(const parameter_set* set, int16_t id) {
  if (set == nullptr || set->records == nullptr || id < 0 || id >= set->count) return nullptr;
  return set->records[id];
}

// Reports of this module other than an allocation failure go to the error log only.
template <class... A>
void report_quietly(std::string_view id, const A&... args) {
  const int saved = errmsg_to_screen;
  errmsg_to_screen = 0;
  error(id, args...);
  errmsg_to_screen = saved;
}

void report_alloc(const char* name) { error("PARMST_MEM_ALLOC", name != nullptr ? name : ""); }

// The first list position whose slot equals `value` in T's width and signedness, or -1. A list
// has at most 15 entries, so at most 15 slots are compared.
template <class T>
int find_in_list(const parameter_record* rec, T value) {
  if (rec->list == nullptr) return -1;
  const int32_t last = std::min(get<int32_t>(rec->max), kDiscreteRowLength - 1);
  for (int32_t j = 0; j <= last; ++j)
    if (get<T>(rec->list[j]) == value) return j;
  return -1;
}

template <class T>
int lookup(const parameter_set* set, int16_t id, char letter, T value) {
  const parameter_record* rec = find_record(set, id);
  if (rec == nullptr || rec->index < 0 || rec->type != letter) return -1;
  return find_in_list(rec, value);
}

// A value below min becomes min, else one above max becomes max; NaN passes both tests.
template <class T>
void store_limited(parameter_record* rec, T v) {
  const T lo = get<T>(rec->min);
  const T hi = get<T>(rec->max);
  if (v < lo) {
    v = lo;
  } else if (v > hi) {
    v = hi;
  }
  put(&rec->value, v);
}

// A discrete value is stored only when its list holds it.
template <class T>
int store_listed(parameter_record* rec, T v) {
  const int pos = find_in_list(rec, v);
  if (pos < 0) return -1;
  put(&rec->value, v);
  rec->index = static_cast<int16_t>(pos);
  return 0;
}

int set_discrete(parameter_record* rec, const parameter_value& v) {
  switch (rec->type) {
    case 'C': return store_listed(rec, v.c);
    case 'G': return store_listed(rec, v.g);
    case 'H': return store_listed(rec, v.h);
    case 'F': return store_listed(rec, v.f);
    case 'I':
    case 'L': return store_listed(rec, v.i);
    case 'M':
    case 'U': return store_listed(rec, v.u);
    default: return -1;  // B, D, S and unknown letters have no lookup
  }
}

void set_continuous(parameter_record* rec, const parameter_value& v) {
  switch (rec->type) {
    case 'B': {
      int32_t x = v.i;
      if (x < 0) {
        x = 0;
      } else if (x > get<int32_t>(rec->max)) {
        x = get<int32_t>(rec->max);
      }
      put(&rec->value, x);
      break;
    }
    case 'C': put(&rec->value, v.c); break;
    case 'D': store_limited(rec, v.d); break;
    case 'F': store_limited(rec, v.f); break;
    case 'G': store_limited(rec, v.g); break;
    case 'H': store_limited(rec, v.h); break;
    case 'I':
    case 'L': store_limited(rec, v.i); break;
    case 'M':
    case 'U': store_limited(rec, v.u); break;
    case 'S':
      if (rec->value.s != nullptr) copy_text(rec->value.s, v.s);
      break;
    default: break;
  }
}

// A continuous record from its table entry; 0, or -2 after an allocation failure.
int16_t build_continuous(parameter_record* rec, const par_table_entry& e, const char* name,
                         const char* const* string_defaults) {
  if (rec->type == 'S') {
    char* buf = static_cast<char*>(par_alloc(kParTextLength));
    if (buf == nullptr) {
      report_alloc(name);
      return -2;
    }
    rec->value.s = buf;
    const int64_t k = truncate(e.default_value);
    copy_text(buf, string_defaults != nullptr && k >= 0 ? string_defaults[k] : "");
    for (char* p = buf; *p != '\0'; ++p) *p = ascii_upper(*p);
    return 0;
  }
  if (!put_converted(&rec->min, rec->type, e.min)) {
    report_quietly("PARMST_WRGPTYPE", static_cast<int>(rec->type), rec->id);
    return 0;
  }
  put_converted(&rec->max, rec->type, e.max);
  put_converted(&rec->value, rec->type, e.default_value);
  return 0;
}

// A discrete record: limits as list indices, its own copy of the list, and the default entry
// selected: the position is the default index and the value the entry it names, so that a
// parameter never set reads, and is stored in setups, as its default value.
int16_t build_discrete(parameter_record* rec, const par_table_entry& e, const char* name,
                       const discrete_row* discrete_table) {
  put(&rec->min, to_int<int32_t>(e.min));
  put(&rec->max, to_int<int32_t>(e.max));
  put(&rec->value, to_int<int32_t>(e.default_value));
  const int32_t last = get<int32_t>(rec->max);
  if (last >= kDiscreteRowLength) {
    report_quietly("PARMST_TL_DLIST", rec->id);
    return -4;
  }
  const size_t slots = last >= 0 ? static_cast<size_t>(last) + 1 : 1;
  rec->list = static_cast<par_slot*>(par_alloc(slots * sizeof(par_slot)));
  if (rec->list == nullptr) {
    report_alloc(name);
    return -2;
  }
  if (discrete_table == nullptr) return 0;
  const discrete_row& row = discrete_table[e.row];
  for (int32_t j = 0; j <= last; ++j) put_converted(&rec->list[j], rec->type, row[j]);
  const int32_t first = get<int32_t>(rec->min);
  const int32_t k = std::clamp(to_int<int32_t>(e.default_value), std::min(first, last), last);
  if (k >= 0 && rec->type != 'S') {  // a discrete text holds its list index as its value
    rec->index = static_cast<int16_t>(k);
    rec->value = rec->list[k];
  }
  return 0;
}

}  // namespace

int16_t read_parameter_set(parameter_set* set, const par_table_entry* table, const char* name,
                           const char* const* string_defaults,
                           const discrete_row* discrete_table) {
  if (set == nullptr || table == nullptr || (set->count > 0 && set->records == nullptr)) return -1;
  for (int16_t i = 0; i < set->count; ++i) {
    parameter_record* rec = set->records[i];
    if (rec == nullptr) return -1;
    const par_table_entry e = table[i];  // a copy: the entry is packed
    rec->id = i;
    rec->type = ascii_upper(e.type);
    rec->index = e.row;
    rec->list = nullptr;
    const int16_t rc = e.row < 0 ? build_continuous(rec, e, name, string_defaults)
                                 : build_discrete(rec, e, name, discrete_table);
    if (rc != 0) return rc;
  }
  return 0;
}

parameter_set* create_parameter_set(parameter_set* /*old*/, const char* name,
                                    const par_table_entry* table,
                                    const char* const* string_defaults,
                                    const discrete_row* discrete_table, int16_t count) {
  auto* set = static_cast<parameter_set*>(par_alloc(sizeof(parameter_set)));
  if (set == nullptr) return nullptr;
  set->valid = 0;
  set->count = count > 0 ? count : 0;
  set->records = nullptr;
  if (set->count > 0) {
    set->records =
        static_cast<parameter_record**>(par_alloc(set->count * sizeof(parameter_record*)));
    if (set->records == nullptr) {
      report_alloc(name);
      return set;
    }
  }
  for (int16_t i = 0; i < set->count; ++i) {
    auto* rec = static_cast<parameter_record*>(par_alloc(sizeof(parameter_record)));
    if (rec == nullptr) {
      report_alloc(name);
      return set;
    }
    rec->id = i;
    rec->index = -1;  // not built yet: continuous, with no letter, so nothing is freed or read
    set->records[i] = rec;
  }
  if (read_parameter_set(set, table, name, string_defaults, discrete_table) == 0) set->valid = 1;
  return set;
}

parameter_set* duplicate_parameter_set(parameter_set* /*old*/, const parameter_set* source) {
  if (source == nullptr) return nullptr;
  auto* set = static_cast<parameter_set*>(par_alloc(sizeof(parameter_set)));
  if (set == nullptr) return nullptr;
  set->valid = 0;
  set->count = source->count;
  set->records = nullptr;
  if (set->count > 0) {
    set->records =
        static_cast<parameter_record**>(par_alloc(set->count * sizeof(parameter_record*)));
    if (set->records == nullptr) {
      report_alloc("");
      return set;
    }
  }
  for (int16_t i = 0; i < set->count; ++i) {
    const parameter_record* src = find_record(source, i);
    if (src == nullptr) return set;  // an incomplete source gives an incomplete copy
    auto* rec = static_cast<parameter_record*>(par_alloc(sizeof(parameter_record)));
    if (rec == nullptr) {
      report_alloc("");
      return set;
    }
    *rec = *src;
    rec->list = nullptr;
    set->records[i] = rec;
    if (has_text_buffer(src) && src->value.s != nullptr) {  // never share the source's buffer
      rec->value.s = static_cast<char*>(par_alloc(kParTextLength));
      if (rec->value.s == nullptr) {
        report_alloc("");
        return set;
      }
      copy_text(rec->value.s, src->value.s);
    }
    if (src->index >= 0 && src->list != nullptr) {
      const int32_t last = get<int32_t>(src->max);
      const size_t slots = last >= 0 ? static_cast<size_t>(last) + 1 : 1;
      rec->list = static_cast<par_slot*>(par_alloc(slots * sizeof(par_slot)));
      if (rec->list == nullptr) {
        report_alloc("");
        return set;
      }
      std::memcpy(rec->list, src->list, slots * sizeof(par_slot));
    }
  }
  set->valid = source->valid;
  return set;
}

void delete_parameter_set(parameter_set* set) {
  if (set == nullptr) return;
  if (set->records != nullptr) {
    for (int16_t i = 0; i < set->count; ++i) {
      parameter_record* rec = set->records[i];
      if (rec == nullptr) continue;
      if (has_text_buffer(rec)) std::free(rec->value.s);
      std::free(rec->list);
      std::free(rec);
    }
  }
  std::free(set->records);
  std::free(set);
}

int set_parameter(parameter_set* set, int16_t id, parameter_value value) {
  parameter_record* rec = find_record(set, id);
  if (rec == nullptr) {
    report_quietly("PARMST_PIDNTFND", "set_parameter", id);
    return -3;
  }
  // A value that is no number has no place between the limits: it is refused like a value
  // outside a discrete list.
  if (!finite_value(rec->type, value)) {
    report_quietly("PARMST_INVPMVAL", id, "set_parameter");
    return -1;
  }
  if (rec->index >= 0) {
    if (set_discrete(rec, value) == 0) return 0;
    report_quietly("PARMST_INVPMVAL", id, "set_parameter");
    return -1;
  }
  set_continuous(rec, value);
  return 0;
}

bool finite_value(char type, const parameter_value& value) {
  if (type == 'F') return std::isfinite(value.f);
  if (type == 'D') return std::isfinite(value.d);
  return true;
}

int16_t set_parameter_index(parameter_set* set, int16_t id, int index) {
  parameter_record* rec = find_record(set, id);
  int n = index;
  if (rec != nullptr && rec->index >= 0) {
    const int32_t last = get<int32_t>(rec->max);
    if (n < 0) n = 0;
    if (n > last) n = last;
  }
  if (rec == nullptr || rec->index < 0 || rec->list == nullptr || n < 0) {
    report_quietly("PARMST_PIDNTFND", "set_parameter_index", id);
    return -1;
  }
  rec->index = static_cast<int16_t>(n);
  rec->value = rec->list[n];
  return 0;
}

parameter_value read_parameter(const parameter_set* set, int16_t id) {
  parameter_value out;
  std::memset(&out, 0, sizeof out);
  const parameter_record* rec = find_record(set, id);
  if (rec == nullptr) {
    report_quietly("PARMST_PIDNTFND", "read_parameter", id);
    out.i = 1234;
    return out;
  }
  switch (rec->type) {
    case 'C': std::memcpy(&out, rec->value.raw, 1); break;
    case 'G':
    case 'H': std::memcpy(&out, rec->value.raw, 2); break;
    case 'D': std::memcpy(&out, rec->value.raw, 8); break;
    case 'S':
      if (has_text_buffer(rec)) {
        if (rec->value.s != nullptr) copy_text(out.s, rec->value.s);
        break;
      }
      [[fallthrough]];  // a discrete S record holds a list index, not a text
    default: std::memcpy(&out, rec->value.raw, 4); break;
  }
  return out;
}

double read_parameter_number(const parameter_set* set, int16_t id) {
  const parameter_value v = read_parameter(set, id);
  switch (parameter_type(set, id)) {
    case 'F': return v.f;
    case 'D': return v.d;
    case 'H': return v.h;
    case 'G': return v.g;
    case 'U':
    case 'M': return v.u;
    case 'C': return v.c;
    case 'S': return 0.0;
    default: return v.i;
  }
}

int read_parameter_index(const parameter_set* set, int16_t id) {
  const parameter_record* rec = find_record(set, id);
  if (rec == nullptr) {
    report_quietly("PARMST_PIDNTFND", "read_parameter_index", id);
    return -1;
  }
  return rec->index;
}

char parameter_type(const parameter_set* set, int16_t id) {
  const parameter_record* rec = find_record(set, id);
  return rec != nullptr ? rec->type : '?';
}

int i_discrete_index(const parameter_set* set, int16_t id, int value) {
  return lookup<int32_t>(set, id, 'I', value);
}
int h_discrete_index(const parameter_set* set, int16_t id, int16_t value) {
  return lookup<int16_t>(set, id, 'H', value);
}
int g_discrete_index(const parameter_set* set, int16_t id, uint16_t value) {
  return lookup<uint16_t>(set, id, 'G', value);
}
int l_discrete_index(const parameter_set* set, int16_t id, int32_t value) {
  return lookup<int32_t>(set, id, 'L', value);
}
int m_discrete_index(const parameter_set* set, int16_t id, uint32_t value) {
  return lookup<uint32_t>(set, id, 'M', value);
}
int f_discrete_index(const parameter_set* set, int16_t id, float value) {
  return lookup<float>(set, id, 'F', value);
}
int c_discrete_index(const parameter_set* set, int16_t id, char value) {
  return lookup<char>(set, id, 'C', value);
}

}  // namespace tpxm

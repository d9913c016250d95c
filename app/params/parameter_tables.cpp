// The program-wide parameter sets, and the compile-time checks of the definition tables.
#include "app/params/parameter_tables.h"

#include <cfloat>
#include <cstdint>
#include <span>
#include <string_view>

namespace tpxm {

int16_t no_of_syst_parameters = kNoOfSystParameters;
parameter_set* syst_params = nullptr;
std::array<parameter_set*, kModuleSlots> mod_par{};
parameter_set* prog_params = nullptr;
parameter_set* disp_params = nullptr;

void parameter_tables_reset() {
  delete_parameter_set(syst_params);
  delete_parameter_set(prog_params);
  delete_parameter_set(disp_params);
  for (parameter_set*& set : mod_par) {
    delete_parameter_set(set);
    set = nullptr;
  }
  syst_params = prog_params = disp_params = nullptr;
  no_of_syst_parameters = kNoOfSystParameters;
}

namespace {

constexpr bool in_letters(char c, std::string_view letters) {
  return letters.find(c) != std::string_view::npos;
}

constexpr bool integral_within(double v, double lo, double hi) {
  return v >= lo && v <= hi && v == static_cast<double>(static_cast<int64_t>(v));
}

// A table or list value the set can hold in the representation of its type letter.
constexpr bool fits(char type, double v) {
  switch (type) {
    case 'B': return integral_within(v, 0, INT32_MAX);
    case 'I':
    case 'L': return integral_within(v, INT32_MIN, INT32_MAX);
    case 'U':
    case 'M': return integral_within(v, 0, UINT32_MAX);
    case 'H': return integral_within(v, INT16_MIN, INT16_MAX);
    case 'G': return integral_within(v, 0, UINT16_MAX);
    case 'C': return integral_within(v, 0, 127);
    case 'F': return v >= -FLT_MAX && v <= FLT_MAX;
    case 'D': return v == v;
    default: return false;
  }
}

// A continuous entry: a known letter and a default within limits that its type can hold; an
// S entry names one of the table's string defaults.
constexpr bool continuous_ok(const par_table_entry& e, size_t string_count) {
  if (e.row != -1 || !in_letters(e.type, "BCDFGHILMSU")) return false;
  if (e.type == 'S')
    return e.min == 0 && e.max == 0 && integral_within(e.default_value, 0, double(string_count) - 1);
  return fits(e.type, e.min) && fits(e.type, e.max) && fits(e.type, e.default_value) &&
         e.min <= e.default_value && e.default_value <= e.max;
}

// A discrete entry: a letter with a value lookup, a row of the table, a list of at most 15
// distinct values its type can hold (the rest of the row 0), a default position in the list.
constexpr bool discrete_ok(const par_table_entry& e, std::span<const discrete_row> rows) {
  if (!in_letters(e.type, "CFGHILMU") || e.row < 0 || size_t(e.row) >= rows.size()) return false;
  if (e.min != 0 || !integral_within(e.max, 0, kDiscreteRowLength - 1)) return false;
  if (!integral_within(e.default_value, e.min, e.max)) return false;
  const discrete_row& row = rows[size_t(e.row)];
  const int last = static_cast<int>(e.max);
  for (int j = 0; j < kDiscreteRowLength; ++j) {
    if (j > last) {
      if (row[size_t(j)] != 0) return false;
      continue;
    }
    if (!fits(e.type, row[size_t(j)])) return false;
    for (int k = 0; k < j; ++k)
      if (row[size_t(k)] == row[size_t(j)]) return false;  // a second copy could not be found
  }
  return true;
}

template <size_t N>
constexpr bool definitions_ok(const std::array<par_definition, N>& defs, std::string_view prefix,
                              size_t string_count, std::span<const discrete_row> rows) {
  for (size_t i = 0; i < N; ++i) {
    const par_definition& d = defs[i];
    if (d.id != static_cast<int16_t>(i)) return false;  // ids in table order
    if (!std::string_view(d.keyword).starts_with(prefix)) return false;
    const par_table_entry e = d.entry;
    if (e.row < 0 ? !continuous_ok(e, string_count) : !discrete_ok(e, rows)) return false;
  }
  for (size_t r = 0; r < rows.size(); ++r) {  // every list row belongs to a parameter
    bool used = false;
    for (const par_definition& d : defs) used = used || d.entry.row == static_cast<int16_t>(r);
    if (!used) return false;
  }
  return true;
}

static_assert(definitions_ok(kSystParDefinitions, "SP_", syst_par_strings.size(),
                             syst_discrete_table));
static_assert(definitions_ok(kModParDefinitions, "MP_", 0, mod_discrete_table));
static_assert(definitions_ok(kProgParDefinitions, "PR_", prog_par_strings.size(), {}));
static_assert(definitions_ok(kDispParDefinitions, "DI_", 0, {}));
static_assert(syst_par_table.size() == 97 && module_par_table.size() == 17 &&
              prog_par_table.size() == 20 && disp_par_table.size() == 49);
static_assert(systparm_strings[SP_CH_F2] == std::string_view("SP_CH_F2"));

// The same list of allowed values, entry by entry.
constexpr bool same_list(const par_table_entry& a, const discrete_row& ra,
                         const par_table_entry& b, const discrete_row& rb) {
  if (a.max != b.max) return false;
  for (int j = 0; j <= static_cast<int>(a.max); ++j)
    if (ra[size_t(j)] != rb[size_t(j)]) return false;
  return true;
}

// mod_par_id maps exactly the 17 module ids, each from the SP id of the same name and letter
// (a discrete one with the same list).
constexpr bool mod_par_map_ok() {
  int mapped = 0;
  for (size_t sp = 0; sp < mod_par_id.size(); ++sp) {
    const int16_t mp = mod_par_id[sp];
    if (mp == -1) continue;
    if (mp < 0 || mp >= kNoOfModParameters || kModParSystId[size_t(mp)] != int16_t(sp))
      return false;
    ++mapped;
    const std::string_view sk = systparm_strings[sp];
    const std::string_view mk = modparm_strings[size_t(mp)];
    if (sk.substr(3) != mk.substr(3)) return false;
    const par_table_entry s = syst_par_table[sp];
    const par_table_entry m = module_par_table[size_t(mp)];
    if (s.type != m.type || (s.row < 0) != (m.row < 0)) return false;
    if (s.row >= 0 && !same_list(s, syst_discrete_table[size_t(s.row)], m,
                                 mod_discrete_table[size_t(m.row)]))
      return false;
  }
  return mapped == kNoOfModParameters;
}
static_assert(mod_par_map_ok());

}  // namespace

}  // namespace tpxm

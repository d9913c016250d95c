// Application identity: the table of application names and program files, the identifiers
// that data files carry for the models of each family, and the test of which family's program
// wrote a data or setup file.
#pragma once

#include <array>
#include <cstdint>

namespace qd {

// The number of applications; entries 0..17 of qd_app_str are their names (the registry key
// "Software\QD\<name>"), entries 18..35 their program files, 18 + i belonging to application i.
inline constexpr int kQdAppCount = 18;
extern const std::array<const char*, 2 * kQdAppCount> qd_app_str;

// One row of an identification table: a model number, its name and its identifier.
struct app_ident_entry {
  int16_t model;
  char name[30];
  int32_t ident;
};

// The module-type table of the TPX family: identifiers 1..28 name its rows in order.
inline constexpr int kTpxAppRows = 28;
extern const std::array<app_ident_entry, kTpxAppRows> tpx_app;

// The application identifier of `model` in `family` (an application index): the row's
// identifier, the family's default for an unknown model, or 0 for a family without one.
int32_t get_app_ident(int32_t family, int32_t model);

// Copies the model name of identifier `ident` into `name` (at least 30 bytes); an empty text
// for an identifier that names no row. Nothing when `name` is null.
void get_srv_name(int32_t ident, char* name);

// The application index of the family whose program wrote the .wfx or .set file at `path`;
// -1 when none matches or the file is neither; the negated file-class error index when the
// file cannot be opened. The file is never left open.
int32_t check_qd_file_type(const char* path);

}  // namespace qd

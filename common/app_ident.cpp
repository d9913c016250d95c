// Application names, identification tables and the family test of data and setup files.
#include "common/app_ident.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/file_class.h"
#include "common/param_file.h"
#include "common/qd_file.h"

namespace qd {

// Turns application indices, model numbers and identifiers into one another, and finds out whose
// program wrote a .wfx or .set file. The index into this array is the family number throughout:
// get_app_ident goes from family and model to an identifier, get_srv_name goes from an identifier
// back to a name, and check_qd_file_type reports the index. The identification tables are joined
// by kBlocks, and a check at compile time keeps each row's identifier in step with its position.
// The file test opens the file once and tries the texts of one application after another until one
// matches.
const std::array<const char*, 2 * kQdAppCount> qd_app_str = {
    "TPX",          "TPXM",         "HRN",           "RVN",           "LWM",
    "KSV",          "WDX",          "LKN",           "PGV",           "SLOTVIEW",
    "TAUVIS",       "HVK",          "JSP",           "FDL",           "TPXHIST",
    "WTPXHOST",     "WTPXINIT",     "WTPXMOD",       "tpx4_95.exe",   "tpxm_95.exe",
    "hrn_95.exe",   "rvn_95.exe",   "lwm_95.exe",    "ksv_95.exe",    "wdx_w95.exe",
    "lkn_95.exe",   "pgv4_95.exe",  "slot_view.exe", "Tauvis.exe",    "hvk.exe",
    "jsp.exe",      "fdl.exe",      "tpx_hist.exe",  "wtpx_host.exe", "wtpx_init.exe",
    "wtpx_mod.exe"};

// A new row goes at the end, with the next identifier, and kTpxAppRows rises with it; the block
// below leaves room up to 31. If the constant rises without a row, the zeroed last row has
// identifier 0 and blocks_are_dense fails to compile.
constexpr std::array<app_ident_entry, kTpxAppRows> tpx_app = {{
    {1, "TPX-132", 1},      {2, "TPX-136", 2},    {3, "TPX-142", 3},    {4, "TPX-146", 4},
    {5, "TPX-143", 5},      {6, "TPX-147", 6},    {7, "TPX-144", 7},    {8, "TPX-148", 8},
    {12, "TPX-121", 9},     {15, "TPX-152", 10},  {16, "TPX-156", 11},  {153, "TPX-153", 12},
    {157, "TPX-157", 13},   {154, "TPX-154", 14}, {158, "TPX-158", 15}, {164, "TPX-164", 16},
    {166, "TPX-166", 17},   {172, "TPX-172", 18}, {174, "TPX-174", 19}, {112, "TPX-112", 20},
    {184, "TPX-184", 21},   {114, "TPX-114", 22}, {194, "TPX-194", 23}, {116, "TPX-116", 24},
    {121, "EVT-121", 25},   {113, "TPX-112-EM", 26}, {118, "TPX-118", 27},
    {136, "EVT-136", 28}}};

namespace {

// The model numbers are those of tpx_app with other identifiers: 164 gives 16 there and 33 here. A
// model therefore means nothing without its family.
constexpr app_ident_entry tpxm_app[] = {
    {112, "TPXK-112", 32}, {164, "TPXK-164", 33},    {166, "TPXK-166", 34},
    {172, "TPXK-172", 35}, {174, "TPXK-174", 36},    {184, "TPXK-184", 37},
    {114, "TPXK-114", 38}, {194, "TPXK-194", 39},    {116, "TPXK-116", 40},
    {121, "EVTK-121", 41}, {113, "TPXK-112-EM", 42}, {118, "TPXK-118", 43},
    {136, "EVTK-136", 44}};
constexpr app_ident_entry rvn_app[] = {{52, "RVN-520", 48}, {54, "RVN-540", 49}, {55, "RVN-540A", 50}};
constexpr app_ident_entry lwm_app[] = {{96, "LWM-962", 56}, {97, "LWA-962", 57}};
constexpr app_ident_entry ksv_app[] = {{42, "KSV-420", 64}, {46, "KSV-460", 65}, {480, "KSV-4800", 66}};
constexpr app_ident_entry hrn_app[] = {
    {750, "HRN-750", 72}, {780, "HRP-780", 73}, {751, "HRN-750A", 74}, {781, "HRP-780A", 75}};
// get_app_ident does not read the one-row tables from here on; it answers from kFixedIdents, so an
// identifier changed here must be changed there too.
constexpr app_ident_entry wdx_app[] = {{610, "WDX-610", 80}};
constexpr app_ident_entry lkn_app[] = {{610, "LKN-610", 84}};
constexpr app_ident_entry pgv_app[] = {{410, "PGV-410", 88}};
constexpr app_ident_entry hvk_app[] = {{410, "HVK-410", 92}};
constexpr app_ident_entry jsp_app[] = {{570, "JSP-570", 96}};
constexpr app_ident_entry fdl_app[] = {{760, "FDL-760", 100}};

// A block of identifiers and the table whose rows it numbers from its first identifier.
struct IdentBlock {
  // Both ends belong to the block, and the range may be wider than the rows: 48 to 55 holds three
  // rows, and 51 to 55 name nothing yet.
  int32_t first, last;
  std::span<const app_ident_entry> rows;
};
// The ranges must stay apart, because get_srv_name stops at the first block that contains the
// identifier.
constexpr IdentBlock kBlocks[] = {
    {1, 31, tpx_app},    {32, 47, tpxm_app},  {48, 55, rvn_app},  {56, 63, lwm_app},
    {64, 71, ksv_app},   {72, 79, hrn_app},   {80, 83, wdx_app},  {84, 87, lkn_app},
    {88, 91, pgv_app},   {92, 95, hvk_app},   {96, 99, jsp_app},  {100, 103, fdl_app}};

// Every row's identifier is its block's first number plus its index, which get_srv_name
// relies on.
consteval bool blocks_are_dense() {
  for (const IdentBlock& b : kBlocks)
    for (size_t i = 0; i < b.rows.size(); ++i)
      if (b.rows[i].ident != b.first + static_cast<int32_t>(i) || b.rows[i].ident > b.last)
        return false;
  return true;
}
static_assert(blocks_are_dense());

// Families that look models up, with the identifier of an unknown model.
struct FamilyTable {
  int32_t family;
  std::span<const app_ident_entry> rows;
  // Not always the first row: an unknown model gives 17 in family 0 and 65 in family 5, while the
  // other families in the table use the first identifier of their block.
  int32_t fallback;
};
constexpr FamilyTable kFamilyTables[] = {{0, tpx_app, 17}, {1, tpxm_app, 32}, {2, hrn_app, 72},
                                         {3, rvn_app, 48}, {4, lwm_app, 56},  {5, ksv_app, 65}};
// One-model families and their fixed identifier.
struct FixedIdent { int32_t family, ident; };
// Families 9, 10 and 14 to 17 are in neither table, so get_app_ident returns 0 for them.
constexpr FixedIdent kFixedIdents[] = {{6, 80}, {7, 84}, {8, 88}, {11, 92}, {12, 96}, {13, 100}};

constexpr char kIdentFrame = '\x04';

// The text has to be a std::string here; a char added to a string literal would be pointer
// arithmetic instead of joining.
std::string framed(const std::string& text) { return kIdentFrame + text + kIdentFrame; }

// The identification texts that mark a file of application `app`.
std::vector<std::string> ident_texts(int32_t app, bool setup) {
  const std::string name = qd_app_str[static_cast<size_t>(app)];
  if (setup) {
    if (app == 0) return {framed("TPX Setup Script File")};
    if (app == 2) return {framed("Dravik Setup Script File")};
    return {framed(name + " Setup File")};
  }
  // Application 2 is marked by a text that does not contain its name from qd_app_str, so it cannot
  // be built like the others.
  if (app == 2) return {framed("Dravik Setup & Data File")};
  std::vector<std::string> out{framed(name + " Setup & Data File")};
  // Application 0 has four data texts, and a match with one of them is enough.
  if (app == 0)
    for (const char* t : {"TPX Flow Data File", "TPX DLL Data File", "TPX FCS Data File"})
      out.push_back(framed(t));
  return out;
}

// Only `ext` is lowered, so `want` must be given in lower case. Equal lengths are checked first,
// which keeps the index inside both texts.
bool ext_is(const char* ext, const char* want) {
  if (std::strlen(ext) != std::strlen(want)) return false;
  for (size_t i = 0; ext[i] != '\0'; ++i)
    if (std::tolower(static_cast<unsigned char>(ext[i])) != want[i]) return false;
  return true;
}

}  // namespace

int32_t get_app_ident(int32_t family, int32_t model) {
  for (const FamilyTable& t : kFamilyTables) {
    if (t.family != family) continue;
    for (const app_ident_entry& row : t.rows)
      if (row.model == model) return row.ident;
    return t.fallback;
  }
  for (const FixedIdent& f : kFixedIdents)
    if (f.family == family) return f.ident;
  return 0;
}

// The density check lets the row be found by subtraction: 50 lies in the block from 48, index 2,
// and gives "RVN-540A". 30 lies in the block from 1, index 29, past its 28 rows, so the name stays
// empty.
void get_srv_name(int32_t ident, char* name) {
  if (name == nullptr) return;
  name[0] = '\0';
  for (const IdentBlock& b : kBlocks) {
    if (ident < b.first || ident > b.last) continue;
    const size_t i = static_cast<size_t>(ident - b.first);
    if (i < b.rows.size()) std::snprintf(name, sizeof b.rows[i].name, "%s", b.rows[i].name);
    return;
  }
}

int32_t check_qd_file_type(const char* path) {
  if (path == nullptr) return -1;
  const char* dot = std::strrchr(path, '.');
  // A separator after the last dot means that the dot belongs to a directory, as in
  // "/data.v2/run", and the file has no extension.
  if (dot == nullptr || std::strpbrk(dot, "\\/") != nullptr) return -1;
  const bool data = ext_is(dot, ".wfx");
  const bool setup = ext_is(dot, ".set");
  if (!data && !setup) return -1;

  file_class f;
  if (open_qdfile(&f, path, nullptr) != 1) {
    // Taken before the record is released, so that the result does not depend on what
    // unlink_qdfile does to it.
    const int32_t err = f.error;
    (void)unlink_qdfile(&f);
    return -err;
  }
  // The loop ends at the first application that matches, so the order of the indices decides if a
  // file would satisfy several.
  int32_t found = -1;
  for (int32_t app = 0; app < kQdAppCount && found < 0; ++app) {
    // These indices are passed over and can never be the result.
    if (app == 1 || app == 8 || app == 9 || app == 10) continue;
    if (app == 13) {
      // The FDL programs mark their setup files by the tag line alone. Their data files would
      // need the mixed-case text to match an upper-cased tag line, which never happens.
      if (setup && check_if_valid(path, "FDL") == 0) found = app;
      continue;
    }
    for (const std::string& text : ident_texts(app, setup)) {
      const int32_t ok = app == 7 ? valid_lkn_file(&f, text.c_str())
                                  : valid_qdfile(&f, text.c_str(), 0);
      if (ok > 0) {
        found = app;
        break;
      }
    }
  }
  (void)unlink_qdfile(&f);
  return found;
}

}  // namespace qd

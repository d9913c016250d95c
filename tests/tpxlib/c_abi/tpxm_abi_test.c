/* An outside C program's view of the shared module library: it loads libtpxm32x64.so and
   libtpxm32.so from the folder named on the command line, resolves every export and its twin,
   and drives one simulated module through the C interface. Exit status 0 when all checks
   hold; each failed check is printed. */
#define _POSIX_C_SOURCE 200809L

#include "tpxm/tpx_capi.h"

#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "export_table.h"

/* The records as a C compiler lays them out must match the library's layout. */
_Static_assert(sizeof(TPXModInfo) == 12, "TPXModInfo is 12 bytes");
/* The size alone would not show two fields that changed places; an offset of 10 in a 12-byte
   record pins base_adr to the last two bytes. */
_Static_assert(offsetof(TPXModInfo, base_adr) == 10, "TPXModInfo.base_adr");
/* 182 is no multiple of four although the record holds four-byte fields, so this passes only while
   the header packs the record tighter than the usual alignment. */
_Static_assert(sizeof(TPXdata) == 182, "TPXdata is 182 bytes");
_Static_assert(offsetof(TPXdata, sync_freq_div) == 36 && offsetof(TPXdata, pci_card_no) == 88 &&
                   offsetof(TPXdata, scan_size_x) == 92 && offsetof(TPXdata, chan_spec_no) == 178,
               "TPXdata offsets");

/* The function types used here, each checked against the header's declaration. */
typedef int16_t (*InitFn)(char*);
typedef int16_t (*ModFn)(int16_t);
typedef int16_t (*VoidFn)(void);
typedef int16_t (*ModInfoFn)(int16_t, TPXModInfo*);
typedef int16_t (*VersionFn)(int16_t, uint16_t*);
typedef int16_t (*ErrorStringFn)(int16_t, char*, int16_t);
typedef int16_t (*ParamsFn)(int16_t, TPXdata*);
typedef int16_t (*GetParFn)(int16_t, int16_t, float*);
typedef int16_t (*SetParFn)(int16_t, int16_t, float);
/* _Generic yields 1 only if the function's address has exactly this pointer type, so a changed
   argument or result stops the compile. Its operand is not evaluated, so the check needs no link
   against the library; the calls go through dlsym. */
#define SAME_TYPE(fn, type) _Static_assert(_Generic(&fn, type: 1, default: 0), #fn " has type " #type)
SAME_TYPE(TPX_init, InitFn);
SAME_TYPE(TPXstd_init, InitFn);
SAME_TYPE(TPX_get_init_status, ModFn);
SAME_TYPE(TPX_test_id, ModFn);
SAME_TYPE(TPX_get_mode, VoidFn);
SAME_TYPE(TPX_close, VoidFn);
SAME_TYPE(TPX_get_module_info, ModInfoFn);
SAME_TYPE(TPXstd_get_module_info, ModInfoFn);
SAME_TYPE(TPX_get_version, VersionFn);
SAME_TYPE(TPX_get_error_string, ErrorStringFn);
SAME_TYPE(TPX_get_parameters, ParamsFn);
SAME_TYPE(TPXstd_get_parameters, ParamsFn);
SAME_TYPE(TPX_get_parameter, GetParFn);
SAME_TYPE(TPX_set_parameter, SetParFn);
SAME_TYPE(TPXstd_set_parameter, SetParFn);

/* Running total over both libraries. A failed check adds to it and the run goes on, so one run
   reports as much as it can; open_lib compares it before and after to judge its own part. */
static int failures = 0;

/* Needs a string named where in the calling function, which tells the libraries apart in the
   output. */
#define CHECK(cond)                                                              \
  do {                                                                           \
    if (!(cond)) {                                                               \
      ++failures;                                                                \
      fprintf(stderr, "%s:%d: %s: check failed: %s\n", __FILE__, __LINE__, where, \
              #cond);                                                            \
    }                                                                            \
  } while (0)

/* Each argument is evaluated once into a long long, since many are library calls whose effects
   must not be repeated for the message. */
#define CHECK_EQ(a, b)                                                                   \
  do {                                                                                   \
    long long a_ = (long long)(a), b_ = (long long)(b);                                  \
    if (a_ != b_) {                                                                      \
      ++failures;                                                                        \
      fprintf(stderr, "%s:%d: %s: %s is %lld, expected %lld\n", __FILE__, __LINE__, where, \
              #a, a_, b_);                                                               \
    }                                                                                    \
  } while (0)

/* The interface of one loaded library. */
typedef struct {
  void* handle;
  InitFn init, std_init;
  ModFn get_init_status, test_id;
  VoidFn get_mode, close;
  ModInfoFn get_module_info, std_get_module_info;
  VersionFn get_version;
  ErrorStringFn get_error_string;
  ParamsFn get_parameters, std_get_parameters;
  GetParFn get_parameter;
  SetParFn set_parameter, std_set_parameter;
} Lib;

static void* symbol(const char* where, void* handle, const char* name) {
  void* p = dlsym(handle, name);
  if (p == NULL) {
    ++failures;
    fprintf(stderr, "%s: %s does not resolve\n", where, name);
  }
  return p;
}

/* ISO C defines no conversion from an object pointer to a function pointer, so the bytes of the
   address are copied; POSIX lets dlsym results be used this way. */
#define BIND(lib, field, name) \
  do {                         \
    void* p_ = symbol(where, (lib)->handle, name); \
    memcpy(&(lib)->field, &p_, sizeof p_);          \
  } while (0)

/* Returns 1 only if the library loaded and each name bound below was found. After a 0 the handle
   may still be open with some fields NULL, so the caller must run close_lib in both cases and call
   nothing through the table. */
static int open_lib(Lib* lib, const char* dir, const char* file, int mode) {
  char path[4096];
  const char* where = file;
  const int before = failures;
  snprintf(path, sizeof path, "%s/%s", dir, file);
  memset(lib, 0, sizeof *lib);
  lib->handle = dlopen(path, mode);
  if (lib->handle == NULL) {
    ++failures;
    fprintf(stderr, "%s: dlopen failed: %s\n", path, dlerror());
    return 0;
  }
  BIND(lib, init, "TPX_init");
  BIND(lib, std_init, "TPXstd_init");
  BIND(lib, get_init_status, "TPX_get_init_status");
  BIND(lib, test_id, "TPX_test_id");
  BIND(lib, get_mode, "TPX_get_mode");
  BIND(lib, close, "TPX_close");
  BIND(lib, get_module_info, "TPX_get_module_info");
  BIND(lib, std_get_module_info, "TPXstd_get_module_info");
  BIND(lib, get_version, "TPX_get_version");
  BIND(lib, get_error_string, "TPX_get_error_string");
  BIND(lib, get_parameters, "TPX_get_parameters");
  BIND(lib, std_get_parameters, "TPXstd_get_parameters");
  BIND(lib, get_parameter, "TPX_get_parameter");
  BIND(lib, set_parameter, "TPX_set_parameter");
  BIND(lib, std_set_parameter, "TPXstd_set_parameter");
  return failures == before;
}

/* Accepts a table whose load failed, and clears the handle so that a second call does nothing. */
static void close_lib(Lib* lib) {
  if (lib->handle != NULL && dlclose(lib->handle) != 0) {
    ++failures;
    fprintf(stderr, "dlclose failed: %s\n", dlerror());
  }
  lib->handle = NULL;
}

/* The twin of an export: TPX_x and TPXstd_x, EVT_x and EVTstd_x; TPX_LV_ functions have none.
   Writes "" when there is none, returns 0 for a name without an interface prefix. */
static int twin_of(const char* name, char* twin, size_t size) {
  /* The first matching prefix wins, so TPX_LV_ has to stand before TPX_; otherwise TPX_LV_x would
     be given the twin TPXstd_LV_x. TPXstd_ cannot match TPX_, since its fourth character differs. */
  static const struct {
    const char* prefix;
    const char* twin_prefix;
  } kPairs[] = {{"TPX_LV_", ""}, {"TPXstd_", "TPX_"}, {"TPX_", "TPXstd_"},
                {"EVTstd_", "EVT_"}, {"EVT_", "EVTstd_"}};
  for (size_t i = 0; i < sizeof kPairs / sizeof kPairs[0]; ++i) {
    const size_t n = strlen(kPairs[i].prefix);
    if (strncmp(name, kPairs[i].prefix, n) != 0) continue;
    if (kPairs[i].twin_prefix[0] == '\0')
      twin[0] = '\0';
    else
      snprintf(twin, size, "%s%s", kPairs[i].twin_prefix, name + n);
    return 1;
  }
  return 0;
}

static int listed(const char* name) {
  for (const char* const* p = tpxm_export_names; *p != NULL; ++p)
    if (strcmp(*p, name) == 0) return 1;
  return 0;
}

/* Every export resolves, and so does its twin, which is an export of its own. */
static void check_exports(const char* where, void* handle) {
  /* An empty table would let the loop below pass without checking anything. */
  CHECK(tpxm_export_names[0] != NULL);
  for (const char* const* p = tpxm_export_names; *p != NULL; ++p) {
    char twin[256];
    if (!twin_of(*p, twin, sizeof twin)) {
      ++failures;
      fprintf(stderr, "%s: %s has no interface prefix\n", where, *p);
      continue;
    }
    void* fn = symbol(where, handle, *p);
    if (twin[0] == '\0') continue;
    /* The twin must be in the table itself, because resolving alone would also accept an export
       that the table leaves out. */
    if (!listed(twin)) {
      ++failures;
      fprintf(stderr, "%s: %s has no twin %s\n", where, *p, twin);
      continue;
    }
    void* other = symbol(where, handle, twin);
    /* Equal addresses would mean two names for one function; two unresolved names are both NULL
       and fail here as well. */
    CHECK(fn != other);
  }
  /* Internal functions of the library stay hidden, in either linkage. */
  static const char* const kHidden[] = {"tpx_cleanup", "library_attach", "check_module", "find_tpx_modules",
                                        "_ZN3tpx14library_attachEv", "_ZN3tpx11tpx_cleanupEv"};
  for (size_t i = 0; i < sizeof kHidden / sizeof kHidden[0]; ++i) {
    if (dlsym(handle, kHidden[i]) != NULL) {
      ++failures;
      fprintf(stderr, "%s: internal %s is visible\n", where, kHidden[i]);
    }
  }
}

/* Writes the parameter file of one simulated TPX-184 into `dir`; its path into `path`. */
static int write_ini(const char* dir, char* path, size_t size) {
  static const char kIni[] =
      "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 184\r\nPCI_CARD_NO = 0\r\n[TPX_MODULE]\r\n";
  snprintf(path, size, "%s/tpxm.ini", dir);
  FILE* f = fopen(path, "wb");
  if (f == NULL) return 0;
  const int ok = fwrite(kIni, 1, sizeof kIni - 1, f) == sizeof kIni - 1;
  /* The file is closed even after a short write, and a failing close counts too, because buffered
     bytes may be written only then. */
  return fclose(f) == 0 && ok;
}

/* A parameter read by id must equal the field of the record at `offset`: the boundary record
   and the library agree on the layout. */
typedef enum { kF32, kI16, kU16, kU32 } Kind;
/* Copies the bytes out because a field may lie off its natural alignment, as the four-byte
   chan_spec_no at 178 does. A double holds each of the four kinds exactly. */
static double field_value(const TPXdata* d, size_t offset, Kind kind) {
  const unsigned char* p = (const unsigned char*)d + offset;
  float f;
  int16_t i16;
  uint16_t u16;
  uint32_t u32;
  switch (kind) {
    case kF32: memcpy(&f, p, sizeof f); return f;
    case kI16: memcpy(&i16, p, sizeof i16); return i16;
    case kU16: memcpy(&u16, p, sizeof u16); return u16;
    case kU32: memcpy(&u32, p, sizeof u32); return u32;
  }
  return 0;
}

static void check_parameters(const char* where, const Lib* lib) {
  /* Pairs a parameter id with the place and kind of its field. The id is no index into the record:
     id 28 belongs to scan_size_x at byte 92. */
  static const struct {
    int16_t par_id;
    size_t offset;
    Kind kind;
  } kFields[] = {
      {0, offsetof(TPXdata, cfd_limit_low), kF32}, {5, offsetof(TPXdata, sync_freq_div), kI16},
      {8, offsetof(TPXdata, tac_range), kF32},     {13, offsetof(TPXdata, adc_resolution), kI16},
      {15, offsetof(TPXdata, collect_time), kF32}, {25, offsetof(TPXdata, routing_mode), kU16},
      {27, offsetof(TPXdata, mode), kU16},         {28, offsetof(TPXdata, scan_size_x), kU32},
      {35, offsetof(TPXdata, pixel_time), kF32},   {38, offsetof(TPXdata, trigger), kU16},
      {51, offsetof(TPXdata, detector_type), kI16}, {55, offsetof(TPXdata, chan_spec_no), kU32},
  };
  TPXdata data;
  /* Filled with 0x5a while twin below starts as zeros, so a byte the library does not write
     differs in the final memcmp. */
  memset(&data, 0x5a, sizeof data);
  CHECK_EQ(lib->get_parameters(0, &data), 0);
  CHECK_EQ(data.init, 0);
  CHECK_EQ(data.pci_card_no, 0);
  for (size_t i = 0; i < sizeof kFields / sizeof kFields[0]; ++i) {
    /* A start value unlike the expected readings exposes a call that returns 0 but stores nothing. */
    float v = -12345.0f;
    CHECK_EQ(lib->get_parameter(0, kFields[i].par_id, &v), 0);
    /* get_parameter delivers a float, so the field is rounded to float too; a large 32-bit count
       could otherwise differ from its own reading. */
    if (v != (float)field_value(&data, kFields[i].offset, kFields[i].kind)) {
      ++failures;
      fprintf(stderr, "%s: parameter %d reads %g, its record field %g\n", where,
              kFields[i].par_id, v, field_value(&data, kFields[i].offset, kFields[i].kind));
    }
  }

  /* A value set through one name is read back through the other. */
  float collect = 0;
  /* 2.5 and 1.25 have exact binary forms, so they can be compared with ==, and they differ so that
     the second read cannot be satisfied by the first set. */
  CHECK_EQ(lib->std_set_parameter(0, 15, 2.5f), 0);
  CHECK_EQ(lib->get_parameter(0, 15, &collect), 0);
  CHECK(collect == 2.5f);
  CHECK_EQ(lib->set_parameter(0, 15, 1.25f), 0);
  TPXdata twin;
  memset(&twin, 0, sizeof twin);
  CHECK_EQ(lib->std_get_parameters(0, &twin), 0);
  CHECK(twin.collect_time == 1.25f);
  CHECK_EQ(lib->get_parameters(0, &data), 0);
  CHECK(memcmp(&data, &twin, sizeof data) == 0);
}

/* One library from load to close: state before TPX_init, a simulated TPX-184, errors. */
static void run_module(const char* where, const Lib* lib, char* ini) {
  char text[128];
  /* Must run before init: until then the loaded library reports -28 as its mode, and the text for
     that id has to be available already. */
  CHECK_EQ(lib->get_mode(), -28);
  memset(text, 0, sizeof text);
  CHECK(lib->get_error_string(-28, text, sizeof text) >= 0);
  CHECK(text[0] != '\0');

  CHECK_EQ(lib->init(ini), 0);
  CHECK_EQ(lib->get_mode(), 184);
  CHECK_EQ(lib->get_init_status(0), 0);
  CHECK_EQ(lib->test_id(0), 184);
  CHECK(lib->test_id(1) < 0);
  uint16_t version = 0;
  CHECK(lib->get_version(0, &version) >= 0);

  TPXModInfo info, twin;
  memset(&info, 0x5a, sizeof info);
  memset(&twin, 0, sizeof twin);
  CHECK_EQ(lib->get_module_info(0, &info), 0);
  CHECK_EQ(info.module_type, 184);
  CHECK_EQ(info.in_use, 1);
  CHECK_EQ(info.init, 0);
  CHECK_EQ(lib->std_get_module_info(0, &twin), 0);
  CHECK(memcmp(&info, &twin, sizeof info) == 0);

  check_parameters(where, lib);

  /* Refusals reach the C caller as error ids. */
  static const struct {
    /* Two refusals are told apart: 8 and -2 give -32 as module numbers out of range, while 1,
       which a run with one simulated module leaves unfilled, gives -33. */
    int16_t mod_no;
    int16_t want;
  } kBadModules[] = {{8, -32}, {-2, -32}, {1, -33}};
  for (size_t i = 0; i < sizeof kBadModules / sizeof kBadModules[0]; ++i) {
    float v = 0;
    TPXdata d;
    CHECK_EQ(lib->get_parameter(kBadModules[i].mod_no, 0, &v), kBadModules[i].want);
    CHECK_EQ(lib->get_parameters(kBadModules[i].mod_no, &d), kBadModules[i].want);
  }
  CHECK(lib->get_module_info(0, NULL) < 0);
  CHECK(lib->get_parameters(0, NULL) < 0);
  CHECK(lib->init(NULL) < 0);

  CHECK_EQ(lib->close(), 0);
  TPXdata after;
  CHECK(lib->get_parameters(0, &after) < 0);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <folder of libtpxm32x64.so and libtpxm32.so>\n", argv[0]);
    return 2;
  }
  const char* dir = argv[1];
  /* mkdtemp replaces the X characters in place, so the name has to be a writable array. */
  char work[] = "/tmp/tpxm_abi_XXXXXX";
  char ini[4200];
  if (mkdtemp(work) == NULL || !write_ini(work, ini, sizeof ini)) {
    perror("test folder");
    return 2;
  }

  static const char* const kLibs[] = {"libtpxm32x64.so", "libtpxm32.so"};
  for (size_t i = 0; i < sizeof kLibs / sizeof kLibs[0]; ++i) {
    const char* where = kLibs[i];
    Lib lib;
    /* RTLD_NOW makes an unresolved function fail the load rather than a later call, and RTLD_LOCAL
       keeps the names out of other libraries' symbol lookup. */
    if (open_lib(&lib, dir, kLibs[i], RTLD_NOW | RTLD_LOCAL)) {
      check_exports(where, lib.handle);
      run_module(where, &lib, ini);
    }
    close_lib(&lib);
    /* Loaded again, the library starts afresh; unloaded without TPX_close, it releases the
       module itself, so the next load takes it again. */
    for (int round = 0; round < 2; ++round) {
      if (open_lib(&lib, dir, kLibs[i], RTLD_NOW | RTLD_LOCAL)) {
        /* -28 shows that no state of the earlier load is left. In the second round init also
           depends on the unload of the first, since no TPX_close ran. */
        CHECK_EQ(lib.get_mode(), -28);
        CHECK_EQ(lib.init(ini), 0);
        CHECK_EQ(lib.test_id(0), 184);
      }
      close_lib(&lib);
    }
  }

  /* Both libraries in one process keep their own state, and a twin forwards within its own
     library even when the other one's names are global. */
  {
    const char* where = "both libraries";
    Lib global, local;
    /* If the first load fails the second is not tried, and closing local would then read a handle
       that was never set. */
    memset(&global, 0, sizeof global);
    memset(&local, 0, sizeof local);
    const int ok = open_lib(&global, dir, kLibs[0], RTLD_NOW | RTLD_GLOBAL) &&
                   open_lib(&local, dir, kLibs[1], RTLD_NOW | RTLD_LOCAL);
    if (ok) {
      /* If this forwarded to the global library's TPX_init, the mode would turn to 184 there and
         stay at -28 here. */
      CHECK_EQ(local.std_init(ini), 0);
      CHECK_EQ(local.get_mode(), 184);
      CHECK_EQ(global.get_mode(), -28);
      CHECK_EQ(local.close(), 0);
    }
    close_lib(&local);
    close_lib(&global);
  }

  unlink(ini);
  rmdir(work);
  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  puts("shared module library: all checks passed");
  return 0;
}

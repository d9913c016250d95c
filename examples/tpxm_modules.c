/* Loads the shared module library, starts it from a parameter file (by default one simulated
   TPX-184 in a temporary folder) and prints the modules found with a few of their parameters.
   Usage: tpxm_modules [library [parameter file]] */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tpxm/tpx_capi.h"

/* The functions used here, looked up by name. */
typedef struct {
  /* Each pointer type has to match the declaration in tpx_capi.h, because dlsym returns an untyped
     address and a mismatch would show only as a bad call. */
  int16_t (*init)(char*);
  int16_t (*get_mode)(void);
  int16_t (*get_module_info)(int16_t, TPXModInfo*);
  int16_t (*get_init_status)(int16_t);
  int16_t (*get_parameters)(int16_t, TPXdata*);
  int16_t (*get_error_string)(int16_t, char*, int16_t);
  int16_t (*close)(void);
} Tpxm;

/* Copies the address's bytes into the function pointer, since ISO C defines no conversion from
   void* to a function pointer. This needs both pointer kinds to have the same size. */
static int bind(void* handle, const char* name, void* fn_ptr, size_t size) {
  void* p = dlsym(handle, name);
  if (p == NULL) {
    fprintf(stderr, "the library has no %s\n", name);
    return 0;
  }
  memcpy(fn_ptr, &p, size);
  return 1;
}
/* Yields 1 or 0, so a chain joined with && stops at the first missing name. */
#define BIND(handle, tpxm, field, name) bind(handle, name, &(tpxm)->field, sizeof (tpxm)->field)

/* Returns the caller's buffer so that the call can stand among printf arguments. The buffer is
   emptied first and so is a valid string even if the library writes nothing. */
static const char* error_text(const Tpxm* t, int16_t rc, char* text, int16_t size) {
  text[0] = '\0';
  t->get_error_string(rc, text, size);
  return text;
}

int main(int argc, char** argv) {
  const char* library = argc > 1 ? argv[1] : TPXM_LIBRARY;
  char ini[4200] = "";
  /* An array and not a pointer to a literal: mkdtemp writes the final name over the X's. */
  char folder[] = "/tmp/tpxm_example_XXXXXX";
  int own_ini = 0;
  if (argc > 2) {
    snprintf(ini, sizeof ini, "%s", argv[2]);
  } else {
    static const char kIni[] =
        "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 184 ; simulated module type, 0 = hardware\r\n"
        "PCI_CARD_NO = 0\r\n[TPX_MODULE]\r\n";
    if (mkdtemp(folder) == NULL) {
      perror("temporary folder");
      return 1;
    }
    snprintf(ini, sizeof ini, "%s/tpxm.ini", folder);
    FILE* f = fopen(ini, "wb");
    const int ok = f != NULL && fwrite(kIni, 1, sizeof kIni - 1, f) == sizeof kIni - 1;
    /* fclose comes before the test of ok, so a file with a short write is still closed, and a
       failed flush counts as an error. */
    if (f == NULL || fclose(f) != 0 || !ok) {
      perror(ini);
      return 1;
    }
    /* Set only for the file made here; a parameter file given by the user is never removed. */
    own_ini = 1;
  }

  /* RTLD_NOW makes unresolved functions fail here and not at a later call. */
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", library, dlerror());
    return 1;
  }
  Tpxm t;
  int rc = 1;
  char text[128];
  if (BIND(handle, &t, init, "TPX_init") && BIND(handle, &t, get_mode, "TPX_get_mode") &&
      BIND(handle, &t, get_module_info, "TPX_get_module_info") &&
      BIND(handle, &t, get_init_status, "TPX_get_init_status") &&
      BIND(handle, &t, get_parameters, "TPX_get_parameters") &&
      BIND(handle, &t, get_error_string, "TPX_get_error_string") &&
      BIND(handle, &t, close, "TPX_close")) {
    printf("library %s\nparameter file %s\n", library, ini);
    const int16_t init = t.init(ini);
    if (init < 0) {
      fprintf(stderr, "TPX_init: %d %s\n", init, error_text(&t, init, text, sizeof text));
    } else {
      const int16_t mode = t.get_mode();
      printf("mode: %s (%d)\n", mode == 0 ? "hardware" : "simulation", mode);
      for (int16_t m = 0; m < 8; ++m) {
        TPXModInfo info;
        /* info is read only after the call has succeeded; a negative type skips the number. */
        if (t.get_module_info(m, &info) < 0 || info.module_type < 0) continue;
        const int16_t status = t.get_init_status(m);
        printf("module %d: type %d, bus %d, slot %d, %s\n", m, info.module_type, info.bus_number,
               info.slot_number, status == 0 ? "initialised" : "not initialised");
        TPXdata data;
        if (status == 0 && t.get_parameters(m, &data) == 0)
          printf("  tac_range %.1f ns, adc_resolution %d bits, collect_time %.3f s, mode %u\n",
                 data.tac_range, data.adc_resolution, data.collect_time, data.mode);
      }
      rc = 0;
    }
    t.close();
  }
  /* The pointers in t are invalid from here on, so t.close() has to come earlier. */
  dlclose(handle);
  if (own_ini) {
    /* rmdir removes only an empty folder, so the file goes first. */
    unlink(ini);
    rmdir(folder);
  }
  return rc;
}

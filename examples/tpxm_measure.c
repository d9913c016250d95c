/* A simulated measurement through the shared module library, as a user's program runs one:
   one TPX-184 started from a parameter file, a FIFO measurement read into a photon file and
   read back photon by photon, and a histogram measurement saved as a .wfx data file.
   Usage: tpxm_measure [output folder]   (default: a new folder under /tmp) */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "tpxm/tpx_capi.h"

enum { kModule = 0, kParMode = 27, kParCollectTime = 15, kParAdcResolution = 12 };
enum { kFifoWords = 65536, kMaxPolls = 100000 };

/* Waits a millisecond between polls. */
static void pause_1ms(void) {
  const struct timespec t = {0, 1000000};
  nanosleep(&t, NULL);
}

static int report(const char* what, int16_t rc) {
  char text[160] = "";
  TPX_get_error_string(rc, text, (int16_t)sizeof text);
  fprintf(stderr, "%s: %d %s\n", what, rc, text);
  return 1;
}

static int write_text(const char* path, const char* text) {
  FILE* f = fopen(path, "wb");
  const size_t n = strlen(text);
  const int ok = f != NULL && fwrite(text, 1, n, f) == n;
  return (f != NULL && fclose(f) == 0 && ok) ? 0 : -1;
}

/* FIFO mode: start, read the FIFO into the photon file until the run ends on its time. */
static int fifo_measurement(const char* photon_file, uint32_t* words_out) {
  int16_t rc = TPX_set_parameter(kModule, kParMode, 1.0f);
  if (rc < 0) return report("MODE", rc);
  FILE* f = fopen(photon_file, "wb");
  if (f == NULL) {
    perror(photon_file);
    return 1;
  }
  static uint16_t words[kFifoWords];
  uint32_t total = 0;
  int failed = 0;
  /* the header record of the photon file: the macro-time clock (50 ns, in 0.1 ns) and no
     routing bits, low word first */
  const uint32_t header = 0x80000000u | 500u;
  const uint16_t header_words[2] = {(uint16_t)(header & 0xFFFF), (uint16_t)(header >> 16)};
  if (fwrite(header_words, 2, 2, f) != 2) failed = 1;
  rc = TPX_start_measurement(kModule);
  if (rc < 0) failed = report("TPX_start_measurement", rc);
  for (int poll = 0; !failed && poll < kMaxPolls; ++poll) {
    uint32_t count = kFifoWords;
    rc = TPX_read_fifo(kModule, &count, words);
    if (rc < 0) {
      failed = report("TPX_read_fifo", rc);
      break;
    }
    if (count > 0 && fwrite(words, 2, count, f) != count) {
      perror(photon_file);
      failed = 1;
      break;
    }
    total += count;
    int16_t state = 0;
    rc = TPX_test_state(kModule, &state);
    if (rc < 0) {
      failed = report("TPX_test_state", rc);
      break;
    }
    if ((state & 0x80) == 0 && count == 0) break; /* the run has ended and the FIFO is empty */
    pause_1ms();
  }
  TPX_stop_measurement(kModule);
  if (fclose(f) != 0) failed = 1;
  *words_out = total;
  return failed;
}

/* Reads the photon file back photon by photon. */
static int read_photons(const char* photon_file, uint32_t* photons, uint32_t* markers,
                        double* last_macro) {
  char name[4300];
  snprintf(name, sizeof name, "%s", photon_file);
  const int16_t h = TPX_init_phot_stream(5, name, 1, 1, 1);
  if (h < 0) return report("TPX_init_phot_stream", h);
  TPXPhotInfo p;
  int16_t rc;
  *photons = *markers = 0;
  while ((rc = TPX_get_photon(h, &p)) == 0) {
    if ((p.flags & 0xF000) != 0) ++*markers;
    else ++*photons;
    *last_macro = (double)p.macro_time_hi * 4294967296.0 + p.macro_time_lo;
  }
  TPX_close_phot_stream(h);
  return rc == 2 ? 0 : report("TPX_get_photon", rc);
}

/* Histogram mode: configure the memory, fill it, run until the collection time ends, read the
   page and save it. */
static int histogram_measurement(const char* wfx_file, TPXMemConfig* mem, uint64_t* counts) {
  int16_t rc = TPX_set_parameter(kModule, kParMode, 0.0f);
  if (rc < 0) return report("MODE", rc);
  rc = TPX_configure_memory(kModule, 8, 0, mem);
  if (rc < 0) return report("TPX_configure_memory", rc);
  rc = TPX_set_page(kModule, 0);
  if (rc < 0) return report("TPX_set_page", rc);
  rc = TPX_fill_memory(kModule, -1, 0, 0);
  if (rc < 0) return report("TPX_fill_memory", rc);
  int16_t state = 0;
  for (int poll = 0; poll < kMaxPolls; ++poll) {
    rc = TPX_test_state(kModule, &state);
    if (rc < 0) return report("TPX_test_state", rc);
    if ((state & 0x8000) == 0) break;
    pause_1ms();
  }
  rc = TPX_start_measurement(kModule);
  if (rc < 0) return report("TPX_start_measurement", rc);
  for (int poll = 0; poll < kMaxPolls; ++poll) {
    rc = TPX_test_state(kModule, &state);
    if (rc < 0) return report("TPX_test_state", rc);
    if ((state & 0x80) == 0) break;
    pause_1ms();
  }
  TPX_stop_measurement(kModule);
  const uint32_t words = (uint32_t)mem->blocks_per_frame * (uint32_t)mem->frames_per_page *
                         (uint32_t)mem->block_length;
  uint16_t* page = calloc(words ? words : 1, 2);
  if (page == NULL) return 1;
  rc = TPX_read_data_page(kModule, 0, 0, page);
  int failed = rc < 0 ? report("TPX_read_data_page", rc) : 0;
  *counts = 0;
  for (uint32_t i = 0; i < words; ++i) *counts += page[i];
  if (!failed) {
    char name[4300];
    snprintf(name, sizeof name, "%s", wfx_file);
    rc = TPX_save_data_to_wfxfile(kModule, page, words * 2, name);
    if (rc < 0) failed = report("TPX_save_data_to_wfxfile", rc);
  }
  free(page);
  return failed;
}

int main(int argc, char** argv) {
  char folder[4096] = "/tmp/tpxm_measure_XXXXXX";
  if (argc > 1) {
    snprintf(folder, sizeof folder, "%s", argv[1]);
    mkdir(folder, 0755);
  } else if (mkdtemp(folder) == NULL) {
    perror("temporary folder");
    return 1;
  }
  char ini[4200], photons[4200], wfx[4200];
  snprintf(ini, sizeof ini, "%s/tpxm.ini", folder);
  snprintf(photons, sizeof photons, "%s/photons.tpx", folder);
  snprintf(wfx, sizeof wfx, "%s/histogram.wfx", folder);
  if (write_text(ini,
                 "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 184 ; simulated module type\r\n"
                 "PCI_CARD_NO = 0\r\n[TPX_MODULE]\r\nCOLLECT_TIME = 0.2\r\n") != 0) {
    perror(ini);
    return 1;
  }
  int16_t rc = TPX_init(ini);
  if (rc < 0) return report("TPX_init", rc);
  TPXModInfo info;
  TPX_get_module_info(kModule, &info);
  printf("module %d: TPX-%d (%s), init %d\n", kModule, info.module_type,
         TPX_get_mode() == 0 ? "hardware" : "simulation", TPX_get_init_status(kModule));

  uint32_t words = 0, photon_count = 0, marker_count = 0;
  uint64_t counts = 0;
  double last_macro = 0;
  int failed = fifo_measurement(photons, &words);
  rate_values rates;
  memset(&rates, 0, sizeof rates);
  TPX_read_rates(kModule, &rates);
  if (!failed) failed = read_photons(photons, &photon_count, &marker_count, &last_macro);
  if (!failed) {
    printf("FIFO: %lu words read into %s\n", (unsigned long)words, photons);
    printf("      %lu photons and %lu markers read back, last macro time %.0f\n",
           (unsigned long)photon_count, (unsigned long)marker_count, last_macro);
    printf("rates: sync %.0f/s, CFD %.0f/s, TAC %.0f/s, ADC %.0f/s\n", rates.sync_rate,
           rates.cfd_rate, rates.tac_rate, rates.adc_rate);
  }
  TPXMemConfig mem;
  memset(&mem, 0, sizeof mem);
  if (!failed) failed = histogram_measurement(wfx, &mem, &counts);
  if (!failed)
    printf("histogram: page of %ld blocks of %ld points, %llu counts, saved to %s\n",
           (long)mem.blocks_per_frame * mem.frames_per_page, (long)mem.block_length,
           (unsigned long long)counts, wfx);
  TPX_close();
  return failed;
}

/* The step-motor library as a C program sees it: the header compiles as strict C, the records
   have the layout the library was built with, and a simulated motor moves through the calls. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "mtr/mtr_capi.h"

/* Fixes the record sizes and field offsets at compile time, then drives motor 0 through the C
   calls. main writes its own configuration into the folder named by the first argument, and the
   calls build on each other: initialise, calibrate, move, poll, switch off, clean up. A failed
   check is counted and the run goes on; the exit code is 1 for failed checks and 2 when the setup
   fails. */
_Static_assert(sizeof(MTRdevicedata) == 36 && offsetof(MTRdevicedata, unit) == 12, "device");
_Static_assert(sizeof(MTRmotordata) == 12 && offsetof(MTRmotordata, stepping) == 8, "motor");
_Static_assert(sizeof(MTRdata) == 104 && offsetof(MTRdata, motor) == 80, "record");

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

int main(int argc, char** argv) {
  char path[4096];
  const char* config =
      "MTR_CONFIG\r\n[MTR_BASE]\r\nmode = 690\r\nuse_mot = 1\r\nuse_dev = 1\r\n"
      "[MTR_DEVICE1]\r\nmin = 400\r\nmax = 800\r\nturn_incr = 10\r\nunit = nm\r\n"
      "[MTR_MOTOR1]\r\nmax_lim = 1\r\nsteps = 10\r\n";
  FILE* f;
  MTRdata data;
  float pos = 0.0f;
  char text[100];
  long polls = 0;
  int16_t r;

  /* The 16 spare bytes cover "/MTR.CFG" and its terminator, 9 in all, so the path is not cut. */
  if (argc < 2 || strlen(argv[1]) > sizeof path - 16) return 2;
  snprintf(path, sizeof path, "%s/MTR.CFG", argv[1]);
  /* Binary mode keeps the \r\n line ends as written on every platform. */
  f = fopen(path, "wb");
  if (f == NULL || fputs(config, f) < 0 || fclose(f) != 0) return 2;

  check(MTR_get_position(0, &pos) == -5, "not initialised");
  check(MTR_init(path) == 0, "init");
  check(MTR_get_parameters(&data) == 0, "get_parameters");
  check(data.init_marker == MTR_INIT_MARKER && mtrdata.mode == MTR_MODE_SIM_PCI, "record");
  check(strcmp(data.device[0].unit, "nm") == 0 && data.motor[0].steps == 10, "configuration");
  check(MTR_get_position(0, &pos) == 0 && pos == MTR_UNKNOWN_POSITION, "unknown position");
  pos = 600.3f;
  check(MTR_calibrate(0, &pos) == 0 && pos == 600.0f, "calibrate");
  check(MTR_set_position(0, 603.0f) == 0, "set_position");
  while ((r = MTR_test_if_stepping(0, &pos)) == 1) ++polls;
  /* 10 nm per turn over 10 steps makes 1 nm a step, so 600 to 603 takes 3 steps of 1024 polls. The
     poll that returns 0 is not counted. */
  check(r == 0 && polls == 3L * 1024 && pos == 603.0f, "move of 3 steps");
  /* The configuration sets only max_lim, so the lower direction has no switch. */
  check(MTR_step_to_limit(0, 0) == -11, "no lower switch");
  check(MTR_get_error_string(-14, text, (int16_t)sizeof text) == 0 &&
            strcmp(text, "Can't execute while stepping is in progress") == 0,
        "error text");
  check(MTR_activate_motor(0, 0) == 0, "switch off");
  mtr_cleanup();
  check(MTR_set_mode(MTR_MODE_HARDWARE, 0, 0) == -6, "no hardware controller");
  return failures == 0 ? 0 : 1;
}

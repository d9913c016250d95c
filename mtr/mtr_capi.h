/* The C interface of the step-motor controller library: its state record and functions.
   Every function returns 0 on success or a negative error id (MTR_get_error_string gives its
   text). Calls number the controller's motors 1 and 2 as 0 and 1; devices are 1 and 2. */
#ifndef MTR_MTR_CAPI_H
#define MTR_MTR_CAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MTR_INIT_MARKER 0xABCD          /* init_marker while the library is initialised */
#define MTR_UNKNOWN_POSITION (-22222222.0f) /* position of a motor whose position is not known */
#define MTR_MODE_HARDWARE 0
#define MTR_MODE_SIM_ISA 680             /* simulated ISA controller */
#define MTR_MODE_SIM_PCI 690             /* simulated PCI controller */
#define MTR_MOTORS 2
#define MTR_DEVICES 2

/* Records in natural alignment with no padding left implicit, so that every field can be
   reached through an ordinary pointer. */

/* A positioning device (a monochromator, a stage) driven by a motor. */
typedef struct {
  float min;        /* device position at the lower limit, device units */
  float max;        /* device position at the upper limit; may lie below min */
  float turn_incr;  /* device units per motor turn */
  char unit[4];     /* unit text, e.g. "nm" */
  char scale[20];   /* scale text, e.g. "Wavelength" */
} MTRdevicedata;

/* One motor of the controller. */
typedef struct {
  float position;   /* device units; MTR_UNKNOWN_POSITION while not known */
  uint16_t steps;   /* motor steps per turn */
  uint8_t min_lim;  /* bit 0: a lower limit switch is fitted (at the device's min) */
  uint8_t max_lim;  /* bit 0: an upper limit switch is fitted (at the device's max) */
  uint8_t stepping; /* 1 while a move runs */
  uint8_t spare[3];
} MTRmotordata;

/* The library's state record. */
typedef struct {
  uint16_t init_marker; /* MTR_INIT_MARKER while initialised, else 0 */
  int16_t mode;         /* MTR_MODE_HARDWARE, MTR_MODE_SIM_ISA or MTR_MODE_SIM_PCI */
  uint8_t use_mot;      /* bit 0: motor 1 (mot_no 0) in use, bit 1: motor 2 (mot_no 1) */
  uint8_t use_dev;      /* device in use, 1 or 2; 0 none */
  int16_t pci_card_no;  /* controller card number, 0..7 */
  MTRdevicedata device[MTR_DEVICES]; /* devices 1 and 2 */
  MTRmotordata motor[MTR_MOTORS];    /* motors 1 and 2, mot_no 0 and 1 */
} MTRdata;

/* The library's own record; programs read it and may clear init_marker and use_mot bits. */
extern MTRdata mtrdata;

/* Reads the configuration file and initialises the controller it names. 0, -1..-4 for a
   configuration file that cannot be opened, lacks its tag line, holds a wrong or missing value
   or cannot be read, -6 when no controller is found, -14 while a move runs. */
int16_t MTR_init(const char* config_file);
/* Switches to hardware (0) or a simulated controller (680, 690) and initialises card mod_no
   (0..7) with the configuration read last; mod_no -1 only releases the controller. force_use 1
   takes a controller that another program holds. */
int16_t MTR_set_mode(int16_t mode, int16_t force_use, int16_t mod_no);
/* Copies the text of `error` into text (max_length bytes with the terminator). */
int16_t MTR_get_error_string(int16_t error, char* text, int16_t max_length);
/* Copies the library's record into *data; -5 when not initialised (the record is still copied). */
int16_t MTR_get_parameters(MTRdata* data);
/* The motor's current position in device units (MTR_UNKNOWN_POSITION when not known). */
int16_t MTR_get_position(int16_t mot_no, float* position);
/* Declares *position the current position; *position receives it snapped to the step grid
   (turn_incr / steps device units). */
int16_t MTR_calibrate(int16_t mot_no, float* position);
/* Starts a move to `position` (device units); the position must be known. */
int16_t MTR_set_position(int16_t mot_no, float position);
/* Starts a move to the upper (direction 1) or lower (0) limit switch; reaching it defines the
   position. */
int16_t MTR_step_to_limit(int16_t mot_no, int16_t direction);
/* Starts a short move off the upper (1) or lower (0) limit switch the motor stands on. */
int16_t MTR_step_off_limit(int16_t mot_no, int16_t direction);
/* 1 while the motor moves, 0 when it stands, or an error; *position receives its position.
   Each call is one status poll of the controller. */
int16_t MTR_test_if_stepping(int16_t mot_no, float* position);
/* Stops a move; *position receives the position reached. */
int16_t MTR_cancel_stepping(int16_t mot_no, float* position);
/* Switches the motor on (active non-zero) or off (0); switching off stops a move. */
int16_t MTR_activate_motor(int16_t mot_no, int16_t active);
/* Stops every move and releases the controller held by this process. */
void mtr_cleanup(void);

/* Used inside the library; the acquisition program's build of the library makes them its own
   way. MTR_step starts a relative move of `steps` motor steps (a limit switch on the way stops
   it); a simulated move of n steps stays running for a fixed number of polls per step.
   mtr_reset_globals clears the error code, module type and card count before an
   initialisation and opens the driver. */
int16_t MTR_step(int16_t mot_no, int32_t steps);
void mtr_reset_globals(void);

#ifdef __cplusplus
}
#endif

#endif /* MTR_MTR_CAPI_H */

/* Calls of the program build's unexported functions from C, declared as a C program declares
   them: the test links only when the library gives them C linkage. */
#include <stdint.h>

int16_t *TPX_force_mode(int16_t what, int16_t type_and_variant, int16_t count, int16_t skip,
                        int16_t raw);
int16_t TPX_get_hard_version(int16_t mod_no, int16_t *mod_hver, int16_t *add_on_hver);

int16_t *c_force_mode(int16_t what, int16_t type_and_variant, int16_t count, int16_t skip,
                      int16_t raw) {
  return TPX_force_mode(what, type_and_variant, count, skip, raw);
}

int16_t c_get_hard_version(int16_t mod_no, int16_t *mod_hver, int16_t *add_on_hver) {
  return TPX_get_hard_version(mod_no, mod_hver, add_on_hver);
}

int16_t TPX_get_word_parameter(int16_t mod_no, int16_t par_id, uint32_t *value);
int16_t TPX_set_word_parameter(int16_t mod_no, int16_t par_id, uint32_t value);

int16_t c_get_word_parameter(int16_t mod_no, int16_t par_id, uint32_t *value) {
  return TPX_get_word_parameter(mod_no, par_id, value);
}

int16_t c_set_word_parameter(int16_t mod_no, int16_t par_id, uint32_t value) {
  return TPX_set_word_parameter(mod_no, par_id, value);
}

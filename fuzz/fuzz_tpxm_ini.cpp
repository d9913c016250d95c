// The module library's parameter file: start-up in every mode the file can ask for, and the
// parameter reader.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qd_fuzz::Run run;
  qd_fuzz::InputFile in(data, size);
  if (!in.ok()) return 0;
  std::string path = in.path();
  tpx::library_attach();
  TPXdata record{};
  TPX_read_parameters_from_inifile(&record, path.data());
  if (TPX_init(path.data()) >= 0) {
    TPXdata mod{};
    for (int16_t m = 0; m < 8; ++m) TPX_get_parameters(m, &mod);
  }
  TPX_close();
  tpx::library_detach();
  return 0;
}

// Load and unload of the shared module library: its attach and detach work.
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

namespace {

// Initialisers run in link order and the link rule of this folder puts this object after all
// the libraries, so the state these hooks touch is constructed before load and still alive at
// unload (static destructors run after the unload hooks). Nothing may unwind into the loader.
__attribute__((constructor)) void tpxm_attach() noexcept {
  try {
    tpx::library_attach();
  } catch (...) {
    tpx::tpx_error = tpx::kErrAlloc;
  }
}

__attribute__((destructor)) void tpxm_detach() noexcept {
  try {
    tpx::library_detach();
  } catch (...) {
  }
}

}  // namespace

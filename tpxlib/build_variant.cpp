// The build of the module library its objects were compiled as.
#include "tpxlib/build_variant.h"

namespace tpx {

bool compiled_as_program_build() { return kProgramBuild; }

}  // namespace tpx

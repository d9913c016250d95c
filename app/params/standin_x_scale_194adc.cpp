// Stand-in until the X-axis-type and operation-mode cases land; they set the X-axis scaling of
// the TPX-194 display: the ADC channel number shown instead of time in modes 0 and 1, else 0.
#include "app/params/system_setter.h"

namespace tpxm {

int16_t x_scale_194adc = 0;

}  // namespace tpxm

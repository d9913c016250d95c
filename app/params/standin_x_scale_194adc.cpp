// Stand-in until the FIFO and channel cases land. The real global is the X-axis scaling of the
// TPX-194 display: the ADC channel number shown instead of time in modes 0 and 1, else 0.
#include "app/params/setter_cases_fifo.h"

namespace tpxm {

int16_t x_scale_194adc = 0;

}  // namespace tpxm

// Cases of the system-parameter setter for the memory geometry: ADC resolution, routing
// channels, first page, number of steps and memory bank. They keep the parameters, the
// geometry globals, the memory configuration and the measurement descriptions consistent; a
// change of the ADC resolution discards the bookkeeping of data measured so far.
#pragma once

#include <array>

#include "app/params/system_parameter_setter.h"

namespace tpxm {

void sp_case_adc_resolution(SetterCall& call);  // SP_ADC_RE
void sp_case_routing(SetterCall& call);         // SP_NCX, SP_NCY
void sp_case_first_page(SetterCall& call);      // SP_PAGE
void sp_case_steps(SetterCall& call);           // SP_STEPS
void sp_case_mem_bank(SetterCall& call);        // SP_MEM_BANK

inline constexpr std::array<SetterCaseEntry, 6> kMemorySetterCases = {{
    {SP_ADC_RE, &sp_case_adc_resolution},
    {SP_NCX, &sp_case_routing},
    {SP_NCY, &sp_case_routing},
    {SP_PAGE, &sp_case_first_page},
    {SP_STEPS, &sp_case_steps},
    {SP_MEM_BANK, &sp_case_mem_bank},
}};

}  // namespace tpxm

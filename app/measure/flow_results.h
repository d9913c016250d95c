// Sequence (flow) results per cycle: the parts of a flow file that stay the same for a run, and
// the writing of one finished cycle (IDENTIFICATION section with the cycle's CONTENTS text, the
// descriptions and one data block per active module) into the cycle's flow file.
#pragma once

#include <cstdint>

#include "app/datafiles/info_lines.h"
#include "common/qd_file.h"

namespace tpxm {

// Prepared for the run: the eight INFO lines (null when none could be had), the template of
// the data blocks' headers and the revision word carrying the application identifier.
extern info_line* flow_hdr;
extern qd::qdfile_block_header flow_header;
extern uint16_t flow_bin_identifier;
// Kept between cycles: files finished in this run, the start time written for the last cycle
// and the cycle start time it was taken at.
extern int32_t flow_file_counter;
extern float flow_start_time;
extern float flow_prev_spec_time;

// At the start of a flow measurement with automatic saving: the INFO lines, the block header
// template and the revision word. When the INFO lines cannot be had, "NOT_ALLOC" is reported
// and the run writes no flow file.
void prepare_spec_var();

// Writes the finished cycle of bank mem_bank. 1 when it was written or there is nothing to
// write yet; 0 when the file could not be created, was not there in time (reported), or a write
// failed. The argument is not used.
int take_spec_results(int16_t unused);

// Back to the start values (no INFO lines, counters and times 0). (The INFO lines are taken
// through the allocation seam as "flow header".)
void flow_results_reset();

}  // namespace tpxm

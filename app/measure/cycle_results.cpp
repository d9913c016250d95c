// Saving the results of a cycle.
#include "app/measure/cycle_results.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>
#include <string>

#include "app/analysis/hst_trace_data.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/meas_info_index.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/params/system_setter.h"
#include "common/qd_file.h"

namespace tpxm {

namespace {

// Chooses which measurement descriptions go into a data file and saves them. Both save functions
// turn the module argument into a slot range, write back the traces, fill the shared list
// file_info_blocks with packed entries and call save. save_results lists the current cycle and
// then advances the number in spec_filename; save_curr_results lists every description with data
// and leaves that name alone. Each list builder clears the list first and ends with finish_list,
// so list and count agree.
constexpr int kFirstHstKind = 2;  // FCS
constexpr int kLastHstKind = 6;   // MCS-TA
constexpr int kDataKinds = 8;
constexpr int kRoutingChannels = 256;

// The slots a call handles: -1 (any negative value) the first of slots 0, 1, 2 that is active,
// or 3, up to 3; another value that slot alone.
struct SlotRange {
  int first = 0;
  // The defaults form an empty range, which slot_range returns for a slot number that is too high;
  // a loop over it does nothing.
  int last = -1;
};

SlotRange slot_range(int16_t module) {
  if (module < 0) {
    int first = 3;
    for (int j = 0; j < 3; ++j) {
      if (mod_active[static_cast<size_t>(j)] != 0) {
        first = j;
        break;
      }
    }
    return {first, kModuleSlots - 1};
  }
  if (module >= kModuleSlots) return {};
  return {module, module};
}

template <class F>
void for_active_slots(const SlotRange& r, F f) {
  for (int m = r.first; m <= r.last; ++m)
    if (mod_active[static_cast<size_t>(m)] != 0) f(m);
}

// Slot from bit 24, kind from bit 20, number in the low 20 bits: slot 1, kind 2, number 5 give
// 0x01200005. Only the number is masked, so kind must stay below 16.
uint32_t entry(int slot, uint32_t kind, uint32_t number) {
  return static_cast<uint32_t>(slot) << 24 | kind << 20 | (number & 0xFFFFF);
}

void append(uint32_t e) { file_info_blocks.push_back(e); }

void finish_list() { no_of_file_info_blocks = static_cast<uint32_t>(file_info_blocks.size()); }

void write_back_ti_traces(const SlotRange& r) {
  if (D2_disp_mode == 2 && disp3d == 0) for_active_slots(r, [](int m) { save_ti_traces(m, 0); });
}

// The histogram traces of the open windows whose curves are not final are prepared anew,
// although the measurement runs.
void prepare_histogram_traces() {
  saving_hst_results = 1;
  for (int kind = kFirstHstKind; kind <= kLastHstKind; ++kind) {
    // The window of a kind has the next higher index: kind 2 looks at grdata[3].
    if (grdata[static_cast<size_t>(kind + 1)].open == 0) continue;
    for (int n = 0; n < kTracesPerKind; ++n) {
      const trace_2d& t = traces[static_cast<size_t>(kind * kTracesPerKind + n)];
      if (t.active == 0 || (t.valid == 1 && t.npoints != 0)) continue;
      prepare_hst_trace_data(static_cast<int16_t>(kind), n);
    }
  }
  saving_hst_results = 0;
}

// The data kinds of a FIFO histogram description: bit 8 + k of its kind flags for kind k + 1.
bool has_kind(const MinfoRecord& r, int k) {
  return (static_cast<uint16_t>(r.kind) >> (8 + k) & 1) != 0;
}

int32_t fcs_records(int m) {
  const auto& v = m_fcs_minfo[static_cast<size_t>(m)];
  return std::min<int32_t>(no_of_fcs_info_blocks[static_cast<size_t>(m)], static_cast<int32_t>(v.size()));
}

void build_cycle_list(const SlotRange& r) {
  file_info_blocks.clear();
  if (image_mode > 0) {
    // The list runs step by step, with all active slots of one step before the next step. Without
    // a number table each entry gets number 0.
    for (int32_t s = 0; s < no_of_steps; ++s) {
      const uint16_t no =
          scan_meas_info_no != nullptr ? static_cast<uint16_t>(scan_meas_info_no[s]) : 0;
      for_active_slots(r, [no](int m) { append(entry(m, 0, no)); });
    }
  } else {
    for_active_slots(r, [](int m) {
      if (fifo_mode != 0) {
        for (int32_t i = 0; i < fcs_records(m); ++i)
          for (int k = 0; k < kDataKinds; ++k)
            if (has_kind(m_fcs_minfo[static_cast<size_t>(m)][static_cast<size_t>(i)], k))
              append(entry(m, static_cast<uint32_t>(k + 1), static_cast<uint32_t>(i + 1)));
      } else if (moments_mode != 0) {
        if ((MOMpar[0].flags & 1) != 0) append(entry(m, 1, cur_meas_info_no));
        append(entry(m, 2, cur_meas_info_no));
      } else {
        append(entry(m, 0, cur_meas_info_no));
      }
    });
  }
  finish_list();
}

// Decimal digits of n; 1 for 0 to 9.
int digits(uint32_t n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// Rewrites the cycle number in front of the name's extension as `number` with `d` digits
// followed by ".wfx". The number never reaches into the folder part of the path. False when
// the file name has no extension.
bool put_cycle_number(std::string* name, int d, uint32_t number) {
  const size_t sep = name->find_last_of("/\\");
  const size_t name_start = sep == std::string::npos ? 0 : sep + 1;
  const size_t dot = name->rfind('.');
  // A dot in the folder part alone does not count: "data.d/run" fails here and the name stays
  // unchanged.
  if (dot == std::string::npos || dot < name_start) return false;
  // The d characters before the dot are replaced whatever they are, or fewer if the name is
  // shorter. With d = 2 and number 4, "run03.wfx" becomes "run04.wfx".
  const size_t start = dot - std::min<size_t>(static_cast<size_t>(d), dot - name_start);
  char field[32];
  std::snprintf(field, sizeof field, "%0*u.wfx", d, number);
  *name = name->substr(0, start) + field;
  return true;
}

}  // namespace

void fill_file_info_blocks(int16_t module) {
  const bool fifo = fifo_mode != 0;
  // Outside the FIFO modes record 0 is left out and an entry carries the record index itself; FIFO
  // entries carry the index plus 1.
  const int32_t first = fifo ? 0 : 1;
  file_info_blocks.clear();
  for_active_slots(slot_range(module), [&](int m) {
    // Created anew for each slot, so a channel already listed for one module is still listed for
    // the next.
    std::array<std::bitset<kRoutingChannels>, kDataKinds> seen{};
    const int32_t n = fifo ? fcs_records(m) : std::min(no_of_meas_info_blocks, kMaxMinfoRecords);
    for (int32_t i = first; i < n; ++i) {
      if (!fifo) {
        if (m_minfo[static_cast<size_t>(m)][static_cast<size_t>(i)].no_of_blocks > 0)
          append(entry(m, 0, static_cast<uint32_t>(i)));
        continue;
      }
      const MinfoRecord& r = m_fcs_minfo[static_cast<size_t>(m)][static_cast<size_t>(i)];
      if (r.no_of_blocks <= 0) continue;
      // The channel is in bits 8 to 15: 0x0300 gives 3. The mask keeps it inside the 256 bits of
      // seen.
      const size_t ch = static_cast<size_t>(r.first_block >> 8 & 0xFF);
      for (int k = 0; k < kDataKinds; ++k) {
        if (!has_kind(r, k)) continue;
        // every FCS data set is listed; of the other kinds the first of each channel
        if (k != 1 && seen[static_cast<size_t>(k)][ch]) continue;
        seen[static_cast<size_t>(k)][ch] = true;
        append(entry(m, static_cast<uint32_t>(k + 1), static_cast<uint32_t>(i + 1)));
      }
    }
  });
  finish_list();
}

int save_results(int16_t module) {
  if (autosave == 2 && cycles != 0) return 1;
  const SlotRange r = slot_range(module);
  write_back_ti_traces(r);
  if (fifo_mode != 0 && fifo_image_mode == 0) prepare_histogram_traces();
  build_cycle_list(r);
  qd::set_zip_progress_hook(nullptr);
  const int16_t rc = save(static_cast<int16_t>(r.first), no_of_active_tpx, kSaveDataFile,
                          spec_filename.c_str(), nullptr, 0);
  // Both names must be taken before put_cycle_number changes spec_filename, since they refer to
  // the file just written. They are set even when the save fails.
  setup_name = spec_filename;
  data_name = spec_filename;
  if (rc != 0) return 0;

  const int d = digits(no_of_cycles);
  if (cycles == 0 || display_after_each_cycle != 0) {
    setup_name = spec_filename;
    set_graph_title(nullptr);
  }
  uint32_t rest = 0;
  if (cycles == 0) {
    if (repeat == 0) return 1;
    rest = no_of_cycles;
  } else {
    // cycles counts the cycles still to run. With 10 cycles and 7 left, the next number is 10 - 7
    // + 1 = 4, written as "04"; a repeat run with none left gets 10 - 10 + 1 = 1.
    rest = static_cast<uint32_t>(cycles);
  }
  return put_cycle_number(&spec_filename, d, no_of_cycles - rest + 1) ? 1 : 0;
}

int save_curr_results(int16_t module, const char* file_name) {
  if (file_name == nullptr || file_name[0] == '\0') return -2;
  const SlotRange r = slot_range(module);
  write_back_ti_traces(r);
  // The list covers all active slots whatever module says; module only selects the traces written
  // back and the first slot given to save.
  fill_file_info_blocks(-1);
  qd::set_zip_progress_hook(nullptr);
  if (no_of_file_info_blocks == 0) return -3;
  const int16_t rc = save(static_cast<int16_t>(r.first), no_of_active_tpx, kSaveDataFile,
                          file_name, nullptr, 1);
  setup_name = file_name;
  data_name = file_name;
  return rc;
}

}  // namespace tpxm

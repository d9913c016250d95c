// Reads the photon files of every active module (both TDC slots of an EVT module) in
// portions, decodes them into the channel lists of the module's stream state, and completes
// the run's results: times, used channels, EVT image decays, the MCS-TA images of TPX image
// runs and one histogram description per used channel.
#include "app/analysis/offline_analysis.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/analysis/analysis_run_flags.h"
#include "app/analysis/decay_calc.h"
#include "app/analysis/evt_words.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/photon_state.h"
#include "app/analysis/record_decode.h"
#include "app/conversion/photon_file_streams.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/display/graph_windows.h"
#include "app/display/window_intervals.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_files.h"
#include "app/measure/settings_defaults.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "app/shell/progress_dialog.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

namespace {

// What ends the reading of a slot.
enum class SlotEnd {
  done,       // the files were read (or a read failed): results built, the next slot follows
  fail_slot,  // a list growth failed: results built, no further reading
  file_lost,  // a later file is missing or cannot be opened: results built, the call ends
  end_all,    // cancel or a failure that ends the call at once: no results
};

struct OfflineRun {
  int result = 0;
  bool asked = false;
  int entry_width = 1;
  int det_typ = 0;
  uint8_t* buf = nullptr;  // the portion buffer
  size_t buf_size = 0;
  std::unique_ptr<uint8_t[]> owned;  // the buffer allocated for the call
  bool no_buffer = false;
  // MCS-TA images of TPX image runs are built from the lists: the MCS-image markers are listed.
  bool mcs_images = false;
};

// The EVT image switch of a slot whose run stored raw TDC words: undone on every way out.
struct ImageSwitch {
  fcs_module_state* t = nullptr;
  ~ImageSwitch() { undo(); }
  void apply(fcs_module_state* rec) {
    t = rec;
    rec->evt_tdc_pair = 0;
    if (evt_dither_active == 0) rec->mt_clock *= 2;
    ov_base = 1u << 24;
    rec->ovfl_period = double(ov_base) * rec->mt_clock * rec->time_unit;
  }
  void undo() {
    if (t == nullptr) return;
    t->evt_tdc_pair = 1;
    if (evt_dither_active == 0) {
      t->ovfl_period = 0.0008192;
      t->mt_clock /= 2;
    } else {
      t->ovfl_period = 0.0004096;
    }
    ov_base = evt_dither_active == 0 ? (t->evt_fine_div << 7) / 2 : t->evt_fine_div << 7;
    t = nullptr;
  }
};

bool evt_image_mode() { return evt_module != 0 && fifo_image_mode != 0; }

bool slot_has_data(int slot) {
  const auto s = size_t(slot);
  if (evt_image_mode()) return stored_evt_bytes[s] != 0;
  return stored_bytes[s] != 0 && phot_file_no[s] != 0;
}

// The file name of a numbered run's first file: the three characters before the last '.' and
// the rest become "000.tpx" ("001.tpx" in FIFO image mode).
std::string first_numbered_name(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  return name.substr(0, dot >= 3 ? dot - 3 : 0) + (fifo_image_mode != 0 ? "001.tpx" : "000.tpx");
}

// Finds the slot's files into mstream; false when there is nothing to read.
bool find_files(int slot) {
  init_fdata64(&mstream);
  const auto s = size_t(slot);
  if (!evt_image_mode()) {
    std::string name = fifo_tpx_name[s];
    if (phot_file_no[s] > 1) name = first_numbered_name(name);
    fifo_tpx_name[s] = name;
    (void)test_fname64(name.c_str(), &mstream, phot_file_no[s]);
  } else {
    char name[kStreamNameLength] = {};
    if (syst_params != nullptr)
      std::snprintf(name, sizeof name, "%s", read_parameter(syst_params, SP_SPE_FN).s);
    if (no_of_active_tpx > 1) {
      char* dot = std::strrchr(name, '.');
      if (dot != nullptr)
        std::snprintf(dot, sizeof name - size_t(dot - name), "_%d.tpx", slot + 1);
    } else if (!set_extension(name, ".tpx")) {
      return false;   // no photon-file name can be formed from it
    }
    std::snprintf(mstream.name, sizeof mstream.name, "%s", name);
    if (plat::fs::regular_file(name) && mstream.file_size_alloc > 0) {
      const long long size = plat::fs::file_size(name);
      mstream.file_size[0] = size > 0 ? size : 0;
      mstream.total_size = mstream.used_size = mstream.file_size[0];
      mstream.no_of_files = mstream.files_to_use = 1;
    }
  }
  return mstream.used_size != 0;
}

void open_dialog(int module) {
  if (prog_hndl.load() > 0) DiscardProgressDlg(prog_hndl.exchange(0));
  char title[64];
  if (no_of_active_tpx > 1)
    std::snprintf(title, sizeof title, "Analyze photons file(s) for module %d", module + 1);
  else
    std::snprintf(title, sizeof title, "Analyze photons file(s)");
  const int h = CreateProgressDlg(meas_panel, title, "", 1, 3, "__Cancel");
  prog_hndl = h > 0 ? h : 0;
}

// The portion buffer, chosen once per call; false when there is none.
bool choose_buffer(OfflineRun* run, int slot) {
  if (run->buf != nullptr) return true;
  if (phot_buf_size != 0 && phot_buf[size_t(slot)] != nullptr) {
    run->buf = reinterpret_cast<uint8_t*>(phot_buf[size_t(slot)]);
    run->buf_size = phot_buf_size;
    return true;
  }
  run->owned.reset(new (std::nothrow) uint8_t[kOfflineBufferBytes]);
  if (run->owned == nullptr) {
    (void)error("NOT_ALLOC", "prepare_diff_adc_lists");
    return false;
  }
  run->buf = run->owned.get();
  run->buf_size = kOfflineBufferBytes;
  return true;
}

int open_first_file() {
  close_stream_file();
  const int fd = plat::fs::open_existing(mstream.name, O_RDONLY);
  if (fd < 0) {
    (void)error("BFILE_OPEN", mstream.name);
    return -1;
  }
  fhndl = fd;
  return 0;
}

// Reads the slot's files through the record step. The records of a portion cut by the read
// are kept for the next read; a record cut by the end of a file is dropped. Every read is
// bounded by the size found for the file.
SlotEnd read_files(OfflineRun* run, record_decode_ctx* c, int* last_chan) {
  const size_t rec_bytes = fifo_type == 2 ? 6 : 4;
  size_t portion = kOfflinePortionRecords * 2 * words_per_frame;
  const auto used_size = uint64_t(mstream.used_size);
  portion = std::min<size_t>({portion, size_t(std::min<uint64_t>(used_size, SIZE_MAX)),
                              run->buf_size});
  portion -= portion % rec_bytes;
  if (portion == 0) return SlotEnd::done;
  const size_t header = bytes_per_frame * (c->slot_rec->evt_tdc_pair != 0 ? 2u : 1u);
  size_t skip = header;  // header bytes still to skip in the current file
  size_t kept = 0;       // bytes of a cut record carried to the next read
  while (rbytes < used_size && run->result == 0) {
    const uint64_t file_size = mstream.next_index < mstream.no_of_files
                                   ? uint64_t(mstream.file_size[size_t(mstream.next_index)])
                                   : 0;
    const uint64_t left_in_file = file_size > total_file_rbytes ? file_size - total_file_rbytes : 0;
    const size_t want = size_t(std::min<uint64_t>(portion - kept, left_in_file));
    ssize_t got = 0;
    if (want > 0) got = plat::fs::ops().read(fhndl, run->buf + kept, want);
    if (got < 0) break;  // a read error: the results are built from what was read
    if (got == 0) {
      ++mstream.files_read;
      if (mstream.files_read >= mstream.files_to_use) break;
      if (open_next_file64(&mstream) < 0) {
        (void)error_str(conv_message, 'E');
        return SlotEnd::file_lost;
      }
      skip = header;
      kept = 0;
      continue;
    }
    rbytes += uint64_t(got);
    total_rbytes += uint64_t(got);
    total_file_rbytes += uint64_t(got);
    const auto percent = int(100.0 * double(rbytes) / double(used_size));
    if (UpdateProgressDlg(prog_hndl.load(), percent, 1) == 1) return SlotEnd::end_all;
    size_t size = kept + size_t(got);
    size_t pos = std::min(skip, size);
    skip -= pos;
    record_decode_begin(c);
    const RecordStep r = offline_decode_portion(c, run->buf, size, &pos);
    if (c->last_chan >= 0) *last_chan = c->last_chan;
    if (r == RecordStep::fail_slot) {
      run->result = c->result;
      return SlotEnd::fail_slot;
    }
    if (r == RecordStep::fail_all) {
      // A growth failure (TPX image mode) is the call's result; a marker failure is not.
      if (fifo_image_mode != 0) run->result = c->result;
      return SlotEnd::end_all;
    }
    kept = r == RecordStep::end_after ? 0 : size - pos;
    if (kept > 0) std::memmove(run->buf, run->buf + pos, kept);
  }
  return SlotEnd::done;
}

void finish_channel_list(fcs_module_state* s, fcs_module_state* t, int slot, int module) {
  const bool tdc_pair = evt_module != 0 && s->evt_tdc_pair != 0;
  s->no_of_used_chan = 0;
  for (int k = 0; k < max_fifo_rchan; ++k) {
    chan_list_rec* cr = &s->chan[k];
    if (cr->photon_cnt == 0) continue;
    if (s->used_chan != nullptr) s->used_chan[s->no_of_used_chan] = k;
    ++s->no_of_used_chan;
    if (tdc_pair && cr->list_base == 0 && cr->new_phot == 0 && cr->list_cnt > 0 &&
        ((slot < 4) == (k < 10))) {
      const auto off = static_cast<int32_t>(t->tdc_offset_lo);
      cr->diff_list[0] += static_cast<uint32_t>(evt_dither_active != 0 ? off : off >> 1);
      cr->new_phot = 1;
    }
    cr->fcs_phot_cnt = cr->cross_phot_cnt = 0;
    cr->fida_pos = cr->filda_pos = cr->fida_used = 0;
    cr->decay_pos = cr->decay_pos2 = 0;
    cr->mimg_pos = 0;
    cr->chan_no = static_cast<int16_t>(k);
    cr->mod_no = module;
  }
}

// End of a slot's files: the stream state's times and its used channels.
void end_of_files(fcs_module_state* s, fcs_module_state* t, int slot, int module, int last_chan) {
  s->portion_time = 0;
  s->fcs_start_time = s->fcs_hold_time = 0;
  const int chan = last_chan >= 0 ? last_chan : 0;
  s->last_phot_time = get_phot_time(phot[size_t(slot)], chan, s);
  s->last_chan = chan;
  s->fcs_calc_time = s->last_phot_time - 0.001 * HSTpar[kHstFcs].time_par;
  finish_channel_list(s, t, slot, module);
  double ticks = s->fcs_calc_time / (double(s->mt_clock) * s->time_unit);
  if (evt_module != 0 && s->evt_tdc_pair != 0 && evt_dither_active == 0) ticks /= 2;
  s->fcs_calc_ticks = ticks;
}

// The routing-channel window a graph window shows, or false when it is not in use.
bool window_interval_of(const graph_window& w, bool main, window_interval* out) {
  if (!main && w.open == 0) return false;
  const int n = w.style3d != nullptr ? w.style3d->xwin : 1;
  if (n < 1 || n > static_cast<int>(wind[0].win.size())) return false;
  *out = wind[0].win[size_t(n - 1)];
  return true;
}

// The window number (0 main graph, 1..7 W2..W8) whose routing window holds channel k, or -1.
int window_of_channel(int k) {
  for (int n = 0; n <= kLastGraphWindow - kFirstGraphWindow + 1; ++n) {
    const graph_window& w = grdata[size_t(graph_window_record(n))];
    window_interval iv{};
    if (window_interval_of(w, n == 0, &iv) && iv.first <= uint32_t(k) && uint32_t(k) <= iv.last)
      return n;
  }
  return -1;
}

// EVT image decays of every used channel against the reference channel; the reference's index
// in used_chan, or -1.
int image_decays(fcs_module_state* s, int slot, int ref_chan) {
  int r = -1;
  for (int j = 0; j < s->no_of_used_chan; ++j)
    if (s->used_chan[j] == ref_chan) r = j;
  if (r < 0) return -1;
  s->chan[ref_chan].low_water = 0;
  const int kind = (evt_mode & 0x40) != 0 ? 1 : 2;
  for (int j = 0; j < s->no_of_used_chan; ++j) {
    const int k = s->used_chan[j];
    if (j == r) continue;
    const int n = window_of_channel(k);
    if (n < 0) continue;
    s->chan[k].calc_marks |= uint32_t(n << 8) | uint32_t(kind << 3);
    int16_t* marks = size_t(slot) < used_tcspc.size()
                         ? (kind == 1 ? used_tcspc : used_msc)[size_t(slot)]
                         : nullptr;
    const int res = kind == 1 ? calculate_tcspc_decay(slot, j, r, 0, 1)
                              : calculate_msc_decay(slot, j, r, 0, 1);
    if (res == 0 && marks != nullptr) marks[k] = -1;
  }
  return r;
}

// MCS-TA images of every used channel that a graph window shows, against the trigger channel
// mcsta_ref_chan. False when the trigger channel holds no photons (no image, no description);
// *skip is the trigger channel's index in used_chan, or -1.
bool mcs_images(fcs_module_state* s, int module, int* skip) {
  *skip = -1;
  const int ref = s->mcsta_ref_chan;
  if (s->chan == nullptr || ref < 0 || ref >= max_fifo_rchan + 4 || s->chan[ref].photon_cnt == 0)
    return false;
  int16_t* marks = size_t(module) < used_msc_img.size() ? used_msc_img[size_t(module)] : nullptr;
  for (int j = 0; j < s->no_of_used_chan; ++j) {
    const int k = s->used_chan[j];
    if (k == ref) {
      *skip = j;
      continue;
    }
    const int n = window_of_channel(k);
    if (n < 0) continue;
    s->chan[k].calc_marks |= uint32_t(n << 8) | uint32_t(1 << 3);
    if (calculate_mcsta_img(s, module, j, 0, 1) == 0 && marks != nullptr) marks[k] = -1;
  }
  return true;
}

// One histogram description per used channel (the reference channel `skip` excepted).
void description_records(fcs_module_state* s, fcs_module_state* t, int slot, int module,
                         int skip) {
  const auto m = size_t(slot & 3);
  const meas_info_block* cur = m_meas_info[m] != nullptr && cur_meas_info_no < kMaxMeasInfoBlocks
                                   ? m_meas_info[m][cur_meas_info_no]
                                   : nullptr;
  const meas_info_block zero{};
  if (cur == nullptr) cur = &zero;
  const bool image = fifo_image_mode != 0;
  const bool evt = evt_module != 0;
  auto& infos = m_fcs_meas_info[m];
  auto& minfo = m_fcs_minfo[m];
  const auto used = size_t(std::max(s->no_of_used_chan, 0));
  if (infos.size() < used) infos.resize(used);
  if (minfo.size() < used) minfo.resize(used);
  int n = 0;
  for (size_t j = 0; j < used; ++j) {
    if (int(j) == skip) continue;
    const int k = s->used_chan[j];
    const chan_list_rec& cr = s->chan[k];
    ++n;
    if (infos[j] == nullptr) {
      infos[j].reset(new (std::nothrow) meas_info_block{});
      if (infos[j] == nullptr) {
        --n;
        (void)error("NOT_ALLOC", "tpx_buffer_header");
        break;
      }
      *infos[j] = *cur;
    } else if (get_meas_info_u16(cur, mi::kCalcFlags) == 0) {
      *infos[j] = *cur;
    }
    meas_info_block* d = infos[j].get();
    put_meas_info_u16(d, mi::kHistChannel, uint16_t(k));
    put_meas_info_u16(d, mi::kCrossChannel, uint16_t(k));
    put_meas_info_u16(d, mi::kModuleNo, uint16_t(module));
    put_meas_info_u16(d, mi::kCrossModule, uint16_t(module));
    put_meas_info_f32(d, mi::kLastPhotonTime, float(s->last_phot_time));
    put_meas_info_u16(d, mi::kFifoOverruns, uint16_t(s->gap_cnt.load()));
    uint16_t calc = get_meas_info_u16(d, mi::kCalcFlags);
    if (calc != 0) continue;
    if (image) {
      if (evt) {
        put_meas_info_i32(d, mi::kCalcPhotons, int32_t(cr.decay_pos));
        put_meas_info_i32(d, mi::kCrossPhotons, int32_t(cr.decay_pos2));
        put_meas_info_i32(d, mi::kFidaPoints, s->img_frame_cnt);
        put_meas_info_i32(d, mi::kFildaPoints, s->img_line_cnt);
        put_meas_info_i32(d, mi::kMcsPoints, s->img_pixel_cnt);
      } else {
        put_meas_info_i32(d, mi::kCalcPhotons, int32_t(cr.photon_cnt));
      }
      calc |= 0x20;
    } else {
      calc |= 0x100;
    }
    put_meas_info_u16(d, mi::kCalcFlags, calc);
    MinfoRecord& b = minfo[j];
    b = MinfoRecord{};
    b.kind = static_cast<int16_t>(uint16_t(8 | (calc << 8)));
    b.state = 5;
    b.not_saved = 1;
    b.first_block = int32_t((uint32_t(module) << 16) + (uint32_t(k) << 8) + uint32_t(k));
    b.no_of_blocks = image ? max_curve : 0;
  }
  no_of_fcs_info_blocks[m] = m_total_fcs_minfo_not_saved[m] = n;
  fifo_overflow_occured[size_t(slot)] = t->gap_cnt.load();
  calc_hst.store(1);
}

// Analyses one slot; false when the whole analysis ends.
bool analyse_slot(OfflineRun* run, int slot) {
  if (!slot_has_data(slot)) return true;
  if (!run->asked) {
    const char* text = fifo_image_mode != 0
                           ? "Analyze saved photons file(s) to build image(s) ?"
                           : "Analyze saved photons file(s) to prepare for creating histograms ?";
    if (plat::ui::confirm_popup("", text) != 1) {
      run->result = -1;
      return false;
    }
    run->asked = true;
  }
  record_decode_ctx c;
  c.slot = slot;
  c.module = slot;
  phot[size_t(slot)] = phot_stamp{};
  fcs_module_state* t = &FCSmod[size_t(slot)];
  fcs_module_state* s = t;
  ImageSwitch image_switch;
  if (evt_module != 0) {
    if (evt_image_mode() && t->evt_tdc_pair != 0) image_switch.apply(t);
    if (t->evt_tdc_pair == 0) {
      c.chan_offset = -1;
    } else if (slot < 4) {
      c.chan_offset = (run->det_typ & 2) != 0 ? 2 : 0;
    } else {
      c.module = slot - 4;
      s = &FCSmod[size_t(slot - 4)];
      c.chan_offset = (run->det_typ & 4) != 0 ? 12 : 10;
    }
    c.ref_chan = (evt_mode & 0x40) != 0 ? s->tcspc_ref_chan : s->msc_ref_chan;
  } else {
    c.ref_chan = -1;
  }
  c.slot_rec = t;
  c.mod_rec = s;
  c.stamp = &phot[size_t(slot)];
  c.image_kind = run->entry_width;
  c.mcs_image_markers = run->mcs_images;
  struct CloseFile {
    ~CloseFile() { close_stream_file(); }
  } close_file;

  if (!find_files(slot)) return true;
  open_dialog(c.module);
  mstream.cur_no = mstream.first_no;
  mstream.next_index = 0;
  mstream.files_read = 0;
  rbytes = total_file_rbytes = total_rbytes = 0;
  if (!choose_buffer(run, slot)) return false;
  if (open_first_file() < 0) return false;
  phot[size_t(slot)] = phot_stamp{};
  evt_normal_overflow_reset(t);
  int last_chan = -1;
  const SlotEnd end = read_files(run, &c, &last_chan);
  run->entry_width = c.image_kind;
  if (end == SlotEnd::end_all) return false;
  end_of_files(s, t, slot, c.module, last_chan);
  int skip = -1;
  bool describe = true;
  if (evt_image_mode())
    skip = image_decays(s, slot, c.ref_chan);
  else if (run->mcs_images && run->entry_width == 2)
    describe = mcs_images(s, c.module, &skip);
  if (describe) description_records(s, t, slot, c.module, skip);
  return end == SlotEnd::done;
}

}  // namespace

int prepare_diff_adc_lists() {
  OfflineRun run;
  run.entry_width = MIMGpar.mcs_image_on != 0 && fifo_image_mode != 0 ? 2 : 1;
  run.mcs_images = run.entry_width == 2 && evt_module == 0;
  run.det_typ = syst_params != nullptr ? read_parameter(syst_params, SP_DET_TYP).i : 0;
  bool go_on = true;
  for (int i = 0; i < 4 && go_on; ++i) {
    if (mod_active[size_t(i)] == 0) continue;
    int slots[2] = {i, -1};
    if (evt_module != 0 && fifo_image_mode == 0) {
      float bank = 0;
      (void)TPX_get_parameter(int16_t(i), MEM_BANK, &bank);
      const int b = static_cast<int>(bank);
      if ((b & 2) != 0)
        slots[1] = (b & 4) != 0 ? i + 4 : -1;
      else if ((b & 4) != 0)
        slots[0] = i + 4;
      else
        continue;
    }
    for (int slot : slots)
      if (slot >= 0 && go_on) go_on = analyse_slot(&run, slot);
  }
  if (prog_hndl.load() > 0) DiscardProgressDlg(prog_hndl.exchange(0));
  close_stream_file();
  return run.result;
}

}  // namespace tpxm

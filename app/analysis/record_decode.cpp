// The record decoding of the FIFO formats: one core over the formats, with the analysis task's
// and the off-line analysis's rules as its two policies (kLive true and false).
#include "app/analysis/record_decode.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "app/analysis/channel_lists.h"
#include "app/analysis/evt_words.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/marker_lists.h"
#include "app/analysis/portion_sizing.h"
#include "app/analysis/portions.h"
#include "app/display/image_accumulators.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/stop_interrupt.h"
#include "app/panels/evt_inputs.h"
#include "app/params/system_setter.h"
#include "app/shell/command_line.h"
#include "app/shell/progress_dialog.h"
#include "platform/ui/ui.h"

namespace tpxm {
namespace {

constexpr uint32_t kInvalid = 0x80000000u, kMtov = 0x40000000u, kGap = 0x20000000u,
                   kMark = 0x10000000u;
constexpr uint32_t kPortionPhotons = 2000000;
constexpr uint32_t kNoPixel = 0xFFFFFFFFu;

#define QD_HOT [[gnu::always_inline]] inline

// A count with one writer that the display reads: a relaxed load and store, no locked add.
template <class T>
QD_HOT void count_up(T& v) {
  std::atomic_ref<T> a(v);
  a.store(static_cast<T>(a.load(std::memory_order_relaxed) + 1), std::memory_order_relaxed);
}

void flag_overflow(int index) {
  sav_fifo_overflow[static_cast<size_t>(index)].store(1, std::memory_order_relaxed);
}

// A gap counted by the current record, taken back when the record leaves no effect.
void count_gap(record_decode_ctx* c, fcs_module_state* rec) {
  rec->gap_cnt.add(1);
  c->gap_counted = &rec->gap_cnt;
}

QD_HOT bool leaves_effect(RecordStep r) {
  return r == RecordStep::next || r == RecordStep::end_after;
}

// The list has room for one more entry of `words` words without a growth.
QD_HOT bool has_room(const chan_list_rec* cr, int words, bool with_adc) {
  return cr->list_cnt < cr->list_size && cr->list_size >= kListBlock &&
         cr->list_words >= static_cast<uint32_t>(words) && (!with_adc || cr->adc_list != nullptr);
}

// Appends one entry; the full path (growth, spill, long distance) is append_list_entry's.
// 0, or the growth's result.
QD_HOT int list_append(const record_decode_ctx* c, int ch, chan_list_rec* cr, int words, bool evt,
                       bool with_adc, uint64_t d, uint32_t word1, uint16_t adc) {
  if (!has_room(cr, words, with_adc) || d >= kLongDistance) [[unlikely]]
    return append_list_entry(c->module, ch, cr, with_adc ? 1 : 0, words, evt, d, word1, adc);
  const uint32_t cnt = cr->list_cnt;
  const uint32_t index = cr->photon_cnt;
  const size_t w = static_cast<size_t>(words);
  cr->diff_list[size_t{cnt} * w] = static_cast<uint32_t>(d);
  if (words > 1) cr->diff_list[size_t{cnt} * w + 1] = word1;
  if (with_adc) cr->adc_list[cnt] = adc;
  std::atomic_ref<uint64_t>(cr->appender).store(c->thread_tag, std::memory_order_relaxed);
  std::atomic_ref<uint32_t>(cr->list_cnt).store(cnt + 1, std::memory_order_release);
  std::atomic_ref<uint32_t>(cr->photon_cnt).store(index + 1, std::memory_order_release);
  return 0;
}

// The TDC start offset goes into the first entry of a channel's list once, at the first growth
// of a list that holds photons and was never spilled: the first distance is measured from the
// TDC's start. 0, or -3 when the table of long distances cannot grow.
int add_tdc_offset(chan_list_rec* cr, uint32_t offset, bool clear_position) {
  if (cr->new_phot != 0 || cr->photon_cnt == 0 || cr->list_base != 0 || cr->list_cnt == 0)
    return 0;
  const int words = static_cast<int>(std::max<uint32_t>(cr->list_words, 1));
  const int r = add_to_distance(cr, words, 0, offset);
  if (r != 0) return r;
  if (clear_position && words > 1) cr->diff_list[1] = kNoPixel;
  cr->new_phot = 1;
  return 0;
}

// The analysis task's TDC offset of a channel: the high TDC's for channels above 9.
uint32_t live_tdc_offset(const record_decode_ctx* c, int ch) {
  const uint32_t off = ch > 9 ? c->mod_rec->tdc_offset_hi : c->mod_rec->tdc_offset_lo;
  return c->dither ? off : off >> 1;
}

// The off-line analysis's: the slot's own low offset, halved as a signed value without dither.
uint32_t offline_tdc_offset(const record_decode_ctx* c) {
  const auto off = static_cast<int32_t>(c->slot_rec->tdc_offset_lo);
  return static_cast<uint32_t>(c->dither ? off : off >> 1);
}

// Appends to an EVT list; a growth is preceded by the TDC offset step (with the policy's
// offset; `clear_position`: the first entry's position word becomes "no pixel").
QD_HOT int evt_append(record_decode_ctx* c, int ch, chan_list_rec* cr, int words, uint64_t d,
                      uint32_t word1, bool live, bool clear_position) {
  if (c->mod_rec->evt_tdc_pair != 0 && !has_room(cr, words, false)) [[unlikely]] {
    const uint32_t off = live ? live_tdc_offset(c, ch) : offline_tdc_offset(c);
    const int r = add_tdc_offset(cr, off, clear_position);
    if (r != 0) return r;
  }
  return list_append(c, ch, cr, words, true, false, d, word1, 0);
}

// After the photon's entry was appended: a portion it closes ends at this photon, whose stamp
// becomes the channel's latest first.
QD_HOT void count_portion(const record_decode_ctx* c, int ch, chan_list_rec* cr) {
  if (cr->portions == nullptr) [[unlikely]] return;
  fcs_module_state* s = c->mod_rec;
  chan_portion_rec& p = cr->portions[s->portion_idx];
  if (++p.cnt == kPortionPhotons) [[unlikely]] {
    cr->last_phot.ovfl_cnt = c->stamp->ovfl_cnt;
    cr->last_phot.mtime = c->stamp->mtime;
    finish_portion(s, ch, cr);
  }
}

// The progress action of the analysis task: the dialog, or events and the abort request in
// inline runs. True when the portion is to end.
[[gnu::noinline]] bool progress_action(record_decode_ctx* c) {
  const int h = prog_hndl.load(std::memory_order_relaxed);
  const int stop = fifo_stop_action.load(std::memory_order_relaxed);
  const auto percent = [](double num, double den) {
    return den > 0 ? static_cast<int>(std::clamp(100.0 * num / den, 0.0, 100.0)) : 0;
  };
  const bool inline_run =
      c->inline_run >= 0 ? c->inline_run != 0 : c->slot_rec->analysis_pending == 0;
  if (c->inline_run == 0) return false;  // a pool run leaves the dialog and events alone
  if (!c->image) {
    if (h > 0 && stop != 2) {
      c->progress_limit = max_ph_read / 10;
      return UpdateProgressDlg(h, percent(c->rec_index, c->rec_count), 1) == 1;
    }
    c->progress_limit = max_ph_read;
    if (!inline_run) return false;
    (void)plat::ui::process_system_events();
    return user_abort.load() != 0;
  }
  c->progress_limit = max_ph_read / 10;
  if (h > 0) {
    const int pc = stop == 2 ? percent(double(read_from_rest.load()) + c->rec_index,
                                       double(rest_in_fifo.load()))
                             : percent(c->rec_index, c->rec_count);
    if (UpdateProgressDlg(h, pc, 1) != 1) return false;
    if (stop == 2) {
      IntrCallback(0, 0, nullptr, 0);
      user_abort.store(0);
    }
    return true;
  }
  if (inline_run) (void)plat::ui::process_system_events();
  return false;
}

// After a photon of the analysis task was taken: the progress counter, the stop action 3 and
// (image mode without a dialog) the abort request.
QD_HOT RecordStep live_progress(record_decode_ctx* c) {
  if (c->progress_cnt > c->progress_limit) [[unlikely]] {
    c->progress_cnt = 0;
    if (progress_action(c)) return RecordStep::end_after;
  } else {
    ++c->progress_cnt;
  }
  if (!c->image) {
    if (fifo_stop_action.load(std::memory_order_relaxed) == 3) [[unlikely]]
      return RecordStep::end_after;
  } else if (prog_hndl.load(std::memory_order_relaxed) <= 0 &&
             user_abort.load(std::memory_order_relaxed) != 0) [[unlikely]] {
    return RecordStep::end_after;
  }
  return RecordStep::next;
}

// The pixel from the time since the line start: 64-bit, so a late photon cannot wrap into
// the image. True when the pixel lies in the image.
bool pixel_from_time(const record_decode_ctx* c, fcs_module_state* s) {
  const int64_t l = line_time(*c->stamp, s->marker_stamp, c->ov_base);
  if (l <= 0) return false;
  const int64_t cnt = l / std::max<uint32_t>(s->pixel_ticks, 1);
  const int64_t x = cnt - s->img_pixels;
  s->img_pixel_cnt = static_cast<int32_t>(cnt);
  s->pixel_x = static_cast<int32_t>(x);
  return x >= 0 && x < c->img_x;
}

uint32_t position_word(const fcs_module_state* s) {
  return static_cast<uint32_t>(s->line_y) << 16 | static_cast<uint32_t>(s->pixel_x);
}

// The analysis task's image photon of a TPX module: pixel, list entry, image memory and
// image traces.
RecordStep live_image_photon(record_decode_ctx* c, int ch, chan_list_rec* cr, uint64_t d,
                             uint32_t adc) {
  fcs_module_state* s = c->mod_rec;
  const bool valid = c->pixel_clock || pixel_from_time(c, s);
  int64_t index = -1;
  if (valid && c->image_step) {
    index = (int64_t{ch} & c->rout_mask) * c->frame_length +
            int64_t{s->line_y} * c->max_imgx * c->block_length +
            int64_t{s->pixel_x} * c->block_length;
    if (s->img_bin < 4096) {
      adc /= static_cast<uint32_t>(std::max<int16_t>(s->img_bin, 1));
      index += adc;
    }
  }
  const uint32_t pixel = valid && c->image_kind == 2 ? position_word(s) : kNoPixel;
  if (!c->autosave && c->image_kind == 1) {
    std::atomic_ref<uint32_t>(cr->photon_cnt).store(cr->photon_cnt + 1, std::memory_order_release);
  } else {
    const int r = list_append(c, ch, cr, c->image_kind, false, true, uint64_t(d), pixel,
                              static_cast<uint16_t>(adc));
    if (r != 0) {
      c->result = r;
      return RecordStep::fail_slot;
    }
    count_portion(c, ch, cr);
  }
  if (valid && c->image_step) {
    // An index outside the image memory has no count to raise.
    if (index >= 0 && static_cast<size_t>(index) < c->img_words) {
      uint16_t& n = c->img[index];
      if (std::atomic_ref<uint16_t>(n).load(std::memory_order_relaxed) != 0xFFFF) count_up(n);
    }
    if (c->img_traces)
      add_photon_to_zArr(c->module, static_cast<uint32_t>(ch), static_cast<uint32_t>(s->line_y),
                         static_cast<uint32_t>(s->pixel_x), adc);
  }
  return RecordStep::next;
}

// The EVT image photon (both policies): reference channel one word, the others two with the
// position; without a reference channel every entry has one word.
RecordStep evt_image_photon(record_decode_ctx* c, int ch, chan_list_rec* cr, uint64_t d,
                            bool live) {
  fcs_module_state* s = c->mod_rec;
  const int width = c->ref_chan >= 0 && ch != c->ref_chan ? 2 : 1;
  c->image_kind = width;
  uint32_t pixel = kNoPixel;
  if (width == 2) {
    if (c->pixel_clock) pixel = position_word(s);
    else if (pixel_from_time(c, s)) pixel = position_word(s);
  }
  const int r = live ? evt_append(c, ch, cr, width, d, pixel, true, ch != c->ref_chan)
                     : list_append(c, ch, cr, width, true, false, d, pixel, 0);
  if (r != 0) {
    c->result = r;
    return RecordStep::fail_slot;
  }
  if (!live || !c->memory_only) count_portion(c, ch, cr);
  return RecordStep::next;
}

template <bool kLive>
QD_HOT RecordStep photon_step(record_decode_ctx* c, int ch, uint32_t adc) {
  fcs_module_state* s = c->mod_rec;
  chan_list_rec* cr = &s->chan[ch];
  const phot_stamp& st = *c->stamp;
  if (c->image) {
    if constexpr (kLive) {
      if (c->slot_rec->limit_state.load() == 2) return RecordStep::end_before;
    }
    if (s->in_frame == 0) return RecordStep::next;
  }
  const int64_t d = stamp_distance(st, cr->last_phot, c->ov_base);
  if (d <= 0) return RecordStep::next;
  const auto dist = static_cast<uint64_t>(d);
  RecordStep r = RecordStep::next;
  if (!c->image) {
    int g = 0;
    if (c->evt) {
      g = evt_append(c, ch, cr, 1, dist, 0, kLive, false);
    } else {
      g = list_append(c, ch, cr, 1, false, true, dist, 0, static_cast<uint16_t>(adc));
    }
    if (g != 0) [[unlikely]] {
      c->result = g;
      return RecordStep::fail_slot;
    }
    if (!kLive || !c->evt || c->fifo_mode) count_portion(c, ch, cr);
  } else if (c->evt) {
    r = evt_image_photon(c, ch, cr, dist, kLive);
  } else if constexpr (kLive) {
    r = live_image_photon(c, ch, cr, dist, adc);
  } else {
    const bool valid = c->pixel_clock || pixel_from_time(c, s);
    const uint32_t pixel = valid ? position_word(s) : kNoPixel;
    const int g = list_append(c, ch, cr, c->image_kind, false, true, dist, pixel,
                              static_cast<uint16_t>(adc));
    if (g != 0) {
      c->result = g;
      return RecordStep::fail_all;
    }
    count_portion(c, ch, cr);
  }
  if (r != RecordStep::next) return r;
  // Field by field: a 16-byte copy of the stamp, whose fields were just stored one by one,
  // cannot take them from the store buffer and stalls.
  cr->last_phot.ovfl_cnt = st.ovfl_cnt;
  cr->last_phot.mtime = st.mtime;
  if constexpr (kLive) {
    return live_progress(c);
  } else {
    if (fifo_stop_action.load(std::memory_order_relaxed) == 3 &&
        !(c->evt && c->image && ch == c->ref_chan))
      return RecordStep::end_after;
    return RecordStep::next;
  }
}

// The line rule of markers and line clocks.
void line_rule(const record_decode_ctx* c, fcs_module_state* s) {
  if ((s->img_state & 2) != 0) {
    s->img_line_cnt += 1;
  } else {
    s->line_y = 0;
    s->img_line_cnt = 0;
    s->img_state = static_cast<int16_t>(s->img_state | 2);
  }
  s->in_frame = 1;
  if (s->img_line_cnt >= s->img_lines) {
    s->line_y = (s->img_line_cnt - s->img_lines) / std::max<int16_t>(s->img_line_div, 1);
    if (s->line_y >= c->img_y) s->in_frame = 0;
  } else {
    s->in_frame = 0;
  }
  s->img_pixel_cnt = 0;
  s->pixel_x = 0;
  if ((s->img_flags & 1) == 0) s->marker_stamp = *c->stamp;
  else if (s->img_pixels != 0) s->in_frame = 0;
}

// The pixel rule, after the pixel count was raised.
void pixel_rule(const record_decode_ctx* c, fcs_module_state* s) {
  if (s->img_pixel_cnt >= s->img_pixels && s->img_line_cnt >= s->img_lines &&
      s->line_y < c->img_y) {
    s->pixel_x = (s->img_pixel_cnt - s->img_pixels) / std::max<int16_t>(s->img_pixels_per_line, 1);
    s->in_frame = s->pixel_x < c->img_x ? 1 : 0;
  } else {
    s->in_frame = 0;
  }
}

// The image-scan state, kept so that a failed marker append leaves none of its record's
// changes behind.
struct ScanState {
  int32_t frames, lines, pixels, pixel_x, line_y;
  int16_t state, in_frame;
  phot_stamp marker_stamp;
};
ScanState save_scan(const fcs_module_state* s) {
  return {s->img_frame_cnt, s->img_line_cnt, s->img_pixel_cnt, s->pixel_x, s->line_y,
          s->img_state,     s->in_frame,     s->marker_stamp};
}
void restore_scan(fcs_module_state* s, const ScanState& v) {
  s->img_frame_cnt = v.frames;
  s->img_line_cnt = v.lines;
  s->img_pixel_cnt = v.pixels;
  s->pixel_x = v.pixel_x;
  s->line_y = v.line_y;
  s->img_state = v.state;
  s->in_frame = v.in_frame;
  s->marker_stamp = v.marker_stamp;
}

RecordStep add_markers(record_decode_ctx* c, int markers, const ScanState* undo) {
  const int r = add_markers_to_list(c->module, c->mod_rec, c->stamp, markers);
  if (r >= 0) return RecordStep::next;
  if (undo != nullptr) restore_scan(c->mod_rec, *undo);
  c->result = r;
  return RecordStep::fail_all;
}

// The marker step of the 32-bit records (marker bits: 1 pixel, 2 line, 4 frame).
template <bool kLive>
[[gnu::noinline]] RecordStep marker_step(record_decode_ctx* c, int markers) {
  fcs_module_state* s = c->mod_rec;
  if (!c->image) {
    s->img_state = static_cast<int16_t>(s->img_state | markers);
    return c->mcsta ? add_markers(c, markers, nullptr) : RecordStep::next;
  }
  const ScanState before = save_scan(s);
  const bool mcs_image = (kLive || c->mcs_image_markers) && c->image_kind == 2;
  const int ref = s->mcsta_ref_bit;
  if ((markers & 4) != 0) {
    if constexpr (kLive) {
      // With the record limit pending, the next frame is not analysed any more.
      if (c->slot_rec->limit_state.load() != 0 && s->img_frame_cnt != 0) {
        c->slot_rec->limit_state.store(2);
        return RecordStep::end_before;
      }
    }
    s->img_frame_cnt += 1;
    s->img_state = 4;
    s->in_frame = 0;
  }
  const bool line_taken = kLive ? (s->img_state & 4) != 0 : s->img_state > 0;
  if ((markers & 2) != 0 && line_taken) {
    const int32_t old_y = s->line_y;
    line_rule(c, s);
    if (mcs_image && s->in_frame != 0) {
      if ((markers & ref) != 0) s->img_state = static_cast<int16_t>(s->img_state | ref);
      if (ref == 2) {
        if (s->line_y != old_y || old_y == 0) return add_markers(c, markers, &before);
      } else if (ref == 1) {
        return add_markers(c, 1, &before);
      } else if ((markers & ref) != 0) {
        return add_markers(c, markers, &before);
      }
    }
    return RecordStep::next;
  }
  int32_t old_x = -1;
  if ((markers & 1) != 0 && (s->img_state & 6) == 6) {
    old_x = s->pixel_x;
    s->img_pixel_cnt += 1;
    pixel_rule(c, s);
  }
  if (mcs_image && s->in_frame != 0 && (markers & ref) != 0) {
    s->img_state = static_cast<int16_t>(s->img_state | ref);
    const bool skip = ref == 1 && (old_x == -1 || (old_x == s->pixel_x &&
                                                   (s->img_pixels < 1 ||
                                                    s->img_pixel_cnt != s->img_pixels)));
    if (!skip) return add_markers(c, markers, &before);
  }
  return RecordStep::next;
}

// The scan clocks of EVT words in image mode; any other channel is a photon.
template <bool kLive>
QD_HOT RecordStep clock_step(record_decode_ctx* c, int ch) {
  fcs_module_state* s = c->mod_rec;
  if (ch == c->frame_clk) {
    s->img_frame_cnt += 1;
    s->img_state = 4;
    s->in_frame = 0;
    return RecordStep::next;
  }
  if (ch == c->line_clk) {
    if (s->img_state > 0) {
      s->evt_stamp2 = *c->stamp;
      line_rule(c, s);
    }
    return RecordStep::next;
  }
  if (ch == s->pixel_clk_chan) {
    // A pixel clock closer than 256 ticks to the previous line or pixel clock is a bounce.
    if ((s->img_state & 6) == 6 && stamp_distance(*c->stamp, s->evt_stamp2, c->ov_base) >= 256) {
      s->evt_stamp2 = *c->stamp;
      s->img_pixel_cnt += 1;
      pixel_rule(c, s);
    }
    return RecordStep::next;
  }
  return photon_step<kLive>(c, ch, 0);
}

// A TPX photon after its stamp was set: the photon step, then the decay count.
template <bool kLive>
QD_HOT RecordStep tpx_photon(record_decode_ctx* c, uint32_t ch, uint32_t adc) {
  if (ch >= static_cast<uint32_t>(c->rchan)) return RecordStep::next;
  const RecordStep r = photon_step<kLive>(c, static_cast<int>(ch), adc);
  if (!leaves_effect(r)) return r;
  c->last_chan = static_cast<int>(ch);
  if constexpr (kLive) {
    if (c->display) {
      const size_t i = adc + size_t{ch} * c->disp_block + 1;
      if (i < c->disp_words) count_up(c->disp[i]);
    }
  }
  return r;
}

// An EVT photon or clock of channel `ch` (offset added).
template <bool kLive>
QD_HOT RecordStep evt_photon(record_decode_ctx* c, int ch) {
  if (ch < 0 || ch >= c->rchan) return RecordStep::next;
  const RecordStep r = c->image ? clock_step<kLive>(c, ch) : photon_step<kLive>(c, ch, 0);
  if (!leaves_effect(r)) return r;
  c->last_chan = ch;
  if constexpr (kLive) {
    if (c->evt_display) {
      const size_t i = size_t(ch) * 3 + 1;
      if (i < c->disp_words) count_up(c->disp[i]);
    }
  }
  return r;
}

// A gap in a 32-bit or 48-bit stream: counted on the module, flagged by the analysis task.
template <bool kLive>
void tpx_gap(record_decode_ctx* c, uint32_t macro) {
  if constexpr (kLive) flag_overflow(c->module);
  count_gap(c, c->mod_rec);
  // The macro time went back: an overflow was lost in the gap.
  if (macro < c->stamp->mtime) c->stamp->ovfl_cnt += 1;
}

// A FIFO overflow in an EVT stream: counted on the slot, the image scan waits for a frame.
template <bool kLive>
void evt_gap(record_decode_ctx* c) {
  if constexpr (kLive) flag_overflow(c->slot);
  count_gap(c, c->slot_rec);
  if (c->image) {
    c->mod_rec->img_state = 0;
    c->mod_rec->in_frame = 0;
  }
}

template <bool kLive>
QD_HOT RecordStep decode32(record_decode_ctx* c, uint32_t w) {
  phot_stamp& st = *c->stamp;
  if ((w & (kInvalid | kMtov)) == (kInvalid | kMtov)) [[unlikely]] {
    if ((w & kMark) != 0) {
      st.ovfl_cnt += 1;
      st.mtime = w & 0xFFFu;
      return marker_step<kLive>(c, static_cast<int>((w >> 12) & 0xFu));
    }
    st.mtime = 0;
    st.ovfl_cnt += c->raw_switch ? 1 : (w & 0x0FFFFFFFu);
    return RecordStep::next;
  }
  const bool type3 = c->fifo_type == 3;
  const uint32_t ch = type3 ? (w >> 25) & 7u : (w >> 12) & 0xFu;
  const uint32_t macro = type3 ? (w >> 8) & 0x1FFFFu : w & 0xFFFu;
  if ((w & kMtov) != 0) [[unlikely]] {
    st.ovfl_cnt += 1;
  } else if ((w & (kGap | kInvalid)) != 0) [[unlikely]] {
    if ((w & kGap) != 0) {
      tpx_gap<kLive>(c, macro);
      if (c->image) {
        c->mod_rec->img_state = 0;
        c->mod_rec->in_frame = 0;
      }
    }
    if ((w & kInvalid) != 0) {
      st.mtime = macro;
      return (w & kMark) != 0 ? marker_step<kLive>(c, static_cast<int>(ch)) : RecordStep::next;
    }
  }
  st.mtime = macro;
  const uint32_t adc = type3 ? 255u - (w & 0xFFu) : 4095u - ((w >> 16) & 0xFFFu);
  return tpx_photon<kLive>(c, ch, adc);
}

template <bool kLive>
QD_HOT RecordStep decode48(record_decode_ctx* c, uint64_t v) {
  phot_stamp& st = *c->stamp;
  const auto w0 = static_cast<uint32_t>(v & 0xFFFFu);
  const auto w1 = static_cast<uint32_t>((v >> 16) & 0xFFFFu);
  const auto w2 = static_cast<uint32_t>((v >> 32) & 0xFFFFu);
  if ((w0 & 0x2000u) != 0) st.ovfl_cnt += 1;
  const uint32_t ch = (w1 & 0x7FFFu) >> 8;
  const uint32_t macro = (w1 & 0xFFu) << 16 | w2;
  if ((w0 & 0x4000u) != 0) [[unlikely]] tpx_gap<kLive>(c, macro);
  st.mtime = macro;
  if ((w0 & 0x1000u) != 0) return RecordStep::next;
  return tpx_photon<kLive>(c, ch, 4095u - (w0 & 0xFFFu));
}

template <bool kLive>
QD_HOT RecordStep decode_evt(record_decode_ctx* c, uint32_t w) {
  switch (evt_normal_kind(w)) {
    case EvtNormalKind::kOther:  // carries no time
      return RecordStep::next;
    case EvtNormalKind::kOverflow:
      // a damaged count is counted and flagged as a FIFO overflow, without the image scan's
      // reset: no photon was lost
      if (take_evt_normal_overflow(c->slot_rec, c->stamp, w) == EvtOverflowWord::kDamaged) {
        if constexpr (kLive) flag_overflow(c->slot);
        count_gap(c, c->slot_rec);
      }
      return RecordStep::next;
    case EvtNormalKind::kPhoton:
      break;
  }
  c->stamp->mtime = evt_normal_mtime(w);
  if (evt_normal_gap(w)) [[unlikely]] evt_gap<kLive>(c);
  return evt_photon<kLive>(c, evt_normal_chan_field(w) + c->chan_offset);
}

template <bool kLive>
QD_HOT RecordStep decode_evt_raw(record_decode_ctx* c, uint32_t w) {
  int input = 0;
  switch (decode_evt_raw_word(c->slot_rec, c->stamp, w, c->dither, &input)) {
    case EvtRawKind::kPhoton:
      return evt_photon<kLive>(c, input + c->chan_offset);
    case EvtRawKind::kFifoOverflow:
      evt_gap<kLive>(c);
      return RecordStep::next;
    default:
      return RecordStep::next;
  }
}

// Runs one record's decoding; a record that ends the portion before it or fails takes its
// stamp and gap count back.
template <class F>
QD_HOT RecordStep guarded(record_decode_ctx* c, F&& decode) {
  phot_stamp& st = *c->stamp;
  const uint64_t ovfl = st.ovfl_cnt;
  const uint32_t mtime = st.mtime;
  const RecordStep r = decode();
  if (!leaves_effect(r)) [[unlikely]] {
    st.ovfl_cnt = ovfl;
    st.mtime = mtime;
    if (c->gap_counted != nullptr) c->gap_counted->add(-1);
  }
  c->gap_counted = nullptr;
  return r;
}

QD_HOT uint32_t load32(const void* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
// One 8-byte load of a 48-bit record: a 6-byte copy into a zeroed word stalls store forwarding.
QD_HOT uint64_t load48(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v & 0xFFFFFFFFFFFFull;
}

template <bool kLive>
QD_HOT RecordStep decode_at(record_decode_ctx* c, const void* p) {
  switch (c->fifo_type) {
    case 2:
      return guarded(c, [&] { return decode48<kLive>(c, load48(p)); });
    case 8:
      if (c->slot_rec->evt_tdc_pair != 0)
        return guarded(c, [&] { return decode_evt_raw<kLive>(c, load32(p)); });
      return guarded(c, [&] { return decode_evt<kLive>(c, load32(p)); });
    default:
      return guarded(c, [&] { return decode32<kLive>(c, load32(p)); });
  }
}

// The record loop of one format: `decode` takes the record's address.
template <class F>
QD_HOT uint32_t portion_loop(record_decode_ctx* c, const uint16_t* buf, size_t buf_words,
                             size_t pos, uint32_t n, size_t words, RecordStep* step, F&& decode) {
  RecordStep r = RecordStep::next;
  uint32_t i = 0;
  for (; i < n; ++i) {
    c->rec_index = i;
    r = decode(buf + pos);
    if (r != RecordStep::next) [[unlikely]] break;
    pos += words;
    if (pos >= buf_words) [[unlikely]] pos = 0;
  }
  if (r == RecordStep::end_after) ++i;
  *step = r;
  return i;
}

// Runs of plain photon records (no INVALID, MTOV or GAP flag) of the TPX formats outside image
// mode go through a photon step with the slot's settings in registers; in 32-bit records a
// vector compare classifies a block of 4 (SSE2) or 8 (AVX2) records at once.
// Every other record, the records near the buffer's or the portion's end, and every photon
// that needs more than a plain append (a list without room, a long distance) take the
// record-by-record step, so that every result is the same as there.

constexpr uint32_t kFlags32 = kInvalid | kMtov | kGap;
constexpr size_t kScanBlocks = 16;  // blocks classified per call

// Leading plain photon records among `blocks` blocks of 4 records at `w`.
size_t plain_records_sse2(const uint32_t* w, size_t blocks) {
#if defined(__SSE2__)
  const __m128i flags = _mm_set1_epi32(static_cast<int>(kFlags32));
  const __m128i zero = _mm_setzero_si128();
  for (size_t b = 0; b < blocks; ++b) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 4 * b));
    const auto plain =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, flags), zero)));
    if (plain != 0xFFFFu) return 4 * b + size_t(__builtin_ctz(~plain)) / 4;
  }
  return 4 * blocks;
#else
  for (size_t k = 0; k < 4 * blocks; ++k)
    if ((w[k] & kFlags32) != 0) return k;
  return 4 * blocks;
#endif
}

#if defined(__x86_64__) || defined(__i386__)
// The same over blocks of 8 records.
[[gnu::target("avx2")]] size_t plain_records_avx2(const uint32_t* w, size_t blocks) {
  const __m256i flags = _mm256_set1_epi32(static_cast<int>(kFlags32));
  const __m256i zero = _mm256_setzero_si256();
  for (size_t b = 0; b < blocks; ++b) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 8 * b));
    const auto plain = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(v, flags), zero)));
    if (plain != 0xFFFFFFFFu) return 8 * b + size_t(__builtin_ctz(~plain)) / 4;
  }
  return 8 * blocks;
}
#endif

std::atomic<int> g_classify{-1};  // the classification in force, -1 not chosen yet

int widest_classify() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) return 2;
#endif
#if defined(__SSE2__)
  return 1;
#else
  return 0;
#endif
}

// What stays the same over a portion, kept in registers: stores to the lists cannot change it.
struct PlainView {
  chan_list_rec* chan;
  uint32_t* disp;
  size_t disp_words;
  uint32_t disp_block;
  uint32_t rchan;
  uint32_t ov_base;
  uint64_t thread_tag;
  bool display;
};

// What a plain run changes in the context record, kept in registers during the run and
// written back before anything else reads the record.
struct PlainRegs {
  uint64_t ovfl;
  uint32_t mtime;
  int last_chan;
  uint32_t progress_cnt;
  uint32_t progress_limit;  // a progress action may change it
  int portion_idx;          // a finished portion changes it
  void load(const record_decode_ctx* c) {
    ovfl = c->stamp->ovfl_cnt;
    mtime = c->stamp->mtime;
    last_chan = c->last_chan;
    progress_cnt = c->progress_cnt;
    progress_limit = c->progress_limit;
    portion_idx = c->mod_rec->portion_idx;
  }
  void store(record_decode_ctx* c) const {
    c->stamp->mtime = mtime;
    c->last_chan = last_chan;
    c->progress_cnt = progress_cnt;
  }
};

// The record formats of plain runs: fifo_type 3, the other 32-bit types, 48-bit records.
enum class PlainFormat { k32Type3, k32, k48 };

// One plain photon record of the analysis task outside image mode, record `index` of the
// portion; a plain record leaves the stamp's overflow count as it is. As decode32's and
// decode48's photon path, whose record-by-record step takes every photon that needs more than
// a plain append.
template <PlainFormat kF>
QD_HOT RecordStep plain_photon(record_decode_ctx* c, const PlainView& v, PlainRegs& g,
                               uint32_t index, uint64_t w) {
  uint32_t ch, macro, adc;
  if constexpr (kF == PlainFormat::k48) {
    const auto w0 = static_cast<uint32_t>(w & 0xFFFFu);
    const auto w1 = static_cast<uint32_t>((w >> 16) & 0xFFFFu);
    ch = (w1 & 0x7FFFu) >> 8;
    macro = (w1 & 0xFFu) << 16 | static_cast<uint32_t>((w >> 32) & 0xFFFFu);
    adc = 4095u - (w0 & 0xFFFu);
  } else if constexpr (kF == PlainFormat::k32Type3) {
    ch = (w >> 25) & 7u;
    macro = (w >> 8) & 0x1FFFFu;
    adc = 255u - (w & 0xFFu);
  } else {
    ch = (w >> 12) & 0xFu;
    macro = w & 0xFFFu;
    adc = 4095u - ((w >> 16) & 0xFFFu);
  }
  if (ch >= v.rchan) [[unlikely]] {
    g.mtime = macro;
    return RecordStep::next;
  }
  chan_list_rec* cr = &v.chan[ch];
  // Field by field, as the stamp was stored (a whole-record load would stall on them).
  const uint64_t last_ovfl = cr->last_phot.ovfl_cnt;
  const uint32_t last_mtime = cr->last_phot.mtime;
  const int64_t d = last_ovfl == g.ovfl ? int64_t{macro} - int64_t{last_mtime}
                    : last_ovfl > g.ovfl
                        ? -1
                        : static_cast<int64_t>((g.ovfl - last_ovfl - 1) * v.ov_base) +
                              (int64_t{v.ov_base} - int64_t{last_mtime}) + int64_t{macro};
  RecordStep r = RecordStep::next;
  if (d > 0) {
    if (!has_room(cr, 1, true) || d >= static_cast<int64_t>(kLongDistance)) [[unlikely]] {
      c->rec_index = index;
      g.store(c);
      if constexpr (kF == PlainFormat::k48)
        r = guarded(c, [&] { return decode48<true>(c, w); });
      else
        r = guarded(c, [&] { return decode32<true>(c, static_cast<uint32_t>(w)); });
      g.load(c);
      return r;
    }
    const uint32_t cnt = cr->list_cnt;
    const uint32_t n = cr->photon_cnt;
    cr->diff_list[cnt] = static_cast<uint32_t>(d);
    cr->adc_list[cnt] = static_cast<uint16_t>(adc);
    std::atomic_ref<uint64_t> appender(cr->appender);
    if (appender.load(std::memory_order_relaxed) != v.thread_tag) [[unlikely]]
      appender.store(v.thread_tag, std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(cr->list_cnt).store(cnt + 1, std::memory_order_release);
    std::atomic_ref<uint32_t>(cr->photon_cnt).store(n + 1, std::memory_order_release);
    if (cr->portions != nullptr) [[likely]] {
      // count_portion with the portion's index in a register
      if (++cr->portions[g.portion_idx].cnt == kPortionPhotons) [[unlikely]] {
        cr->last_phot.ovfl_cnt = g.ovfl;  // the portion ends at this photon
        cr->last_phot.mtime = macro;
        finish_portion(c->mod_rec, static_cast<int>(ch), cr);
        g.portion_idx = c->mod_rec->portion_idx;
      }
    }
    cr->last_phot.ovfl_cnt = g.ovfl;
    cr->last_phot.mtime = macro;
    g.mtime = macro;
    if (g.progress_cnt > g.progress_limit) [[unlikely]] {
      // live_progress's progress action, with the context as the record-by-record step has it
      c->rec_index = index;
      g.store(c);
      r = live_progress(c);
      g.load(c);
    } else {
      ++g.progress_cnt;
      if (fifo_stop_action.load(std::memory_order_relaxed) == 3) [[unlikely]]
        r = RecordStep::end_after;
    }
  } else {
    g.mtime = macro;
  }
  g.last_chan = static_cast<int>(ch);
  if (v.display) {
    const size_t i = adc + size_t{ch} * v.disp_block + 1;
    if (i < v.disp_words) count_up(v.disp[i]);
  }
  return r;
}

// The analysis task's loop over TPX records outside image mode; as portion_loop with decode32
// or decode48. `scan`(records, room) classifies records from the current one on (at most
// `room`, those before the buffer's and the portion's end) and gives how many it looked at
// and how many leading ones are plain photon records.
template <PlainFormat kF, class Scan>
QD_HOT uint32_t plain_loop(record_decode_ctx* c, const uint16_t* buf, size_t buf_words,
                           size_t pos, uint32_t n, RecordStep* step, Scan&& scan) {
  constexpr size_t kWords = kF == PlainFormat::k48 ? 3 : 2;
  const auto load = [](const uint16_t* p) -> uint64_t {
    if constexpr (kF == PlainFormat::k48) return load48(p);
    else return load32(p);
  };
  const PlainView v{c->mod_rec->chan, c->disp,      c->disp_words,      c->disp_block,
                    uint32_t(std::max(c->rchan, 0)), c->ov_base, c->thread_tag, c->display};
  RecordStep r = RecordStep::next;
  uint32_t i = 0;
  while (i < n) {
    const size_t room = std::min<size_t>(n - i, (buf_words - pos) / kWords);
    const auto [scanned, run] = scan(buf + pos, room);
    if (scanned > 0) {
      PlainRegs g;
      g.load(c);
      for (size_t k = 0; k < run; ++k) {
        r = plain_photon<kF>(c, v, g, i, load(buf + pos + kWords * k));
        if (r != RecordStep::next) [[unlikely]] break;
        ++i;
      }
      g.store(c);
      if (r != RecordStep::next) [[unlikely]] break;
      pos += run * kWords;
      if (pos >= buf_words) pos = 0;
      if (run == scanned) continue;
    }
    // The record that is not a plain photon, or one that no scan looked at.
    c->rec_index = i;
    r = guarded(c, [&] {
      if constexpr (kF == PlainFormat::k48) return decode48<true>(c, load48(buf + pos));
      else return decode32<true>(c, load32(buf + pos));
    });
    if (r != RecordStep::next) [[unlikely]] break;
    ++i;
    pos += kWords;
    if (pos >= buf_words) pos = 0;
  }
  if (r == RecordStep::end_after) ++i;
  *step = r;
  return i;
}

struct Scanned {
  size_t scanned, run;
};

// 32-bit records in whole blocks of kB records, classified by `plain_records`.
template <size_t kB, size_t (*kPlainRecords)(const uint32_t*, size_t)>
QD_HOT Scanned scan32(const uint16_t* p, size_t room) {
  if (room < kB) return {0, 0};
  const size_t blocks = std::min(room / kB, kScanBlocks);
  return {blocks * kB, kPlainRecords(reinterpret_cast<const uint32_t*>(p), blocks)};
}

// 48-bit records one by one: a record is plain without bits 12 to 14 of its first word.
QD_HOT Scanned scan48(const uint16_t* p, size_t room) {
  const size_t look = std::min<size_t>(room, kScanBlocks * 4);
  size_t k = 0;
  while (k < look && (p[3 * k] & 0x7000u) == 0) ++k;
  return {look, k};
}

uint32_t plain48_loop(record_decode_ctx* c, const uint16_t* buf, size_t buf_words, size_t pos,
                      uint32_t n, RecordStep* step) {
  return plain_loop<PlainFormat::k48>(c, buf, buf_words, pos, n, step,
                                      [](const uint16_t* p, size_t room) { return scan48(p, room); });
}

// 32-bit records with runs found in blocks of kB records by kPlainRecords.
template <size_t kB, size_t (*kPlainRecords)(const uint32_t*, size_t)>
uint32_t plain32_loop(record_decode_ctx* c, const uint16_t* buf, size_t buf_words, size_t pos,
                      uint32_t n, RecordStep* step) {
  const auto scan = [](const uint16_t* p, size_t room) {
    return scan32<kB, kPlainRecords>(p, room);
  };
  return c->fifo_type == 3
             ? plain_loop<PlainFormat::k32Type3>(c, buf, buf_words, pos, n, step, scan)
             : plain_loop<PlainFormat::k32>(c, buf, buf_words, pos, n, step, scan);
}

}  // namespace

int set_record_decode_simd(int level) {
  const int v = std::clamp(level, 0, widest_classify());
  g_classify.store(v, std::memory_order_relaxed);
  return v;
}

void record_decode_reset() { g_classify.store(-1, std::memory_order_relaxed); }

void record_decode_begin(record_decode_ctx* c) {
  const auto m = static_cast<size_t>(c->module);
  c->fifo_type = fifo_type;
  c->image = fifo_image_mode != 0;
  c->evt = evt_module != 0;
  c->fifo_mode = tpxm::fifo_mode != 0;
  const int32_t flags = HSTpar[kHstFcs].enable;
  const bool decay = (flags & 1) != 0 && !c->image;
  c->display = decay || (!c->fifo_mode && c->evt);
  c->evt_display = evt_mode == 0x20 && (decay || !c->fifo_mode);
  c->image_step = (flags & 0x20) != 0;
  c->mcsta = HSTpar[kHstMcsta].enable != 0;
  c->pixel_clock = c->image && c->mod_rec != nullptr && (c->mod_rec->img_flags & 1) != 0;
  c->autosave = fifo_autosave != 0;
  c->dither = evt_dither_active != 0;
  c->memory_only = no_diff_lists_files != 0;
  c->img_traces = no_of_img_traces != 0;
  c->raw_switch = tpxm::raw_switch != 0;
  c->ov_base = tpxm::ov_base;
  c->rchan = max_fifo_rchan;
  c->disp = m < fifo_disp_buffer.size() ? fifo_disp_buffer[m] : nullptr;
  c->disp_words = c->disp != nullptr ? disp_buf_size / 4 : 0;
  c->disp_block = static_cast<uint32_t>(block_length + 2);
  c->img = m < tpx_buf.size() && !tpx_buf[m].empty() ? tpx_buf[m].data() : nullptr;
  c->img_words = c->img != nullptr ? tpx_buf[m].size() : 0;
  c->img_x = img_x;
  c->img_y = img_y;
  c->max_imgx = max_imgx;
  c->frame_length = frame_length;
  c->block_length = block_length;
  c->rout_mask = fimg_rout_mask;
  c->frame_clk = m < img_clk_ch.size() ? int16_t(img_clk_ch[m][0]) : -1;
  c->line_clk = m < img_clk_ch.size() ? int16_t(img_clk_ch[m][1]) : -1;
  const bool dialog = prog_hndl.load() > 0 && fifo_stop_action.load() != 2;
  c->progress_limit = c->image || dialog ? max_ph_read / 10 : max_ph_read;
  c->thread_tag = this_thread_tag();
  c->last_chan = -1;
  c->progress_cnt = 0;
  c->gap_counted = nullptr;
}

int record_decode_tdc_offset(record_decode_ctx* c, int ch) {
  return add_tdc_offset(&c->mod_rec->chan[ch], live_tdc_offset(c, ch), false);
}

RecordStep analysis_record_step(record_decode_ctx* c, const uint16_t* rec) {
  return decode_at<true>(c, rec);
}

uint32_t analysis_decode_portion(record_decode_ctx* c, const uint16_t* buf, size_t buf_words,
                                 size_t offset, uint32_t n, RecordStep* step) {
  record_decode_begin(c);
  c->rec_count = n;
  *step = RecordStep::next;
  if (buf == nullptr || buf_words == 0) return 0;
  const size_t pos = offset < buf_words ? offset : 0;
  // Plain photon runs outside image mode (TPX formats), at the level in force.
  int level = 0;
  if (!c->image && !c->evt) {
    level = g_classify.load(std::memory_order_relaxed);
    if (level < 0) level = set_record_decode_simd(2);
  }
  switch (c->fifo_type) {
    case 2:
      if (level != 0) return plain48_loop(c, buf, buf_words, pos, n, step);
      return portion_loop(c, buf, buf_words, pos, n, 3, step, [c](const uint16_t* p) {
        return guarded(c, [&] { return decode48<true>(c, load48(p)); });
      });
    case 8:
      if (c->slot_rec->evt_tdc_pair != 0)
        return portion_loop(c, buf, buf_words, pos, n, 2, step, [c](const uint16_t* p) {
          return guarded(c, [&] { return decode_evt_raw<true>(c, load32(p)); });
        });
      return portion_loop(c, buf, buf_words, pos, n, 2, step, [c](const uint16_t* p) {
        return guarded(c, [&] { return decode_evt<true>(c, load32(p)); });
      });
    default:
#if defined(__x86_64__) || defined(__i386__)
      if (level == 2)
        return plain32_loop<8, plain_records_avx2>(c, buf, buf_words, pos, n, step);
#endif
      if (level == 1)
        return plain32_loop<4, plain_records_sse2>(c, buf, buf_words, pos, n, step);
      return portion_loop(c, buf, buf_words, pos, n, 2, step, [c](const uint16_t* p) {
        return guarded(c, [&] { return decode32<true>(c, load32(p)); });
      });
  }
}

RecordStep offline_record_step(record_decode_ctx* c, const uint8_t* buf, size_t size,
                               size_t* pos) {
  const size_t bytes = c->fifo_type == 2 ? 6 : 4;
  if (*pos + bytes > size) return RecordStep::next;
  const uint8_t* p = buf + *pos;
  RecordStep r;
  if (bytes == 6 && *pos + 8 > size) {
    // The portion's last record without bytes behind it: assembled from its six.
    uint8_t pad[8] = {};
    std::memcpy(pad, p, 6);
    r = guarded(c, [&] { return decode48<false>(c, load48(pad)); });
  } else {
    r = decode_at<false>(c, p);
  }
  if (leaves_effect(r)) *pos += bytes;
  return r;
}

RecordStep offline_decode_portion(record_decode_ctx* c, const uint8_t* buf, size_t size,
                                  size_t* pos) {
  const size_t bytes = c->fifo_type == 2 ? 6 : 4;
  while (*pos + bytes <= size) {
    const RecordStep r = offline_record_step(c, buf, size, pos);
    if (r != RecordStep::next) return r;
  }
  return RecordStep::next;
}

}  // namespace tpxm

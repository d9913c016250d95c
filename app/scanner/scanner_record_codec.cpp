// The scanner record in the setup's byte layout.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "app/scanner/scanner_records.h"
#include "common/byte_codec.h"

namespace tpxm {
namespace {

// Writes the record's fields in order from `p`, or (`load`) reads them; the offsets follow from
// the 2-byte packing: every field starts where the one before it ends.
class Fields {
 public:
  Fields(uint8_t* p, bool load) : p_(p), load_(load) {}
  template <class T>
  void operator()(T& v) {
    if constexpr (sizeof(T) == 2) {
      if (load_) v = static_cast<T>(qd::load_le16(p_)); else qd::store_le16(p_, static_cast<uint16_t>(v));
    } else if constexpr (std::is_same_v<T, float>) {
      if (load_) v = qd::load_le_f32(p_); else qd::store_le_f32(p_, v);
    } else {
      if (load_) v = static_cast<T>(qd::load_le32(p_)); else qd::store_le32(p_, static_cast<uint32_t>(v));
    }
    p_ += sizeof(T);
  }

 private:
  uint8_t* p_;
  bool load_;
};

// Every field of the record through `f`, in the stored order; the packed fields go through
// locals, since they may not be bound by reference.
template <class F>
void each_field(RSXparams& r, F& f) {
  const auto field = [&f](auto get, auto set) {
    auto v = get();
    f(v);
    set(v);
  };
#define QD_RSXPAR_FIELD(expr) field([&] { return expr; }, [&](auto v) { expr = v; })
  QD_RSXPAR_FIELD(r.use_scanner);
  QD_RSXPAR_FIELD(r.module_no);
  QD_RSXPAR_FIELD(r.cfx_ctrl);
  RSXdata& d = r.rsx;
  QD_RSXPAR_FIELD(d.active);
  QD_RSXPAR_FIELD(d.frame_size);
  QD_RSXPAR_FIELD(d.lasers_active);
  QD_RSXPAR_FIELD(d.multiplex);
  QD_RSXPAR_FIELD(d.limit_scan);
  QD_RSXPAR_FIELD(d.frame_counter);
  QD_RSXPAR_FIELD(d.scan_polar);
  QD_RSXPAR_FIELD(d.scan_type);
  QD_RSXPAR_FIELD(d.line_time);
  QD_RSXPAR_FIELD(d.scan_rate);
  QD_RSXPAR_FIELD(d.zoom_factor);
  QD_RSXPAR_FIELD(d.offset_x);
  QD_RSXPAR_FIELD(d.offset_y);
  QD_RSXPAR_FIELD(d.park_offs_x);
  QD_RSXPAR_FIELD(d.park_offs_y);
  QD_RSXPAR_FIELD(d.park_center);
  QD_RSXPAR_FIELD(d.l1_power);
  QD_RSXPAR_FIELD(d.l2_power);
  QD_RSXPAR_FIELD(r.info_word);
  QD_RSXPAR_FIELD(r.phase_shift);
  QD_RSXPAR_FIELD(r.panel_attr.top);
  QD_RSXPAR_FIELD(r.panel_attr.left);
  QD_RSXPAR_FIELD(r.panel_attr.height);
  QD_RSXPAR_FIELD(r.panel_attr.width);
  QD_RSXPAR_FIELD(r.panel_attr.state_bits);
#undef QD_RSXPAR_FIELD
}

}  // namespace

void rsxpar_to_bytes(const RSXparams& r, uint8_t out[kRsxParBytes]) {
  RSXparams copy = r;
  Fields f(out, false);
  each_field(copy, f);
}

void rsxpar_from_bytes(const uint8_t* bytes, size_t n, RSXparams* r) {
  // the record's own bytes under the stored ones, so that a short record leaves the fields it
  // does not hold whole as they were
  uint8_t image[kRsxParBytes];
  rsxpar_to_bytes(*r, image);
  std::memcpy(image, bytes, std::min(n, kRsxParBytes));
  Fields f(image, true);
  each_field(*r, f);
}

}  // namespace tpxm

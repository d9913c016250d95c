// Decoding photon records of every FIFO type, one record at a time or a block at a time into
// a sink: the rules of a photon stream (what to read, markers, overflows, gaps) without its
// files. Internal to the module library and the acquisition program; not exported.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tpxlib/tpx_capi.h"

namespace tpx {

// What changes while records are decoded: overflows, the last macro time, the counters and
// the cycle state of raw EVT data.
struct PhotDecodeState {
  uint64_t ovfl = 0;
  uint32_t last_macro = 0;
  uint64_t gap_count = 0, invalid_count = 0, photon_count = 0;
  std::array<uint64_t, 4> marker_count{};
  uint64_t cycle = 0;
  std::array<int16_t, 8> group_state{};
};

// The rules of a stream and its decoding state. A stream fills the rules at opening.
struct PhotDecoder : PhotDecodeState {
  int16_t fifo_type = 0, stream_type = 0, what_to_read = 0;
  uint32_t ovfl_weight = 0;
  uint32_t start_offset = 0;
  // EVT
  uint32_t step_len = 0;
  std::array<int16_t, 4> marker_chan{};
  bool short_clock = false;
  int16_t chan_offset = 0;
};

// One delivered record: the photon or marker and, in `end`, how many records of the decoded
// block were consumed up to and including it.
struct alignas(16) PhotRecord {
  TPXPhotInfo info;
  uint16_t end;
};
static_assert(sizeof(PhotRecord) == 16);

// Bytes of one record of the type: 6 for type 2, else 4.
constexpr size_t phot_record_bytes(int16_t fifo_type) { return fifo_type == 2 ? 6 : 4; }

// Decodes the one record at `rec` (phot_record_bytes bytes); true when it is delivered into
// `out`. The rule every block decoder follows.
bool decode_photon_record(PhotDecoder& d, const uint8_t* rec, TPXPhotInfo* out);

// The most records one call of a block decoder takes.
inline constexpr size_t kMaxBlockRecords = 65535;

// Decodes `n` records (at most kMaxBlockRecords) at `p` into `out`, which has room for `n`;
// the number delivered. The state afterwards is that after the n-th record.
using PhotBlockDecoder = size_t (*)(PhotDecoder& d, const uint8_t* p, size_t n, PhotRecord* out);

// The block decoder for the decoder's type and flags, using vector instructions where the
// machine has them. Chosen once, when a stream opens.
PhotBlockDecoder photon_block_decoder(const PhotDecoder& d);
// The same without vector instructions: gives the same records and state.
PhotBlockDecoder photon_block_decoder_portable(const PhotDecoder& d);
// True when photon_block_decoder takes a vector path on this machine.
bool photon_block_vector_path();

// Takes delivered records a batch at a time.
struct PhotonSink {
  void* context;
  void (*take)(void* context, const PhotRecord* records, size_t n);
};

// Decodes `n` records of any count at `p` into the sink, in batches. The number delivered.
uint64_t decode_photon_span(PhotDecoder& d, const uint8_t* p, size_t n, PhotonSink sink);

}  // namespace tpx

// FIFO read-out: whole photon records from the FIFO of a module in a FIFO mode into a caller's
// buffer of 16-bit words, over the module family's transport (FIFO data register, memory FIFO
// by DMA or by driver string transfers, the two TDC FIFOs of an EVT module), or made up from
// the run clock in simulation.
#pragma once

#include <cstdint>

namespace tpx {

// The macro-time tick of the records that simulated modules make up, in units of 0.1 ns (the
// unit of the clock word of photon-file headers): 50 ns for the records of TPX modules in every
// FIFO format, 25 ns for the time steps of EVT modules. The acquisition program takes its
// macro-time clock in simulation from these, so that its photon files and its analysis count
// the simulated records' times in the units they were made in.
inline constexpr uint32_t kSimClockWordTpx = 500;
inline constexpr uint32_t kSimClockWordEvt = 250;

// Reads the FIFO of module mod_no (8..15: TDC 2 of EVT module mod_no - 8). *count is the
// capacity of `data` in words on entry and the words written on return. 0; 1 when the stop
// position of a run stopped with markers has been reached; -32/-33 (kept in tpx_error) bad or
// inactive module; -26 not in a FIFO mode (*count 0); -15 null data (*count 0); -36 a DMA or
// driver string transfer failed (kept in tpx_error; the failed block is not delivered and the
// read position stays before it).
[[nodiscard]] int16_t read_fifo(int16_t mod_no, uint32_t* count, uint16_t* data);

// One driver string transfer: `units` reads of `unit_bytes` (2 or 4) from an I/O port (the
// same port each time) or from module memory (address incremented) into `dest`. For memory,
// `bus_addr` is the bus address and `mapped` the same place in the process's window.
struct StringTransfer {
  bool from_port = false;
  uint64_t port = 0;
  uint64_t bus_addr = 0;
  const void* mapped = nullptr;
  unsigned unit_bytes = 4;
  uint32_t units = 0;
  void* dest = nullptr;
};
// Returns 0 done, else the driver's failure status.
using StringTransferFn = int32_t (*)(const StringTransfer& req);
// Replaces the transfer (null: the built-in one over the port and window accessors).
void set_string_transfer(StringTransferFn fn);

// Forgets where the simulated EVT streams of every module stand, so the next run makes up its
// photons from its own start even when it starts at the same library time as the last.
void reset_sim_evt_streams();

}  // namespace tpx

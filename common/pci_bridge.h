// PCI bridge access: driver and card scans, port transfers, opening 9050/9054-bridged cards,
// bridge and configuration registers, and DMA through the 9054 bridge with its completion wait.
#pragma once

#include <cstdint>

#include "platform/pci/pci.h"

namespace qd {

using PlxHandle = plat::pci::Device;   // an opened card; 0 is none
using PciSlot = plat::pci::Slot;

// The driver handle for port transfers and card scans; -1 until RegisterWinDriver.
extern int32_t qd_hWD;
// Last error texts of the 9050-type side (written by the card scans) and of the 9054 side.
inline constexpr int kErrorStringBytes = 1024;
extern char P9050_ErrorString[kErrorStringBytes];
extern char P9054_ErrorString[kErrorStringBytes];
// Device id of the bridge being opened when its vendor is 0x10B5, else 0.
extern uint32_t plx_device_id;
// Options of the last open; bit 4 (0x10) asks for the memory-mapped bridge registers.
extern uint32_t plx_options;
// Address space of the bridge's own registers: 0 memory-mapped, 1 I/O-mapped.
extern uint32_t plx_reg_adr_space;
// Non-zero when the DMA wait may sleep the expected transfer time before it polls.
extern int16_t SleepDMApossible;

inline constexpr uint32_t kPlxVendor = 0x10B5;
inline constexpr uint32_t kQuickLogicVendor = 0x11E3;
inline constexpr uint32_t kAnySubsystem = 0xFFFFFFFF;   // the subsystem word -1
inline constexpr uint32_t kDmaPieceBytes = 0x700000;     // largest single DMA transfer
inline constexpr uint32_t kMinDriverVersion = 1020;

// Opens the driver, keeps its handle in qd_hWD and returns it (-1 when there is no driver).
int32_t RegisterWinDriver();
// The driver's version number, -1 when it cannot be opened.
int32_t GetWinDriverVersion();

// Number of cards with this vendor and device id; 0 with the reason in P9050_ErrorString.
// With vendor and device both 0: 1 when a listed card reports vendor 0 and device 0, else 0.
uint32_t P9050_CountCards(uint32_t vendor, uint32_t device);
// Number of cards with this vendor and device id whose subsystem word (configuration offset
// 0x2C: subsystem vendor low, subsystem id high) is `subsys`; kAnySubsystem counts them all and
// fills no list. The scan index of each match goes to card_index and its slot to slots (each
// may be null), at most `capacity` entries; the count goes on past the capacity.
uint32_t P9050_CountQDCards(uint32_t vendor, uint32_t device, uint32_t subsys, uint32_t* card_index,
                            PciSlot* slots, uint32_t capacity);

// Port transfers by absolute port address; reads are zero-extended, writes return the driver's
// status (0 done). A port where no card answers reads all ones.
uint32_t P9050_ReadQDByte(uint64_t port);
uint32_t P9050_ReadQDWord(uint64_t port);
uint32_t P9050_ReadQDDword(uint64_t port);
int32_t P9050_WriteQDByte(uint64_t port, uint8_t value);
int32_t P9050_WriteQDWord(uint64_t port, uint16_t value);
int32_t P9050_WriteQDDword(uint64_t port, uint32_t value);

// Opens the card_index-th card of this vendor and device (scan order) into *phPlx: 1 opened,
// 0 failed with the reason in plx_last_error(). The 9050-type opens take no DMA, P9054_Open does.
int32_t P9050_Open(PlxHandle* phPlx, uint32_t vendor, uint32_t device, uint32_t card_index,
                   uint32_t options);
int32_t P9050_Open_diag(PlxHandle* phPlx, uint32_t vendor, uint32_t device, uint32_t card_index,
                        uint32_t options);
int32_t P9054_Open(PlxHandle* phPlx, uint32_t vendor, uint32_t device, uint32_t card_index,
                   uint32_t options);
// Closes an opened card (a 0 handle is ignored).
void plx_close(PlxHandle h);
// The last error text of the access layer.
const char* plx_last_error();

// 1 when the space exists and has a bus (port) address or an address in this process, else 0.
int32_t P9050_IsAddrSpaceActive(PlxHandle h, uint32_t space);
// 32-bit PCI configuration register at `offset`; the write returns 0 done, else a failure.
uint32_t P9050_ReadPCIReg(PlxHandle h, uint32_t offset);
int32_t P9050_WritePCIReg(PlxHandle h, uint32_t offset, uint32_t value);
// The 32-bit register at `offset` of address space 0.
uint32_t P9050_ReadReg(PlxHandle h, uint32_t offset);
// The bridge's own 32-bit registers, through plx_reg_adr_space.
uint32_t plx_read_reg(PlxHandle h, uint32_t offset);
void plx_write_reg(PlxHandle h, uint32_t offset, uint32_t value);

// DMA between the card's local memory and `buffer`: 1 done (also for 0 bytes), 0 failed with
// the reason in plx_last_error(). local_addr is relative to the local base of space 1 (register
// 0xF4) or, with use_space1 zero, of space 0 (register 0x04); P9054_DMAReadWriteBlock takes an
// absolute local address. read non-zero moves from the card to the host. The large-block forms
// split transfers above kDmaPieceBytes into pieces and stop at the first failing one.
int32_t P9054_DMAReadBlock(PlxHandle h, uint32_t local_addr, void* buffer, uint32_t bytes);
int32_t P9054_DMAReadLargeBlock(PlxHandle h, uint32_t local_addr, void* buffer, uint32_t bytes);
int32_t P9054_DMARdWrBlock(PlxHandle h, int16_t use_space1, uint32_t local_addr, void* buffer,
                           uint32_t bytes, int32_t read, uint32_t addr_mode, uint32_t channel);
int32_t P9054_DMAReadWriteLargeBlock(PlxHandle h, int16_t use_space1, uint32_t local_addr,
                                     void* buffer, uint32_t bytes, int32_t read,
                                     uint32_t addr_mode, uint32_t channel);
int32_t P9054_DMAReadWriteBlock(PlxHandle h, uint32_t local_addr, void* buffer, uint32_t bytes,
                                int32_t read, uint32_t addr_mode, uint32_t channel);

// Waits for a started DMA transfer: sleeps expected_ms first when SleepDMApossible, then polls.
// Non-zero when it completed; 0 on a bus abort or after 1.0 s without completion, with the
// reason in plx_last_error().
int32_t PLX_DMAPollCompletion(PlxHandle h, plat::pci::Dma dma, uint32_t expected_ms);

// The device-initialisation step run while a card opens: picks the bridge register space and
// records the bridge's register offsets; on a 9054 it clears bit 12 of register 0x68. Returns 0.
int plx_device_init(PlxHandle h, bool dma_capable);
// Clears the bus error bits of the PCI status and reports the abort in plx_last_error().
void report_dma_abort(PlxHandle h, uint32_t reg68, uint16_t status);

// Register offsets the open recorded for a card (0 for an unknown handle).
struct PlxRegs {
  bool dma_capable = false;
  uint32_t int_csr = 0;    // interrupt control and status
  uint32_t ctrl = 0;       // EEPROM and user I/O control
  uint32_t reg3 = 0;
  uint32_t reg4 = 0;
};
PlxRegs plx_regs(PlxHandle h);

}  // namespace qd

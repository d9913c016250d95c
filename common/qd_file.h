// The data-file container of every .wfx and .set file: a 42-byte header with a checksum, the
// INFO and SETUP text sections, description blocks and data blocks (plain, extended or
// ZIP-compressed), in a file held by a file_class record or in a memory image.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/file_class.h"

namespace qd {

// The file header, 21 little-endian 16-bit words at offset 0 (field offsets in comments).
struct qdfile_header {
  uint16_t revision = 0;            // 0: bits 0-3 format, 4-11 application, 12-15 extra words
  int32_t info_offset = 0;          // 2
  int16_t info_length = 0;          // 6
  int32_t setup_offset = 0;         // 8
  int16_t setup_length = 0;         // 12
  int32_t data_block_offset = 0;    // 14
  int16_t no_of_data_blocks = 0;    // 18: stops at 0x7FFF
  uint32_t data_block_length = 0;   // 20
  int32_t meas_info_offset = 0;     // 24
  int16_t no_of_meas_info_blocks = 0;  // 28
  int16_t meas_info_length = 0;     // 30
  uint16_t header_valid = 0;        // 32: 0x5555 written or accepted, 0x1111 found bad
  uint32_t ext_no_of_data_blocks = 0;  // 34: the full block count
  uint16_t ext_block_hdr_length = 0;   // 38: bytes of the extra block header
  uint16_t chksum = 0;              // 40: makes the 21 words add up to 0x55AA
};

// The header in front of every data block, 22 little-endian bytes.
struct qdfile_block_header {
  int16_t block_no = 0;             // 0: 0x7FFF from 0x7FFF on
  int32_t data_offset = 0;          // 2
  int32_t next_block_offset = 0;    // 6
  uint16_t block_type = 0;          // 10: bits 0-3 kind, 0x1000 compressed
  int16_t meas_info_no = 0;         // 12
  uint32_t long_block_no = 0;       // 14
  uint32_t block_length = 0;        // 18: bytes before compression
};

inline constexpr int32_t kQdHeaderSize = 42;
inline constexpr int32_t kQdBlockHeaderSize = 22;
inline constexpr uint16_t kQdHeaderOk = 0x5555;
inline constexpr uint16_t kQdHeaderBad = 0x1111;
inline constexpr uint16_t kQdChecksum = 0x55AA;
inline constexpr uint16_t kQdCompressed = 0x1000;
inline constexpr uint16_t kQdRevision = 0xE;
inline constexpr uint16_t kQdOldRevision = 0xA;
// Flags of get_data_info.
inline constexpr int32_t kQdFlagKind4or5 = 0x100;
inline constexpr int32_t kQdFlagBadHeader = 0x400;
inline constexpr int32_t kQdFlagKind10Up = 0x800;
// A capacity that the specified signatures pass: the caller sized the buffer by a query.
inline constexpr size_t kQdUnbounded = SIZE_MAX;

// The 14 bytes behind "BIN_PARA_BEGIN:", its NUL and its length in the last SETUP section
// read, and their first four bytes as a number (0 when the section had no binary part).
extern uint8_t QDbin_hdr[14];
extern int32_t bin_para_found;

// Fraction (0..1) of the compression in progress that is done; update_zip_progress sets it and
// calls the hook that a program installs to show it.
extern std::atomic<double> ZipPartDone;
using zip_progress_hook = void (*)(double part_done);
void set_zip_progress_hook(zip_progress_hook hook);
void update_zip_progress(double part_done);

// ---- Header and sections ----

// Sets `chksum` so that the 21 words add up to 0x55AA.
void prepare_hdr_chksum(qdfile_header* h);
// The 42 bytes of a header and back, field by field.
void encode_qdfile_header(const qdfile_header& h, uint8_t out[kQdHeaderSize]);
void decode_qdfile_header(const uint8_t in[kQdHeaderSize], qdfile_header* h);
// The 16-bit sum of the 21 words of a 42-byte header.
uint16_t qdfile_header_sum(const uint8_t in[kQdHeaderSize]);

// Creates (truncates) the file, its extension replaced by `ext` (with its dot) unless null, and
// attaches a zeroed header. The file stays open. 1, or -1 (the record's `error` tells why).
int32_t create_qdfile(file_class* f, const char* path, const char* ext);
// Opens an existing file as create_qdfile names it, closes it again (state 2) and attaches a
// zeroed header. 1, or -1.
int32_t open_qdfile(file_class* f, const char* path, const char* ext);
// Closes and empties the record and frees its header. The result of close_and_free; 0 for an
// empty record; -1 for a record in no known state.
int32_t unlink_qdfile(file_class* f);

// The format revision when the header is valid and the INFO section holds `ident` (1 for a
// header of revision 0); 0 when not, and for every failure. A bad header is marked 0x1111.
int32_t valid_qdfile(file_class* f, const char* ident, int16_t unused);
// As valid_qdfile, and for revisions from 12 on bits 4-15 of the revision into *app (else 0).
int32_t valid_qdfile_ext(file_class* f, const char* ident, uint16_t* app);
// 1 when a line of the identification section of an LKN-family file ends with `pattern`.
int32_t valid_lkn_file(file_class* f, const char* pattern);

// A buffer argument that asks a section read only to search (the result is 0).
inline char* qd_search_only() { return reinterpret_cast<char*>(static_cast<intptr_t>(-1)); }

// Reads a section as a list of NUL-terminated lines ended by an empty line (the text SETUP
// section also gives its binary part, the binary form its bytes as stored). With a buffer:
// the bytes given; with null: the room a buffer needs; with qd_search_only(): 0. `capacity`
// bounds every copy; a section that does not fit gives what fits, still terminated.
int32_t get(file_class* f, const char* section, const char* ident, char* buf,
            size_t capacity = kQdUnbounded);
int32_t get_info(file_class* f, char* buf, const char* ident, size_t capacity = kQdUnbounded);
int32_t get_body(file_class* f, char* buf, size_t capacity = kQdUnbounded);
int32_t get_bin_body(file_class* f, char* buf, size_t capacity = kQdUnbounded);

// Writes the INFO section at offset 42 from a list of items ("TITLE : x", ...) and initialises
// the whole header. 0; -1 when a write failed (the record's `error` and GenWrFileErr tell) or
// the section would not fit its 16-bit length (`error` 3, nothing written).
int32_t put_info(file_class* f, const char* ident, uint16_t revision, const char* items);
// Writes the text SETUP section behind INFO from a list of lines, optionally followed by
// "BIN_PARA_BEGIN:", NUL, a 32-bit length and that many bytes. 0 or -1 as put_info.
int32_t put_body(file_class* f, const char* text);
// Writes the binary SETUP section from a 32-bit length followed by that many bytes. 0 or -1.
int32_t put_bin_body(file_class* f, const void* data);
// The writer behind the three: "*IDENTIFICATION", "*SETUP_" or any other for text SETUP.
int32_t put(file_class* f, const char* section, const char* ident, uint16_t revision,
            const void* data);

// Cleans a line in place: cut at ';', TAB/LF/FF/CR to blanks, trimmed, blank runs collapsed.
// The new length.
int32_t qd_strcompress(char* text);
// The lines of a list of NUL-terminated lines ended by an empty line.
std::vector<std::string> qd_strconvert(const char* list);
// As qd_strconvert, and the sum of length + 1 over the lines into *bytes.
std::vector<std::string> qd_strconvert_ext(const char* list, int32_t* bytes);

// ---- Description and data blocks ----
// Positions in a file are 64-bit here; the file's offset fields hold them as unsigned 32-bit
// values, so containers up to 4 GiB work. A block that would end beyond that is refused.

// Stores count descriptions of `length` bytes (zeros when `data` is null) at the end of the
// sections of the open file and the block length of the fixed-length writers. The bytes they
// take; 0 when the header is not valid; -1 when a write failed.
int32_t put_measure_info(file_class* f, const void* data, int16_t count, int16_t length,
                         uint32_t block_length);
// Reads the descriptions into `buf` (when not null) and gives their count and length. The
// bytes they take; 0 when there is no valid header; -1 when they do not fit `capacity` or
// cannot be read.
int32_t get_measure_info(file_class* f, void* buf, int16_t* count, int16_t* length,
                         size_t capacity = kQdUnbounded);

// Appends a block of data_block_length bytes. The file offset behind the block; 0 when the
// header is not valid or a write failed (the record's `error` tells). A closed record is
// reopened and closed again; an open one stays open (so many appends need not reopen it).
int64_t put_data_block(file_class* f, int32_t block_no, uint16_t block_type, int16_t meas_info_no,
                       const void* data);
// Appends a block of its own length, ZIP-compressed when the type carries 0x1000 and the
// archive fits into the plain length (else stored plain with 0x1000 cleared). The header's
// block length grows to the block's once the block is written, never for a failed append.
int64_t put_long_data_block(file_class* f, int32_t block_no, uint16_t block_type, uint32_t length,
                            int16_t meas_info_no, const void* data);
// One block of put_long_data_blocks.
struct qd_long_block {
  int32_t block_no;
  uint16_t block_type;
  uint32_t length;
  int16_t meas_info_no;
  const void* data;
};
// Appends the blocks exactly as put_long_data_block would one after the other (the same bytes
// in the file), in one write with one rewrite of the header. The file offset behind the last
// block; 0 when the header is not valid or a write failed (no block is counted then).
int64_t put_long_data_blocks(file_class* f, const qd_long_block* blocks, size_t count);
// As put_data_block with ext_block_hdr_length bytes of `ext_header` (zeros when null) between
// block header and data.
int64_t put_extended_data_block(file_class* f, int32_t block_no, uint16_t block_type,
                                int16_t meas_info_no, const void* data, const void* ext_header);
// Writes the data as a ZIP archive of one member "data_block" at the position. 0, or the ZIP
// layer's error code (nothing written), or -1 when the write failed.
int32_t compress_buf_and_write_to_file(file_class* f, const void* data, uint32_t length);

// The expanded size that the ZIP archive of a compressed block (`size` bytes at `archive`)
// declares for its member; -1 when the bytes hold no such archive.
int64_t zip_member_size(const uint8_t* archive, size_t size);
// Expands that member into `dest` (room for `limit` bytes): its size, or -1 when the archive is
// damaged, its member is larger than `limit` or fails its check sum.
int64_t unzip_member(const uint8_t* archive, size_t size, uint8_t* dest, size_t limit);

// Builds a block at `place`, which stands at file offset `offset` of a memory image, and counts
// it in `h`. The offset behind the block; 0 when it does not fit `capacity` or the format.
int64_t put_data_block_to_buffer(uint8_t* place, qdfile_header* h, int64_t offset, int32_t block_no,
                                 uint16_t block_type, int16_t meas_info_no, const void* data,
                                 size_t capacity = kQdUnbounded);
int64_t put_long_data_block_to_buffer(uint8_t* place, qdfile_header* h, int64_t offset,
                                      int32_t block_no, uint16_t block_type, uint32_t length,
                                      int16_t meas_info_no, const void* data,
                                      size_t capacity = kQdUnbounded);

// Finds block `block_no`, walking from `start` (<= 0: the first block), gives its type and
// description index, and with a destination reads its data (expanding compressed data). The
// offset behind the block; -1 when it is not found, cannot be read, does not fit `capacity` or
// cannot be expanded.
int64_t get_data_block(file_class* f, int32_t block_no, int64_t start, uint16_t* block_type,
                       int16_t* meas_info_no, void* dest, size_t capacity = kQdUnbounded);
// As get_data_block for extended blocks (start 0: the first block), also reading the extra
// header; data come as stored.
int64_t get_extended_data_block(file_class* f, int32_t block_no, int64_t start,
                                uint16_t* block_type, int16_t* meas_info_no, void* dest,
                                void* ext_dest, size_t capacity = kQdUnbounded,
                                size_t ext_capacity = kQdUnbounded);
// As get_data_block on a memory image of `size` bytes, compressed data expanded as there. The
// offset of the next block header, or -1.
int64_t get_data_block_from_buffer(const uint8_t* image, int64_t size, const qdfile_header* h,
                                   int32_t block_no, int64_t start, uint16_t* block_type,
                                   int16_t* meas_info_no, void* dest,
                                   size_t capacity = kQdUnbounded);

// Lists the blocks: count, data_block_length, every number, and kind flags (0x100 kinds 4/5,
// 0x800 kinds 10 and up; 0x400 for a header found bad). 1, or 0 on failure or when the arrays
// hold fewer than `entries` numbers.
int32_t get_data_info(file_class* f, int32_t* count, uint32_t* block_length, int32_t* numbers,
                      int32_t* flags, size_t entries = kQdUnbounded);
// As get_data_info, and per block its length, description index and type.
int32_t get_extended_data_info(file_class* f, int32_t* count, uint32_t* block_length,
                               int32_t* numbers, uint32_t* lengths, int32_t* flags,
                               int16_t* meas_info_nos, uint16_t* types,
                               size_t entries = kQdUnbounded);

}  // namespace qd

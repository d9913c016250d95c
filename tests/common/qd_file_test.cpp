/*
 * Writes container files with the library's own writers, then reads them back through its readers,
 * through an independent checker or as raw bytes. A file is made by create_qdfile, put_info, the
 * optional setup and description sections and then the data blocks; reading starts with
 * open_qdfile and valid_qdfile, whose verdict on the header decides how sections and blocks are
 * looked up. Further tests damage, cut or extend a finished file, or make writes fail, and check
 * that errors come back and that the header keeps its values. The file record carries state, error
 * and header from call to call, while GenWrFileErr, bin_para_found and the compression progress
 * are global and outlive a test.
 */
#include "common/qd_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/fs/fs_fault.h"
#include "tests/common/wfx_checker.h"
#include "tests/support/temp_dir.h"

namespace qd {
namespace {

using qd_test::read_bytes;
using qd_test::TempDir;
using qd_test::write_bytes;

const std::string kIdent = "\x04TPX DLL Data File\x04";

// A list of NUL-terminated lines ended by an empty line.
std::string lines(std::initializer_list<std::string> items) {
  // The final NUL is the empty line that ends the list: two items "a" and "b" give a, 0, b, 0, 0,
  // five bytes. Strings built here hold NULs, so their size must come from size() and not from
  // strlen.
  std::string s;
  for (const auto& i : items) s += i + '\0';
  return s + '\0';
}

// Shifts make the byte order little endian on every host: 300 gives 2C 01 00 00.
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// Takes the first four bytes, so the string must hold at least that many.
uint32_t le32_from(const std::string& s) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[i]);
  return v;
}

// Repeatable binary data that can hold NULs, line ends or any other byte. Seed 7 starts with 7,
// 38, 69; the shifted term alters the sequence every 128 bytes, so shifted data is noticed.
std::string pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) ^ (i >> 7));
  return s;
}

// The C++ standard fixes the output of mt19937, so a seed gives the same bytes everywhere. Such
// data does not shrink when compressed, which the tests of plain storage rely on.
std::string noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// The container of the full round trip and what went into it.
struct Sample {
  // A key and value per line; the last item has no key and continues the CONTENTS line above it.
  std::string items = lines({"TITLE : round trip", "VERSION : 1.2", "DATE : 2026-12-19",
                             "CONTENTS : blocks", "second contents line"});
  std::string binary = pattern(40, 7);  // the binary part of the SETUP text
  // The text lines end with their empty line, and the binary part follows directly: a marker of 15
  // characters and a NUL, a four byte count, then 40 bytes. Its bytes equal the member binary,
  // which the read tests compare with.
  std::string setup = lines({"SYS_PARA_A,I,5", "SYS_PARA_B,S,text ; comment"}) +
                      std::string("BIN_PARA_BEGIN:\0", 16) + le32(40) + pattern(40, 7);
  std::string desc = pattern(2 * 100, 3);
  std::string block5 = pattern(256, 5);
  // 65536 + 4096 = 69632 bytes in two long runs: large, and easy to compress.
  std::string block40000 = std::string(65536, 'a') + std::string(4096, 'b');
  std::string block6 = pattern(256, 6);
  std::string extra = pattern(12, 9);
  uint16_t revision = 0x3150;  // application 0x15, three words of extra block header
};

// Writes the sections in file order and the long block last, and returns the offset behind that
// block. Checks inside use EXPECT, because a function that returns a value cannot use gtest's
// ASSERT macros.
int64_t write_sample(const std::string& path, const Sample& s) {
  file_class f{};
  EXPECT_EQ(create_qdfile(&f, path.c_str(), nullptr), 1);
  EXPECT_EQ(put_info(&f, kIdent.c_str(), s.revision, s.items.c_str()), 0);
  EXPECT_EQ(put_body(&f, s.setup.data()), 0);
  // Two descriptions of 100 bytes give the 200 returned. The 256 is the length of a fixed block,
  // which the next two calls need since they take no length themselves.
  EXPECT_EQ(put_measure_info(&f, s.desc.data(), 2, 100, 256), 200);
  EXPECT_GT(put_data_block(&f, 5, 1, 0, s.block5.data()), 0);
  // The extra bytes number 12, fixed by the top digit of the revision word given to put_info.
  EXPECT_GT(put_extended_data_block(&f, 6, 2, 1, s.block6.data(), s.extra.data()), 0);
  const int64_t end = put_long_data_block(&f, 40000, 0x1001, static_cast<uint32_t>(s.block40000.size()), 1,
                                          s.block40000.data());
  EXPECT_GT(end, 0);
  EXPECT_EQ(unlink_qdfile(&f), 0);
  EXPECT_EQ(f.header, nullptr);
  return end;
}

// Gives each test its own directory and an empty record. GenWrFileErr is global, so it is cleared
// before and after, otherwise an error provoked in one test would be visible in the next.
class QdFileTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("run.wfx");
    GenWrFileErr = 0;
  }
  void TearDown() override {
    // A record can hold a header without being open, so both conditions are checked before the
    // cleanup.
    if (f_.header != nullptr || f_.state != kFileEmpty) unlink_qdfile(&f_);
    GenWrFileErr = 0;
  }
  void open() { ASSERT_EQ(open_qdfile(&f_, path_.c_str(), nullptr), 1); }

  TempDir dir_;
  std::string path_;
  file_class f_{};
  Sample s_;
};

TEST_F(QdFileTest, FullContainerPassesTheIndependentChecker) {
  write_sample(path_, s_);
  // The 6 is the number of the block written with extra header bytes.
  const wfx_check::Report r = wfx_check::check(read_bytes(path_), {6});
  for (const auto& fault : r.faults) ADD_FAILURE() << fault;
  // The writer replaces the low digit of the revision by 0xE, so 0x3150 is stored as 0x315E.
  EXPECT_EQ(r.revision, 0x315E);
  EXPECT_EQ(r.descriptions, s_.desc);
  ASSERT_EQ(r.blocks.size(), 3u);
  // Number 40000 does not fit the short number field, which then holds 0x7FFF while the long field
  // has the real one. Type 1 given for block 5 is stored as 3; 0x1001 stays, as the data was worth
  // compressing.
  const struct { uint16_t short_no; uint32_t long_no; uint16_t type; int16_t desc; std::string data; } kWant[] = {
      {5, 5, 3, 0, s_.block5}, {6, 6, 2, 1, s_.block6}, {0x7FFF, 40000, 0x1001, 1, s_.block40000}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.blocks[i].short_no, kWant[i].short_no);
    EXPECT_EQ(r.blocks[i].long_no, kWant[i].long_no);
    EXPECT_EQ(r.blocks[i].type, kWant[i].type);
    EXPECT_EQ(r.blocks[i].desc, kWant[i].desc);
    EXPECT_EQ(r.blocks[i].data, kWant[i].data);
  }
  EXPECT_EQ(r.blocks[1].extra, s_.extra);
  // Keys are rewritten with a capital first letter and padded to a common column, and a line
  // without a key is indented to the column of the values.
  EXPECT_EQ(r.info, "*IDENTIFICATION\r\n  ID        : " + kIdent +
                        "\r\n  Title     : round trip\r\n  Version   : 1.2\r\n  Date      : 2026-12-19\r\n"
                        "  Contents  : blocks\r\n              second contents line\r\n*END\r\n\r\n");
  // The comment in the text line is written as given; cutting it is left to the reader. The binary
  // part has an end line of its own after that of the text.
  EXPECT_EQ(r.setup, "*SETUP\r\n  SYS_PARA_A,I,5\r\n  SYS_PARA_B,S,text ; comment\r\n*END\r\n\r\n" +
                         std::string("BIN_PARA_BEGIN:\0", 16) + le32(40) + s_.binary + "\r\n*END\r\n\r\n");
}

TEST_F(QdFileTest, FullContainerReadsBack) {
  write_sample(path_, s_);
  open();
  EXPECT_EQ(f_.state, kFileClosed);
  // 14 is the low digit 0xE of the stored revision. The check opens the file for its own use and
  // leaves the record closed.
  EXPECT_EQ(valid_qdfile(&f_, kIdent.c_str(), 0), 14);
  EXPECT_EQ(f_.state, kFileClosed);
  uint16_t app = 0;
  EXPECT_EQ(valid_qdfile_ext(&f_, kIdent.c_str(), &app), 14);
  // The application number is the revision without its low digit, 0x315E >> 4, and the top digit 3
  // counts extra header words of four bytes, which makes 12.
  EXPECT_EQ(app, 0x315);
  EXPECT_EQ(f_.header->ext_block_hdr_length, 12);

  // A null buffer asks for the room needed. The answer is the section length from the header,
  // which is more than the cleaned text will take.
  const int32_t info_size = get_info(&f_, nullptr, kIdent.c_str());
  EXPECT_EQ(info_size, f_.header->info_length);
  std::vector<char> info(static_cast<size_t>(info_size));
  // The ID line is missing because the identifier asked for matches the one in the file.
  const std::string want_info = lines({"Title : round trip", "Version : 1.2", "Date : 2026-12-19",
                                       "Contents : blocks", "second contents line"});
  EXPECT_EQ(get_info(&f_, info.data(), kIdent.c_str()), static_cast<int32_t>(want_info.size()) - 1 + 1);
  EXPECT_EQ(std::string(info.data(), want_info.size()), want_info);

  const int32_t body_size = get_body(&f_, nullptr);
  EXPECT_EQ(body_size, f_.header->setup_length);
  std::vector<char> body(static_cast<size_t>(body_size));
  const int32_t got = get_body(&f_, body.data());
  // Text lines lose their indent and comment: 15 + 18 = 33 bytes with the NULs. From the marker
  // on, bytes are copied unchanged, including the end line, and one NUL is added.
  const std::string want_body = std::string("SYS_PARA_A,I,5\0SYS_PARA_B,S,text\0", 33) +
                                std::string("BIN_PARA_BEGIN:\0", 16) + le32(40) + s_.binary +
                                "\r\n*END\r\n\r\n" + '\0';
  EXPECT_EQ(got, static_cast<int32_t>(want_body.size()));
  EXPECT_EQ(std::string(body.data(), static_cast<size_t>(got)), want_body);
  // get_body also leaves two globals behind: the start of the binary data in QDbin_hdr, and its
  // first four bytes as a little endian number in bin_para_found.
  EXPECT_EQ(std::memcmp(QDbin_hdr, s_.binary.data(), 14), 0);
  EXPECT_EQ(bin_para_found, static_cast<int32_t>(le32_from(s_.binary)));

  int16_t count = 0, length = 0;
  std::vector<char> desc(200);
  EXPECT_EQ(get_measure_info(&f_, desc.data(), &count, &length), 200);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(length, 100);
  EXPECT_EQ(std::string(desc.data(), 200), s_.desc);

  std::vector<char> data(70000);
  uint16_t type = 0;
  int16_t info_no = -1;
  // The value returned is the offset behind the block found, so it can be passed on as the
  // starting point of the next search.
  const int64_t after5 = get_data_block(&f_, 5, 0, &type, &info_no, data.data(), data.size());
  EXPECT_GT(after5, 0);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(std::string(data.data(), 256), s_.block5);
  const int64_t after40000 = get_data_block(&f_, 40000, after5, &type, &info_no, data.data(), data.size());
  EXPECT_GT(after40000, after5);
  EXPECT_EQ(type, 0x1001);
  EXPECT_EQ(info_no, 1);
  EXPECT_EQ(std::string(data.data(), s_.block40000.size()), s_.block40000);
  // A null data pointer finds the block and reports its type without copying. The result must
  // match the search that started at after5.
  EXPECT_EQ(get_data_block(&f_, 40000, 0, &type, nullptr, nullptr), after40000);
  EXPECT_EQ(f_.state, kFileClosed);

  std::vector<char> extra(12);
  EXPECT_GT(get_extended_data_block(&f_, 6, 0, &type, &info_no, data.data(), extra.data()), 0);
  EXPECT_EQ(std::string(data.data(), 256), s_.block6);
  EXPECT_EQ(std::string(extra.data(), 12), s_.extra);
  EXPECT_EQ(get_data_block(&f_, 7, 0, nullptr, nullptr, data.data()), -1);

  int32_t n = 0, flags = -1;
  uint32_t block_length = 0;
  ASSERT_EQ(get_data_info(&f_, &n, &block_length, nullptr, &flags), 1);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(block_length, 69632u);  // raised by the long block
  std::vector<int32_t> numbers(3);
  std::vector<uint32_t> lengths(3);
  std::vector<int16_t> infos(3);
  std::vector<uint16_t> types(3);
  ASSERT_EQ(get_extended_data_info(&f_, &n, nullptr, numbers.data(), lengths.data(), &flags, infos.data(),
                                   types.data(), 3),
            1);
  // Entries come in file order. The numbers are the long ones, so 40000 appears and not 0x7FFF.
  EXPECT_EQ(numbers, (std::vector<int32_t>{5, 6, 40000}));
  EXPECT_EQ(lengths, (std::vector<uint32_t>{256, 256, 69632}));
  EXPECT_EQ(infos, (std::vector<int16_t>{0, 1, 1}));
  EXPECT_EQ(types, (std::vector<uint16_t>{3, 2, 0x1001}));
  EXPECT_EQ(get_extended_data_info(&f_, &n, nullptr, numbers.data(), lengths.data(), &flags, nullptr, nullptr, 2),
            0)
      << "arrays shorter than the count must be refused";
}

// The header check is a sum of 16-bit words. Changing one byte moves that sum by 1 to 255, or by
// 256 times as much, and neither is 0 modulo 65536, so every one of the three masks is noticed in
// every byte.
TEST_F(QdFileTest, AnyHeaderByteChangedMakesTheFileInvalid) {
  write_sample(path_, s_);
  const std::string good = read_bytes(path_);
  for (int byte = 0; byte < kQdHeaderSize; ++byte) {
    for (const uint8_t mask : {0x01, 0x80, 0xFF}) {
      SCOPED_TRACE(testing::Message() << "byte " << byte << " ^ " << int(mask));
      std::string bad = good;
      bad[byte] = static_cast<char>(bad[byte] ^ mask);
      write_bytes(path_, bad);
      file_class f{};
      ASSERT_EQ(open_qdfile(&f, path_.c_str(), nullptr), 1);
      EXPECT_EQ(valid_qdfile(&f, kIdent.c_str(), 0), 0);
      EXPECT_EQ(f.header->header_valid, kQdHeaderBad);
      std::vector<char> data(70000);
      // Once the header is marked bad, the block functions refuse to work and get_data_info
      // reports the reason in the flags.
      EXPECT_EQ(get_data_block(&f, 5, 0, nullptr, nullptr, data.data(), data.size()), -1);
      int32_t flags = 0;
      EXPECT_EQ(get_data_info(&f, nullptr, nullptr, nullptr, &flags), 0);
      EXPECT_EQ(flags, kQdFlagBadHeader);
      unlink_qdfile(&f);
    }
  }
}

// Runs every reader over a file, with buffers of the sizes the readers themselves ask for and
// with the capacities given; what is wrong must come back as an error, never as an overrun.
struct ReadOutcome {
  // What valid_qdfile returned; stays 0 when the file could not be opened.
  int32_t valid = 0;
  // Turns false as soon as one of the three blocks is refused or differs from what was written.
  bool all_blocks = true;
};

// Calls the validity checks first, because they set the header state the readers depend on, and
// then goes on whatever they said. Sections are read twice, once with a capacity and once with a
// buffer of just the size the query gave.
ReadOutcome read_everything(const std::string& path, const Sample& s) {
  ReadOutcome o;
  file_class f{};
  if (open_qdfile(&f, path.c_str(), nullptr) != 1) {
    o.all_blocks = false;
    return o;
  }
  o.valid = valid_qdfile(&f, kIdent.c_str(), 0);
  uint16_t app = 0;
  valid_qdfile_ext(&f, kIdent.c_str(), &app);
  for (const char* section : {"*IDENTIFICATION", "*SETUP", "*SETUP_", "*BODY"}) {
    const int32_t size = get(&f, section, kIdent.c_str(), nullptr);
    // A query can return a negative value on a damaged file; max keeps it from turning into a huge
    // size, and the extra byte gives a buffer that is not empty.
    std::vector<char> buf(static_cast<size_t>(std::max(size, 0)) + 1);
    get(&f, section, kIdent.c_str(), buf.data(), buf.size());
    if (size > 0) {
      std::vector<char> exact(static_cast<size_t>(size));
      get(&f, section, kIdent.c_str(), exact.data());  // sized by the query alone
    }
  }
  int16_t count = 0, length = 0;
  const int32_t desc = get_measure_info(&f, nullptr, &count, &length);
  std::vector<char> dbuf(static_cast<size_t>(std::max(desc, 0)));
  get_measure_info(&f, dbuf.data(), &count, &length, dbuf.size());
  int32_t n = 0, flags = 0;
  uint32_t block_length = 0;
  // The count comes from a file that may be damaged, so it is limited before memory is allocated
  // from it.
  if (get_data_info(&f, &n, &block_length, nullptr, &flags) == 1 && n > 0 && n < 1000) {
    std::vector<int32_t> numbers(static_cast<size_t>(n));
    std::vector<uint32_t> lengths(static_cast<size_t>(n));
    get_extended_data_info(&f, &n, &block_length, numbers.data(), lengths.data(), &flags, nullptr, nullptr,
                           numbers.size());
  }
  // 80000 is more than the 69632 bytes of the largest block, and 12 is the extra header size the
  // sample was written with.
  std::vector<char> data(80000), extra(12);
  const struct { int32_t no; const std::string* want; } kBlocks[] = {
      {5, &s.block5}, {40000, &s.block40000}, {6, &s.block6}};
  for (const auto& b : kBlocks) {
    const int64_t r = b.no == 6 ? get_extended_data_block(&f, 6, 0, nullptr, nullptr, data.data(), extra.data(),
                                                          data.size(), extra.size())
                                : get_data_block(&f, b.no, 0, nullptr, nullptr, data.data(), data.size());
    if (r < 0 || std::string(data.data(), b.want->size()) != *b.want) o.all_blocks = false;
  }
  unlink_qdfile(&f);
  return o;
}

// Cuts the file at 0/16 to 15/16 of its length. The long block stands last, so each cut takes at
// least part of it and all_blocks must be false. The whole file is read at the end to prove that
// the same steps do succeed on good data.
TEST_F(QdFileTest, TruncatedFilesAreRefusedOrReadInPart) {
  write_sample(path_, s_);
  const std::string good = read_bytes(path_);
  for (int k = 0; k < 16; ++k) {
    const size_t cut = good.size() * k / 16;
    SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << good.size());
    write_bytes(path_, good.substr(0, cut));
    const ReadOutcome o = read_everything(path_, s_);
    EXPECT_FALSE(o.all_blocks) << "a cut file gave every block";
    if (cut < static_cast<size_t>(kQdHeaderSize)) {
      EXPECT_EQ(o.valid, 0);
    }
  }
  write_bytes(path_, good);
  const ReadOutcome whole = read_everything(path_, s_);
  EXPECT_EQ(whole.valid, 14);
  EXPECT_TRUE(whole.all_blocks);
}

TEST_F(QdFileTest, RandomlyDamagedFilesNeverOverrun) {
  write_sample(path_, s_);
  const std::string good = read_bytes(path_);
  // The fixed seed repeats the same damage on every run, so a failing round can be found again by
  // its number.
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    std::string bad = good;
    const int flips = 1 + static_cast<int>(rng() % 8);
    // Most rounds keep the header whole, so the damage reaches the sections and blocks.
    const size_t from = round % 4 == 0 ? 0 : static_cast<size_t>(kQdHeaderSize);
    for (int i = 0; i < flips; ++i) {
      const size_t at = from + rng() % (bad.size() - from);
      // The mask lies between 1 and 255 and is never 0, so each step changes its byte.
      bad[at] = static_cast<char>(bad[at] ^ (1 + rng() % 255));
    }
    SCOPED_TRACE(round);
    write_bytes(path_, bad);
    // The outcome is not checked, since damage may hit bytes no reader looks at; a round passes if
    // the readers return.
    read_everything(path_, s_);
  }
}

// The header is complete after put_info alone, so a file with no further section is valid. An
// identifier that differs, or a null one, gives 0 even though the header is good.
TEST_F(QdFileTest, PutInfoAloneGivesAValidFile) {
  ASSERT_EQ(create_qdfile(&f_, path_.c_str(), nullptr), 1);
  ASSERT_EQ(put_info(&f_, kIdent.c_str(), 0, lines({"TITLE : x"}).c_str()), 0);
  ASSERT_EQ(unlink_qdfile(&f_), 0);
  open();
  EXPECT_EQ(valid_qdfile(&f_, kIdent.c_str(), 0), 14);
  EXPECT_EQ(valid_qdfile(&f_, "\x04Other Data File\x04", 0), 0);
  EXPECT_EQ(valid_qdfile(&f_, nullptr, 0), 0);
  EXPECT_TRUE(wfx_check::check(read_bytes(path_)).faults.empty());
}

// The second ID line sits in the body, behind the end line of the identification section. The
// search for the identifier has to stop at that end line, or the file would pass for "Other" too.
TEST_F(QdFileTest, IdentificationAfterEndDoesNotCount) {
  ASSERT_EQ(create_qdfile(&f_, path_.c_str(), nullptr), 1);
  ASSERT_EQ(put_info(&f_, "\x04Mine\x04", 0, lines({"TITLE : x"}).c_str()), 0);
  ASSERT_EQ(put_body(&f_, (lines({"ID : \x04Other\x04"}) + '\0').c_str()), 0);
  ASSERT_EQ(unlink_qdfile(&f_), 0);
  open();
  EXPECT_EQ(valid_qdfile(&f_, "\x04Mine\x04", 0), 14);
  EXPECT_EQ(valid_qdfile(&f_, "\x04Other\x04", 0), 0);
}

TEST_F(QdFileTest, RevisionWordCarriesApplicationAndExtraHeader) {
  // The top digit times four is the extra header size, and the word without its low digit is the
  // application number: 0xF0FF gives 15 * 4 = 60 and 0xF0F. Its low digit F is replaced when
  // written, so the file still validates as 14.
  const struct { uint16_t word; uint16_t want_app; uint16_t want_ext; } kCases[] = {
      {0x0150, 0x15, 0}, {0x3150, 0x315, 12}, {0x0000, 0, 0}, {0xF0FF, 0xF0F, 60}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    file_class f{};
    ASSERT_EQ(create_qdfile(&f, path_.c_str(), nullptr), 1);
    ASSERT_EQ(put_info(&f, kIdent.c_str(), c.word, lines({"TITLE : x"}).c_str()), 0);
    ASSERT_EQ(unlink_qdfile(&f), 0);
    ASSERT_EQ(open_qdfile(&f, path_.c_str(), nullptr), 1);
    uint16_t app = 0xFFFF;
    EXPECT_EQ(valid_qdfile_ext(&f, kIdent.c_str(), &app), 14);
    EXPECT_EQ(app, c.want_app);
    EXPECT_EQ(f.header->ext_block_hdr_length, c.want_ext);
    unlink_qdfile(&f);
  }
}

// Runs of blanks shrink to one, and a line too long for the reader comes back in parts: the 400
// letters as 368 and 32. The count returned includes every NUL and the empty line at the end.
TEST_F(QdFileTest, InfoLinesComeBackCleaned) {
  ASSERT_EQ(create_qdfile(&f_, path_.c_str(), nullptr), 1);
  const std::string l300(300, 'm'), l400(400, 'n');
  ASSERT_EQ(put_info(&f_, kIdent.c_str(), 0,
                     lines({"TITLE : x", "AUTHOR : a   b", "CONTENTS : " + l300, l400}).c_str()),
            0);
  ASSERT_EQ(unlink_qdfile(&f_), 0);
  open();
  // An ID line that differs from the identifier asked for is returned as part of the text. Its
  // literal is split after \x04 because E is a hex digit and would otherwise be read into the
  // escape.
  const struct { const char* name; const char* ident; std::string want; } kCases[] = {
      {"matching_ident", kIdent.c_str(),
       lines({"Title : x", "Author : a b", "Contents : " + l300, l400.substr(0, 368), l400.substr(368)})},
      {"other_ident", "\x04" "Else\x04",
       lines({"ID : " + kIdent, "Title : x", "Author : a b", "Contents : " + l300, l400.substr(0, 368),
              l400.substr(368)})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<char> buf(2000, '#');
    const int32_t got = get_info(&f_, buf.data(), c.ident, buf.size());
    EXPECT_EQ(got, static_cast<int32_t>(c.want.size()));
    EXPECT_EQ(std::string(buf.data(), c.want.size()), c.want);
  }
}

TEST_F(QdFileTest, SmallBuffersGetWhatFitsTerminated) {
  write_sample(path_, s_);
  open();
  // The first line takes 19 bytes with its NUL. "Version : 1.2" would need 14 more, which 24 bytes
  // cannot hold, so it is left out whole and not cut.
  std::vector<char> buf(24, '#');
  const int32_t got = get_info(&f_, buf.data(), kIdent.c_str(), buf.size());
  EXPECT_EQ(got, 20);  // "Title : round trip" and its NUL, then the final NUL
  EXPECT_EQ(std::string(buf.data(), 20), std::string("Title : round trip\0\0", 20));
  EXPECT_EQ(buf[20], '#');
  // Binary data is refused outright where text is shortened: each buffer below is too small, three
  // of them by a single byte, and the result is -1.
  std::vector<char> desc(199);
  EXPECT_EQ(get_measure_info(&f_, desc.data(), nullptr, nullptr, desc.size()), -1);
  std::vector<char> data(255);
  EXPECT_EQ(get_data_block(&f_, 5, 0, nullptr, nullptr, data.data(), data.size()), -1);
  std::vector<char> big(70000);
  EXPECT_EQ(get_data_block(&f_, 40000, 0, nullptr, nullptr, big.data(), 60000), -1);
  std::vector<char> extra(11);
  EXPECT_EQ(get_extended_data_block(&f_, 6, 0, nullptr, nullptr, big.data(), extra.data(), big.size(), extra.size()),
            -1);
}

// The input is a four byte count followed by the data. The section is 8 + 300 + 5 = 313 bytes: its
// name with a NUL, the data, and the end mark with a NUL.
TEST_F(QdFileTest, BinarySetupRoundTrips) {
  const std::string data = pattern(300, 1);
  ASSERT_EQ(create_qdfile(&f_, path_.c_str(), nullptr), 1);
  ASSERT_EQ(put_info(&f_, kIdent.c_str(), 0, lines({"TITLE : x"}).c_str()), 0);
  ASSERT_EQ(put_bin_body(&f_, (le32(300) + data).data()), 0);
  EXPECT_EQ(f_.header->setup_length, 313);
  ASSERT_EQ(unlink_qdfile(&f_), 0);
  open();
  EXPECT_EQ(get_bin_body(&f_, nullptr), 313);
  std::vector<char> buf(313);
  EXPECT_EQ(get_bin_body(&f_, buf.data()), 313);
  EXPECT_EQ(std::string(buf.data(), 313), std::string("*SETUP_\0", 8) + data + std::string("*END\0", 5));
  // With this special pointer the section is searched for but no size is returned: the result is 0
  // although the section exists.
  EXPECT_EQ(get_bin_body(&f_, qd_search_only()), 0);
}

// The frame adds 13 bytes, so 32767 bytes of data make 32780, beyond the largest signed 16-bit
// number. The text case has 400 lines of 101 bytes, 40400 in all. A refused section must leave the
// header's offsets and lengths unchanged.
TEST_F(QdFileTest, OversizedSectionsAreRefused) {
  ASSERT_EQ(create_qdfile(&f_, path_.c_str(), nullptr), 1);
  ASSERT_EQ(put_info(&f_, kIdent.c_str(), 0, lines({"TITLE : x"}).c_str()), 0);
  const qdfile_header before = *f_.header;
  EXPECT_EQ(put_bin_body(&f_, (le32(32767) + std::string(32767, 'z')).data()), -1);
  EXPECT_EQ(f_.error, BFILE_OVERFLOW);
  std::vector<std::string> many(400, std::string(100, 'w'));
  std::string text;
  for (const auto& l : many) text += l + '\0';
  text += std::string(2, '\0');
  EXPECT_EQ(put_body(&f_, text.c_str()), -1);
  EXPECT_EQ(f_.header->setup_length, before.setup_length);
  EXPECT_EQ(f_.header->meas_info_offset, before.meas_info_offset);
}

TEST_F(QdFileTest, SectionTextRules) {
  // A semicolon cuts the rest of the line, and space, tab, CR, LF and form feed count as blanks.
  // Vertical tab and bytes above 0x7F are kept, so isspace would give other results here.
  const struct { const char* name; std::string in; std::string out; } kCases[] = {
      {"comment_cut", "KEY = a;b", "KEY = a"},
      {"whitespace", " \t a \r\n\f b  ", "a b"},
      {"only_comment", ";x", ""},
      {"blank", "   ", ""},
      {"empty", "", ""},
      {"one_word", "*BODY", "*BODY"},
      {"runs_between_words", "a \t\t  b\n\nc", "a b c"},
      {"vertical_tab_and_high_bytes_kept", "\va\xA0 b\v", "\va\xA0 b\v"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string s = c.in;
    // The text is shortened in place and its new length returned.
    EXPECT_EQ(qd_strcompress(s.data()), static_cast<int32_t>(c.out.size()));
    EXPECT_STREQ(s.c_str(), c.out.c_str());
  }
  int32_t bytes = 0;
  // The byte count covers the lines with their NULs, 3 + 2, but not the empty line that ends the
  // list.
  EXPECT_EQ(qd_strconvert_ext(std::string("ab\0c\0\0", 6).c_str(), &bytes), (std::vector<std::string>{"ab", "c"}));
  EXPECT_EQ(bytes, 5);
  // An empty list still yields one empty string, so callers do not get an empty vector here.
  EXPECT_EQ(qd_strconvert(std::string("\0\0", 2).c_str()), (std::vector<std::string>{""}));
}

// An untouched record can be released as well and gives 0. The extension argument replaces the one
// in the path, so a.wfx becomes a.set. After a failed open the reason stays in the record.
TEST_F(QdFileTest, UnlinkFreesTheHeaderInEveryState) {
  EXPECT_EQ(unlink_qdfile(&f_), 0);
  ASSERT_EQ(create_qdfile(&f_, dir_.file("a.wfx").c_str(), ".set"), 1);
  EXPECT_STREQ(f_.name, dir_.file("a.set").c_str());
  EXPECT_EQ(f_.state, kFileOpen);
  EXPECT_EQ(unlink_qdfile(&f_), 0);
  EXPECT_EQ(f_.state, kFileEmpty);
  EXPECT_EQ(f_.header, nullptr);
  EXPECT_EQ(f_.name[0], '\0');
  EXPECT_EQ(open_qdfile(&f_, dir_.file("missing").c_str(), ".wfx"), -1);
  EXPECT_EQ(f_.error, BFILE_OPEN);
}

TEST_F(QdFileTest, BlockTypesFollowTheWriterRules) {
  // Type 1 turns into 3 with each writer it is given to. The two long writers also turn 0x11 into
  // 0x13, while the fixed one keeps it. The long writer for files makes 0x28 and 0x2A odd; the one
  // for buffers leaves 0x28 alone.
  const struct { const char* writer; uint16_t given, want; } kCases[] = {
      {"long", 0x28, 0x29}, {"long", 0x11, 0x13}, {"long", 0x21, 0x21}, {"long", 1, 3},
      {"long", 0x2A, 0x2B}, {"long", 0x05, 0x05}, {"fixed", 1, 3},       {"fixed", 0x11, 0x11},
      {"fixed", 0x28, 0x28}, {"extended", 1, 3},  {"buffer_long", 0x28, 0x28}, {"buffer_long", 0x11, 0x13},
      {"buffer_fixed", 1, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.writer << " " << c.given);
    const std::string w(c.writer);
    const std::string data(16, 'd');
    uint16_t type = 0;
    if (w.starts_with("buffer")) {
      qdfile_header h{};
      h.data_block_length = 16;
      h.data_block_offset = 100;
      // 100 bytes stand for the front of a file, then come the block header of 22 and the data of
      // 16, which gives the end offset 138. The writers get the address of the block and,
      // separately, its offset in the file.
      std::vector<uint8_t> image(100 + 22 + 16);
      const int64_t end = w == "buffer_long"
                              ? put_long_data_block_to_buffer(image.data() + 100, &h, 100, 1, c.given, 16, 0,
                                                              data.data(), image.size() - 100)
                              : put_data_block_to_buffer(image.data() + 100, &h, 100, 1, c.given, 0, data.data(),
                                                         image.size() - 100);
      EXPECT_EQ(end, 138);
      EXPECT_EQ(get_data_block_from_buffer(image.data(), static_cast<int64_t>(image.size()), &h, 1, 0, &type,
                                           nullptr, nullptr),
                138);
    } else {
      file_class f{};
      ASSERT_EQ(create_qdfile(&f, path_.c_str(), nullptr), 1);
      // The top digit 1 gives one word of extra block header, so the extended writer has something
      // to write even though its extra pointer is null here.
      ASSERT_EQ(put_info(&f, kIdent.c_str(), 0x1000, lines({"TITLE : x"}).c_str()), 0);
      // The fixed and extended writers take their length from the header, so 16 has to be set
      // before they run.
      ASSERT_EQ(put_measure_info(&f, nullptr, 0, 0, 16), 0);
      const int64_t end = w == "long"       ? put_long_data_block(&f, 1, c.given, 16, 0, data.data())
                          : w == "fixed"    ? put_data_block(&f, 1, c.given, 0, data.data())
                                            : put_extended_data_block(&f, 1, c.given, 0, data.data(), nullptr);
      EXPECT_GT(end, 0);
      EXPECT_GT(get_data_block(&f, 1, 0, &type, nullptr, nullptr), 0);
      unlink_qdfile(&f);
    }
    EXPECT_EQ(type, c.want);
  }
}

// Bit 0x1000 in the type asks for compression. If the packed form is not smaller, the data is
// stored plain and the bit dropped, so 0x1001 becomes 0x0001. Readers see the type as stored and
// get plain data either way.
TEST_F(QdFileTest, CompressionIsKeptOnlyWhenItPays) {
  const struct { const char* name; std::string data; uint16_t want_type; bool smaller; } kCases[] = {
      {"compressible", std::string(50000, 'x'), 0x1001, true},
      {"noise", noise(50000, 1), 0x0001, false},
      {"empty", std::string(), 0x0001, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    file_class f{};
    ASSERT_EQ(create_qdfile(&f, path_.c_str(), nullptr), 1);
    ASSERT_EQ(put_info(&f, kIdent.c_str(), 0, lines({"TITLE : x"}).c_str()), 0);
    ASSERT_EQ(put_measure_info(&f, nullptr, 0, 0, 0), 0);
    const int64_t end = put_long_data_block(&f, 9, 0x1001, static_cast<uint32_t>(c.data.size()), 0, c.data.data());
    ASSERT_GT(end, 0);
    unlink_qdfile(&f);
    const wfx_check::Report r = wfx_check::check(read_bytes(path_));
    for (const auto& fault : r.faults) ADD_FAILURE() << fault;
    ASSERT_EQ(r.blocks.size(), 1u);
    EXPECT_EQ(r.blocks[0].type, c.want_type);
    EXPECT_EQ(r.blocks[0].length, c.data.size());
    // The distance from the data to the next block is the room really used in the file, while
    // length gives the size of the unpacked data.
    EXPECT_EQ(r.blocks[0].next - r.blocks[0].data_offset < c.data.size(), c.smaller);
    EXPECT_EQ(r.blocks[0].data, c.data);
    ASSERT_EQ(open_qdfile(&f, path_.c_str(), nullptr), 1);
    ASSERT_EQ(valid_qdfile(&f, kIdent.c_str(), 0), 14);
    // The extra byte keeps the pointer from being null in the empty case; a null one would ask for
    // a search without data.
    std::vector<char> out(c.data.size() + 1);
    uint16_t type = 0;
    EXPECT_EQ(get_data_block(&f, 9, 0, &type, nullptr, out.data(), out.size()), end);
    EXPECT_EQ(type, c.want_type);
    EXPECT_EQ(std::string(out.data(), c.data.size()), c.data);
    // the memory image of the whole file gives the same plain data (a block of no data at the
    // image's end has no target inside the image)
    const std::string image = read_bytes(path_);
    if (c.data.empty()) {
      unlink_qdfile(&f);
      continue;
    }
    // Filled with a byte that the expected data does not consist of, so a read that copies nothing
    // cannot pass.
    std::vector<char> from_image(c.data.size() + 1, '\x7F');
    type = 0;
    EXPECT_EQ(get_data_block_from_buffer(reinterpret_cast<const uint8_t*>(image.data()),
                                         static_cast<int64_t>(image.size()), f.header, 9, 0, &type,
                                         nullptr, from_image.data(), from_image.size()),
              end);
    EXPECT_EQ(type, c.want_type);
    EXPECT_EQ(std::string(from_image.data(), c.data.size()), c.data);
    unlink_qdfile(&f);
  }
}

// The compressed data is a ZIP archive, and the damage hits its start, the packed stream, the
// closing record of 22 bytes and the directory entry before it. The header sum covers the file
// header alone, so the file stays valid and the error has to come from unpacking.
TEST_F(QdFileTest, CompressedBlockThatCannotBeExpandedFails) {
  write_sample(path_, s_);
  const std::string good = read_bytes(path_);
  const wfx_check::Report r = wfx_check::check(good, {6});
  ASSERT_EQ(r.blocks.size(), 3u);
  // The third block is number 40000, the compressed one of the sample.
  const wfx_check::Block& z = r.blocks[2];
  const struct { const char* name; size_t at; } kDamage[] = {
      {"local_signature", z.data_offset}, {"deflate_stream", z.data_offset + 60},
      {"end_record", z.next - 22}, {"member_size", z.next - 54}};
  for (const auto& d : kDamage) {
    SCOPED_TRACE(d.name);
    std::string bad = good;
    bad[d.at] = static_cast<char>(bad[d.at] ^ 0x5A);
    write_bytes(path_, bad);
    file_class f{};
    ASSERT_EQ(open_qdfile(&f, path_.c_str(), nullptr), 1);
    ASSERT_EQ(valid_qdfile(&f, kIdent.c_str(), 0), 14);
    std::vector<char> out(80000);
    EXPECT_EQ(get_data_block(&f, 40000, 0, nullptr, nullptr, out.data(), out.size()), -1);
    unlink_qdfile(&f);
  }
}

TEST_F(QdFileTest, ProgressHookSeesTheCompression) {
  // Static, so that the lambda below can use it without a capture; cleared because it keeps its
  // content if the test is repeated in one process.
  static std::vector<double> seen;
  seen.clear();
  set_zip_progress_hook([](double part) { seen.push_back(part); });
  const std::string data(3 << 20, 'p');
  ASSERT_EQ(create_qdfile(&f_, path_.c_str(), nullptr), 1);
  ASSERT_EQ(put_info(&f_, kIdent.c_str(), 0, lines({"TITLE : x"}).c_str()), 0);
  ASSERT_EQ(put_measure_info(&f_, nullptr, 0, 0, 0), 0);
  EXPECT_GT(put_long_data_block(&f_, 1, 0x1001, static_cast<uint32_t>(data.size()), 0, data.data()), 0);
  // The hook is global and would go on being called by later tests.
  set_zip_progress_hook(nullptr);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 0.0);
  EXPECT_EQ(seen.back(), 1.0);
  // The parts reported must not go backwards, and they run from exactly 0 to exactly 1.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(ZipPartDone.load(), 1.0);
}

// Blocks small and large (the large one's data written apart from its header) give the same
// file as the memory image of the same blocks.
TEST_F(QdFileTest, LargeAndSmallBlocksGiveTheImagesBytes) {
  const std::string big = noise(2 << 20, 5), small = noise(300, 6);
  ASSERT_EQ(create_qdfile(&f_, path_.c_str(), nullptr), 1);
  ASSERT_EQ(put_info(&f_, kIdent.c_str(), 0, lines({"TITLE : x"}).c_str()), 0);
  ASSERT_EQ(put_measure_info(&f_, nullptr, 0, 0, 300), 0);
  // The bytes up to the first block are taken while no block exists. The header is copied at the
  // same moment, so the image writers count their blocks from 0 on their own copy.
  const std::string front = read_bytes(path_);
  qdfile_header image_header = *f_.header;
  const int64_t after_small = put_data_block(&f_, 1, 2, 0, small.data());
  const int64_t end = put_long_data_block(&f_, 2, 2, static_cast<uint32_t>(big.size()), 0, big.data());
  ASSERT_GT(after_small, 0);
  // A plain block takes its 22 byte header and its data, with no padding.
  EXPECT_EQ(end, after_small + kQdBlockHeaderSize + static_cast<int64_t>(big.size()));

  std::vector<uint8_t> image(front.size() + 2 * kQdBlockHeaderSize + big.size() + small.size());
  std::memcpy(image.data(), front.data(), front.size());
  int64_t at = static_cast<int64_t>(front.size());
  at = put_data_block_to_buffer(image.data() + at, &image_header, at, 1, 2, 0, small.data(), image.size() - at);
  at = put_long_data_block_to_buffer(image.data() + at, &image_header, at, 2, 2,
                                     static_cast<uint32_t>(big.size()), 0, big.data(), image.size() - at);
  EXPECT_EQ(at, end);
  // The header is encoded last, because the two block writers changed its count and block length;
  // it replaces the older one copied in with the front.
  encode_qdfile_header(image_header, image.data());
  EXPECT_TRUE(read_bytes(path_) == std::string(image.begin(), image.end()));
}

// The archive goes straight into the file, with no block header around it. An archive that turns
// out larger than its data must be noticed before the first byte is written, so the file size
// stays the same.
TEST_F(QdFileTest, CompressBufWritesAnArchiveAtThePosition) {
  ASSERT_EQ(create_qdfile(&f_, path_.c_str(), nullptr), 1);
  const std::string data(10000, 'q');
  EXPECT_EQ(compress_buf_and_write_to_file(&f_, data.data(), static_cast<uint32_t>(data.size())), 0);
  const int64_t size = size_file64(&f_);
  EXPECT_GT(size, 0);
  EXPECT_LT(size, 10000);
  EXPECT_NE(compress_buf_and_write_to_file(&f_, noise(1000, 3).data(), 1000), 0)
      << "an archive larger than the data is refused";
  EXPECT_EQ(size_file64(&f_), size) << "nothing is written for a refused archive";
}

TEST_F(QdFileTest, FlagsTellTheKindsOfBlocks) {
  // The flags are combined over all blocks: 4 or 5 sets one, 0xB and 0x1F set the other, and types
  // 2 and 3 set none.
  const struct { std::vector<uint16_t> types; int32_t want; } kCases[] = {
      {{1, 5}, kQdFlagKind4or5}, {{0xB}, kQdFlagKind10Up}, {{2, 4, 0x1F}, kQdFlagKind4or5 | kQdFlagKind10Up},
      {{2, 3}, 0}};
  for (const auto& c : kCases) {
    file_class f{};
    ASSERT_EQ(create_qdfile(&f, path_.c_str(), nullptr), 1);
    ASSERT_EQ(put_info(&f, kIdent.c_str(), 0, lines({"TITLE : x"}).c_str()), 0);
    ASSERT_EQ(put_measure_info(&f, nullptr, 0, 0, 4), 0);
    int32_t no = 1;
    for (uint16_t t : c.types) ASSERT_GT(put_data_block(&f, no++, t, 0, "abcd"), 0);
    int32_t flags = -1;
    EXPECT_EQ(get_data_info(&f, nullptr, nullptr, nullptr, &flags), 1);
    EXPECT_EQ(flags, c.want);
    unlink_qdfile(&f);
  }
}

// A file of three blocks of four bytes with the header offsets of its blocks.
struct SmallFile {
  // Four entries: the starts of blocks 1 to 3 and the end of the third, because each append
  // returns the offset where the next block would begin.
  std::vector<int64_t> block_at;
};

SmallFile write_small(const std::string& path) {
  SmallFile s;
  file_class f{};
  create_qdfile(&f, path.c_str(), nullptr);
  put_info(&f, kIdent.c_str(), 0, lines({"TITLE : x"}).c_str());
  // The length 4 fits the literal "wxyz" used for each block, so a block takes 22 + 4 = 26 bytes.
  put_measure_info(&f, nullptr, 0, 0, 4);
  s.block_at.push_back(f.header->data_block_offset);
  for (int32_t no = 1; no <= 3; ++no) s.block_at.push_back(put_data_block(&f, no, 2, 0, "wxyz"));
  unlink_qdfile(&f);
  return s;
}

// A search from offset 0 has to pass through block 1 and fails on its ruined header. Starting at
// the known offset of block 2 or 3, block 1 is not read at all.
TEST_F(QdFileTest, LookupFromAGivenOffsetSkipsTheEarlierChain) {
  const SmallFile s = write_small(path_);
  std::string bytes = read_bytes(path_);
  for (int i = 0; i < kQdBlockHeaderSize; ++i) bytes[s.block_at[0] + i] = '\xEE';  // block 1 destroyed
  write_bytes(path_, bytes);
  open();
  ASSERT_EQ(valid_qdfile(&f_, kIdent.c_str(), 0), 14);
  char out[4];
  EXPECT_EQ(get_data_block(&f_, 2, 0, nullptr, nullptr, out, sizeof out), -1);
  EXPECT_EQ(get_data_block(&f_, 2, s.block_at[1], nullptr, nullptr, out, sizeof out), s.block_at[2]);
  EXPECT_EQ(get_data_block(&f_, 3, s.block_at[2], nullptr, nullptr, out, sizeof out), s.block_at[3]);
}

// Following the link from block 2 to block 1 would go round without end. A next offset that does
// not lead forward therefore ends the search with -1, and the listing of all blocks fails too.
TEST_F(QdFileTest, BackwardChainEndsTheSearch) {
  const SmallFile s = write_small(path_);
  std::string bytes = read_bytes(path_);
  // block 2 points back at block 1
  const int64_t at = s.block_at[1] + 6;
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(s.block_at[0] >> (8 * i));
  write_bytes(path_, bytes);
  open();
  ASSERT_EQ(valid_qdfile(&f_, kIdent.c_str(), 0), 14);
  char out[4];
  EXPECT_EQ(get_data_block(&f_, 3, 0, nullptr, nullptr, out, sizeof out), -1);
  EXPECT_EQ(get_data_info(&f_, nullptr, nullptr, nullptr, nullptr), 0);
}

// 0x7FFF + 3 = 32770 blocks are more than the 16-bit count can show: it stops at 0x7FFF and the
// extended count holds the real number. Readers must use the latter to reach the last blocks.
TEST_F(QdFileTest, MemoryImageCountsPastTheShortField) {
  constexpr uint32_t kBlocks = 0x7FFF + 3;
  qdfile_header h{};
  // No file was created here, so the fields that creation and validation would fill are set by
  // hand.
  h.revision = kQdRevision;
  h.header_valid = kQdHeaderOk;
  h.data_block_offset = kQdHeaderSize;
  h.data_block_length = 2;
  // Each block takes 24 bytes, a header of 22 and two bytes of data that hold its index.
  std::vector<uint8_t> image(kQdHeaderSize + size_t{kBlocks} * 24);
  int64_t at = kQdHeaderSize;
  for (uint32_t i = 0; i < kBlocks; ++i) {
    const uint8_t two[2] = {uint8_t(i), uint8_t(i >> 8)};
    const int64_t next = put_data_block_to_buffer(image.data() + at, &h, at, static_cast<int32_t>(i + 1), 2, 0, two,
                                                  image.size() - static_cast<size_t>(at));
    ASSERT_EQ(next, at + 24);
    at = next;
  }
  EXPECT_EQ(h.no_of_data_blocks, 0x7FFF);
  EXPECT_EQ(h.ext_no_of_data_blocks, kBlocks);
  uint8_t out[2];
  EXPECT_EQ(get_data_block_from_buffer(image.data(), at, &h, 0x8001, 0, nullptr, nullptr, out,
                                       sizeof out),
            kQdHeaderSize + int64_t{0x8001} * 24);
  // Block numbers start at 1, so block 0x8001 holds the index 0x8000, and the offset returned lies
  // behind 0x8001 blocks.
  EXPECT_EQ(out[0], uint8_t(0x8000));
  EXPECT_EQ(out[1], uint8_t(0x8000 >> 8));
  EXPECT_EQ(get_data_block_from_buffer(image.data(), at, &h, 999999, 0, nullptr, nullptr, out, sizeof out), -1);
  // 30 bytes are less than the 42 of the file header, so no block can lie inside such an image.
  EXPECT_EQ(get_data_block_from_buffer(image.data(), 30, &h, 1, 0, nullptr, nullptr, out, sizeof out), -1);

  // The image written as a file reports the full count.
  encode_qdfile_header(h, image.data());
  write_bytes(path_, std::string(image.begin(), image.end()));
  open();
  ASSERT_EQ(valid_qdfile(&f_, kIdent.c_str(), 0), 14);
  int32_t n = 0;
  EXPECT_EQ(get_data_info(&f_, &n, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(n, static_cast<int32_t>(kBlocks));
}

// The block needs 22 + 100 = 122 bytes and the image has 121. The writer must check this first: it
// returns 0, leaves the image as it was and does not count the block.
TEST_F(QdFileTest, ImageWithoutRoomIsNotWritten) {
  qdfile_header h{};
  h.data_block_length = 100;
  std::vector<uint8_t> image(121, 0xCC);
  const std::string data(100, 'd');
  EXPECT_EQ(put_data_block_to_buffer(image.data(), &h, 0, 1, 2, 0, data.data(), image.size()), 0);
  EXPECT_EQ(image[0], 0xCC);
  EXPECT_EQ(h.no_of_data_blocks, 0);
}

// Every failed append of a long block is reported in the record, and leaves the header's block
// length as it was: the fixed-length writers that follow append exactly that many bytes from
// their callers' buffers.
TEST_F(QdFileTest, EveryFailedWriteOfABlockIsReportedAndKeepsTheBlockLength) {
  const struct {
    const char* what;
    std::string data;
    uint16_t type;
    unsigned faults;
  } kCases[] = {
      {"compressed", std::string(4096, 'a'), 0x1001, plat::fs_test::kWrite | plat::fs_test::kClose},
      {"plain, one write with its header", noise(4096, 2), 2, plat::fs_test::kWrite | plat::fs_test::kSeek},
  };
  const std::string small = pattern(8, 4);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each round lets one later operation fail than the round before. The loop has no bound of its
    // own: it ends with the first round in which no fault fired, because then every operation has
    // had its turn, and that round must succeed.
    for (int n = 0;; ++n) {
      SCOPED_TRACE(n);
      file_class f{};
      ASSERT_EQ(create_qdfile(&f, path_.c_str(), nullptr), 1);
      ASSERT_EQ(put_info(&f, kIdent.c_str(), 0, lines({"TITLE : x"}).c_str()), 0);
      ASSERT_EQ(put_measure_info(&f, nullptr, 0, 0, 8), 0);
      GenWrFileErr = 0;
      int64_t rc = 0;
      int fired = 0;
      {
        // The fault lives in its own scope, so the calls after it write normally. fired() has to
        // be read before the scope ends.
        plat::fs_test::FailNth fail(n, c.faults, false, ENOSPC);
        rc = put_long_data_block(&f, 1, c.type, static_cast<uint32_t>(c.data.size()), 0, c.data.data());
        fired = fail.fired();
      }
      if (fired == 0) {
        EXPECT_GT(rc, 0);
        EXPECT_EQ(f.header->data_block_length, 4096u);
        unlink_qdfile(&f);
        break;
      }
      EXPECT_EQ(rc, 0);
      EXPECT_NE(f.error, 0);
      // A fault after the block was counted, such as one while closing, leaves the new length in
      // place. Without a counted block the length must be back at 8, as otherwise the next append
      // would read 4096 bytes from a buffer of 8.
      if (f.header->no_of_data_blocks == 0) {
        EXPECT_EQ(f.header->data_block_length, 8u);
        EXPECT_GT(put_data_block(&f, 2, 2, 0, small.data()), 0);  // takes its 8 bytes
      }
      unlink_qdfile(&f);
    }
  }
  GenWrFileErr = 0;
}

// The record gets the library's own code for a failed write, and the global keeps the system error
// behind it.
TEST_F(QdFileTest, FailedSectionWriteReachesTheRecord) {
  ASSERT_EQ(create_qdfile(&f_, path_.c_str(), nullptr), 1);
  {
    plat::fs_test::FailNth fail(0, plat::fs_test::kWrite, false, ENOSPC);
    EXPECT_EQ(put_info(&f_, kIdent.c_str(), 0, lines({"TITLE : x"}).c_str()), -1);
  }
  EXPECT_EQ(f_.error, BFILE_WRITE);
  EXPECT_EQ(GenWrFileErr, ENOSPC);
}

TEST_F(QdFileTest, BlocksBeyondTwoGibibytes) {
  const SmallFile s = write_small(path_);
  // Block 3 is followed by a gap that takes the file past 2 GiB; the next block goes behind it.
  constexpr int64_t kFar = (int64_t{5} << 29) + 10;  // 2.5 GiB
  std::string bytes = read_bytes(path_);
  const int64_t next_field = s.block_at[2] + 6;  // block 3's next_block_offset
  // The writer finds the place for a new block by following the chain, so changing the last link
  // moves the next append to kFar.
  for (int i = 0; i < 4; ++i) bytes[next_field + i] = static_cast<char>(kFar >> (8 * i));
  write_bytes(path_, bytes);
  // Extends the file without writing data, which on most Linux file systems takes up next to no
  // disk space.
  ASSERT_EQ(::truncate(path_.c_str(), kFar), 0);
  open();
  ASSERT_EQ(valid_qdfile(&f_, kIdent.c_str(), 0), 14);
  const int64_t end = put_data_block(&f_, 4, 2, 0, "FAR!");
  EXPECT_EQ(end, kFar + 26);
  char out[4] = {};
  uint16_t type = 0;
  EXPECT_EQ(get_data_block(&f_, 4, 0, &type, nullptr, out, sizeof out), kFar + 26);
  EXPECT_EQ(std::string(out, 4), "FAR!");
  int32_t n = 0;
  std::vector<int32_t> numbers(4);
  EXPECT_EQ(get_data_info(&f_, &n, nullptr, numbers.data(), nullptr, 4), 1);
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(QdFileTest, DamagedEndLinesStayInTheQueriedRoom) {
  write_sample(path_, s_);
  std::string bytes = read_bytes(path_);
  // every end line of the file damaged, so a reader runs on into the blocks
  for (size_t at = bytes.find("*END"); at != std::string::npos; at = bytes.find("*END", at + 1)) bytes[at + 3] = 'X';
  write_bytes(path_, bytes);
  open();
  ASSERT_EQ(valid_qdfile(&f_, kIdent.c_str(), 0), 14);
  for (const char* section : {"*IDENTIFICATION", "*SETUP"}) {
    SCOPED_TRACE(section);
    const int32_t size = get(&f_, section, kIdent.c_str(), nullptr);
    ASSERT_GT(size, 0);
    std::vector<char> exact(static_cast<size_t>(size));
    const int32_t got = get(&f_, section, kIdent.c_str(), exact.data());
    EXPECT_GT(got, 0);
    EXPECT_LE(got, size);
  }
}

TEST_F(QdFileTest, FilesWithoutAValidHeaderAreSearchedFromTheStart) {
  // The 40 letters and the line end fill the 42 bytes where a header would be, so the check sum
  // fails and the sections must be found by their names. Comments are cut, and tabs and double
  // blanks reduced, as in a file with a header.
  write_bytes(path_, std::string(40, 'G') + "\r\n*IDENTIFICATION\r\n  Title : t\r\n*END\r\n\r\n*BODY\r\n  A = 1 ; c\r\n  B\t=  2\r\n*END\r\n");
  open();
  EXPECT_EQ(valid_qdfile(&f_, kIdent.c_str(), 0), 0);
  EXPECT_EQ(f_.header->header_valid, kQdHeaderBad);
  const std::string want = lines({"A = 1", "B = 2"});
  EXPECT_EQ(get_body(&f_, nullptr), static_cast<int32_t>(want.size()));
  std::vector<char> buf(want.size());
  EXPECT_EQ(get_body(&f_, buf.data()), static_cast<int32_t>(want.size()));
  EXPECT_EQ(std::string(buf.data(), buf.size()), want);
  EXPECT_EQ(bin_para_found, 0);
  std::vector<char> info(64);
  // "Title : t" has 9 characters; with its NUL and the empty line that makes 11.
  EXPECT_EQ(get_info(&f_, info.data(), kIdent.c_str(), info.size()), 11);
  EXPECT_STREQ(info.data(), "Title : t");
  EXPECT_EQ(get_bin_body(&f_, info.data(), info.size()), 0);
}

// Turns a file of the present form into one of form 10, where a block is known by its short number
// and takes its length from the file header. The header sum has to be computed again at the end,
// or the change itself would make the file invalid.
TEST_F(QdFileTest, OlderFormFindsBlocksByShortNumbersAndHeaderLength) {
  const SmallFile s = write_small(path_);
  std::string bytes = read_bytes(path_);
  auto put16 = [&bytes](size_t at, uint16_t v) {
    bytes[at] = static_cast<char>(v);
    bytes[at + 1] = static_cast<char>(v >> 8);
  };
  // The low digit of the revision holds the form; the upper four bits of the byte belong to the
  // application number and are kept.
  put16(0, static_cast<uint16_t>((static_cast<unsigned char>(bytes[0]) & 0xF0) | 0xA));
  put16(34, 99);  // the full count is not looked at in this form
  for (int i = 0; i < 3; ++i) {
    put16(s.block_at[i], static_cast<uint16_t>(100 + i));
    for (int k = 14; k < 22; ++k) bytes[s.block_at[i] + k] = 0;  // no long number, no length
  }
  // The first 20 words and the check word at offset 40 must add up to 0x55AA modulo 65536.
  uint16_t sum = 0;
  for (int w = 0; w < 20; ++w)
    sum = static_cast<uint16_t>(sum + (static_cast<unsigned char>(bytes[2 * w]) | static_cast<unsigned char>(bytes[2 * w + 1]) << 8));
  put16(40, static_cast<uint16_t>(0x55AA - sum));
  write_bytes(path_, bytes);
  open();
  ASSERT_EQ(valid_qdfile(&f_, kIdent.c_str(), 0), 10);
  char out[4] = {};
  // 101 is the second block, so the offset returned is the start of the third.
  EXPECT_EQ(get_data_block(&f_, 101, 0, nullptr, nullptr, out, sizeof out), s.block_at[2]);
  EXPECT_EQ(std::string(out, 4), "wxyz");
  int32_t n = 0;
  std::vector<int32_t> numbers(3);
  std::vector<uint32_t> lengths(3);
  EXPECT_EQ(get_extended_data_info(&f_, &n, nullptr, numbers.data(), lengths.data(), nullptr, nullptr, nullptr, 3), 1);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(numbers, (std::vector<int32_t>{100, 101, 102}));
  EXPECT_EQ(lengths, (std::vector<uint32_t>{4, 4, 4}));
}

// A line matches when the first occurrence of the pattern is at its end. "x LKN LKN" fails this,
// so for "LKN" the match comes from "foo LKN", which also shows that the search goes on past the
// end line. "foo" occurs but not at the end of its line.
TEST_F(QdFileTest, LknFilesMatchLinesEndingWithThePattern) {
  write_bytes(path_, std::string(26, 'L') + "*IDENTIFICATION\r\n  ID : LKN Data\r\n  x LKN LKN\r\n*END\r\n  foo LKN\r\n");
  const struct { const char* pattern; int32_t want; } kCases[] = {
      {"LKN Data", 1}, {"LKN", 1}, {"Data File", 0}, {"foo", 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    file_class f{};
    ASSERT_EQ(open_qdfile(&f, path_.c_str(), nullptr), 1);
    EXPECT_EQ(valid_lkn_file(&f, c.pattern), c.want);
    EXPECT_EQ(f.state, kFileClosed);
    unlink_qdfile(&f);
  }
  write_bytes(path_, std::string(26, 'L') + "*IDENTIFICATION\r\n  x LKN LKN\r\n*END\r\n");
  ASSERT_EQ(open_qdfile(&f_, path_.c_str(), nullptr), 1);
  EXPECT_EQ(valid_lkn_file(&f_, "LKN"), 0) << "the first occurrence is not at the end";
}

std::string hex_bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// Fixes the layout byte by byte, so a change made alike in writer and reader is still noticed.
TEST_F(QdFileTest, SmallFileIsByteExact) {
  ASSERT_EQ(create_qdfile(&f_, path_.c_str(), nullptr), 1);
  ASSERT_EQ(put_info(&f_, "\x04X\x04", 0, lines({"TITLE : t"}).c_str()), 0);
  ASSERT_EQ(put_measure_info(&f_, nullptr, 0, 0, 4), 0);
  ASSERT_EQ(put_data_block(&f_, 40000, 1, 2, "DATA"), 129);
  ASSERT_EQ(unlink_qdfile(&f_), 0);
  // The identification section starts at 0x2A, 42, and is 0x3D, 61, bytes long, so the block
  // starts at 0x67, 103. The first 20 words add up to 0x5705, and 0x55AA - 0x5705 gives the check
  // word 0xFEA5.
  const std::string header = hex_bytes({0x0E, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x3D, 0x00, 0x67, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x67, 0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00,
                                        0x67, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x55, 0x55, 0x01, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0xA5, 0xFE});
  const std::string info = "*IDENTIFICATION\r\n  ID        : \x04X\x04\r\n  Title     : t\r\n*END\r\n\r\n";
  // The short number is 0x7FFF and the long one 0x9C40, 40000. The data starts at 103 + 22 = 125,
  // 0x7D, and the next block at 129, 0x81. Type 1 is stored as 3.
  const std::string block = hex_bytes({0xFF, 0x7F, 0x7D, 0x00, 0x00, 0x00, 0x81, 0x00, 0x00, 0x00, 0x03, 0x00,
                                       0x02, 0x00, 0x40, 0x9C, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00}) + "DATA";
  EXPECT_EQ(read_bytes(path_), header + info + block);
}

}  // namespace
}  // namespace qd

namespace qd {
namespace {

// The blocks of a batch, some compressed, some stored plain, one that compression cannot
// shrink: the file as the same blocks appended one by one give it.
TEST(QdFileBatch, ManyBlocksInOneAppendGiveTheFileOfSingleAppends) {
  qd_test::TempDir dir;
  const std::string zeros(4000, '\0'), noise = [] {
    std::string s(300, '\0');
    std::mt19937 g(7);
    for (char& c : s) c = static_cast<char>(g());
    return s;
  }();
  // Each entry takes another path: 0x108 is stored as 0x109, the zeros shrink, the noise does not
  // and loses bit 0x1000, a block without data may have a null pointer, and the last is plain. The
  // third number needs the long number field.
  const std::vector<qd_long_block> blocks{{1, 0x108, 8, 0, "ABCDEFGH"},
                                          {2, 0x1065, static_cast<uint32_t>(zeros.size()), 1, zeros.data()},
                                          {0x12345678, 0x1005, static_cast<uint32_t>(noise.size()), 2, noise.data()},
                                          {4, 0x11, 0, 2, nullptr},
                                          {5, 1, 4, 3, "WXYZ"}};
  auto write = [&](const std::string& path, bool batch, bool keep_open) {
    file_class f{};
    EXPECT_EQ(create_qdfile(&f, path.c_str(), nullptr), 1);
    EXPECT_EQ(put_info(&f, "\x04TPX Setup & Data File\x04", 0x140, "TITLE : t\0\0"), 0);
    EXPECT_GT(put_measure_info(&f, nullptr, 2, 512, 16), 0);
    // Appending must work on a closed file too, which the block writers then open and close again
    // themselves.
    if (!keep_open) {
      EXPECT_EQ(close_file(&f), 0);
    }
    if (batch) {
      EXPECT_GT(put_long_data_blocks(&f, blocks.data(), blocks.size()), 0);
    } else {
      for (const qd_long_block& b : blocks)
        EXPECT_GT(put_long_data_block(&f, b.block_no, b.block_type, b.length, b.meas_info_no, b.data), 0);
    }
    EXPECT_EQ(f.state, keep_open ? kFileOpen : kFileClosed);  // left as it was found
    EXPECT_EQ(unlink_qdfile(&f), 0);
    return qd_test::read_bytes(path);
  };
  const std::string single = write(dir.file("single.wfx"), false, false);
  EXPECT_EQ(write(dir.file("batch.wfx"), true, false), single);
  EXPECT_EQ(write(dir.file("batch_open.wfx"), true, true), single);
  EXPECT_EQ(write(dir.file("single_open.wfx"), false, true), single);
  const wfx_check::Report r = wfx_check::check(single);
  // The text after the check is evaluated only if it fails, and then the list has a first entry.
  EXPECT_TRUE(r.faults.empty()) << r.faults.front();
  ASSERT_EQ(r.blocks.size(), blocks.size());
  EXPECT_EQ(r.blocks[0].type, 0x109);
  EXPECT_EQ(r.blocks[1].type, 0x1065);
  EXPECT_EQ(r.blocks[2].type, 0x0005);  // not smaller compressed: stored plain
  EXPECT_EQ(r.blocks[3].type, 0x13);
  EXPECT_EQ(r.blocks[1].data, zeros);
}

// The count in the header may grow only after the data is written; a batch that fails returns 0
// and leaves it at 0.
TEST(QdFileBatch, FailedWriteCountsNoBlock) {
  qd_test::TempDir dir;
  file_class f{};
  ASSERT_EQ(create_qdfile(&f, dir.file("x.wfx").c_str(), nullptr), 1);
  ASSERT_EQ(put_info(&f, "id", 0, "TITLE : t\0\0"), 0);
  const qd_long_block b{1, 2, 4, 0, "abcd"};
  {
    plat::fs_test::FailNth fail(0, plat::fs_test::kWrite);
    EXPECT_EQ(put_long_data_blocks(&f, &b, 1), 0);
  }
  EXPECT_EQ(f.header->no_of_data_blocks, 0);
  EXPECT_EQ(f.error, BFILE_WRITE);
  EXPECT_EQ(unlink_qdfile(&f), 0);
  // This test uses no fixture, so the global error is cleared by hand.
  GenWrFileErr = 0;
}

}  // namespace
}  // namespace qd

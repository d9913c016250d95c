// Writes the first corpus of every fuzz target into <folder>/<target>/, from the project's own
// writers where there is one, so that the fuzzers start from valid files.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/fpga_config.h"
#include "common/qd_file.h"
#include "common/param_file.h"
#include "platform/dde/dde_internal.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry_internal.h"
#include "tests/app/scanner/scan_card_model.h"
#include "tests/platform/jtag/xsvf_builder.h"
#include "tpxlib/evt_jtag.h"
#include "tests/tpxlib/photon_encoder.h"
#include "tpxlib/sim/tpx_models.h"

namespace {

bool write_file(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A parameter file rewritten by the key writer, so its lines are the writer's own.
bool seed_param_file(const std::string& dir) {
  const std::string base =
      "; TPXM parameter file\r\n\r\n[tpx_base]\r\nsimulation = 0 ; hardware\r\n"
      "pci_bus_no = -1\r\npci_card_no = 0x1F\r\n\r\n[TPX_MODULE]\r\nmode = 0\r\n"
      "cfd_limit_low = 5.5   ; low\r\n; comment under the key\r\nunit = mm deg ; text\r\n"
      "scan_size_x = 1Fh\r\nflag = y\r\n";
  if (!write_file(dir + "/tpxm.ini", base)) return false;
  const std::string out = dir + "/rewritten.ini";
  FILE* src = plat::fs::open_stream((dir + "/tpxm.ini").c_str(), "rb");
  FILE* dst = plat::fs::open_stream(out.c_str(), "wb");
  bool ok = src != nullptr && dst != nullptr;
  if (ok) {
    const char* keys[] = {"MODE", "CFD_LIMIT_LOW", "UNIT", "SCAN_SIZE_X"};
    qd::parset set;
    ok = qd::create_parset(&set, 4, keys) == 0;
    set.section = "TPX_MODULE";
    const int32_t pos = ok ? qd::get_section_pos(src, &set) : -1;
    std::string head(static_cast<size_t>(pos > 0 ? pos : 0), '\0');
    std::rewind(src);
    ok = ok && pos > 0 && std::fread(head.data(), 1, head.size(), src) == head.size() &&
         std::fwrite(head.data(), 1, head.size(), dst) == head.size();
    const int32_t mode = 1;
    const float cfd = 7.25f;
    char unit[qd::kParLineBuf] = "ps";
    const uint32_t size_x = 256;
    const void* values[] = {&mode, &cfd, unit, &size_x};
    const char types[] = {'I', 'F', 'S', 'X'};
    char line[qd::kParLineBuf];
    for (int32_t id = 0; ok && id < 4; ++id)
      ok = qd::WriteModifiedParToFile(src, &set, pos, id, values[id], types[id], line, dst, 1) >= 0;
    qd::free_parset(&set);
  }
  if (src != nullptr) std::fclose(src);
  if (dst != nullptr && std::fclose(dst) != 0) ok = false;
  return ok;
}

// A hive with every value type, awkward bytes included, in the registry's own text form.
bool seed_registry_file(const std::string& dir) {
  using namespace plat::registry;
  detail::HiveData hive;
  hive.keys.push_back({"Software\\QD\\TPX\\AppSettings",
                       {{"InstallPath", Type::kString, "/opt/qd/tpx \"x\"\n"},
                        {"Count", Type::kDword, std::string("\x05\0\0\0", 4)},
                        {"Blob", Type::kBinary, std::string("\0\xff\\", 3)}}});
  hive.keys.push_back({"Software\\QD\\TPX\\OpenedFiles", {{"File1", Type::kString, "a.wfx"}}});
  return write_file(dir + "/registry.conf", detail::encode_hive(hive));
}

// A bit file: a header with a name field, the synchronisation word, and a stream of the length
// the configuration port takes.
bool seed_fpga_bit_file(const std::string& dir) {
  std::string bytes("\0\x09\x0f\xf0\x0f\xf0\x0f\xf0\x0f\xf0\0\0\x01" "a\0\x08tpxfpga\0", 25);
  std::string stream(static_cast<size_t>(qd::kXilStreamBytes), '\0');
  const char sync[] = "\xff\xff\xff\xff\xaa\x99\x55\x66";
  stream.replace(0, 8, sync, 8);
  for (size_t i = 8; i < stream.size(); ++i) stream[i] = static_cast<char>(i * 7);
  if (bytes.size() % 2 != 0) bytes.push_back('\0');
  return write_file(dir + "/config.bit", bytes + stream) &&
         write_file(dir + "/short.bit", bytes + stream.substr(0, 4096));
}

// A container with both sections, descriptions and plain, extended and compressed blocks,
// written by the container's own writer.
bool seed_data_file(const std::string& dir) {
  const std::string ident = "\x04TPX DLL Data File\x04";
  const std::string items = std::string("TITLE : seed\0VERSION : 1.0\0CONTENTS : blocks\0\0", 46);
  std::string setup = std::string("SYS_PARA_A,I,5\0SYS_PARA_B,S,text\0\0", 33);
  setup += std::string("BIN_PARA_BEGIN:\0", 16) + std::string("\x08\0\0\0", 4) + "binary!!";
  std::string block(256, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 13);
  const std::string big(8192, 'a');
  const std::string extra(12, 'e');
  const std::string desc(200, 'd');
  bool ok = true;
  for (const char* name : {"/run.wfx", "/setup.set"}) {
    qd::file_class f{};
    ok = ok && qd::create_qdfile(&f, (dir + name).c_str(), nullptr) == 1;
    ok = ok && qd::put_info(&f, ident.c_str(), 0x3150, items.c_str()) == 0;
    ok = ok && qd::put_body(&f, setup.data()) == 0;
    if (name[1] == 'r') {
      ok = ok && qd::put_measure_info(&f, desc.data(), 2, 100, 256) == 200;
      ok = ok && qd::put_data_block(&f, 5, 1, 0, block.data()) > 0;
      ok = ok && qd::put_extended_data_block(&f, 6, 2, 1, block.data(), extra.data()) > 0;
      ok = ok && qd::put_long_data_block(&f, 40000, 0x1001, uint32_t(big.size()), 1, big.data()) > 0;
    }
    ok = qd::unlink_qdfile(&f) == 0 && ok;
  }
  return ok;
}

// Data files of the program with compressed and plain blocks in the long block format, written
// by the container's own writer.
bool seed_wfx_decompress(const std::string& dir) {
  const std::string ident = "\x04TPX Setup & Data File\x04";
  const std::string items = std::string("TITLE : seed\0VERSION : 1 880\0REVISION : 12\0\0", 44);
  std::string desc(512, '\0');
  std::memcpy(desc.data() + 0x10, "TPX-150", 7);
  bool ok = true;
  for (int file = 0; file < 2; ++file) {
    qd::file_class f{};
    const std::string path = dir + (file == 0 ? "/mixed.wfx" : "/compressed.wfx");
    ok = ok && qd::create_qdfile(&f, path.c_str(), nullptr) == 1;
    ok = ok && qd::put_info(&f, ident.c_str(), 0, items.c_str()) == 0;
    ok = ok && qd::put_measure_info(&f, desc.data(), 1, 512, 512) > 0;
    for (int b = 1; b <= 3; ++b) {
      std::string data(size_t(600 * b), '\0');
      for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i / 5 + size_t(b)) & 0xFF);
      const uint16_t type = file == 0 && b == 2 ? 3 : 0x1003;
      ok = ok && qd::put_long_data_block(&f, b, type, uint32_t(data.size()), 0, data.data()) > 0;
    }
    ok = qd::unlink_qdfile(&f) == 0 && ok;
  }
  return ok;
}

// Data files for the exports: an FCS data file of the newer layout with a decay, an FCS, a
// FIDA and an MCS block and their description, and a file of fixed-length blocks with a setup
// text that has a binary part.
bool seed_wfx_export(const std::string& dir) {
  const auto le = [](std::string* s, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) (*s)[at + size_t(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string desc(512, '\0');
  std::memcpy(desc.data() + 0x10, "TPX-150", 7);
  le(&desc, 273, 0x1E, 2);   // FCS, FIDA, FILDA and MCS calculated
  le(&desc, 283, 1000, 4);
  le(&desc, 287, 4, 4);      // FCS points
  float seconds = 2.0f;
  uint32_t bits = 0;
  std::memcpy(&bits, &seconds, 4);
  le(&desc, 291, bits, 4);
  le(&desc, 343, 3, 4);      // FIDA points
  le(&desc, 355, 5, 4);      // MCS points
  bool ok = true;
  {
    qd::file_class f{};
    const std::string items = std::string("TITLE : seed\0VERSION : 2 880\0REVISION : 4\0\0", 43);
    ok = ok && qd::create_qdfile(&f, (dir + "/fcs.wfx").c_str(), nullptr) == 1;
    ok = ok && qd::put_info(&f, "\x04TPX FCS Data File\x04", 0, items.c_str()) == 0;
    ok = ok && qd::put_measure_info(&f, desc.data(), 1, 512, 32) > 0;
    std::string curve(32, '\x01'), fcs(64, '\0'), fida(24, '\0'), mcs(20, '\x02');
    for (int i = 0; i < 8; ++i) le(&fcs, size_t(8 * i), 0x3FF0000000000000ull + uint64_t(i) * 0x0010000000000000ull, 8);
    ok = ok && qd::put_long_data_block(&f, 1, 0, uint32_t(curve.size()), 0, curve.data()) > 0;
    ok = ok && qd::put_long_data_block(&f, 2 << 20 | 1 << 8 | 2, 0, uint32_t(fcs.size()), 0, fcs.data()) > 0;
    ok = ok && qd::put_long_data_block(&f, 3 << 20 | 1, 0, uint32_t(fida.size()), 0, fida.data()) > 0;
    ok = ok && qd::put_long_data_block(&f, 5 << 20 | 1, 0x1000, uint32_t(mcs.size()), 0, mcs.data()) > 0;
    ok = qd::unlink_qdfile(&f) == 0 && ok;
  }
  {
    qd::file_class f{};
    const std::string items = std::string("TITLE : seed\0VERSION : 1 880\0REVISION : 3\0\0", 43);
    std::string setup = std::string("SP_MODE,I,0\0SP_ADC_RE,I,8\0\0", 27);
    setup += std::string("BIN_PARA_BEGIN:\0", 16) + std::string("\x04\0\0\0", 4) + "bin!";
    std::string block(16, '\x05');
    ok = ok && qd::create_qdfile(&f, (dir + "/plain.wfx").c_str(), nullptr) == 1;
    ok = ok && qd::put_info(&f, "\x04TPX Setup & Data File\x04", 0, items.c_str()) == 0;
    ok = ok && qd::put_body(&f, setup.data()) == 0;
    ok = ok && qd::put_measure_info(&f, desc.data(), 1, 512, 16) > 0;
    ok = ok && qd::put_data_block(&f, 1, 1, 0, block.data()) > 0;
    ok = ok && qd::put_data_block(&f, 1 << 24 | 2, 1, 0, block.data()) > 0;
    ok = qd::unlink_qdfile(&f) == 0 && ok;
  }
  return ok;
}

// Parameter files of the module library in simulation, both tags.
bool seed_tpxm_ini(const std::string& dir) {
  return write_file(dir + "/tpxm.ini",
                    "; TPXM parameter file\r\n[TPX_BASE]\r\nsimulation = 184\r\npci_bus_no = -1\r\n"
                    "pci_card_no = 1\r\n[TPX_MODULE]\r\ncfd_limit_low = 5.0\r\ntac_range = 50\r\n"
                    "collect_time = 1.0\r\nmode = 1 ; fifo\r\nscan_size_x = 0x40\r\n") &&
         write_file(dir + "/old.ini",
                    "TPX142\n[TPX_BASE]\nSIMULATION=121\nPCI_CARD_NO=9\n[TPX_MODULE]\nADC_RESOLUTION=8\n");
}

// Scan-controller INI files: the tests' two cards with their own values, and a simulated
// module beside damaged lines.
bool seed_rsx_ini(const std::string& dir) {
  return write_file(dir + "/rsx.ini",
                    "RSX360\r\n[RSX_BASE]\r\nSIMULATION = 360\r\n[RSX_MODULE1]\r\nACTIVE = 1\r\n"
                    "FRAME_SIZE = 2\r\nZOOM_FACTOR = 2.5\r\nOFFSET_X = 150\r\nL1_POWER = 20\r\n"
                    "CFX_CTRL = 0x1234\r\n[RSX_MODULE2]\r\nACTIVE = 7\r\nFRAME_COUNTER = 0\r\n") &&
         write_file(dir + "/odd.ini",
                    "RSX360\n[RSX_BASE]\nSIMULATION = 5\n[RSX_MODULE1]\nACTIVE = 1\nLINE_TIME = -1e30\n"
                    "MULTIPLEX = 70000\nSCAN_POLAR = 9\n[RSX_MODULE5]\nACTIVE = 1\n");
}

// Configuration files of the step-motor controller: one motor with both switches, and two
// motors on their own devices.
bool seed_mtr_config(const std::string& dir) {
  return write_file(dir + "/MTR.CFG",
                    "MTR_CONFIG ; step-motor controller\r\n[MTR_BASE]\r\nmode = 690\r\n"
                    "pci_card_no = 0\r\nuse_mot = 1\r\nuse_dev = 1\r\n[MTR_DEVICE1]\r\nmin = 400\r\n"
                    "max = 800\r\nturn_incr = 10\r\nunit = nm\r\nscale = Wavelength\r\n"
                    "[MTR_MOTOR1]\r\nmin_lim = 1\r\nmax_lim = 1\r\nsteps = 1000\r\n") &&
         write_file(dir + "/two.cfg",
                    "MTR_CONFIG\n[MTR_BASE]\nMODE=680\nUSE_MOT=0x3\n[MTR_DEVICE1]\nMIN=0\nMAX=10\n"
                    "TURN_INCR=1\n[MTR_DEVICE2]\nMIN=5\nMAX=-5\nTURN_INCR=0.5\n[MTR_MOTOR1]\n"
                    "STEPS=200\nMAX_LIM=1\n[MTR_MOTOR2]\nSTEPS=65535\nMIN_LIM=1\n");
}

// The panel files of the tests, as they stand in the source tree.
bool seed_panel_file(const std::string& dir) {
  const char* src = std::getenv("QD_SOURCE_DIR");
  const std::string from = std::string(src && *src ? src : ".") + "/tests/platform/ui/data";
  bool ok = true;
  for (const char* name : {"every_control.uir"}) {
    FILE* f = std::fopen((from + "/" + name).c_str(), "rb");
    if (f == nullptr) return false;
    std::string bytes;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    ok = write_file(dir + "/" + name, bytes) && ok;
  }
  return ok;
}

// Photon records of the 32-bit, 48-bit and EVT formats, written by the test suite's encoder
// (which shares nothing with the library's decoder), behind the target's two selector bytes.
// The long ones outgrow one read of the stream's buffer, so that the records decoded ahead
// meet the end of a read.
bool seed_photon_stream(const std::string& dir) {
  std::mt19937 rng(7);
  const struct { uint8_t sel; int kind; size_t events = 200; } kSeeds[] = {
      {0, 0}, {1, 1}, {2, 2}, {3, 0}, {4, 3}, {0x88, 0}, {0x15, 2}, {0x47, 3},
      {0x0B, 0, 16000}, {0x08, 2, 11000}};
  bool ok = true;
  int n = 0;
  for (const auto& k : kSeeds) {
    const auto ev = photon_test::random_events(rng, k.events, k.kind == 2 ? 16 : 12, 4095, 7, true,
                                               k.kind < 2);
    std::string bytes(1, static_cast<char>(k.sel));
    bytes.push_back(static_cast<char>(n * 37));
    switch (k.kind) {
      case 0: bytes += photon_test::encode32(ev, false, false); break;
      case 1: bytes += photon_test::encode32(ev, true, true); break;
      case 2: bytes += photon_test::encode48(ev); break;
      default: bytes += photon_test::encode_evt(ev); break;
    }
    ok = write_file(dir + "/photons" + std::to_string(n++) + ".tpx", bytes) && ok;
  }
  return ok;
}

// Photon records for the time scan behind its three selector bytes (format, piece size,
// divider): the 48-bit, the 17-bit and the 12-bit layouts, each after a header record.
bool seed_time_scan(const std::string& dir) {
  std::mt19937 rng(11);
  const struct { uint8_t format; int kind; uint32_t header; } kSeeds[] = {
      {0, 2, 0}, {1, 1, 0x800001F4u}, {3, 0, 0x80000000u | 250}, {5, 0, 0x80000000u | 50000}};
  bool ok = true;
  int n = 0;
  for (const auto& k : kSeeds) {
    const auto ev = photon_test::random_events(rng, 400, k.kind == 2 ? 16 : 12, 4095, 7, true,
                                               k.kind < 2);
    std::string bytes{static_cast<char>(k.format), static_cast<char>(n * 53), 0};
    if (k.kind == 2) {
      bytes += std::string("\x00\x00\xF4\x01\x00\x00", 6) + photon_test::encode48(ev);
    } else {
      photon_test::put32(bytes, k.header);
      bytes += photon_test::encode32(ev, k.kind == 1, false);
    }
    ok = write_file(dir + "/scan" + std::to_string(n++) + ".tpx", bytes) && ok;
  }
  return ok;
}

// Photon files of the three TPX record types for the conversion's decoders, behind their four
// selector bytes (type and mode, routing, window, second-file cut): each type in decay, histogram
// and image mode, with markers in the 12-bit files, one and two files.
bool seed_conv_tpx_decoders(const std::string& dir) {
  std::mt19937 rng(19);
  bool ok = true;
  int n = 0;
  for (uint8_t type = 0; type < 3; ++type) {
    const bool wide = type == 2, type3 = type == 0;
    const auto ev = photon_test::random_events(rng, 300, wide ? 24 : type3 ? 17 : 12, type3 ? 255 : 4095,
                                               7, !wide, type == 1);
    std::string body;
    if (wide) {
      body = std::string("\x00\x08\xF4\x01\x00\x00", 6) + photon_test::encode48(ev);
    } else {
      photon_test::put32(body, type3 ? 0x800001F4u : 0x80000000u | 250);
      body += photon_test::encode32(ev, type3, false);
    }
    for (uint8_t mode = 0; mode < 3; ++mode) {
      const uint8_t select = static_cast<uint8_t>(type | mode << 2 | (n % 2) << 4);
      std::string bytes{static_cast<char>(select), static_cast<char>(0x5C), static_cast<char>(0x13),
                        static_cast<char>(mode == 1 ? 128 : 0)};
      ok = write_file(dir + "/tpx" + std::to_string(n++) + ".tpx", bytes + body) && ok;
    }
  }
  return ok;
}

// Factory EEPROM images of the virtual modules, every clock variant.
bool seed_module_eeprom(const std::string& dir) {
  bool ok = true;
  for (uint8_t variant = 0; variant < 3; ++variant) {
    tpx_sim::ModuleSpec spec;
    spec.type = 184;
    spec.serial = "A1234" + std::to_string(variant);
    ok = write_file(dir + "/eeprom_image" + std::to_string(variant),
                    tpx_sim::factory_image(spec, variant)) && ok;
  }
  return ok;
}

// Factory images of the virtual scan-controller card and its box: the card image, then the
// box image; one with a serial of all sixteen characters.
bool seed_rsx_eeprom_images(const std::string& dir) {
  bool ok = true;
  int n = 0;
  for (const char* serial : {"1234 RSX", "0042ABCDEFGHIJKL"}) {
    const auto card = rsx_sim::factory_card_image(serial);
    const auto box = rsx_sim::factory_box_image();
    std::string bytes(card.begin(), card.end());
    bytes.append(box.begin(), box.end());
    ok = write_file(dir + "/images" + std::to_string(n++), bytes) && ok;
  }
  return ok;
}

// The message file as the build installs it, and one with the lines a reader trips over.
bool seed_error_messages(const std::string& dir) {
  const char* src = std::getenv("QD_SOURCE_DIR");
  const std::string from = std::string(src && *src ? src : ".") + "/app/shell/tpx_err.dat";
  FILE* f = std::fopen(from.c_str(), "rb");
  if (f == nullptr) return false;
  std::string bytes;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  std::fclose(f);
  return write_file(dir + "/tpx_err.dat", bytes) &&
         write_file(dir + "/awkward.dat",
                    "A E \"%-5s|%5.2f|%lx|%c|%%|%d\"\r\nA\tE \"tab\"\nAB W \"prefix\"\n"
                    "NOT_ALLOC X \"bad letter\"\nNOT_ALLOC E no quotes\nNOT_ALLOC E \"%s %n %*d\"\n");
}

// Lists of predefined setups as the program stores them (count, then name, path and flag of
// each entry), one without the flags of an older writer and one whose last flag is cut off.
bool seed_setup_list(const std::string& dir) {
  const std::string three = std::string("\x03"
                                        "FLIM\0/data/defaultsetups/flim.set\0\x00"
                                        "Decay\0/data/runs/decay.wfx\0\x01"
                                        "FCS\0/data/fcs.set\0\x00",
                                        1 + 35 + 28 + 19);
  const std::string no_flags = std::string("\x02"
                                           "a\0/a.set\0b\0/b.set\0",
                                           1 + 9 + 9);
  return write_file(dir + "/three", three) && write_file(dir + "/no_flags", no_flags) &&
         write_file(dir + "/cut", three.substr(0, three.size() - 1)) &&
         write_file(dir + "/empty", std::string(1, '\0'));
}

// Application attributes: a value with a different byte pattern in every field, an all-zero
// one (a first start) and one cut short.
bool seed_app_attr(const std::string& dir) {
  std::string golden(287, '\0');
  for (size_t i = 0; i < golden.size(); ++i) golden[i] = static_cast<char>(i * 37 + 11);
  return write_file(dir + "/golden", golden) && write_file(dir + "/zero", std::string(287, '\0')) &&
         write_file(dir + "/short", golden.substr(0, 100));
}

// Link frames as a client and a server send them: a whole conversation, and each frame alone,
// behind the target's piece-size byte.
bool seed_dde_frame(const std::string& dir) {
  using plat::dde::detail::encode_frame;
  const std::string topic = "DDE Data Exchange";
  const std::vector<uint8_t> info(512, 0x5a), part(4096, 0xa5);
  const std::string file = std::string("/data/run1.wfx") + '\0';
  std::vector<std::vector<uint8_t>> frames(11);
  encode_frame(1, 0, topic, "", nullptr, 0, &frames[0]);
  encode_frame(3, 1, topic, "Data_Info", info.data(), 512, &frames[1]);
  encode_frame(3, 1, topic, "Data_Part12", part.data(), 4096, &frames[2]);
  encode_frame(4, 1, topic, "Status", nullptr, 0, &frames[3]);
  encode_frame(7, 1, topic, "", reinterpret_cast<const uint8_t*>("Quit"), 4, &frames[4]);
  encode_frame(5, 1, topic, "Status", nullptr, 0, &frames[5]);
  encode_frame(3, 1, topic, "File_Name", reinterpret_cast<const uint8_t*>(file.data()),
               static_cast<uint32_t>(file.size()), &frames[6]);
  encode_frame(3, 1, topic, "Data_Partx", part.data(), 4096, &frames[7]);
  encode_frame(3, 1, topic, "Data_End", info.data(), 512, &frames[8]);
  // Answers, as a client reads them; a server closes on them.
  encode_frame(0x81, 1, "", "", nullptr, 0, &frames[9]);
  encode_frame(0x84, 1, "", "", reinterpret_cast<const uint8_t*>("value"), 5, &frames[10]);
  std::string all(1, '\0');
  bool ok = true;
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::string bytes(frames[i].begin(), frames[i].end());
    all += bytes;
    const std::string name = dir + "/frame" + std::to_string(i);
    ok = write_file(name, std::string(1, '\x07') + bytes) && ok;
  }
  return write_file(dir + "/conversation", all) && ok;
}

// The player's test streams: an IDCODE check, a retried mismatch, waits and every state.
bool seed_xsvf(const std::string& dir) {
  using jtag_test::Xsvf;
  const auto str = [](const Xsvf& x) { return std::string(x.bytes.begin(), x.bytes.end()); };
  Xsvf retry;
  retry.repeat(255).sir(8, 1).sdr_size(32).tdo_mask(0xFFFF0000).sdr_tdo(0, 0xFFFFFFFF).complete();
  Xsvf waits;
  waits.run_test(250).end_ir(1).end_dr(1).sir(8, 1).sdr_size(8).sdr(0x5A)
      .wait(6, 1, 70000).comment("waits").complete();
  Xsvf states;
  for (uint8_t s = 0; s < 16; ++s) states.state(s);
  states.complete();
  Xsvf evt;   // the valid update file of the firmware tests
  evt.sir(tpx::kEvtTapIrBits, tpx::kEvtTapIdcodeInstruction).sdr_size(32)
      .sdr_tdo(0, tpx::kEvtTapIdcode).complete();
  return write_file(dir + "/complete", str(Xsvf().complete())) &&
         write_file(dir + "/evt_update", str(evt)) &&
         write_file(dir + "/idcode", str(jtag_test::idcode_check(jtag_test::kIdcode))) &&
         write_file(dir + "/retry", str(retry)) && write_file(dir + "/waits", str(waits)) &&
         write_file(dir + "/states", str(states));
}

// A binary part in the layout the program writes (revision 921): the header, the directory and
// its records with plausible time parameters, so that the reader takes them.
std::string setup_binary_part() {
  constexpr uint32_t kRecSizes[] = {128, 580, 284, 284, 284, 580, 580, 580, 580, 580, 580, 580,
                                    284, 284, 84,  92,  174, 264, 100, 348, 348, 348};
  uint32_t total = 14 + 72 + 4;
  for (uint32_t n : kRecSizes) total += n;
  std::string b(total, '\0');
  const auto put = [&b](size_t pos, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[pos + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  const auto put_float = [&b](size_t pos, float f) { std::memcpy(&b[pos], &f, sizeof f); };
  put(0, 921, 2);
  std::vector<uint32_t> at;  // offset of each record behind the length word
  uint32_t pos = 14 + 72;
  for (uint32_t n : kRecSizes) {
    at.push_back(pos);
    pos += n;
  }
  const size_t d = 14;
  put(d + 0, at[0], 4);
  put(d + 4, 128, 4);
  put(d + 8, at[1], 4);
  put(d + 12, 580, 4);
  for (uint32_t k = 0; k < 3; ++k) {
    put(d + 16 + 8 * k, at[2 + k], 4);
    put(d + 20 + 8 * k, 284, 4);
  }
  put(d + 40, at[5], 4);
  put(d + 44, 7, 2);
  put(d + 46, 2, 2);
  put(d + 48, at[12], 4);
  put(d + 52, at[14], 4);
  put(d + 56, 84, 2);
  put(d + 58, at[15], 2);
  put(d + 60, 92, 2);
  put(d + 62, at[16], 2);
  put(d + 64, 174, 2);
  put(d + 66, at[17], 4);
  put(d + 70, 264, 2);
  put(at[17] + 0, at[18], 4);
  put(at[17] + 4, 100, 4);
  put(at[17] + 8, 3, 2);
  put(at[17] + 10, 348, 2);
  put(at[17] + 12, at[19], 4);
  put(at[1], 1, 2);  // the main window is active
  for (int k : {2, 3, 4, 12, 13}) put_float(at[static_cast<size_t>(k)] + 8, 1.0f);
  for (int k : {19, 20, 21}) put_float(at[static_cast<size_t>(k)] + 8, 0.5f);
  put(at[18] + 84, 256, 2);  // MCS-image time bins
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>((total - 4) >> (8 * i));
  return out + b;
}

// The golden SETUP texts of the writer's tests as the section reader gives them (NUL-ended lines
// and an empty line), each whole and cut in the middle of a line; then each with a binary part,
// whole and cut inside it.
bool seed_setup_text(const std::string& dir) {
  const char* src = std::getenv("QD_SOURCE_DIR");
  const std::string from = std::string(src && *src ? src : ".") + "/tests/app/params/data/";
  bool ok = true;
  for (const char* name : {"setup_tpx164.txt", "setup_tpx184x2.txt"}) {
    FILE* f = std::fopen((from + name).c_str(), "rb");
    if (f == nullptr) return false;
    std::string block;
    for (int c; (c = std::fgetc(f)) != EOF;) block += c == '\n' ? '\0' : static_cast<char>(c);
    std::fclose(f);
    block += '\0';
    ok = write_file(dir + "/" + name, block) && write_file(dir + "/cut_" + std::string(name),
                                                         block.substr(0, block.size() / 2 + 3)) &&
         ok;
    const std::string binary = block + std::string("\0BIN_PARA_BEGIN:\0", 17) + setup_binary_part();
    ok = write_file(dir + "/bin_" + std::string(name), binary) &&
         write_file(dir + "/bin_cut_" + std::string(name), binary.substr(0, binary.size() - 3000)) &&
         ok;
  }
  return ok;
}

// The setup texts of the setup-text seeds behind the check's three selector bytes (module
// type, running type, ADC resolution).
bool seed_setup_check(const std::string& dir) {
  const std::string texts = dir + "/.texts";
  if (!std::filesystem::create_directories(texts) || !seed_setup_text(texts)) return false;
  bool ok = true;
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(texts)) {
    FILE* f = std::fopen(e.path().c_str(), "rb");
    if (f == nullptr) return false;
    std::string bytes{static_cast<char>(14 + n), static_cast<char>(n & 1 ? 0x40 : 0), 0};
    for (int c; (c = std::fgetc(f)) != EOF;) bytes += static_cast<char>(c);
    std::fclose(f);
    ok = write_file(dir + "/setup" + std::to_string(n++), bytes) && ok;
  }
  std::error_code ec;
  std::filesystem::remove_all(texts, ec);
  return ok;
}

// Graph-window records (580 bytes each) for the 3D drawing: the eight records of the setup
// seeds' binary part as they stand, then W2's record in each display style and 3D mode with
// every window selector at the first window, a stack offset and reversed Y in turn.
bool seed_trace3d_display(const std::string& dir) {
  constexpr uint32_t kRecSizes[] = {128, 580, 284, 284, 284, 580, 580, 580, 580, 580, 580, 580};
  const std::string part = setup_binary_part();
  std::vector<std::string> records;
  uint32_t pos = 4 + 14 + 72;
  for (uint32_t n : kRecSizes) {
    if (n == 580) records.push_back(part.substr(pos, n));
    pos += n;
  }
  bool ok = true;
  for (size_t i = 0; i < records.size(); ++i) ok = write_file(dir + "/record" + std::to_string(i), records[i]) && ok;
  const auto put = [](std::string& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, sizeof v); };
  constexpr size_t kStyle3d = 140, kDisp2 = 256;
  for (int32_t style = 0; style < 3; ++style)
    for (int32_t mode = 0; mode < 4; ++mode) {
      std::string b = records.at(1);
      put(b, kStyle3d + 0, 10);        // stack offsets
      put(b, kStyle3d + 4, 10);
      put(b, kStyle3d + 20, mode);     // 3D mode
      for (size_t k = 0; k < 5; ++k) put(b, kStyle3d + 24 + 4 * k, 1);  // first windows
      put(b, kStyle3d + 44, style);
      put(b, kStyle3d + 48, 3);        // both interpolations
      put(b, kStyle3d + 52, 4);        // colours
      put(b, kDisp2 + 0, 1000);        // maximum count
      if ((mode & 1) != 0) b[kDisp2 + 64] = 2;  // reversed Y
      ok = write_file(dir + "/style" + std::to_string(style) + "_mode" + std::to_string(mode), b) && ok;
    }
  return ok;
}

// The logs of the recorded TPX and EVT runs of the replay tests, each as the target takes them
// (format byte, function-log length, function log, photon log), whole, without its function
// log, and with both logs cut inside a record.
bool seed_fifo_replay(const std::string& dir) {
  const char* src = std::getenv("QD_SOURCE_DIR");
  const std::string from = std::string(src && *src ? src : ".") + "/tests/app/measure/data/";
  const auto slurp = [](const std::string& path, std::string* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out->clear();
    for (int c; (c = std::fgetc(f)) != EOF;) *out += static_cast<char>(c);
    std::fclose(f);
    return true;
  };
  const auto input = [](char format, const std::string& log, const std::string& phot) {
    std::string b(1, format);
    for (int i = 0; i < 4; ++i) b += static_cast<char>(log.size() >> (8 * i));
    return b + log + phot;
  };
  bool ok = true;
  for (const auto& [name, format] : {std::pair{"replay_tpx", '\0'}, std::pair{"replay_evt", '\1'}}) {
    std::string log, phot;
    if (!slurp(from + name + ".log", &log) || !slurp(from + name + ".tpx", &phot)) return false;
    ok = write_file(dir + "/" + name, input(format, log, phot)) &&
         write_file(dir + "/" + name + "_nolog", input(format, "", phot)) &&
         write_file(dir + "/" + name + "_cut",
                    input(format, log.substr(0, log.size() - 7), phot.substr(0, phot.size() - 3))) &&
         write_file(dir + "/" + name + "_48bit", input('\2', "", phot)) && ok;
  }
  return ok;
}

// The writer's setup and data files kept for the file readers' tests, copied as they are.
bool seed_wfx_info(const std::string& dir) {
  const char* src = std::getenv("QD_SOURCE_DIR");
  const std::string from = std::string(src && *src ? src : ".") + "/tests/app/datafiles/data/";
  bool ok = true;
  for (const char* name : {"auto.set", "two_modules.set", "memory_blocks.wfx", "modules_0_and_2.wfx",
                           "descriptions.wfx"}) {
    FILE* f = std::fopen((from + name).c_str(), "rb");
    if (f == nullptr) return false;
    std::string bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes += static_cast<char>(c);
    std::fclose(f);
    ok = write_file(dir + "/" + name, bytes) && ok;
  }
  return ok;
}

// File-view list files as the program writes them ("path\r\n" a line), one with a setup file,
// a foreign extension and an over-long line among them, and one with bare line feeds.
bool seed_fileview_list(const std::string& dir) {
  const std::string written = "/data/runs/a.wfx\r\n/data/runs/b c.wfx\r\n/data/x.wfx\r\n";
  const std::string mixed = "/data/s.set\r\n/data/a.wfx\r\n/data/b.WFX\r\n" +
                            std::string(300, 'p') + ".wfx\r\n/data/after.wfx\r\n";
  return write_file(dir + "/written.txt", written) && write_file(dir + "/mixed.txt", mixed) &&
         write_file(dir + "/lf.txt", "/a.wfx\n\n/b.wfx\n");
}

struct Seeder {
  const char* target;
  bool (*write)(const std::string& dir);
};

constexpr Seeder kSeeders[] = {
    {"param_file", seed_param_file},
    {"registry_file", seed_registry_file},
    {"fpga_bit_file", seed_fpga_bit_file},
    {"data_file", seed_data_file},
    {"tpxm_ini", seed_tpxm_ini},
    {"mtr_config", seed_mtr_config},
    {"panel_file", seed_panel_file},
    {"photon_stream", seed_photon_stream},
    {"module_eeprom", seed_module_eeprom},
    {"rsx_eeprom_images", seed_rsx_eeprom_images},
    {"rsx_ini", seed_rsx_ini},
    {"error_messages", seed_error_messages},
    {"setup_list", seed_setup_list},
    {"app_attr", seed_app_attr},
    {"setup_text", seed_setup_text},
    {"dde_frame", seed_dde_frame},
    {"xsvf", seed_xsvf},
    {"fifo_replay", seed_fifo_replay},
    {"wfx_info", seed_wfx_info},
    {"wfx_load", seed_wfx_info},
    {"wfx_decompress", seed_wfx_decompress},
    {"wfx_export", seed_wfx_export},
    {"fileview_list", seed_fileview_list},
    {"time_scan", seed_time_scan},
    {"conv_tpx_decoders", seed_conv_tpx_decoders},
    {"setup_check", seed_setup_check},
    {"trace3d_display", seed_trace3d_display},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  ::mkdir(root.c_str(), 0755);
  int failed = 0;
  for (const Seeder& s : kSeeders) {
    const std::string dir = root + "/" + s.target;
    ::mkdir(dir.c_str(), 0755);
    if (!s.write(dir)) {
      std::fprintf(stderr, "fuzz_seeds: cannot write the seeds of %s\n", s.target);
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}

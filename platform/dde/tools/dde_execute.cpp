// Sends one execute command to a local program's link server:
//   dde_execute [-t <topic>] [-w <milliseconds>] <service> <command>
// The exit code says what happened: 0 the server accepted the command, 1 it refused it, 2 a
// usage fault, 3 no server runs under the name, 4 no answer in time (or the server ended the
// conversation first), 5 any other failure of the link layer.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dde/dde.h"

namespace {

constexpr int kDefaultWaitMs = 10000;

int usage() {
  std::fprintf(stderr, "usage: dde_execute [-t <topic>] [-w <milliseconds>] <service> <command>\n");
  return 2;
}

int exit_code(int rc) {
  switch (rc) {
    case plat::dde::kOk: return 0;
    case plat::dde::kErrRefused: return 1;
    case plat::dde::kErrNoService: return 3;
    case plat::dde::kErrTimeout:
    case plat::dde::kErrDisconnected: return 4;
    default: return 5;
  }
}

// A whole positive number of milliseconds, at most ten minutes.
bool read_wait(const char* text, int* ms) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v <= 0 || v > 600000) return false;
  *ms = static_cast<int>(v);
  return true;
}

// The client hears only of the server's disconnect, which the transaction reports itself.
int ignore(plat::dde::Conv, std::string_view, std::string_view, int, int, uint32_t,
           const uint8_t*, void*) {
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string topic = "DDE Data Exchange";
  int wait_ms = kDefaultWaitMs;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string_view opt = argv[i];
    if (i + 1 >= argc) return usage();
    if (opt == "-t") {
      topic = argv[++i];
    } else if (opt == "-w") {
      if (!read_wait(argv[++i], &wait_ms)) return usage();
    } else {
      return usage();
    }
  }
  if (argc - i != 2) return usage();
  const std::string_view service = argv[i];
  const std::string_view command = argv[i + 1];
  if (!plat::dde::valid_service_name(service)) {
    std::fprintf(stderr, "dde_execute: not a service name: %s\n", argv[i]);
    return 2;
  }

  plat::dde::Conv conv = plat::dde::kNoConversation;
  int rc = plat::dde::connect(service, topic, ignore, nullptr, wait_ms, &conv);
  if (rc == plat::dde::kOk) {
    rc = plat::dde::execute(conv, command, wait_ms);
    // A server that ends on the command may close the conversation itself.
    (void)plat::dde::disconnect(conv);
  }
  plat::dde::reset();
  if (rc != plat::dde::kOk)
    std::fprintf(stderr, "dde_execute: %s \"%s\": %s\n", argv[i], argv[i + 1],
                 std::string(plat::dde::error_text(rc)).c_str());
  return exit_code(rc);
}

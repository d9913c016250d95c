// The program's link server and its client calls over the link layer.
#include "app/shell/dde_links.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <vector>

#include "app/display/received_data.h"
#include "app/measure/measure_state.h"
#include "app/measure/page_memory.h"
#include "app/measure/module_type_text.h"
#include "app/shell/data_hand_over.h"
#include "app/shell/error_report.h"
#include "app/shell/exit_handling.h"
#include "app/shell/program_start.h"

namespace tpxm {

namespace dde = plat::dde;

// The server callback sets this handle on a connect and tests every other transaction against it.
// A newer connect therefore displaces the older conversation, whose later transactions, even its
// disconnect, are refused without disturbing the new one.
uint32_t dde_conv = dde::kNoConversation;
int server_active = 0;
int client_active = 0;
// Aligned to 8 because the bytes are passed on as a meas_info_block. They are kept after the
// transaction, since "Data_End" applies them again.
alignas(8) std::array<uint8_t, kMeasInfoBytes> srv_info{};

namespace {

constexpr std::string_view kDataPart = "Data_Part";

// The conversations of the client links, one per service.
struct ClientConv {
  std::string service;
  dde::Conv conv;
};
// Holds at most one entry per service: ActivateClient erases a dead entry before it connects anew.
// The client callback erases entries too, so an iterator must not be used across a call that may
// run it.
std::vector<ClientConv> client_convs;

std::vector<ClientConv>::iterator find_client(std::string_view service) {
  return std::find_if(client_convs.begin(), client_convs.end(),
                      [service](const ClientConv& c) { return c.service == service; });
}

bool ends_with_nocase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  // The length test above keeps this start position from falling before the beginning of s.
  return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      // The casts are needed because tolower is undefined for negative char
                      // values, which non-ASCII path bytes can have.
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

// "File_Name": the path up to its NUL, which must come within kFileNameBytes.
bool take_file_name(uint32_t size, const uint8_t* data) {
  // The search stops at the smaller of the received size and 260 bytes, so a name without a NUL in
  // that range ends at data + n and is refused. An empty name fails the extension test below.
  const size_t n = std::min<size_t>(size, kFileNameBytes);
  if (n == 0) return false;
  const uint8_t* end = std::find(data, data + n, uint8_t{0});
  if (end == data + n) return false;
  const std::string_view name(reinterpret_cast<const char*>(data),
                              static_cast<size_t>(end - data));
  if (!ends_with_nocase(name, ".wfx") && !ends_with_nocase(name, ".set")) return false;
  // The path must be stored before update_server runs, because that call loads the file named in
  // client_fname.
  client_fname.assign(name);
  update_server("File_Name");
  return true;
}

// The number of "Data_Part<n>": an optional sign and the decimal digits up to the first
// non-digit (none: 0). -1 for a negative number or one that no buffer could reach.
int64_t part_number(std::string_view digits) {
  size_t i = 0;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
  int64_t n = 0;
  for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
    n = n * 10 + (digits[i] - '0');
    // Testing after each digit keeps n far inside 64 bits however many digits arrive. "12x" gives
    // 12, "-3" gives -1, and "-0" still counts as part 0.
    if (n > std::numeric_limits<int32_t>::max()) return -1;
  }
  return negative && n > 0 ? -1 : n;
}

bool take_data_part(std::string_view item, uint32_t size, const uint8_t* data) {
  const int64_t part = part_number(item.substr(kDataPart.size()));
  if (part < 0 || size > kDataPartBytes) return false;
  // The sum is formed in 64 bits, so a large part number cannot wrap round to a small offset. Part
  // 2 with 100 bytes needs 2 x 65536 + 100 = 131172 bytes of buffer.
  if (part * int64_t{kDataPartBytes} + int64_t{size} > tpx_buf_size) return false;
  copy_to_tpx_buffer(static_cast<int>(part), size, data);
  return true;
}

bool take_item(std::string_view item, uint32_t size, const uint8_t* data) {
  if (item == "File_Name") return take_file_name(size, data);
  if (item == "Data_Info") {
    // A shorter block is refused before srv_info changes, so the previous description survives;
    // bytes beyond the block size are ignored.
    if (size < kMeasInfoBytes) return false;
    std::copy_n(data, kMeasInfoBytes, srv_info.begin());
    set_measure_para(reinterpret_cast<meas_info_block*>(srv_info.data()), kMeasInfoBytes, 0);
    return true;
  }
  if (item.starts_with(kDataPart)) return take_data_part(item, size, data);
  if (item == "Data_End") update_server("Data_End");
  return true;   // "Disp_Info" and any other item: nothing to do
}

// An execute command's text; a peer may have sent its terminating NUL along.
std::string_view command_text(uint32_t size, const uint8_t* data) {
  if (size == 0) return {};
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Without a NUL, find gives npos and substr keeps the whole text, so "Quit" matches with or
  // without its terminator.
  return text.substr(0, text.find('\0'));
}

}  // namespace

int ActivateServer(std::string_view service_name) {
  return dde::register_server(service_name, dde_server_callback, nullptr);
}

int DeactivateServer(std::string_view service_name) {
  // the server's conversation ends with it
  dde_conv = dde::kNoConversation;
  return dde::unregister_server(service_name);
}

int dde_server_callback(dde::Conv conv, std::string_view topic, std::string_view item, int type,
                        int format, uint32_t size, const uint8_t* data, void*) {
  // A connect is exempt because it brings a new handle. A disconnect must match the handle but not
  // the topic.
  if (type != dde::kConnect && conv != dde_conv) return 0;
  if (type != dde::kDisconnect && topic != kDdeTopic) return 0;
  switch (type) {
    case dde::kConnect:
      dde_conv = conv;
      return 1;
    case dde::kDisconnect:
      dde_conv = dde::kNoConversation;
      return 1;
    case dde::kDataReady:
      // The format is tested first, so an item in another format is refused before take_item can
      // change anything.
      return format == dde::kFormatText && take_item(item, size, data) ? 1 : 0;
    case dde::kRequest:
    case dde::kAdviseStart:
    case dde::kAdviseStop:
      return 1;
    case dde::kExecute:
      if (command_text(size, data) == "Quit") quit_server();
      return 1;
    default:
      return 0;
  }
}

// The service name is built from module_type, hardware and no_of_active_tpx, so these must be
// settled before the call. With hardware in use and two active modules, the name ends in "_H2"; in
// simulation it ends in "_S2".
int start_link_server() {
  client_active = server_active = 0;
  char name[dde::kMaxServiceName + 16];
  std::snprintf(name, sizeof name, "M%s_%c%d", std::string(module_model_name(module_type)).c_str(),
                hardware != 0 ? 'H' : 'S', static_cast<int>(no_of_active_tpx));
  srv_type = name;
  const int rc = ActivateServer(srv_type);
  if (rc == 0) server_active = 1;
  // Other programs cannot hand this one a file or tell it to quit without its server: the
  // operator hears of it, as of a socket folder that another user holds.
  if (const std::string passed = dde::passed_over_dir(); !passed.empty()) {
    std::string used;
    (void)dde::socket_dir(&used);
    (void)error("LINK_FOLDER", passed, used);
  }
  if (rc != 0) (void)error("LINK_SERVER", srv_type, dde::error_text(rc));
  return rc;
}

int ActivateClient(std::string_view service_name) {
  // A listed conversation is reused only if the layer still reports it open; otherwise its entry
  // goes before the new connect, and a failed connect leaves the service without one.
  const auto known = find_client(service_name);
  if (known != client_convs.end()) {
    if (dde::open_conversation(known->conv)) return 0;
    // the other side ended it (or its server went) and the callback has not heard yet
    client_convs.erase(known);
  }
  dde::Conv conv = dde::kNoConversation;
  const int rc = dde::connect(service_name, kDdeTopic, dde_client_callback, nullptr,
                              kClientTimeoutMs, &conv);
  if (rc == dde::kOk) client_convs.push_back({std::string(service_name), conv});
  return rc;
}

uint32_t client_conv(std::string_view service_name) {
  const auto it = find_client(service_name);
  return it != client_convs.end() ? it->conv : dde::kNoConversation;
}

int DeactivateClient(std::string_view service_name) {
  const auto it = find_client(service_name);
  if (it == client_convs.end()) return 0;
  // The handle is copied because erasing invalidates the iterator. With the entry gone before the
  // disconnect, a client callback for this handle finds nothing and cannot erase it twice.
  const dde::Conv conv = it->conv;
  client_convs.erase(it);
  return dde::disconnect(conv);
}

// "Quit" has to go out while the conversation is still open, so the disconnect comes second. The
// result of the execute is dropped, and the link is closed either way.
int DeactivateAndQuitClient(std::string_view service_name) {
  const dde::Conv conv = client_conv(service_name);
  if (conv == dde::kNoConversation) return 0;
  (void)dde::execute(conv, "Quit", 0);
  return DeactivateClient(service_name);
}

int ClientSendData(std::string_view service_name, std::string_view item, const void* data,
                   uint32_t size) {
  const dde::Conv conv = client_conv(service_name);
  if (conv == dde::kNoConversation) return -1;
  const int rc = dde::poke(conv, item, dde::kFormatText, data, size, kClientTimeoutMs);
  if (rc == dde::kOk) return static_cast<int>(size);
  // A refusal becomes 0 so that negative results are left for link errors and a missing
  // conversation.
  return rc == dde::kErrRefused ? 0 : rc;
}

int dde_client_callback(dde::Conv conv, std::string_view, std::string_view, int type, int,
                        uint32_t, const uint8_t*, void*) {
  const auto it = std::find_if(client_convs.begin(), client_convs.end(),
                               [conv](const ClientConv& c) { return c.conv == conv; });
  if (it == client_convs.end()) return 0;
  switch (type) {
    case dde::kConnect:
    case dde::kDataReady:
      return 1;
    case dde::kDisconnect:
      // The service name is read before the erase, which destroys the entry that holds it.
      if (it->service == kTauvisService) client_active = 0;
      client_convs.erase(it);
      return 1;
    default:
      return 0;
  }
}

// Only the link state is cleared here; srv_type and client_fname, which this code also writes, are
// not touched.
void dde_links_reset() {
  dde::reset();
  dde_conv = dde::kNoConversation;
  client_convs.clear();
  server_active = client_active = 0;
  srv_info.fill(0);
}

}  // namespace tpxm

// Links between local programs: servers under service names, client conversations on a topic,
// and their transactions (poke, request, execute), over Unix-domain sockets.
//
// A server registers a service name; a client connects to a service with a topic and gets a
// conversation handle; on it the client pokes items (data with a byte count), requests items and
// executes commands, and each transaction is answered by the server's callback (1 accepts,
// 0 refuses). Either side is told when the other one ends the conversation.
//
// Sockets live in a private folder of the user: $XDG_RUNTIME_DIR/qd-dde, else qd-dde-<uid>
// under $TMPDIR or /tmp (or a private stand-in beside it, see socket_dir). Only peers of the
// same user are served. An I/O thread reads and checks
// what arrives; callbacks run on the user-interface thread, from poll(), which the layer posts
// as a deferred call of the user-interface queue whenever a transaction arrives. All calls
// belong to the user-interface thread. The wire format is described in wire_format.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::dde {

enum Error : int {
  kOk = 0,
  kErrBadArgument = -1,       // a null pointer, a bad timeout, an unknown transaction type
  kErrBadServiceName = -2,    // not 1 to 64 letters, digits, '_', '-' or '.'
  kErrServiceTaken = -3,      // a live server (or another file) already has the name
  kErrNoService = -4,         // no server runs under that name
  kErrNotRegistered = -5,     // this program serves no such name
  kErrSocketDir = -6,         // the socket folder cannot be made, or is not the user's private one
  kErrSocket = -7,            // a socket call failed
  kErrRefused = -8,           // the peer's callback answered 0
  kErrTimeout = -9,           // no answer within the time-out
  kErrNoConversation = -10,   // no open conversation of that handle on this side
  kErrDisconnected = -11,     // the peer ended the conversation before it answered
  kErrTooLarge = -12,         // a topic or item above kMaxNameBytes, data above kMaxDataBytes
};
// A short English text for an error code ("" for codes that are not the layer's).
std::string_view error_text(int code);

// Conversation handles; all bits set stands for none.
using Conv = uint32_t;
inline constexpr Conv kNoConversation = 0xFFFFFFFFu;

// Transaction types, as the callbacks see them.
enum Transaction : int {
  kConnect = 1,
  kDisconnect = 2,
  kDataReady = 3,    // a poke: item and data
  kRequest = 4,      // item; the answer may carry data (set_reply)
  kAdviseStart = 5,
  kAdviseStop = 6,
  kExecute = 7,      // a command in the data, item empty
};
// The text format; other format numbers pass through unchanged.
inline constexpr int kFormatText = 1;

inline constexpr size_t kMaxNameBytes = 255;          // topics and items
inline constexpr size_t kMaxDataBytes = 1u << 20;     // data of one transaction
inline constexpr size_t kMaxServiceName = 64;

// A callback of a server or client: conversation, topic, item, transaction type, format and the
// data (size bytes, nullptr when empty; valid only during the call). Its return value is the
// answer: 1 accepts, 0 refuses (a refused connect ends the conversation). A client's callback
// hears only of the server's disconnect.
using Callback = int (*)(Conv conv, std::string_view topic, std::string_view item, int type,
                         int format, uint32_t size, const uint8_t* data, void* user);

// ---------------------------------------------------------------------------------------------
// Servers. Registers `service` with its callback; the socket file is created with mode 0600
// (a stale one of a server that died is replaced). Returns kOk, kErrBadServiceName,
// kErrServiceTaken, kErrSocketDir or kErrSocket.
[[nodiscard]] int register_server(std::string_view service, Callback cb, void* user);
// Ends the server: its conversations are closed (their clients are told) and its socket file is
// removed. Returns kOk or kErrNotRegistered.
int unregister_server(std::string_view service);

// ---------------------------------------------------------------------------------------------
// Clients. Connects to `service` with `topic` and waits up to timeout_ms (above 0) for the
// server's answer; *conv receives the conversation (kNoConversation on failure). Returns kOk,
// kErrBadArgument, kErrBadServiceName, kErrTooLarge, kErrNoService, kErrSocketDir, kErrSocket,
// kErrRefused, kErrTimeout or kErrDisconnected.
[[nodiscard]] int connect(std::string_view service, std::string_view topic, Callback cb, void* user,
                          int timeout_ms, Conv* conv);
// Ends a conversation of either side; the peer is told, this side's callback is not.
// Returns kOk or kErrNoConversation.
int disconnect(Conv conv);
// True while `conv` is an established conversation of this program that neither side ended
// (the other side's end counts as soon as it is seen, before the callback hears of it).
bool open_conversation(Conv conv);

// One transaction on a client conversation. Waits up to timeout_ms of the platform clock for
// the answer (0: sends and returns kOk at once, the answer is dropped when it comes). While it
// waits, the callbacks of transactions that arrive for this program run (poll), so a server in
// the same program answers. Returns kOk (accepted), kErrRefused, kErrTimeout, kErrDisconnected,
// kErrNoConversation, kErrTooLarge or kErrBadArgument.
[[nodiscard]] int transact(Conv conv, int type, std::string_view item, int format,
                           const void* data, uint32_t size, int timeout_ms,
                           std::vector<uint8_t>* reply);
// Writes `size` bytes of `data` to `item` (a data-ready transaction).
[[nodiscard]] int poke(Conv conv, std::string_view item, int format, const void* data,
                       uint32_t size, int timeout_ms);
// Asks for `item`; *reply receives what the server's callback gave with set_reply.
[[nodiscard]] int request(Conv conv, std::string_view item, int format, int timeout_ms,
                          std::vector<uint8_t>* reply);
// Executes a command text (its bytes, without a terminating zero).
[[nodiscard]] int execute(Conv conv, std::string_view command, int timeout_ms);

// Inside a server callback of a request: the data its answer carries (copied). Returns kOk, or
// kErrBadArgument outside such a callback, kErrTooLarge above kMaxDataBytes.
int set_reply(const void* data, uint32_t size);

// ---------------------------------------------------------------------------------------------
// Runs the callbacks of the transactions and disconnects that have arrived, in their order, and
// sends the answers. Returns how many callbacks ran.
int poll();

// The folder of the sockets (made when missing) and the socket path of a service.
// Return kOk, kErrSocketDir or kErrBadServiceName. When the folder's name is held by something
// that is not the user's private folder (another user's folder, a link, a file), the sockets
// go into a private folder "<name>.XXXXXX" beside it (made with mkdtemp when there is none
// yet; every program of the user takes the same one), and passed_over_dir names the folder
// passed over.
int socket_dir(std::string* dir);
int socket_path(std::string_view service, std::string* path);
// The folders a client looks in for a service's socket: the usual one when it is the user's
// own, then the private stand-ins beside it.
std::vector<std::string> socket_dirs();
// The folder the last socket_dir had to pass over, "" when it took the usual one.
std::string passed_over_dir();
// True for 1 to kMaxServiceName letters, digits, '_', '-' and '.'.
bool valid_service_name(std::string_view service);

// Ends every server and conversation, stops the I/O thread and drops what has not been
// delivered (tests, and the end of a program).
void reset();

}  // namespace plat::dde

// The program's links to other local programs: its own server, through which another program
// hands it a file to load or a whole measurement or tells it to quit, and the client calls on
// which the program's senders are built.
//
// The server keeps one conversation, the one a client opened with this program last. Each
// client link keeps a conversation of its own, one per service, so a probe of one program never
// closes the conversation with another. Every transaction uses the topic "DDE Data Exchange" and
// the text format.
// All calls and callbacks belong to the user-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/datafiles/measure_para.h"
#include "platform/dde/dde.h"

namespace tpxm {

inline constexpr std::string_view kDdeTopic = "DDE Data Exchange";
// How long a client write, and a client's connect, waits for the other program's answer.
inline constexpr int kClientTimeoutMs = 10000;
// A received "File_Name" holds its terminating NUL within this many bytes.
inline constexpr size_t kFileNameBytes = 260;
// Received data parts follow each other in steps of this many bytes, and are never larger.
inline constexpr uint32_t kDataPartBytes = 65536;

// The service of the lifetime-analysis program, whose conversation client_active follows.
inline constexpr std::string_view kTauvisService = "TPX_Image";

// The server's conversation handle; plat::dde::kNoConversation (all ones) when none is open.
extern uint32_t dde_conv;
// 1 while the server is registered.
extern int server_active;
// 1 while the conversation of the analysis-program sender is open (set by the sender, cleared
// when the other program ends the conversation with kTauvisService).
extern int client_active;
// The measurement description of the last "Data_Info" received.
extern std::array<uint8_t, kMeasInfoBytes> srv_info;

// ---------------------------------------------------------------------------------------------
// Server. Registers `service_name` with the server callback; 0, or the layer's negative error.
int ActivateServer(std::string_view service_name);
// Unregisters `service_name`, ending the server's conversation; 0, or the layer's negative error.
int DeactivateServer(std::string_view service_name);
// The server's answer to a transaction (1 accept, 0 refuse). Only the server's conversation is
// served, on the topic above; a connect takes the handle over, a disconnect frees it. Items
// poked in the text format, each bounded before it has any effect:
//   "File_Name"     a path of a ".set" or ".wfx" file with its NUL within 260 bytes: becomes
//                   client_fname, then update_server("File_Name")
//   "Data_Info"     at least 512 bytes; the first 512 become srv_info and are applied at once
//   "Data_Part<n>"  n: the decimal number after the 9 characters, up to the first non-digit
//                   (none is 0, a negative one is refused); at most 65,536 bytes that fit the
//                   module data buffer at n x 65,536: copy_to_tpx_buffer(n, size, data)
//   "Data_End"      update_server("Data_End")
// Other items are accepted without effect. The execute command "Quit" calls quit_server.
int dde_server_callback(plat::dde::Conv conv, std::string_view topic, std::string_view item,
                        int type, int format, uint32_t size, const uint8_t* data, void* user);
// Start-up: clears client_active and server_active, sets srv_type from the module type, the
// mode and the number of active modules, and registers the server under it; a 0 result sets
// server_active. A failed registration is reported ("LINK_SERVER"), and so is a socket folder
// the layer had to pass over ("LINK_FOLDER"). Returns the result of ActivateServer.
int start_link_server();

// ---------------------------------------------------------------------------------------------
// Client. One conversation per service. When none is open with `service_name`, connects to it
// on the topic above and keeps the conversation: 0, or the layer's negative error. With one
// open it does nothing and returns 0; one that the other side ended meanwhile counts as none.
int ActivateClient(std::string_view service_name);
// The open conversation with `service_name`, or plat::dde::kNoConversation.
uint32_t client_conv(std::string_view service_name);
// Ends the conversation with `service_name`: the layer's result; 0 when none was open.
int DeactivateClient(std::string_view service_name);
// Sends the execute command "Quit" without waiting for its answer, then as DeactivateClient.
int DeactivateAndQuitClient(std::string_view service_name);
// Pokes `size` bytes of `data` to `item` in the text format on the conversation with
// `service_name`, waiting up to kClientTimeoutMs for the answer: the bytes the other program
// took (`size` when it accepted the item, 0 when it refused it), the layer's negative error,
// or -1 when no conversation with the service is open.
int ClientSendData(std::string_view service_name, std::string_view item, const void* data,
                   uint32_t size);
// The client's answer: accepted only on a conversation of the client links; the other
// program's disconnect forgets that conversation (clearing client_active for kTauvisService).
int dde_client_callback(plat::dde::Conv conv, std::string_view topic, std::string_view item,
                        int type, int format, uint32_t size, const uint8_t* data, void* user);

// Back to the state after load: no conversation, no server, flags and srv_info cleared; ends
// every link of the layer.
void dde_links_reset();

}  // namespace tpxm

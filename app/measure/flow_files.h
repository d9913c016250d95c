// Flow files: per memory bank the data file that receives a sequence cycle's results, and the
// short-lived worker threads that create it ahead of its cycle and close it afterwards.
//
// The user-interface thread starts the workers and waits for a bank's earlier workers for at
// most 5 s of the platform clock before it starts the next. A bank's file object is touched by
// one thread at a time: the created flags and the file states that the threads hand each other
// are atomics (release on write, acquire on read), and closes go one at a time. Messages of a
// worker are queued to the user-interface thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "app/params/parameter_tables.h"
#include "common/file_class.h"

namespace tpxm {

inline constexpr double kFlowWorkerWait = 5.0;  // seconds every wait of the flow files allows
inline constexpr int kFlowNameSize = 1024;

// Per bank: the file object of the bank's flow file.
extern std::array<qd::file_class, 2> flow_file;
// Per bank: 1 from the moment the bank's file exists (its placeholder header is written) until
// it is closed.
extern std::array<std::atomic<int16_t>, 2> flow_file_created;
// Per bank: the state of the bank's file object as its last user left it (qd::kFileEmpty,
// kFileOpen): the other threads read this, never the object, before they take it over.
extern std::array<std::atomic<int32_t>, 2> flow_file_state;
// Per bank: the name the bank's open file was created under (set with its created flag), and
// the name the last create worker was started with (user-interface thread only).
extern std::array<std::array<char, kFlowNameSize>, 2> flow_file_name;
extern std::array<std::array<char, kFlowNameSize>, 2> flow_requested_name;
// Per bank: 1 once take_spec_results wrote a cycle into the bank's current file.
extern std::array<int32_t, 2> flow_file_written;
// Per bank the last create and close worker started (0: none yet), per slot and bank the last
// write worker; the user-interface thread sets them, workers read them.
extern std::array<std::atomic<int>, 2> hThread;
extern std::array<std::atomic<int>, 2> hCloseThread;
extern std::array<std::array<std::atomic<int>, 2>, kModuleSlots> hWriteThread;

// Waits up to 5 s for the worker in `handle` to end (0: at once); when it still runs, shows
// the message `text` titled "Warning...". 1 when it ended, 0 when it still runs.
int wait_flow_worker(int handle, const char* text);
// 1 while the worker in `handle` runs (one test, no waiting).
int flow_worker_running(int handle);

// Start the create and close worker of a bank after waiting for its earlier workers.
void create_flow_file_thread(int bank);
void close_flow_file_thread(int bank);
// The bodies of the workers. create: 0, or -1 when the bank's file object stayed in use.
// close: -1 when no file is open on the bank's object, else 0; one close at a time.
int create_flow_file(int* bank);
int close_flow_file(int* bank);
// The state machine's own close of a bank: waits for the bank's create and close workers
// first, then closes as close_flow_file does.
int close_flow_file_direct(int bank);
// The end of a run with automatic saving: waits for every bank's workers, closes what is still
// open and deletes a file created ahead that never received a cycle. The number deleted.
int finish_flow_files();

// A worker that writes one module's current bank into the current bank's flow file and closes
// it; write_flow_data is its body (0, or the negative result of the failed write).
void create_write_file_thread(int16_t module);
int write_flow_data(int16_t* module);

// Test seam: called by each worker when it starts, with its kind (0 create, 1 close, 2 write)
// and its bank or module; nullptr removes it.
using FlowWorkerHook = void (*)(int kind, int arg);
void set_flow_worker_hook(FlowWorkerHook hook);

// Joins every worker, closes and releases the file objects (files stay), clears every flag.
void flow_files_reset();

}  // namespace tpxm

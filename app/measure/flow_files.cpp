// Flow files and their create, close and write workers.
#include "app/measure/flow_files.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "common/qd_file.h"
#include "platform/clock/clock.h"
#include "platform/fs/fs.h"
#include "platform/threads/threads.h"

namespace tpxm {

std::array<qd::file_class, 2> flow_file;
std::array<std::atomic<int16_t>, 2> flow_file_created{};
std::array<std::atomic<int32_t>, 2> flow_file_state{};
std::array<std::array<char, kFlowNameSize>, 2> flow_file_name{};
std::array<std::array<char, kFlowNameSize>, 2> flow_requested_name{};
std::array<int32_t, 2> flow_file_written{};
std::array<std::atomic<int>, 2> hThread{};
std::array<std::atomic<int>, 2> hCloseThread{};
std::array<std::array<std::atomic<int>, 2>, kModuleSlots> hWriteThread{};

namespace {

constexpr const char* kWarning = "Warning...";
constexpr const char* kCreateActive = " Create Thread still active";
constexpr const char* kCloseActive = "Close Thread still active";

// One creator or closer of a bank's file object at a time, whichever thread it runs on (a
// create worker that outlived its wait may still run beside the next one).
std::array<std::mutex, 2> g_close_mu;
// Workers whose slot was taken over while they still ran: joined once they have ended.
std::vector<int> g_retired;
std::atomic<FlowWorkerHook> g_hook{nullptr};
// The start arguments of the workers: each reads its own, never a shared variable.
std::array<int, 2> g_bank_arg{0, 1};

void call_hook(int kind, int arg) {
  if (FlowWorkerHook h = g_hook.load()) h(kind, arg);
}

void join_ended_retired() {
  std::erase_if(g_retired, [](int h) {
    if (plat::threads::worker_running(h) == 1) return false;
    plat::threads::worker_join(h, nullptr);
    return true;
  });
}

// Puts a new worker into a slot; the worker it replaces is joined now when it has ended, else
// once it has.
void take_slot(std::atomic<int>& slot, int handle) {
  const int old = slot.exchange(handle);
  if (old != 0) g_retired.push_back(old);
  join_ended_retired();
}

// What a create worker receives: its bank and the name current at its start, its own copy.
struct CreateArg {
  int bank;
  char name[kFlowNameSize];
};
thread_local const char* t_create_name = nullptr;

// Closes and releases the bank's object; the caller holds its lock. -1 when it is empty.
int close_locked(int bank) {
  if (flow_file_state[bank].load(std::memory_order_acquire) == qd::kFileEmpty) return -1;
  qd::file_class* f = &flow_file[bank];
  (void)qd::close_file(f);
  qd::unlink_qdfile(f);
  flow_file_created[bank].store(0, std::memory_order_release);
  flow_file_state[bank].store(qd::kFileEmpty, std::memory_order_release);
  return 0;
}

int create_worker(void* arg) {
  std::unique_ptr<CreateArg> a(static_cast<CreateArg*>(arg));
  t_create_name = a->name;
  const int rc = create_flow_file(&a->bank);
  t_create_name = nullptr;
  return rc;
}
int close_worker(void* arg) { return close_flow_file(static_cast<int*>(arg)); }
// What a write worker receives: its module and the bank and place of the data at its start.
struct WriteArg {
  int16_t module;
  int bank;
  size_t start, words;  // in 16-bit points of the module's page memory copy
};
thread_local const WriteArg* t_write_arg = nullptr;

int write_worker(void* arg) {
  std::unique_ptr<WriteArg> a(static_cast<WriteArg*>(arg));
  t_write_arg = a.get();
  const int rc = write_flow_data(&a->module);
  t_write_arg = nullptr;
  return rc;
}

bool bank_ok(int bank) { return bank == 0 || bank == 1; }

void join_slot(std::atomic<int>& slot) {
  const int h = slot.exchange(0);
  if (h != 0) plat::threads::worker_join(h, nullptr);
}

}  // namespace

namespace {
int close_and_discard_unwritten(int bank);
}  // namespace

int flow_worker_running(int handle) {
  return handle != 0 && plat::threads::worker_running(handle) == 1 ? 1 : 0;
}

int wait_flow_worker(int handle, const char* text) {
  if (handle == 0) return 1;
  plat::threads::yield();
  const bool ended = plat::threads::wait_until(
      [handle] { return flow_worker_running(handle) == 0; }, kFlowWorkerWait);
  if (ended) return 1;
  show_message(kWarning, text);
  return 0;
}

void create_flow_file_thread(int bank) {
  if (!bank_ok(bank)) return;
  const bool create_ended = wait_flow_worker(hThread[bank].load(), kCreateActive) != 0;
  const bool close_ended = wait_flow_worker(hCloseThread[bank].load(), kCloseActive) != 0;
  // A file still open here was created too late for its cycle, which was lost: it would take
  // the next cycle under the lost one's name, so it goes.
  if (create_ended && close_ended) close_and_discard_unwritten(bank);
  // The worker creates the file under the name current now; later names go to later files.
  auto arg = std::make_unique<CreateArg>();
  arg->bank = bank;
  std::snprintf(arg->name, kFlowNameSize, "%s", spec_filename.c_str());
  std::snprintf(flow_requested_name[bank].data(), kFlowNameSize, "%s", arg->name);
  flow_file_written[bank] = 0;
  int handle = 0;
  if (plat::threads::worker_start(create_worker, arg.get(), plat::threads::kPriorityAboveNormal,
                                  &handle) != 0) {
    show_message(kWarning, "Error creating Create thread");
    handle = 0;
  } else {
    arg.release();  // the worker owns it now
  }
  take_slot(hThread[bank], handle);
}

void close_flow_file_thread(int bank) {
  if (!bank_ok(bank)) return;
  wait_flow_worker(hCloseThread[bank].load(), kCloseActive);
  wait_flow_worker(hThread[bank].load(), kCreateActive);
  int handle = 0;
  if (plat::threads::worker_start(close_worker, &g_bank_arg[bank],
                                  plat::threads::kPriorityAboveNormal, &handle) != 0) {
    show_message(kWarning, "Error creating close thread");
    handle = 0;
  }
  take_slot(hCloseThread[bank], handle);
}

int create_flow_file(int* bank_arg) {
  const int bank = *bank_arg;
  if (!bank_ok(bank)) return -1;
  char name[kFlowNameSize];
  std::snprintf(name, kFlowNameSize, "%s",
                t_create_name != nullptr ? t_create_name : flow_requested_name[bank].data());
  call_hook(0, bank);
  wait_flow_worker(hCloseThread[bank].load(), kCloseActive);
  if (flow_file_state[bank].load(std::memory_order_acquire) != qd::kFileEmpty) {
    plat::threads::yield();
    const bool empty = plat::threads::wait_until(
        [bank] {
          return flow_file_state[bank].load(std::memory_order_acquire) == qd::kFileEmpty;
        },
        kFlowWorkerWait);
    if (!empty) {
      show_message(kWarning, "File not empty");
      return -1;
    }
  }
  std::lock_guard lock(g_close_mu[bank]);
  if (flow_file_state[bank].load(std::memory_order_acquire) != qd::kFileEmpty) {
    show_message(kWarning, "File not empty");  // another create worker was first
    return -1;
  }
  qd::file_class* f = &flow_file[bank];
  if (qd::create_qdfile(f, name, nullptr) < 0) {
    // Reported (queued to the user-interface thread): the cycle that needed the file is lost.
    const size_t key = static_cast<size_t>(f->error);
    error(key < qd::bfile_error_strings.size() ? qd::bfile_error_strings[key] : "BFILE_CREATE",
          name);
    qd::unlink_qdfile(f);
    return 0;
  }
  uint8_t placeholder[qd::kQdHeaderSize];
  qd::encode_qdfile_header(*f->header, placeholder);
  (void)qd::write_file(f, placeholder, qd::kQdHeaderSize);
  std::memcpy(flow_file_name[bank].data(), name, kFlowNameSize);
  flow_file_state[bank].store(qd::kFileOpen, std::memory_order_release);
  flow_file_created[bank].store(1, std::memory_order_release);
  plat::threads::yield();
  return 0;
}

int close_flow_file(int* bank_arg) {
  const int bank = *bank_arg;
  if (!bank_ok(bank)) return -1;
  call_hook(1, bank);
  std::lock_guard lock(g_close_mu[bank]);
  const int rc = close_locked(bank);
  plat::threads::yield();
  return rc;
}

int close_flow_file_direct(int bank) {
  if (!bank_ok(bank)) return -1;
  wait_flow_worker(hThread[bank].load(), kCreateActive);
  wait_flow_worker(hCloseThread[bank].load(), kCloseActive);
  return close_flow_file(&g_bank_arg[bank]);
}

namespace {

// Closes what is open on the bank's object (its workers have ended) and deletes the file when
// no cycle was written into it. 1 when a file was deleted.
int close_and_discard_unwritten(int bank) {
  std::string path;
  {
    std::lock_guard lock(g_close_mu[bank]);
    if (flow_file_state[bank].load(std::memory_order_acquire) == qd::kFileEmpty) return 0;
    if (flow_file_written[bank] == 0) path = plat::fs::os_path(flow_file_name[bank].data());
    close_locked(bank);
  }
  return !path.empty() && plat::fs::ops().unlink(path.c_str()) == 0 ? 1 : 0;
}

}  // namespace

int finish_flow_files() {
  int deleted = 0;
  // Workers that outlived their waits end first: none may create a file after this.
  for (int h : g_retired) plat::threads::worker_join(h, nullptr);
  g_retired.clear();
  for (int bank = 0; bank < 2; ++bank) {
    // A create worker still running would leave its file behind: its end is awaited.
    join_slot(hThread[bank]);
    join_slot(hCloseThread[bank]);
    deleted += close_and_discard_unwritten(bank);
  }
  return deleted;
}

void create_write_file_thread(int16_t module) {
  if (module < 0 || module >= kModuleSlots || !bank_ok(mem_bank)) return;
  std::atomic<int>& slot = hWriteThread[module][mem_bank];
  if (flow_worker_running(slot.load()) != 0) show_message(kWarning, "Thread still active");
  // The worker gets the bank and the place of the data as they are now.
  auto arg = std::make_unique<WriteArg>(
      WriteArg{module, mem_bank, static_cast<size_t>(bank_offset) * static_cast<size_t>(block_length),
               static_cast<size_t>(bank_length)});
  int handle = 0;
  if (plat::threads::worker_start(write_worker, arg.get(), plat::threads::kPriorityHighest,
                                  &handle) != 0) {
    show_message(kWarning, "Error creating thread");
    handle = 0;
  } else {
    arg.release();  // the worker owns it now
  }
  take_slot(slot, handle);
}

int write_flow_data(int16_t* module_arg) {
  const int16_t m = *module_arg;
  if (m < 0 || m >= kModuleSlots) return -1;
  call_hook(2, m);
  // Started by create_write_file_thread it has its start's values, called directly today's.
  WriteArg now{m, 0, 0, 0};
  if (t_write_arg == nullptr)
    now = {m, mem_bank, static_cast<size_t>(bank_offset) * static_cast<size_t>(block_length),
           static_cast<size_t>(bank_length)};
  const WriteArg& w = t_write_arg != nullptr ? *t_write_arg : now;
  const int bank = w.bank;
  if (!bank_ok(bank)) return -1;
  std::lock_guard lock(g_close_mu[bank]);
  if (flow_file_state[bank].load(std::memory_order_acquire) == qd::kFileEmpty) return -1;
  qd::file_class* f = &flow_file[bank];
  int result = 0;
  const size_t start = w.start;
  const size_t words = w.words;
  const auto& buf = tpx_buf[m];
  if (start + words > buf.size() ||
      qd::write_file(f, buf.data() + start, static_cast<uint32_t>(2 * words)) < 0) {
    Check_GenWrFileErr();
    result = -1;
  }
  (void)qd::close_file(f);
  qd::unlink_qdfile(f);
  flow_file_state[bank].store(qd::kFileEmpty, std::memory_order_release);
  plat::threads::yield();
  return result;
}

void set_flow_worker_hook(FlowWorkerHook hook) { g_hook.store(hook); }

void flow_files_reset() {
  for (int bank = 0; bank < 2; ++bank) {
    join_slot(hThread[bank]);
    join_slot(hCloseThread[bank]);
    for (auto& m : hWriteThread) join_slot(m[bank]);
  }
  for (int h : g_retired) plat::threads::worker_join(h, nullptr);
  g_retired.clear();
  for (int bank = 0; bank < 2; ++bank) {
    if (flow_file[bank].state != qd::kFileEmpty) {
      (void)qd::close_file(&flow_file[bank]);
      qd::unlink_qdfile(&flow_file[bank]);
    }
    flow_file[bank] = qd::file_class{};
    flow_file_created[bank] = 0;
    flow_file_state[bank] = qd::kFileEmpty;
    flow_file_name[bank].fill('\0');
    flow_requested_name[bank].fill('\0');
    flow_file_written[bank] = 0;
  }
  g_hook.store(nullptr);
}

}  // namespace tpxm

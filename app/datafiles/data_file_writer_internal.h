// What the files of the data and setup file writer share: the state of one save and the bodies
// of the data-file kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/file_class.h"

namespace tpxm::writer {

// One save in progress.
struct SaveRun {
  qd::file_class* file = nullptr;
  std::string name;        // the destination as the caller gave it, for the reports
  int16_t module = 0;      // the first module of the save
  int16_t no_of_modules = 1;
  std::vector<char> text;  // the text buffer: INFO, SETUP, descriptions, then each data block
  bool failed = false;
  bool reported = false;   // the failure has been reported already
  int32_t file_error = 0;  // the record's error key of the first failure
  // Marks to clear once the file is in place, so that a failed save leaves them all.
  std::vector<std::function<void()>> on_success;

  // Notes the outcome of one write step; false when it failed.
  bool ok(bool step_ok) {
    if (!step_ok && !failed) {
      failed = true;
      file_error = file->error;
    }
    return step_ok;
  }
  // A failure that has been reported where it happened.
  void fail_reported() {
    failed = true;
    reported = true;
  }
};

// Allocates `bytes` zeroed bytes of the buffer named `name` through the test seam. False when
// memory is short (nothing is reported here).
bool allocate(const char* name, size_t bytes, std::vector<char>* buf);
bool allocate(const char* name, size_t bytes, std::vector<uint8_t>* buf);

// The text buffer holds at least `bytes`; grown to bytes + 100 when smaller. False when memory
// is short.
bool reserve_text(SaveRun* run, size_t bytes);

// The bodies of the data-file kinds: mode 32 (single memory blocks), mode 64 in the histogram
// and moments modes, mode 64 in the FIFO modes. Each appends its blocks; false when the save
// must end as failed (noted in `run`).
bool write_memory_blocks(SaveRun* run);
bool write_descriptions(SaveRun* run);
bool write_fifo_histograms(SaveRun* run);

// The position of the file-information entry being written (read by the progress hook).
extern uint32_t progress_index;

// The progress hook's state and bar back to the start.
void tools_reset();

}  // namespace tpxm::writer

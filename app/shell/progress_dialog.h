// The progress dialog of long operations: a per-cent slide and, optionally, a Cancel button that
// raises the program-wide abort request. User-interface thread only.
#pragma once

#include <atomic>

namespace tpxm {

// The operator's abort request, polled by long-running loops on any thread: 0 none, 1 a Cancel
// button was pressed, 2 an abort was confirmed. Cleared by CreateProgressDlg.
extern std::atomic<int> user_abort;
// The progress dialog of the running long operation, 0 when none; read by the analysis
// tasks too.
extern std::atomic<int> prog_hndl;

// Layout of the dialog, in pixels.
inline constexpr int kProgressWidth = 328;
inline constexpr int kProgressSlideWidth = 300;
inline constexpr int kProgressSlideHeight = 14;

// Builds and shows the dialog: a child of `parent` (0 top-level), titled `title`, with the slide
// labelled `label` in `marker_style` and, with a `cancel_label`, a Cancel button answering Esc
// (placed under the slide unless the label is empty). `modal` installs it as a modal popup.
// Clears user_abort. Returns the dialog's panel handle, or a negative user-interface error
// (-12 when memory is short); a failed dialog leaves nothing behind.
int CreateProgressDlg(int parent, const char* title, const char* label, int modal,
                      int marker_style, const char* cancel_label);
// Shows `percent` (pinned into 0..100); with `process_events` lets the user interface process
// its pending events first. Returns 1 once for every time Cancel was pressed since the last
// call (presses in between count as one), else 0, or a negative user-interface error. A handle
// of 0 or less does nothing and returns 0.
int UpdateProgressDlg(int handle, int percent, int process_events);
// Sets a new title (unless null) and the slide back to 0. 0 or the first error.
int ResetProgressDlg(int handle, const char* title);
// Removes the dialog.
void DiscardProgressDlg(int handle);

// Back to the state after load: no dialog, no abort asked for.
void progress_dialog_reset();

}  // namespace tpxm

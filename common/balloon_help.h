// Balloon help: a tool-tip box with a short text that appears when the mouse rests on one of
// a panel's helped controls and disappears again. A poll timer samples the mouse every 0.5 s;
// the first tip shows after the mouse has rested 0.5 s on a control, the next one, while tips
// are being shown, after 0.1 s; a tip is hidden after 8.0 s, when the mouse leaves the
// controls or the panel, or when the help is discarded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qd {

struct control_help {
  int32_t panel = 0;                 // the owner panel
  int32_t count = 0;                 // controls with help
  std::vector<int32_t> ctrl_ids;     // a negative id is skipped
  std::vector<std::string> texts;    // an empty text shows nothing
  int32_t help_panel = 0;            // the panel that shows the tip, 0 until created
  int32_t text_ctrl = 0;             // the text message on it
  int32_t help_timer = 0;            // hides the tip after 8.0 s
  int32_t shown = 0;                 // 1 while the tip is visible
  int32_t poll_enabled = 0;          // the state last given to the poll timer
  int32_t poll_fast = 0;
  int32_t poll_timer = 0;            // samples the mouse
  int32_t current_ctrl = -1;         // the control under the mouse at the last sample
  int32_t panel_active = 0;          // the owner's activity flag at the last sample
  double enter_time = 0.0;           // QDTimer time of the mouse's arrival on current_ctrl
  int32_t top_level = 0;             // 0: the help panel is a child of the owner
  int32_t enabled = 1;               // 0: tips are suppressed
};

// The control whose tip any help object showed last (-1 none), and the times of the last
// sample of any help object: the arrival on the current control and the last check.
extern int32_t current_help_ctrl;
extern double start_time;
extern double current_time;

// Timing and placement of tips.
inline constexpr double kHelpSlowPoll = 0.5;    // s between samples, and the first delay
inline constexpr double kHelpFastPoll = 0.1;    // s while tips are being shown
inline constexpr double kHelpShowTime = 8.0;    // s a tip stays
inline constexpr int32_t kHelpGap = 8;          // pixels between control and tip
inline constexpr int32_t kHelpPointSize = 12;

// Creates the help of `panel` for the controls `ctrl_ids` with their `texts` (taken over;
// a missing text shows nothing) and builds its help panel, a child of the owner or, with
// `top_level`, a top-level panel. With `panel` 0 nothing is done and 0 returned. 0, or the
// UI library's negative error (then nothing is kept; -12 when memory runs out).
int32_t ControlHelp_New(int32_t panel, std::vector<int32_t> ctrl_ids,
                        std::vector<std::string> texts, std::unique_ptr<control_help>* help,
                        int32_t top_level);
// Discards the help panel with its timers and the object (a null object is ignored). 0 or
// the UI library's error from discarding the panel.
int32_t ControlHelp_Discard(std::unique_ptr<control_help>* help);
// 1 while the object's tip is shown, else 0 (also for null).
int32_t ControlHelp_Active(const control_help* help);
// Allows (on not 0) or suppresses new tips; a tip already shown stays until it is hidden.
void ControlHelp_Enable(control_help* help, int32_t on);

}  // namespace qd

// The scripted microscope focus drive behind the doubles of the focus link: what a connection
// attempt gives, where the focus stands, how long it stays busy after a move or until a moment
// of the clock, its limit state, failing calls with their texts, and the moves asked for.
// Without a connection the doubles act as the link does: a position memory answering -1 with
// "Device not connected".
#pragma once

#include <string>
#include <vector>

namespace tpxm_test {

struct FocusDoubles {
  // connection
  int connect_result = 3;          // axio_connect: 2, 3, or a negative error
  std::string fail_net_msg;        // the texts a failing call leaves
  std::string fail_mtb_msg;
  bool connected = false;          // a successful axio_connect sets it, axio_disconnect clears it
  int connects = 0, disconnects = 0;
  // the drive
  double position = 0.0;           // what axio_get_pos reads (also the remembered position)
  int busy = 0;                    // reported busy regardless of the clock
  double busy_until = 0.0;         // reported busy while the clock is before this moment
  double busy_after_move = 0.0;    // an accepted move keeps the drive busy this long
  int limit = 0;                   // limit state: 0 none, 1 upper, other lower
  int move_result = 0;             // axio_set_pos while connected: 0 moves, negative fails
  int read_result = 0;             // axio_get_pos while connected: 0 reads, negative fails
  // record
  std::vector<double> moves;       // axio_set_pos positions, in order
  int polls = 0;                   // axio_test_state calls
};
extern FocusDoubles focus_doubles;

inline void reset_focus_doubles() { focus_doubles = FocusDoubles{}; }

// The link's texts of a failed call: the scripted ones.
void set_focus_failure_texts();
// Both texts emptied, as every link call but the disconnection starts.
void clear_focus_texts();
// The texts of a call without a connection.
void set_not_connected_text();

}  // namespace tpxm_test

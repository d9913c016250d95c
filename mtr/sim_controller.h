// The simulated step-motor controllers: per card two motors with a position register and a
// move counter that runs down one count per status poll.
#pragma once

#include <array>
#include <cstdint>

namespace mtr::sim {

inline constexpr int kCards = 8;  // card numbers 0..7 of each simulated controller kind

struct Motor {
  int64_t count = 0;       // position register, motor steps
  bool placed = false;     // count holds a start position
  bool known = false;      // the position was declared or found at a limit switch
  bool active = false;     // the motor's power stage is on
  bool moving = false;
  int64_t start = 0;       // count at the start of the running move
  int64_t steps = 0;       // signed length of the running move
  int64_t polls_total = 0; // status polls the move takes
  int64_t polls_left = 0;
  int32_t polls_per_step = 1;
};

struct Card {
  std::array<Motor, 2> motor;
};

// The simulated card `card_no` of controller kind `mode` (680 or 690); null for any other
// mode or a card number outside 0..kCards-1. Cards keep their state for the whole process,
// as a powered controller keeps its position registers between initialisations.
Card* card(int16_t mode, int16_t card_no);
// Arms a move of `steps` (signed) that stays running for |steps| * polls_per_step polls.
void start(Motor* m, int64_t steps, int32_t polls_per_step);
// One status poll: true while the move runs (consuming one count), false once it has ended.
bool poll(Motor* m);
// Halts a running move where it stands.
void stop(Motor* m);
// Halts the moves of every motor of the card.
void stop_all(Card* c);
// Every card back to power-on: motors unplaced, positions unknown, no move.
void reset();

}  // namespace mtr::sim

// The simulated step-motor controllers.
#include "mtr/sim_controller.h"

#include <cstdlib>

#include "mtr/mtr_capi.h"

namespace mtr::sim {
namespace {

// Runs simulated moves by counting polls, not time, on two banks of cards kept in one static
// object. A move is armed from the current register value, each poll uses up one count and
// recomputes the register from that start, and a stop keeps the steps completed so far.
struct SimState {
  std::array<Card, kCards> isa;
  std::array<Card, kCards> pci;
} g_sim;

// The register value after the polls made so far: a step completes every polls_per_step polls.
int64_t reached(const Motor& m) {
  // Integer division drops an unfinished step: at 3 polls per step, 7 polls made give 2 steps.
  const int64_t done = (m.polls_total - m.polls_left) / m.polls_per_step;
  return m.start + (m.steps < 0 ? -done : done);
}

}  // namespace

Card* card(int16_t mode, int16_t card_no) {
  if (card_no < 0 || card_no >= kCards) return nullptr;
  if (mode == MTR_MODE_SIM_ISA) return &g_sim.isa[card_no];
  if (mode == MTR_MODE_SIM_PCI) return &g_sim.pci[card_no];
  return nullptr;
}

void start(Motor* m, int64_t steps, int32_t polls_per_step) {
  m->polls_per_step = polls_per_step > 0 ? polls_per_step : 1;
  m->start = m->count;
  m->steps = steps;
  m->polls_total = std::llabs(steps) * m->polls_per_step;
  m->polls_left = m->polls_total;
  m->moving = true;
}

bool poll(Motor* m) {
  if (!m->moving) return false;
  // The poll that uses the last count still returns true; the next one ends the move. A move of 0
  // steps therefore counts as moving until its first poll.
  if (m->polls_left == 0) {
    m->count = m->start + m->steps;
    m->moving = false;
    return false;
  }
  --m->polls_left;
  m->count = reached(*m);
  return true;
}

void stop(Motor* m) {
  if (!m->moving) return;
  m->count = reached(*m);
  m->moving = false;
  m->polls_left = 0;
}

void stop_all(Card* c) {
  if (c == nullptr) return;
  for (Motor& m : c->motor) stop(&m);
}

void reset() { g_sim = SimState{}; }

}  // namespace mtr::sim

// Shared by the stepping device's control and its action panel.
#pragma once

namespace tpxm {

// A move of the device's motor runs, as the motor record tells.
bool step_moving();
// Dims or undims the main menu's Start command.
void dim_start_command(bool dimmed);
// The action panel's current position: the known one with the unknown-position note hidden,
// or the field empty and the note shown; with `gate_button` an unknown position also dims the
// Go button unless the target is a limit switch.
void show_position(bool gate_button);
// The action panel's target ring and position field (with `with_target` the target field too)
// take input, or become indicators.
void set_act_input(bool editable, bool with_target);

}  // namespace tpxm

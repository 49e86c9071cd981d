// What happens when the user interrupts a program (SIGINT, SIGTERM, SIGHUP): files created and
// not yet closed are removed, the terminal mode is restored, the hooks below run, and the process
// ends the way the signal ends it.
#pragma once

namespace dos::host {

// Registers a hook to run on an interrupt, after the file clean-up. Hooks run inside a signal
// handler, so they may only call async-signal-safe functions (write, tcsetattr, ...). At most
// eight hooks; returns false when the table is full.
bool on_interrupt(void (*hook)());

}  // namespace dos::host

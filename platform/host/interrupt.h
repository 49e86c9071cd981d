// What happens when a signal ends a program (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
// SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU): files created and not yet closed are removed, the
// terminal mode is restored, the hooks below run, and the process ends the way the signal ends
// it. SIGXFSZ is ignored, so that a file size limit shows as a full disk.
#pragma once

namespace dos::host {

// Registers a hook to run on an interrupt, after the file clean-up. Hooks run inside a signal
// handler, so they may only call async-signal-safe functions (write, tcsetattr, ...). At most
// eight hooks; returns false when the table is full.
bool on_interrupt(void (*hook)());

}  // namespace dos::host

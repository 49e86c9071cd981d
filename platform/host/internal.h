// What the host implementation files share among themselves; not for the programs.
#pragma once

namespace dos::host::detail {

void flush_console();
void flush_console_on_interrupt();  // async-signal-safe: what is buffered goes out
// The errno of the first write to standard output that failed, or 0.
int console_output_error();
void reset_keys();
void reset_call_counts();  // the Nth-call faults count from here
// Whether the locale of the environment is a UTF-8 one (else a terminal gets ASCII look-alikes).
bool locale_is_utf8();

// Async-signal-safe, for the interrupt handler (interrupt.h).
void restore_terminal();

// One line on standard error: the program's name, what and why.
void report_to_stderr(const char* what, const char* why);

// Work for the normal end of the process, done in the reverse order of the calls (at most eight);
// in place of atexit, whose table the C library may take from the heap.
void at_exit(void (*work)());

}  // namespace dos::host::detail

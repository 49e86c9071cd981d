// What the host implementation files share among themselves; not for the programs.
#pragma once

#include <signal.h>

namespace dos::host::detail {

void flush_console();
void flush_console_on_interrupt();  // async-signal-safe: what is buffered goes out
// The errno of the first write to standard output that failed, or 0.
int console_output_error();
void reset_keys();
void reset_call_counts();  // the Nth-call faults count from here
// Whether the locale of the environment is a UTF-8 one (else a terminal gets ASCII look-alikes).
bool locale_is_utf8();

// Files made by create() and not yet closed, so that an interrupt can remove them. Both
// remove_created_files and restore_terminal are async-signal-safe.
void note_created(int fd, const char* path);
void note_closed(int fd);
void remove_created_files();
void restore_terminal();

void install_interrupt_handlers();

// One line on standard error: the program's name, what and why.
void report_to_stderr(const char* what, const char* why);

// Work for the normal end of the process, done in the reverse order of the calls (at most eight);
// in place of atexit, whose table the C library may take from the heap.
void at_exit(void (*work)());

// Holds back the interrupt signals for as long as it lives; they arrive when it goes.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace dos::host::detail

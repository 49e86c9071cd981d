// What happens when a signal ends a program, for every host program (the extractor, wipe and
// zum): the one list of ending signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
// SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU), the one handler, which removes the files noted below,
// runs the hooks in the order they were registered and ends the process the way the signal ends
// it, and the one way to hold the signals off while a file's state changes. SIGXFSZ is ignored,
// so that a file size limit shows as a full disk.
#pragma once

#include <signal.h>

namespace dos::host {

inline constexpr int ending_signals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                         SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

// Installs the handler for every ending signal but those ignored at start (a program started
// under nohup stays deaf to SIGHUP), and ignores SIGXFSZ.
void install_interrupt_handlers();

// Registers a hook to run on an interrupt, after the file clean-up. Hooks run inside a signal
// handler, so they may only call async-signal-safe functions (write, tcsetattr, ...). At most
// eight hooks; returns false when the table is full.
bool on_interrupt(void (*hook)());

// Notes a file that an ending signal removes (its path copied), open as fd (or -1 for none).
// Returns the note's number for keep_on_interrupt, or -1 when the path is too long or the
// table is full; nothing is then removed. Call it with the signals held, so that no signal
// falls between the file's making and its note.
int remove_on_interrupt(const char* path, int fd = -1);
// Forgets the note (the file was renamed, removed or closed for good); -1 is no note.
void keep_on_interrupt(int note);
// Forgets the notes of the file open as fd.
void keep_file_on_interrupt(int fd);

// Holds the ending signals off in the calling thread while it lives; a signal sent meanwhile
// arrives when it goes. Threads started meanwhile keep them held, so that only the thread that
// started them takes the signals.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t saved_;
};

// The same past the scope that asks for it, counted: hold_interrupts holds the ending signals
// off in the calling thread from now on; release_interrupts ends one hold, and with the last
// gives back the mask the first found. For one thread at a time.
void hold_interrupts();
void release_interrupts();

}  // namespace dos::host

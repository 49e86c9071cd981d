// The interrupt handler: no half-written output file and no terminal left in key mode when the
// user, a timer or a limit breaks off a program.
#include "platform/host/interrupt.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace dos::host {
namespace {

constexpr int max_hooks = 8;
// A slot is written once, by one pointer-sized store, before the handler can run it.
void (*volatile hooks[max_hooks])();

// Files to remove, in plain storage that the handler can walk. A note is taken by its `used`
// store, after its path is in place.
constexpr int max_notes = 32;
struct Note {
  volatile sig_atomic_t used = 0;
  volatile int fd = -1;
  char path[PATH_MAX + 1];
};
Note notes[max_notes];

void remove_noted_files() {
  for (Note& n : notes)
    if (n.used) ::unlink(n.path);
}

void on_signal(int signal) {
  remove_noted_files();
  for (auto& hook : hooks)
    if (auto h = hook) h();
  // End the way the signal ends a process, so the parent sees what happened.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

void ending_set(sigset_t& set) {
  sigemptyset(&set);
  for (int signal : ending_signals) sigaddset(&set, signal);
}

// The mask before the first of the holds still in force, and how many there are.
sigset_t mask_before_hold;
int holds = 0;

}  // namespace

bool on_interrupt(void (*hook)()) {
  for (auto& slot : hooks) {
    if (slot != nullptr) continue;
    slot = hook;
    return true;
  }
  return false;
}

void install_interrupt_handlers() {
  // A file size limit then makes the write fail with EFBIG, which is a full disk, reported and
  // cleaned up like one, instead of ending the process with the file half written.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
  for (int signal : ending_signals) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_signal;
    ending_set(action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

int remove_on_interrupt(const char* path, int fd) {
  const size_t length = ::strlen(path);
  if (length > PATH_MAX) return -1;
  for (int i = 0; i < max_notes; ++i) {
    Note& n = notes[i];
    if (n.used) continue;
    ::memcpy(n.path, path, length + 1);
    n.fd = fd;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);  // the path before the note is taken
    n.used = 1;
    return i;
  }
  return -1;
}

void keep_on_interrupt(int note) {
  if (note >= 0 && note < max_notes) notes[note].used = 0;
}

void keep_file_on_interrupt(int fd) {
  if (fd < 0) return;
  for (Note& n : notes)
    if (n.used && n.fd == fd) n.used = 0;
}

InterruptsHeld::InterruptsHeld() {
  sigset_t set;
  ending_set(set);
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

InterruptsHeld::~InterruptsHeld() {
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

void hold_interrupts() {
  if (holds++ > 0) return;
  sigset_t set;
  ending_set(set);
  pthread_sigmask(SIG_BLOCK, &set, &mask_before_hold);
}

void release_interrupts() {
  if (holds == 0 || --holds > 0) return;
  pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

}  // namespace dos::host

// The interrupt handler: no half-written output file and no terminal left in key mode when the
// user, a timer or a limit breaks off a program.
#include "platform/host/interrupt.h"

#include <signal.h>

#include "platform/host/internal.h"

namespace dos::host {
namespace {

constexpr int max_hooks = 8;
// A slot is written once, by one pointer-sized store, before the handler can run it.
void (*volatile hooks[max_hooks])();

// Every signal whose default action ends the process and that a user or a limit may send while
// a program runs. The ones that mark a fault of the program itself (SIGSEGV, SIGBUS, ...) are
// left alone, and SIGPIPE is ignored by the process start.
constexpr int handled[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                           SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

void on_signal(int signal) {
  detail::remove_created_files();
  detail::flush_console_on_interrupt();
  detail::restore_terminal();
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
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

}  // namespace

bool on_interrupt(void (*hook)()) {
  for (auto& slot : hooks) {
    if (slot != nullptr) continue;
    slot = hook;
    return true;
  }
  return false;
}

namespace detail {

void install_interrupt_handlers() {
  // A file size limit then makes the write fail with EFBIG, which is a full disk, reported and
  // cleaned up like one, instead of ending the process with the file half written.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
  for (int signal : handled) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // e.g. started under nohup: stay deaf to it
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int other : handled) sigaddset(&action.sa_mask, other);
    sigaction(signal, &action, nullptr);
  }
}

InterruptsHeld::InterruptsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : handled) sigaddset(&set, signal);
  sigprocmask(SIG_BLOCK, &set, &saved_);
}

InterruptsHeld::~InterruptsHeld() {
  sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace detail
}  // namespace dos::host

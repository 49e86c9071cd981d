// The DOS screen wipe: entered from the start-up once the platform is set up.
#include "platform/platform.h"
#include "wipe/wipe.h"

extern "C" [[noreturn]] void program_main() {
  wipe::run();
  dos::exit_process(0);
}

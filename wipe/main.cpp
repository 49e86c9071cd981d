/*
 * Hands the command line to the host layer before the wipe starts.
 */
#include "platform/host/settings.h"
#include "wipe/wipe.h"

int main(int argc, char** argv) {
  dos::host::start(argc, argv);
  wipe::run();
  return 0;
}

// The shipped extractor: the host layer gets the process arguments, then the program runs.
#include "extractor/startup.h"
#include "platform/host/settings.h"

int main(int argc, char** argv) {
  dos::host::start(argc, argv);
  zum::extractor_main();
}

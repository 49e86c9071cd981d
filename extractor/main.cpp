// The extractor on the host: the host layer gets the process arguments, then the program runs.
// The test build (zum-extractor-probe) is this main with the test settings linked in.
#include "extractor/startup.h"
#include "platform/host/start.h"

int main(int argc, char** argv) {
  dos::host::start(argc, argv);
  zum::extractor_main();
}

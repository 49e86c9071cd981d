// The DOS extractor: entered from the start-up once the platform is set up.
#include "extractor/startup.h"

extern "C" [[noreturn]] void program_main() {
  zum::extractor_main();
}

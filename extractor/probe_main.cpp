// The extractor for whole-program tests: the same program, with the host layer's test settings
// (faults, memory pool, DOS version, keys) taken from the environment first.
#include <cstdio>

#include "extractor/startup.h"
#include "platform/host/settings.h"

int main(int argc, char** argv) {
  dos::host::start(argc, argv);
  if (!dos::host::apply_settings_from_environment()) {
    std::fputs("zum-extractor-probe: ZUM_HOST_SETTINGS does not parse\n", stderr);
    return 125;
  }
  zum::extractor_main();
}

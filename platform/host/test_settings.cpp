// Linked into the test builds of the programs only: the host layer's test settings (faults,
// memory pool, DOS version, keys) taken from ZUM_HOST_SETTINGS when the program starts. A text
// that does not parse ends the program with status 125 before it does anything.
#include "platform/host/internal.h"
#include "platform/host/settings.h"
#include "platform/host/start.h"

namespace dos::host {

void apply_test_settings() {
  if (apply_settings_from_environment()) return;
  detail::report_to_stderr("ZUM_HOST_SETTINGS does not parse", "");
  exit_process(125);
}

}  // namespace dos::host

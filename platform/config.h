// The facts of the platform a program is built for: path limit, switch character, separators and
// how the command tail divides into words. Shared code takes them from here and never names a
// host; each platform folder supplies its own values.
#pragma once

#if defined(ZUM_PLATFORM_DOS)
#include "platform/dos/config.h"
#else
#include "platform/host/config.h"
#endif

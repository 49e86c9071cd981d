// A small formatted scanner: the part of sscanf that the C library's own time-zone code uses to
// read the TZ variable ("%hu%n:%hu%n:%hu%n", "M%hu.%hu.%hu%n"), so that a static zum carries it
// in place of the library's general scanner and the floating-point readers behind it.
#pragma once

#include <cstdarg>

namespace zum {

// Scans text as sscanf does for formats made of white space (any run of it, none included),
// ordinary characters (matched exactly), "%hu" (white space, a sign and decimal digits,
// as strtoul reads them, stored as unsigned short) and "%n" (the characters read so far, as
// int). Returns the number of fields stored by %hu, or EOF when the text ends before the first
// of them; any other conversion is a matching failure.
int scan_fields(const char* text, const char* format, std::va_list args);

}  // namespace zum

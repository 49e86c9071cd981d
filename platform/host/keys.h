// Key input on a terminal: the escape sequences terminals send for the cursor keys become the
// PC's extended keys (a 0, then the scan code).
#pragma once

#include <cstddef>

namespace dos::host {

// Scan codes of the extended keys the key services produce.
inline constexpr int scan_home = 0x47, scan_up = 0x48, scan_page_up = 0x49, scan_left = 0x4B,
                     scan_right = 0x4D, scan_end = 0x4F, scan_down = 0x50, scan_page_down = 0x51;

// The longest sequence known, in bytes.
inline constexpr std::size_t longest_escape = 4;

// How far bytes starting with ESC go towards a known sequence.
enum class EscapeMatch { none, prefix, complete };
EscapeMatch match_escape(const char* bytes, std::size_t count);

// Turns bytes as a terminal sent them into key codes: every known sequence becomes 0 and its scan
// code, an ESC that starts none stays 27, all other bytes stay as they are. Never more codes come
// out than bytes went in; returns their number.
std::size_t translate_keys(const char* bytes, std::size_t count, int* keys);

}  // namespace dos::host

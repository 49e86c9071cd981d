// Key input on a terminal: the escape sequences terminals send for the cursor keys become the
// PC's extended keys (a 0, then the scan code).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace dos::host {

// Scan codes of the extended keys the key services produce.
inline constexpr int scan_home = 0x47, scan_up = 0x48, scan_page_up = 0x49, scan_left = 0x4B,
                     scan_right = 0x4D, scan_end = 0x4F, scan_down = 0x50, scan_page_down = 0x51;

// How far bytes starting with ESC go towards a known sequence.
enum class EscapeMatch { none, prefix, complete };
EscapeMatch match_escape(std::string_view bytes);

// Turns bytes as a terminal sent them into key codes: every known sequence becomes 0 and its scan
// code, an ESC that starts none stays 27, all other bytes stay as they are.
std::vector<int> translate_keys(std::string_view bytes);

}  // namespace dos::host

// The host layer's seams: what a machine cannot produce on demand, for tests only.
//
// The shipped programs never read these. Test builds of a program apply a settings text taken
// from the environment variable ZUM_HOST_SETTINGS, made of name=value pairs separated by ';':
//   dos=2.0              the DOS version reported (default 5.0)
//   pool=BYTES           conventional memory in the simulated pool (default 655360)
//   read_error=N[:CODE]  the Nth call of dos::read on a file fails with CODE (default 30)
//   write_error=N[:CODE] the Nth call of dos::write fails with CODE (default 29)
//   short_write=N        the Nth call of dos::write writes fewer bytes than asked
//   keys=TEXT            keys read by the key services instead of standard input; \xHH escapes
//                        a byte (so ';' is \x3B and a backslash \x5C); once they are used up
//                        input has ended
// pool is all of conventional memory: DOS and the command shell hold its first 64 KB (4,096
// paragraphs), and the program's own block starts out owning all the rest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/host/start.h"
#include "platform/platform.h"

namespace dos::host {

// The keys of a settings text, as bytes.
struct KeyText {
  static constexpr std::size_t capacity = 256;
  std::array<std::uint8_t, capacity> bytes{};
  std::size_t size = 0;

  void assign(const char* text, std::size_t count);
  void clear() { size = 0; }
  bool operator==(const KeyText& other) const;
};

struct Settings {
  Version version{5, 0};
  std::uint32_t pool_bytes = 655360;
  std::uint32_t read_error_call = 0;  // 1-based; 0 never
  std::uint16_t read_error_code = error_read_fault;
  std::uint32_t write_error_call = 0;
  std::uint16_t write_error_code = error_write_fault;
  std::uint32_t short_write_call = 0;
  bool keys_given = false;
  KeyText keys;

  // The text screen.
  std::uint16_t bios_crt_port = 0x3D4;    // the BIOS word at 0040:0063; 0x3B4 is monochrome
  std::uint32_t step_pause_ns = 1623377;  // real time of one pace_step (1,540 make 2.5 s); 0 none
  bool draw_on_terminal = true;           // false: the screen is never drawn on a terminal
  // Where print_text goes: decided from standard output, or forced for tests.
  enum class ConsoleText : std::uint8_t { detect, screen, standard_output };
  ConsoleText console_text = ConsoleText::detect;
};

Settings& settings();

// Applies a settings text as described above; false (and nothing changed) when it does not parse
// or its keys are more than KeyText holds. Also starts afresh the memory pool, the key text and
// the call counts of the faults.
bool apply_settings(const char* text);

// Applies the text in ZUM_HOST_SETTINGS, for the test builds of the programs only. True when the
// variable is unset or its text was applied.
bool apply_settings_from_environment();

// Starts the memory pool afresh from settings().pool_bytes, with the program owning all of it
// again (for tests that try several pools in one process). Blocks handed out before may be handed
// out again.
void reset_memory();

}  // namespace dos::host

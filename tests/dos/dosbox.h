// Runs a DOS program in DOSBox without a window or sound: D: is a folder with the program, C:
// the current folder of the run; standard output goes to a file and the exit level is read back
// through an IF ERRORLEVEL ladder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zum::testing {

struct DosRunOptions {
  std::string args;                  // the command tail, as typed
  std::optional<std::string> input;  // standard input bytes; an empty file when absent
  std::string cycles = "max";        // the emulated processor's speed
  std::string machine = "svga_s3";   // the emulated video adapter (hercules: monochrome)
  bool redirect_output = true;       // false: standard output is the console
  bool clear_first = false;          // the screen is cleared before the program starts
  // Commands that run before the program (DOSBox's own: imgmount, loadfix, ver set).
  std::vector<std::string> before;
  // Commands that run after the program, before DOSBox ends (a dump of the screen, say).
  std::vector<std::string> after;
};

struct DosRunResult {
  std::string out;  // standard output, byte for byte
  int level = -1;   // the exit level; -1 when the run did not finish
  double seconds = 0;
};

// program is a file name in programs (mounted as D:); cwd is mounted as C: and is current.
DosRunResult run_in_dosbox(const std::string& programs, const std::string& program,
                           const std::string& cwd, const DosRunOptions& options = {});

}  // namespace zum::testing

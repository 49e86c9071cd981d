// An emulated 1 MB real-mode PC with a small DOS over a host folder, on the Unicorn engine: it
// loads a DOS MZ program with a segment prefix, an environment block that names the program
// (DOS 3 and later) and a command tail, and runs it to its exit under an instruction budget.
//
// The DOS it offers is what the DOS programs here use: console output (02h, 06h, 09h, and
// handle 1), keys from a given input (01h, 07h, 08h, and handle 0, which looks like a redirected
// file, as in the DOSBox runs of the tests), vectors (25h, 35h; nothing ever calls INT 23h or
// INT 24h), the version (30h), handles (3Ch to 44h, 56h, 57h, 5Ah, 5Bh), the search (1Ah, 2Fh,
// 4Eh, 4Fh), memory (48h, 49h, 4Ah) and the exit (4Ch). Drive C: is the work folder (and
// current), D: the folder with the program. Names are kept as given (no 8.3 rule, no case
// folding), so that the file system behaves like the host's; the DOS character device names
// (CON, AUX, PRN, NUL, COMn, LPTn, any extension) open as devices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zum::dosdiff {

struct MachineOptions {
  std::string work_folder;            // C:\, the current folder
  std::string program_folder;         // D:\, where the program file is
  std::string program_name;           // the program's file name in program_folder (TEST.EXE)
  std::string tail;                   // the command tail, as typed after the name
  std::string input;                  // standard input's bytes
  std::uint16_t memory_top = 0xA000;  // the paragraph where conventional memory ends
  std::uint8_t dos_major = 5;
  std::uint8_t dos_minor = 0;
  std::uint64_t block_budget = 400'000'000;   // translated blocks run before it counts as a hang
  std::uint64_t file_size_limit = 16u << 20;  // a write past this size is cut short (disk full)
  // When not 0: the bytes the program may write into files in all, beyond which the run stops
  // (End::over_budget) before the write.
  std::uint64_t write_budget = 0;
};

struct MachineResult {
  enum class End {
    exited,       // INT 21h function 4Ch (or 00h, INT 20h)
    hang,         // the block budget ran out
    unsupported,  // a DOS or BIOS call this DOS does not offer
    fault,        // the processor stopped: an invalid instruction, an unmapped access
    too_big,      // the program does not fit in memory
    over_budget,  // it would have written more into files than write_budget
  };
  End end = End::fault;
  int level = -1;      // the exit level, when exited
  std::string out;     // standard output (handle 1 and the console functions)
  std::string err;     // standard error (handle 2)
  std::string detail;  // what stopped it, when not exited
  std::uint64_t blocks = 0;
};

// Runs the program once. The engine is made once per process and reused; a run from the same
// start memory as an earlier one, on the same DOS, resumes where that one made its first call
// out of the machine (see Resume in dos_machine.cpp).
MachineResult run_dos_program(const MachineOptions& options);

const char* end_name(MachineResult::End end);

// A DOS character device (CON, AUX, NUL, COM1 ...), whatever the name's extension.
bool device_name(const std::string& name);

}  // namespace zum::dosdiff

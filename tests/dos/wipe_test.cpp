// The screen wipe in DOSBox against the host's emulated screen: the same cells before the final
// clear, and the same bytes on standard output when it is redirected.
#include <gtest/gtest.h>

#include <filesystem>

#include "dosbox.h"
#include "platform/host/screen.h"
#include "support/sfx_run.h"
#include "wipe/screen_fixture.h"
#include "wipe/wipe.h"

namespace {

using namespace zum::testing;

class WipeInDosBox : public wipe::testing::ScreenTest {
 protected:
  // The host's screen after the spiral and the boxes: every step of the program but the clear.
  static std::string host_screen() {
    dos::console_start();
    wipe::Ring ring;
    while (wipe::spiral_goes_on(ring)) wipe::run_ring(ring);
    wipe::grow_boxes();
    std::string cells;
    for (int row = 0; row < dos::screen_rows; ++row) {
      for (int column = 0; column < dos::screen_columns; ++column) {
        const std::uint16_t cell = dos::host::screen_cell(row, column);
        cells += static_cast<char>(cell & 0xFF);
        cells += static_cast<char>(cell >> 8);
      }
    }
    return cells;
  }

  // The DOS wipe's screen before its final clear, on a screen cleared to grey blanks first.
  static DosRunResult dos_run(const std::string& cwd, bool redirect_output,
                              const std::string& machine = "svga_s3") {
    TempDir programs;
    std::filesystem::copy_file(ZUM_DOS_WIPE_DUMP, programs / "WIPEDUMP.EXE");
    DosRunOptions options;
    options.clear_first = true;
    options.redirect_output = redirect_output;
    options.machine = machine;
    return run_in_dosbox(programs.path(), "WIPEDUMP.EXE", cwd, options);
  }

  // The console on the screen: the DOS wipe's cells, read from the segment the BIOS word names
  // (recorded behind them, little-endian), equal the host's.
  static void check_console_on_screen(const std::string& machine, std::uint16_t crt_port,
                                      const std::string& segment) {
    TempDir cwd;
    const DosRunResult r = dos_run(cwd.path(), false, machine);
    EXPECT_EQ(r.level, 0);
    dos::host::settings().bios_crt_port = crt_port;
    EXPECT_EQ(read_file(cwd / "SCREEN.DMP"), host_screen() + segment);
  }
};

TEST_F(WipeInDosBox, ScreenBeforeTheFinalClearWithTheConsoleOnTheScreen) {
  check_console_on_screen("svga_s3", 0x3D4, std::string("\x00\xB8", 2));
}

TEST_F(WipeInDosBox, MonochromeAdapterGetsTheSameScreenAtB000) {
  check_console_on_screen("hercules", 0x3B4, std::string("\x00\xB0", 2));
}

TEST_F(WipeInDosBox, ScreenAndOutputWithTheConsoleRedirected) {
  TempDir cwd;
  const DosRunResult r = dos_run(cwd.path(), true);
  EXPECT_EQ(r.level, 0);
  dos::host::settings().console_text = dos::host::Settings::ConsoleText::standard_output;
  EXPECT_EQ(read_file(cwd / "SCREEN.DMP"), host_screen() + std::string("\x00\xB8", 2));
  // The console channel of each ring: start arrow, top tail, first corner, right tail, second
  // corner, bottom tail, third corner, left tail.
  std::string ring_text = "\x10 \x1F  \x11  \x1E\x1E  ";
  std::string expected;
  for (int ring = 0; ring < 11; ++ring) expected += ring_text;
  EXPECT_EQ(r.out, expected);
}

}  // namespace

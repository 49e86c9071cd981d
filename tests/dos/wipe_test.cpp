// The screen wipe in DOSBox against the host's emulated screen: the same cells before the final
// clear, and the same bytes on standard output when it is redirected. Then the 8086 wipe against
// the C++ DOS build's, from screens set up in different ways: the same screen, cursor and video
// mode after the program, the same output and exit level.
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

// A start state of the screen (the letters of SCRTOOL.COM) on an emulated adapter.
struct StartState {
  const char* name;
  const char* machine;
  const char* setup;
  bool redirect_output;
  const char* dosbox_command = "";  // run first (ver set, loadfix)
};

void PrintTo(const StartState& state, std::ostream* os) {
  *os << state.name;
}

class WipeAgainstTheCppBuild : public ::testing::TestWithParam<StartState> {};

struct WipeRun {
  DosRunResult result;
  std::string screen;  // SCREEN.OUT: the text buffer, the cursor, the video mode and width
};

WipeRun run_wipe(const std::string& program, const StartState& state) {
  TempDir programs;
  TempDir cwd;
  std::filesystem::copy_file(program, programs / "WIPE.EXE");
  std::filesystem::copy_file(ZUM_SCRTOOL, programs / "SCRTOOL.COM");
  DosRunOptions options;
  options.machine = state.machine;
  options.redirect_output = state.redirect_output;
  if (*state.dosbox_command != 0) options.before.push_back(state.dosbox_command);
  if (*state.setup != 0) options.before.push_back(std::string("D:\\SCRTOOL.COM ") + state.setup);
  options.after.push_back("D:\\SCRTOOL.COM d");
  WipeRun run;
  run.result = run_in_dosbox(programs.path(), "WIPE.EXE", cwd.path(), options);
  const std::filesystem::path out = cwd / "SCREEN.OUT";
  if (std::filesystem::exists(out)) run.screen = read_file(out.string());
  return run;
}

// The console window blank (the whole screen at its width) with the cursor at the top left.
void expect_cleared(const WipeRun& run) {
  const std::string& cells = run.screen;
  ASSERT_EQ(cells.size(), 4004u);
  const std::size_t width = static_cast<unsigned char>(cells[4003]);
  for (std::size_t i = 0; i < width * 25 * 2; i += 2) ASSERT_EQ(cells[i], ' ') << i;
  EXPECT_EQ(cells.substr(4000, 2), std::string("\0\0", 2));
}

TEST_P(WipeAgainstTheCppBuild, SameScreenCursorModeOutputAndLevel) {
  const StartState& state = GetParam();
  const WipeRun ours = run_wipe(ZUM_DOS_WIPE, state);
  const WipeRun reference = run_wipe(ZUM_DOS_CPP_WIPE, state);
  ASSERT_EQ(reference.result.level, 0);
  ASSERT_EQ(reference.screen.size(), 4004u);
  EXPECT_EQ(ours.result.level, reference.result.level);
  EXPECT_EQ(ours.result.out, reference.result.out);
  EXPECT_TRUE(ours.screen == reference.screen) << "the screens differ";
  expect_cleared(ours);
}

// With about 10 KB of memory left the C++ wipe does not load; the 8086 one needs 1.5 KB.
TEST(WipeInLittleMemory, RunsAndClearsTheScreen) {
  const WipeRun ours =
      run_wipe(ZUM_DOS_WIPE, {"LittleMemory", "svga_s3", "c", false, "loadfix -630 >NUL"});
  EXPECT_EQ(ours.result.level, 0);
  EXPECT_EQ(ours.result.out, "");
  expect_cleared(ours);
}

const StartState start_states[] = {
    {"ColourScreenAsDosLeftIt", "svga_s3", "", false},
    {"ColourScreenFullOfCellsAndABlinkingCursorCell", "svga_s3", "c", false},
    {"ColourScreenWithTheOutputRedirected", "svga_s3", "c", true},
    {"GraphicsModeSwitchedToText", "svga_s3", "g", false},
    {"FortyColumnTextMode", "svga_s3", "fc", false},
    {"CgaAdapter", "cga", "c", false},
    {"MonochromeAdapter", "hercules", "c", false},
    {"DosVersion2", "svga_s3", "c", true, "ver set 2 11 >NUL"},
};

INSTANTIATE_TEST_SUITE_P(StartStates, WipeAgainstTheCppBuild, ::testing::ValuesIn(start_states),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// A fresh emulated screen for each test: nothing drawn on a terminal, no real pause, console
// text through the screen, the module's state at its initial values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/host/screen.h"
#include "platform/host/settings.h"
#include "wipe/screen.h"

namespace wipe::testing {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = dos::host::settings();
    s.draw_on_terminal = false;
    s.step_pause_ns = 0;
    s.console_text = dos::host::Settings::ConsoleText::screen;
    s.bios_crt_port = 0x3D4;
    press("");
    dos::host::reset_emulated_screen();
    video_segment = 0xB800;
    text_attribute = 0x0700;
  }

  // The keys the key services read next; once they are used up, input has ended.
  static void press(const std::string& keys) {
    std::string text = "keys=";
    for (unsigned char c : keys) {
      const char hex[] = "0123456789ABCDEF";
      text += "\\x";
      text += hex[c >> 4];
      text += hex[c & 15];
    }
    ASSERT_TRUE(dos::host::apply_settings(text.c_str()));
  }

  // Every cell holds ch in attribute.
  static void fill(char ch, std::uint8_t attribute) {
    for (int i = 0; i < dos::host::screen_cells; ++i) {
      dos::screen_store(dos::colour_video_segment, static_cast<std::uint16_t>(2 * i),
                        static_cast<std::uint16_t>(static_cast<std::uint8_t>(ch) | attribute << 8));
    }
  }

  // The characters of columns [left, left + width) of a row.
  static std::string row_text(int row, int left = 0, int width = dos::screen_columns) {
    std::string text;
    for (int c = left; c < left + width; ++c) {
      text += static_cast<char>(dos::host::screen_cell(row, c) & 0xFF);
    }
    return text;
  }

  static std::uint8_t attribute_at(int row, int column) {
    return static_cast<std::uint8_t>(dos::host::screen_cell(row, column) >> 8);
  }
};

}  // namespace wipe::testing

// The settings text: every field, and texts that must change nothing.
#include <string>

#include <gtest/gtest.h>

#include "platform/host/settings.h"

namespace {

using dos::host::Settings;

// Compares field by field the settings that these tests set through text; a field left out here
// could change without any test noticing. keys_given is compared apart from keys because "keys="
// sets the flag while the key list stays empty.
bool same(const Settings& a, const Settings& b) {
  return a.version.major == b.version.major && a.version.minor == b.version.minor &&
         a.pool_bytes == b.pool_bytes && a.read_error_call == b.read_error_call &&
         a.read_error_code == b.read_error_code && a.write_error_call == b.write_error_call &&
         a.write_error_code == b.write_error_code && a.short_write_call == b.short_write_call &&
         a.keys_given == b.keys_given && a.keys == b.keys;
}

TEST(Settings, GoodTexts) {
  const struct {
    const char* text;
    // Edits a default record into the expected one, so a field the text does not mention must
    // still hold its default.
    void (*expect)(Settings&);
  } cases[] = {
      {"", [](Settings&) {}},
      {"dos=2.0",
       [](Settings& s) {
         s.version = {2, 0};
       }},
      {"dos=3",
       [](Settings& s) {
         s.version = {3, 0};
       }},
      {"pool=100000", [](Settings& s) { s.pool_bytes = 100000; }},
      {"read_error=3", [](Settings& s) { s.read_error_call = 3; }},
      {"read_error=4:15", [](Settings& s) { s.read_error_call = 4, s.read_error_code = 15; }},
      {"write_error=1:271", [](Settings& s) { s.write_error_call = 1, s.write_error_code = 271; }},
      {"short_write=2;", [](Settings& s) { s.short_write_call = 2; }},
      {"keys=", [](Settings& s) { s.keys_given = true; }},
      {"keys=yN\\x3b\\x00\\xFF",
       [](Settings& s) { s.keys_given = true, s.keys.assign("yN;\0\xff", 5); }},
      {"dos=2.0;;pool=65536;keys=n",
       [](Settings& s) {
         s.version = {2, 0}, s.pool_bytes = 65536, s.keys_given = true, s.keys.assign("n", 1);
       }},
  };
  for (const auto& c : cases) {
    // The record is global, so each case starts from defaults and cannot pass on values left by
    // the one before.
    dos::host::settings() = Settings{};
    Settings expected;
    c.expect(expected);
    EXPECT_TRUE(dos::host::apply_settings(c.text)) << c.text;
    EXPECT_TRUE(same(dos::host::settings(), expected)) << c.text;
  }
  dos::host::settings() = Settings{};
}

TEST(Settings, BadTextsChangeNothing) {
  // Some texts open with a valid field, such as "pool=1000;bogus": the good part must not be
  // applied when a later part is refused.
  const char* bad[] = {
      "dos",           "dos=",         "dos=x",
      "dos=2.",        "dos=256.0",    "pool=-1",
      "pool=1048577",  "pool=12k",     "read_error=",
      "read_error=2:", "read_error=a", "write_error=1:65536",
      "short_write=",  "keys=\\x4",    "keys=\\y41",
      "keys=ab\\",     "colour=blue",  "pool=1000;bogus",
      "dos=3.0;pool=", "=5",
  };
  for (const char* text : bad) {
    dos::host::settings() = Settings{};
    // Moves the record off its defaults first, so a refused text that reset everything would be
    // caught as well as one that applied a part.
    ASSERT_TRUE(dos::host::apply_settings("short_write=7"));
    const Settings before = dos::host::settings();
    EXPECT_FALSE(dos::host::apply_settings(text)) << text;
    EXPECT_TRUE(same(dos::host::settings(), before)) << text;
  }
  dos::host::settings() = Settings{};
}

TEST(Settings, KeysAsManyAsTheRecordHoldsAndNoMore) {
  // The limit counts decoded keys, not characters of text: capacity - 1 plain keys plus the four
  // characters \x41, which decode to the single key 'A', fill the record exactly.
  const std::string full = "keys=" + std::string(dos::host::KeyText::capacity - 1, 'k') + "\\x41";
  dos::host::settings() = Settings{};
  ASSERT_TRUE(dos::host::apply_settings(full.c_str()));
  const auto& keys = dos::host::settings().keys;
  ASSERT_EQ(keys.size, dos::host::KeyText::capacity);
  EXPECT_EQ(keys.bytes[0], 'k');
  EXPECT_EQ(keys.bytes[keys.size - 1], 'A');

  ASSERT_TRUE(dos::host::apply_settings("short_write=7"));
  const Settings before = dos::host::settings();
  // One more k makes capacity + 1 keys, which must be refused whole rather than cut to fit.
  EXPECT_FALSE(dos::host::apply_settings((full + "k").c_str()));
  EXPECT_TRUE(same(dos::host::settings(), before));
  dos::host::settings() = Settings{};
}

}  // namespace

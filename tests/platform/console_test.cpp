// Console output and key input, in the probe program on pipes and on a pseudo-terminal.
#include <iconv.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "child.h"
#include "platform/host/cp437.h"
#include "platform/host/keys.h"

namespace {

using platform_test::run_probe;

// One int for each byte is room enough: a plain byte gives one key, and the shortest sequence,
// three bytes, gives two. The second resize cuts the vector to the count returned.
std::vector<int> translate_keys(const std::string& bytes) {
  std::vector<int> keys(bytes.size());
  keys.resize(dos::host::translate_keys(bytes.data(), bytes.size(), keys.data()));
  return keys;
}

dos::host::EscapeMatch match_escape(const std::string& bytes) {
  return dos::host::match_escape(bytes.data(), bytes.size());
}

TEST(EscapeTranslation, SequencesBecomeExtendedKeys) {
  // An extended key is a 0 followed by its scan code. Several spellings can mean the same key: the
  // first three rows all give 0, 0x47.
  const struct {
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {"\x1b[H", {0, 0x47}},
      {"\x1b[1~", {0, 0x47}},
      {"\x1bOH", {0, 0x47}},
      {"\x1b[A", {0, 0x48}},
      {"\x1bOA", {0, 0x48}},
      {"\x1b[5~", {0, 0x49}},
      {"\x1b[D", {0, 0x4B}},
      {"\x1b[C", {0, 0x4D}},
      {"\x1b[F", {0, 0x4F}},
      {"\x1b[4~", {0, 0x4F}},
      {"\x1bOF", {0, 0x4F}},
      {"\x1b[B", {0, 0x50}},
      {"\x1b[6~", {0, 0x51}},
      {"\x1b", {27}},
      {"\x1b[Z", {27, '[', 'Z'}},  // unknown sequence: the bytes as they came
      {"\x1b[2~", {27, '[', '2', '~'}},
      {"a\x1b[Bz", {'a', 0, 0x50, 'z'}},
      {"\x1b\x1b[A", {27, 0, 0x48}},
      {"\xe9", {0xE9}},  // bytes above 127 stay unsigned
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(translate_keys(c.bytes), c.keys) << c.bytes.substr(1);
}

// A prefix may still grow into a known sequence, so the reader can't decide yet; none means that
// further bytes would not help.
TEST(EscapeTranslation, PrefixesWaitForMore) {
  using dos::host::EscapeMatch;
  EXPECT_EQ(match_escape("\x1b"), EscapeMatch::prefix);
  EXPECT_EQ(match_escape("\x1b["), EscapeMatch::prefix);
  // One more byte, '~', completes this one, as the next line shows.
  EXPECT_EQ(match_escape("\x1b[6"), EscapeMatch::prefix);
  EXPECT_EQ(match_escape("\x1b[6~"), EscapeMatch::complete);
  // No known sequence begins like this, so the answer is none at once, without waiting for a '~'.
  EXPECT_EQ(match_escape("\x1b[7"), EscapeMatch::none);
  EXPECT_EQ(match_escape("x"), EscapeMatch::none);
}

// The three -1 in each expected text show that asking again after the end gives the end again,
// whether the input ran out, was empty, was closed or came from the settings.
TEST(KeysFromPipe, EchoIsExactAndEndStaysEnded) {
  const struct {
    std::optional<std::string> input;
    std::string settings;
    // A std::string because output can hold a zero byte. The last row passes its length, 2 letters
    // + 1 zero + 13 for the tail = 16, as the constructor would otherwise stop at the zero.
    std::string out;
  } cases[] = {
      {"xQy", "", "xQy|end -1 -1 -1"},
      {"", "", "|end -1 -1 -1"},
      {std::nullopt, "", "|end -1 -1 -1"},    // standard input closed
      {"\r\xb0", "", "\r\xb0|end -1 -1 -1"},  // bytes echo as they are to a pipe
      {"zz", "keys=ab\\x00", std::string("ab\0|end -1 -1 -1", 16)},  // given keys, not stdin
  };
  for (const auto& c : cases) {
    const auto r = run_probe({"echo"}, c.input, c.settings);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
  }
}

TEST(KeysFromPipe, RawKeysAreNotEchoedNorTranslated) {
  // The same bytes on a terminal give 0 72 for the arrow; from a pipe they stay 27 91 65.
  EXPECT_EQ(run_probe({"raw"}, "a\x1b[A").out, "97 27 91 65 end\r\n");
  // Keys from the settings may hold zero bytes too, so an extended key can be given directly: \x48
  // is 72.
  EXPECT_EQ(run_probe({"raw"}, "", "keys=\\x00\\x48q").out, "0 72 113 end\r\n");
}

TEST(ConsoleOutput, BytesGoOutUnchangedToAPipe) {
  // 0xb0 and 0xdb leave as single bytes here; the terminal test expects them as UTF-8 or as plain
  // ASCII substitutes.
  EXPECT_EQ(run_probe({"bytes"}, "").out, "A\xb0\xdb\x01\n");
}

TEST(Cp437, HighHalfAgreesWithIconv) {
  // iconv serves as an independent reference for the table.
  iconv_t cd = iconv_open("UTF-8", "CP437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int c = 0x80; c <= 0xFF; ++c) {
    char in = static_cast<char>(c);
    char out[8];
    // iconv moves these pointers and counts, so they are set up anew for each character.
    // Afterwards out_p stands one past the last byte written, and out to out_p is the result.
    char* in_p = &in;
    char* out_p = out;
    std::size_t in_left = 1, out_left = sizeof out;
    ASSERT_NE(iconv(cd, &in_p, &in_left, &out_p, &out_left), static_cast<std::size_t>(-1));
    std::uint8_t ours[4];
    // The table starts at 0x80: character 0x80 is entry 0, and 0xFF is entry 127.
    const std::size_t n = dos::host::utf8_encode(dos::host::cp437_high[c - 0x80], ours);
    EXPECT_EQ(std::string(out, out_p), std::string(reinterpret_cast<char*>(ours), n)) << c;
  }
  iconv_close(cd);
}

// On a terminal: keys come one at a time without the terminal's echo, escape sequences become
// extended keys, and output is UTF-8 when the locale says so.
TEST(Terminal, KeysAndOutput) {
  {
    auto child = platform_test::start_on_pty({"echo", "3"}, "C.UTF-8");
    // Each key is echoed once, by the program, before it asks for the next.
    for (std::string key : {"x", "Q", "y|end"}) {
      // Before key mode is on, the terminal would echo the key itself and x would show up twice.
      ASSERT_TRUE(platform_test::wait_key_mode(child));
      // Sends just the first byte. For "y|end" that is the y; the rest is what the probe prints
      // after its third key.
      ASSERT_EQ(::write(child.master, key.data(), 1), 1);
      ASSERT_TRUE(platform_test::read_until(child, key)) << child.seen;
    }
    EXPECT_EQ(child.seen, "xQy|end");
    platform_test::finish(child);
  }
  {
    auto child = platform_test::start_on_pty({"raw", "6"}, "C.UTF-8");
    // The lone escape is the delicate step: it must come out as 27 with nothing following it.
    // Waiting for "27 " before the next write keeps it from joining the sequence sent after it.
    const struct {
      std::string keys;
      std::string shown;
    } steps[] = {{"\x1b[A", "0 72 "}, {"\x1b", "27 "}, {"\x1b[6~", "0 81 "}, {"q", "113 end\r\n"}};
    for (const auto& step : steps) {
      ASSERT_TRUE(platform_test::wait_key_mode(child));
      ASSERT_EQ(::write(child.master, step.keys.data(), step.keys.size()),
                static_cast<ssize_t>(step.keys.size()));
      // The probe's text reaches the terminal when it asks for the next key.
      ASSERT_TRUE(platform_test::read_until(child, step.shown)) << child.seen;
    }
    EXPECT_EQ(child.seen, "0 72 27 0 81 113 end\r\n");
    platform_test::finish(child);
  }
  {
    auto child = platform_test::start_on_pty({"mode"}, "C");
    ASSERT_TRUE(platform_test::wait_key_mode(child));
    ASSERT_EQ(::write(child.master, "k", 1), 1);
    ASSERT_TRUE(platform_test::read_until(child, "\r\n"));
    // 107 is the code of 'k'.
    EXPECT_EQ(child.seen, "107 same\r\n");
    platform_test::finish(child);
  }
  // Ended by a signal while waiting for a key: the terminal gets its mode back, and the process
  // ends by that signal.
  for (const int signal :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU}) {
    auto child = platform_test::start_on_pty({"raw"}, "C");
    ASSERT_TRUE(platform_test::wait_key_mode(child));
    ::kill(child.pid, signal);
    // Reaped here and not through finish, which would close the master before the mode could be
    // read. Waiting first also means that the child has done all its restoring by the time of the
    // check.
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
    struct termios mode;
    ASSERT_EQ(::tcgetattr(child.master, &mode), 0);
    // Both bits must be back; wait_key_mode above saw both of them cleared.
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO)) << signal;
    ::close(child.master);
  }
  // With a UTF-8 locale, in either spelling, 0xb0 and 0xdb become the three-byte forms of U+2591
  // and U+2588. Otherwise they become '.' and '#'. The byte 1 passes unchanged in both cases.
  const struct {
    std::string locale;
    std::string out;
  } outputs[] = {{"C.UTF-8", "A\xe2\x96\x91\xe2\x96\x88\x01\n"},
                 {"en_GB.utf8", "A\xe2\x96\x91\xe2\x96\x88\x01\n"},
                 {"C", "A.#\x01\n"},
                 {"POSIX", "A.#\x01\n"},
                 {"en_US.ISO-8859-1", "A.#\x01\n"}};
  for (const auto& o : outputs) {
    auto child = platform_test::start_on_pty({"bytes"}, o.locale);
    EXPECT_TRUE(platform_test::read_until(child, "\n"));
    EXPECT_EQ(child.seen, o.out) << o.locale;
    platform_test::finish(child);
  }
}

}  // namespace

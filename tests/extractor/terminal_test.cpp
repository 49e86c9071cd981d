// The overwrite question in a real terminal (tmux): one key answers, no Enter; a rejected key
// stays echoed; the bar is drawn over by "Finished. ".
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "support/sfx_run.h"

namespace {

using namespace zum::testing;

std::string shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// One tmux server of our own, on its own socket, ended with the test.
class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(shell("command -v tmux"), "") << "tmux is needed for the terminal tests";
    socket_ = "zum-extractor-test-" + std::to_string(getpid());
  }
  void TearDown() override { shell(tmux("kill-server") + " 2>/dev/null"); }
  // Ends this terminal and goes on with a new one, on a socket of its own.
  void next_terminal() {
    TearDown();
    socket_ += "+";
  }

  std::string tmux(const std::string& args) const {
    return "tmux -L " + socket_ + " -f /dev/null " + args;
  }
  // Runs command in a terminal of the locale; then the exit status and whether the terminal
  // echoes again ("MODE=echo" or "MODE=-echo", as stty says).
  void start(const std::string& command, const std::string& locale = "C.UTF-8") {
    shell(tmux(
        "new-session -d -x 100 -y 20 -s t " +
        quoted(
            "env LANG=" + locale + " LC_ALL=" + locale + " sh -c " + quoted(command) +
            "; echo EXIT=$?; stty -a | tr ' ' '\\n' | grep -x -e -echo -e echo | sed s/^/MODE=/; "
            "sleep 30")));
  }
  std::string screen() const { return shell(tmux("capture-pane -p -t t")); }
  void keys(const std::string& literal) const {
    shell(tmux("send-keys -t t -l " + quoted(literal)));
  }
  // Waits up to 10 s for text to appear; the screen as last seen.
  std::string wait_for(const std::string& text) const {
    std::string seen;
    for (int i = 0; i < 500; ++i) {
      seen = screen();
      if (seen.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return seen;
  }

  std::string socket_;
  TempDir work_;
  TempDir dest_;
};

TEST_F(Terminal, OneKeyAnswersAndRejectedKeysStayEchoed) {
  write_file(dest_ / "A.TXT", "old");
  ArchiveBuilder a;
  a.member(stored("A.TXT", "new")).member(stored("B.TXT", "bee")).end_marker();
  const std::string sfx = make_sfx(a.bytes(), work_.path());
  start("cd " + quoted(dest_.path()) + " && " + quoted(sfx));

  std::string seen = wait_for("Overwrite it? [Y/N]:");
  ASSERT_NE(seen.find("A.TXT exists.  Overwrite it? [Y/N]:"), std::string::npos) << seen;
  keys("x");
  seen = wait_for("[Y/N]:x");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // room for a wrong answer to show
  seen = screen();
  ASSERT_NE(seen.find("[Y/N]:x"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Expanding"), std::string::npos) << "a rejected key answered: " << seen;
  EXPECT_EQ(read_file(dest_ / "A.TXT"), "old");
  keys("Y");
  seen = wait_for("EXIT=");
  EXPECT_NE(seen.find("A.TXT exists.  Overwrite it? [Y/N]:xY\n"
                      "Expanding A.TXT Finished.\n"
                      "Expanding B.TXT Finished.\n"
                      "EXIT=0"),
            std::string::npos)
      << seen;
  EXPECT_EQ(read_file(dest_ / "A.TXT"), "new");
}

TEST_F(Terminal, AnsweredNoKeepsTheFile) {
  write_file(dest_ / "A.TXT", "old");
  const std::string sfx =
      make_sfx(ArchiveBuilder().member(stored("A.TXT", "new")).end_marker().bytes(), work_.path());
  start("cd " + quoted(dest_.path()) + " && " + quoted(sfx));
  wait_for("[Y/N]:");
  keys("n");
  const std::string seen = wait_for("EXIT=");
  EXPECT_NE(seen.find("A.TXT exists.  Overwrite it? [Y/N]:n\nEXIT=0"), std::string::npos) << seen;
  EXPECT_EQ(read_file(dest_ / "A.TXT"), "old");
}

TEST_F(Terminal, InputAtItsEndAnswersNoWithoutHanging) {
  write_file(dest_ / "A.TXT", "old");
  const std::string sfx =
      make_sfx(ArchiveBuilder().member(stored("A.TXT", "new")).end_marker().bytes(), work_.path());
  start("cd " + quoted(dest_.path()) + " && " + quoted(sfx) + " </dev/null");
  const std::string seen = wait_for("EXIT=");
  EXPECT_NE(seen.find("A.TXT exists.  Overwrite it? [Y/N]:\nEXIT=0"), std::string::npos) << seen;
  EXPECT_EQ(read_file(dest_ / "A.TXT"), "old");
}

TEST_F(Terminal, FailedCheckReplacesTheBar) {
  // A member that fails its check leaves the drawn bar replaced by the message.
  Member bad = stored("BAD.TXT", "damaged");
  bad.crc = static_cast<std::uint16_t>(reference_crc(bad.data) ^ 1);
  const std::string sfx = make_sfx(ArchiveBuilder().member(bad).end_marker().bytes(), work_.path());
  start("cd " + quoted(dest_.path()) + " && " + quoted(sfx));
  const std::string seen = wait_for("EXIT=");
  EXPECT_NE(seen.find("Expanding BAD.TXT CRC mismatch, file damaged.\nEXIT=1"), std::string::npos)
      << seen;
}

// Ended by a signal at the question (the terminal is then in key mode, without echo): the
// terminal echoes again, the process ends by that signal and no member file is left.
TEST_F(Terminal, SignalAtTheQuestionGivesTheEchoBack) {
  for (const int signal : {SIGQUIT, SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM}) {
    write_file(dest_ / "A.TXT", "old");
    const std::string sfx = make_sfx(
        ArchiveBuilder().member(stored("A.TXT", "new")).end_marker().bytes(), work_.path());
    const std::string pid_file = dest_ / "pid";
    std::remove(pid_file.c_str());
    start("cd " + quoted(dest_.path()) + " && echo $$ > pid.part && mv pid.part pid && exec " +
          quoted(sfx));
    std::string seen = wait_for("[Y/N]:");
    ASSERT_NE(seen.find("A.TXT exists.  Overwrite it? [Y/N]:"), std::string::npos) << seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // into the key read
    const int pid = std::atoi(read_file(pid_file).c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, signal), 0);
    seen = wait_for("MODE=");
    EXPECT_NE(seen.find("EXIT=" + std::to_string(128 + signal) + "\nMODE=echo"), std::string::npos)
        << signal << ": " << seen;
    EXPECT_EQ(read_file(dest_ / "A.TXT"), "old");
    next_terminal();
  }
}

// Control bytes of a member name reach the terminal as glyphs, never as controls: the text
// before them stays on the screen. In a locale that is not UTF-8, glyphs and the bar's cells are
// ASCII look-alikes, one byte each, so that "Finished. " still covers the bar.
TEST_F(Terminal, NamesAndGlyphsInEitherLocale) {
  const struct {
    const char* locale;
    const char* refused;  // how "Could not open " shows the name
    const char* comment;  // how the comment's box characters show
  } cases[] = {
      {"C.UTF-8", "Could not open \u2190[2J\u263Aok\u2302", "\u2554\u2550\u2557 \u00e9t\u00e9"},
      {"C", "Could not open <[2J@ok^", "+-+ ete"},
      {"POSIX", "Could not open <[2J@ok^", "+-+ ete"},
  };
  for (const auto& c : cases) {
    ArchiveBuilder a;
    a.member(stored("\x1B[2J\x01ok\x7F", "x"))
        .member(stored("B.TXT", std::string(300000, 'b')))
        .end_marker()
        .comment(0, "\xC9\xCD\xBB \x82t\x82");
    const std::string sfx = make_sfx(a.bytes(), work_.path());
    std::remove((dest_ / "B.TXT").c_str());
    start("echo BEFORE; cd " + quoted(dest_.path()) + " && " + quoted(sfx), c.locale);
    const std::string seen = wait_for("EXIT=");
    EXPECT_NE(seen.find(std::string("BEFORE\n") + c.comment + "\n" + c.refused +
                        "\nExpanding B.TXT Finished.\nEXIT=1"),
              std::string::npos)
        << c.locale << ": " << seen;
    EXPECT_EQ(entry_names(dest_.path()), "B.TXT");
    next_terminal();
  }
}

// A comment's control bytes other than CR, LF and tab are shown as glyphs, so that a comment
// can neither set the terminal's title nor clear its screen; redirected, the bytes are kept.
TEST_F(Terminal, CommentsCannotActOnTheTerminal) {
  ArchiveBuilder a;
  a.member(stored("A.TXT", "a")).end_marker();
  a.comment(0, "title\x1B]0;PWNED\x07\x1B[2J\tcleared?\r\nsecond line");
  const std::string sfx = make_sfx(a.bytes(), work_.path());
  start("echo BEFORE; cd " + quoted(dest_.path()) + " && " + quoted(sfx));
  const std::string seen = wait_for("EXIT=");
  EXPECT_NE(seen.find("BEFORE\ntitle\u2190]0;PWNED\u2022\u2190[2J     cleared?\nsecond line\n"
                      "Expanding A.TXT Finished.\nEXIT=0"),
            std::string::npos)
      << seen;
  EXPECT_EQ(shell(tmux("display-message -p -t t '#{pane_title}'")).find("PWNED"),
            std::string::npos);

  const RunResult r = run_program(sfx, dest_.path(), RunOptions().with_args({"-W"}));
  EXPECT_EQ(r.out,
            "title\x1B]0;PWNED\x07\x1B[2J\tcleared?\r\nsecond line\r\n" + expanded_ok("A.TXT"));
}

// The words of a self-extracting file in a terminal, in a UTF-8 locale and in one that is not:
// there the code page 437 characters of names and comments are ASCII look-alikes, one a byte.
TEST_F(Terminal, ArchiveWordsInEitherLocale) {
  const struct {
    const char* locale;
    const char* name;
    const char* comment;
  } cases[] = {
      {"C.UTF-8", "\u00e9T\u00e9.TXT", "\u2554\u2550\u2557"},
      {"C", "eTe.TXT", "+-+"},
  };
  for (const auto& c : cases) {
    ArchiveBuilder a;
    a.member(stored("\x82T\x82.TXT", "hello")).end_marker().comment(0, "\xC9\xCD\xBB");
    const std::string sfx = make_sfx(a.bytes(), work_.path());
    start("cd " + quoted(dest_.path()) + " && " + quoted(sfx) + " --list && " + quoted(sfx) +
              " --test && " + quoted(sfx) + " --help | head -n 1",
          c.locale);
    const std::string seen = wait_for("MODE=");
    const std::string name = c.name;
    const std::string expected =
        std::string(c.comment) + "\n" +
        "Name              Packed    Expanded  Method  Date       Time\n"
        "------------- ----------  ----------  ------  ---------- --------\n" +
        name + "                5           5       2  1991-02-01 00:00:00\n" +
        "------------- ----------  ----------\n"
        "1 member               5           5\n" +
        c.comment + "\nTesting " + name + " Tested OK.\n" +
        "Usage: test-sfx [-W] [FOLDER]\nEXIT=0\nMODE=echo";
    EXPECT_EQ(seen.substr(0, expected.size()), expected) << c.locale << ":\n" << seen;
    EXPECT_EQ(entry_names(dest_.path()), "") << c.locale;
    next_terminal();
  }
}

}  // namespace

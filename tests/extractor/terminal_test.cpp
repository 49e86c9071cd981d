// The overwrite question in a real terminal (tmux): one key answers, no Enter; a rejected key
// stays echoed; the bar is drawn over by "Finished. ".
#include <gtest/gtest.h>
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

  std::string tmux(const std::string& args) const {
    return "tmux -L " + socket_ + " -f /dev/null " + args;
  }
  void start(const std::string& command) {
    shell(tmux("new-session -d -x 100 -y 20 -s t " +
               quoted("env LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c " + quoted(command) +
                      "; echo EXIT=$?; sleep 30")));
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

}  // namespace

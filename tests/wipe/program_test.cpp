// The built wipe program with standard output redirected to a file and no terminal at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(WipeProgram, RedirectedOutputGetsTheConsoleGlyphs) {
  char path[] = "/tmp/wipe-out-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();  // no controlling terminal: nothing is drawn anywhere
    dup2(fd, STDOUT_FILENO);
    const int none = open("/dev/null", O_RDONLY);
    dup2(none, STDIN_FILENO);
    execl(WIPE_PROGRAM, "wipe", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fd);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  std::ifstream in(path, std::ios::binary);
  const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path);
  // Per ring: the start arrow, the top tail erase, the first corner arrow, the right tail erase,
  // the second corner arrow, the bottom tail erase, the third corner arrow, the left tail erase.
  std::string ring = "\x10 \x1F  \x11  \x1E\x1E  ";
  std::string expected;
  for (int i = 0; i < 11; ++i) expected += ring;
  EXPECT_EQ(output, expected);
}

}  // namespace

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
#include <vector>

namespace {

struct Outcome {
  int status = -1;
  std::string output;
};

// A run of the program under way: standard output into a file (or into output_path), no
// controlling terminal and standard input at its end.
struct Child {
  pid_t pid = -1;
  std::string path;  // the output file this test made, if any
};

Child start_wipe(const std::vector<std::string>& args, const char* name = "wipe",
                 const char* output_path = nullptr) {
  char path[] = "/tmp/wipe-out-XXXXXX";
  const int fd = output_path != nullptr ? open(output_path, O_WRONLY) : mkstemp(path);
  Child c;
  if (fd < 0) {
    ADD_FAILURE() << "no output file";
    return c;
  }
  if (output_path == nullptr) c.path = path;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(name));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  c.pid = fork();
  if (c.pid == 0) {
    setsid();  // no controlling terminal: nothing is drawn anywhere
    dup2(fd, STDOUT_FILENO);
    const int none = open("/dev/null", O_RDONLY);
    dup2(none, STDIN_FILENO);
    execv(WIPE_PROGRAM, argv.data());
    _exit(127);
  }
  close(fd);
  return c;
}

Outcome finish_wipe(const Child& c) {
  Outcome r;
  int status = 0;
  if (c.pid < 0 || waitpid(c.pid, &status, 0) != c.pid || !WIFEXITED(status)) {
    ADD_FAILURE() << "the program did not run to its end";
  } else {
    r.status = WEXITSTATUS(status);
  }
  if (!c.path.empty()) {
    std::ifstream in(c.path, std::ios::binary);
    r.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(c.path.c_str());
  }
  return r;
}

Outcome run_wipe(const std::vector<std::string>& args, const char* name = "wipe",
                 const char* output_path = nullptr) {
  return finish_wipe(start_wipe(args, name, output_path));
}

// What the console channel writes: per ring the start arrow, the top tail erase, the first corner
// arrow, the right tail erase, the second corner arrow, the bottom tail erase, the third corner
// arrow, the left tail erase.
std::string animation_output() {
  const std::string ring = "\x10 \x1F  \x11  \x1E\x1E  ";
  std::string expected;
  for (int i = 0; i < 11; ++i) expected += ring;
  return expected;
}

TEST(WipeProgram, RedirectedOutputGetsTheConsoleGlyphs) {
  const Outcome r = run_wipe({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, animation_output());
}

const char* const usage =
    "Clears the 80-column, 25-row text screen with an animation of a few\n"
    "seconds: an arrow runs round the screen in a shrinking spiral and erases\n"
    "what it passes, six double-lined boxes grow out of the centre, and the\n"
    "screen is cleared in the colours it had under the cursor. It takes no\n"
    "arguments, reads no keys and writes no files; run it in a terminal of at\n"
    "least 80 columns and 25 lines.\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

// --help and --version, as whole arguments, print their text instead of the animation; the first
// of them decides. Every other word is passed over, as the program takes no arguments.
TEST(WipeProgram, HelpAndVersionPrintTextAndAnythingElseRunsTheAnimation) {
  const std::string help = std::string("Usage: wipe\n") + usage;
  const std::string version = "wipe (zum) " ZUM_VERSION "\n";
  const std::string animation = animation_output();
  struct Case {
    std::vector<std::string> args;
    const std::string& output;
  };
  const Case cases[] = {
      {{"--help"}, help},
      {{"--version"}, version},
      {{"--help", "--version"}, help},
      {{"--version", "--help"}, version},
      {{"extra", "--version"}, version},
      {{"-W", "--help", "x"}, help},
      {{"-h"}, animation},
      {{"-V"}, animation},
      {{"--HELP"}, animation},
      {{"--help="}, animation},
      {{"--versio"}, animation},
      {{"help"}, animation},
      {{" --help"}, animation},
      {{"/?"}, animation},
  };
  // Side by side: each animation takes its few seconds.
  std::vector<Child> children;
  for (const Case& c : cases) children.push_back(start_wipe(c.args));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string words;
    for (const std::string& a : cases[i].args) words += "[" + a + "]";
    const Outcome r = finish_wipe(children[i]);
    EXPECT_EQ(r.status, 0) << words;
    EXPECT_EQ(r.output, cases[i].output) << words;
  }
}

// The usage names the program by the name it was started by (the package installs it as
// zum-wipe), without its folder.
TEST(WipeProgram, UsageNamesTheProgramAsStarted) {
  EXPECT_EQ(run_wipe({"--help"}, "/usr/bin/zum-wipe").output,
            std::string("Usage: zum-wipe\n") + usage);
}

// Text that cannot be written makes the exit status 1.
TEST(WipeProgram, HelpOrVersionOnAFullDeviceFails) {
  for (const char* option : {"--help", "--version"}) {
    EXPECT_EQ(run_wipe({option}, "wipe", "/dev/full").status, 1) << option;
  }
}

}  // namespace

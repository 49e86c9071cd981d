// The command tail from the arguments, the environment block, the version.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/settings.h"

// The tests set up real process state, have the host layer read it, and check what a DOS program
// would then see. tail_of runs dos::host::start on a made-up argument list and copies the command
// tail up to its CR. The environment test calls it too, so that start runs after setenv and before
// the block is read. The version test changes the shared settings record and puts 5.0 back at its
// end.
extern char** environ;

namespace {

std::string tail_of(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // argv ends in a null pointer as in main, but argc is args.size() and does not count it.
  argv.push_back(nullptr);
  dos::host::start(static_cast<int>(args.size()), argv.data());
  const std::uint8_t* t = dos::command_tail();
  std::string tail;
  while (*t != 13) tail += static_cast<char>(*t++);
  return tail;
}

TEST(CommandTail, WordsSeparatedByNulAndEndedByCr) {
  using namespace std::string_literals;
  const struct {
    std::vector<std::string> args;
    std::string tail;
  } cases[] = {
      {{"prog"}, ""},
      {{"prog", "dest"}, "dest"},
      {{"prog", "a b", "-w"}, "a b\0-w"s},
      {{"prog", "", "x"}, "\0x"s},
      {{"prog", "x", ""}, "x\0"s},
      {{"prog", "\xe9t\xe9"}, "\xe9t\xe9"},
  };
  for (const auto& c : cases) EXPECT_EQ(tail_of(c.args), c.tail);
}

// Walked the way the extractor finds its own path.
TEST(EnvironmentBlock, StringsThenCountThenOwnPath) {
  ::setenv("PLATFORM_TEST_MARK", "a=b c", 1);
  tail_of({"prog"});
  const std::uint8_t* e = dos::environment_block();
  std::vector<std::string> strings;
  while (*e != 0) {
    strings.emplace_back(reinterpret_cast<const char*>(e));
    // The extra 1 steps over the string's NUL, so e lands on the next string or on the empty one
    // that ends the list.
    e += strings.back().size() + 1;
  }
  ++e;
  // A 16-bit count, low byte first: bytes 01 00 give 1. The shift binds tighter than the or.
  EXPECT_EQ(e[0] | e[1] << 8, 1);
  e += 2;
  char own[PATH_MAX];
  ASSERT_NE(::realpath("/proc/self/exe", own), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(e), own);
  EXPECT_EQ(own[0], '/');

  std::vector<std::string> expected;
  for (char** v = environ; *v != nullptr; ++v) expected.emplace_back(*v);
  EXPECT_EQ(strings, expected);
  EXPECT_NE(std::find(strings.begin(), strings.end(), "PLATFORM_TEST_MARK=a=b c"), strings.end());
}

TEST(Version, FromTheSettings) {
  dos::host::settings().version = {5, 0};
  EXPECT_EQ(dos::version().major, 5);
  EXPECT_EQ(dos::version().minor, 0);
  ASSERT_TRUE(dos::host::apply_settings("dos=2.11"));
  EXPECT_EQ(dos::version().major, 2);
  EXPECT_EQ(dos::version().minor, 11);
  dos::host::settings().version = {5, 0};
}

}  // namespace

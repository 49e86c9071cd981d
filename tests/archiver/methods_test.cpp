// Method arguments and the encoders with options, expanded again through the method table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archiver/methods.h"
#include "support/sample_data.h"

namespace zum::archive {
namespace {

TEST(MethodArgument, NumbersAndSuffixes) {
  struct Case {
    const char* text;
    bool valid;
    unsigned method, width, level;
  };
  // Expected values come from a default EncodeOptions, so most rows follow a change of the
  // defaults. The plain "8" row spells out 12 and so pins the width that a bare 8 gives.
  const EncodeOptions defaults;
  const Case cases[] = {
      {"11", true, 11, defaults.lzw_width, defaults.level},
      {"2", true, 2, defaults.lzw_width, defaults.level},
      {"8", true, 8, 12, defaults.level},
      {"8:13", true, 8, 13, defaults.level},
      {"8:9", true, 8, 9, defaults.level},
      {"11:1", true, 11, defaults.lzw_width, 1},
      {"11:9", true, 11, defaults.lzw_width, 9},
      {"8:8", false, 0, 0, 0},
      {"8:14", false, 0, 0, 0},
      {"11:0", false, 0, 0, 0},
      {"11:10", false, 0, 0, 0},
      {"9:13", false, 0, 0, 0},
      {"8:", false, 0, 0, 0},
      {":13", false, 0, 0, 0},
      {"8:+13", false, 0, 0, 0},
      {"4", false, 0, 0, 0},
      {"256", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"best", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No valid row yields 77, so a refused argument that still wrote a method would show. "256"
    // does not fit the byte and must be refused, not wrapped to 0.
    std::uint8_t method = 77;
    EncodeOptions options;
    options.threads = 3;
    ASSERT_EQ(parse_method_argument(c.text, method, options), c.valid);
    // A refusal must leave the method and the options as they were; the zeros in the refused rows
    // are never compared.
    if (!c.valid) {
      EXPECT_EQ(method, 77);
      EXPECT_EQ(options.lzw_width, defaults.lzw_width);
      EXPECT_EQ(options.level, defaults.level);
    } else {
      EXPECT_EQ(method, c.method);
      EXPECT_EQ(options.lzw_width, c.width);
      EXPECT_EQ(options.level, c.level);
    }
    EXPECT_EQ(options.threads, 3u);  // untouched
  }
}

// Every method with options, and each width and level, expands to its input.
TEST(MethodArgument, EncodersWithOptionsExpand) {
  // Random bytes come first and repetitive words after them, so each encoder meets data that
  // hardly shrinks and data that shrinks well within one stream.
  std::vector<std::uint8_t> data = zum::testing::random_bytes(3000, 1);
  const char* const vocabulary[] = {"width ", "level ", "member ", "\r\n", "0x90 "};
  zum::testing::append(data, zum::testing::words(70000, 2, vocabulary));
  const char* const arguments[] = {"2",    "3",    "8:9",  "8:10", "8:11", "8:12",
                                   "8:13", "9",    "10",   "11:1", "11:2", "11:3",
                                   "11:4", "11:5", "11:6", "11:7", "11:8", "11:9"};
  for (const char* argument : arguments) {
    SCOPED_TRACE(argument);
    std::uint8_t number = 0;
    EncodeOptions options;
    ASSERT_TRUE(parse_method_argument(argument, number, options));
    const MethodRow* m = find_method(number);
    // The assertion ends the whole test before a null row is used, so the arguments after a
    // failing one are not tried.
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->encode_with, nullptr);
    const std::vector<std::uint8_t> packed = m->encode_with(data, options);
    // A method-8 stream opens with its code width: "8:13" must give 13 as the first byte.
    if (number == 8) {
      EXPECT_EQ(packed.at(0), options.lzw_width);
    }
    Expansion x;
    // The limit is exactly the input's size, with no room to spare, and has to be set before
    // expand is called.
    x.limit = static_cast<std::uint32_t>(data.size());
    ASSERT_TRUE(m->expand(packed, x)) << x.failure;
    EXPECT_TRUE(x.bytes == data);
    // The default options give what encode gives.
    if (std::string(argument).find(':') == std::string::npos) {
      // Only 2, 3, 9 and 10 come here, having no suffix, so their options are still the defaults.
      EXPECT_TRUE(m->encode(data) == packed);
    }
  }
}

}  // namespace
}  // namespace zum::archive

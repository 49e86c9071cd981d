// Streams made by Unix compress: its output without the 3-byte header is a method-9 member for
// -b13, and for -bW of run-length-encoded data a method-8 member with width byte W.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "code_stream.h"
#include "decode.h"

namespace zum::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void write_file(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Runs compress -c -bW on a file and returns its output.
Bytes compress_file(const fs::path& p, unsigned width) {
  const std::string cmd = "compress -c -b" + std::to_string(width) + " '" + p.string() + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  Bytes out;
  if (pipe == nullptr) return out;
  std::uint8_t buf[65536];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;)
    out.insert(out.end(), buf, buf + n);
  pclose(pipe);
  return out;
}

struct Original {
  std::string name;
  Bytes data;
};

// Real files of the system: this test program (a binary of several MB) and C headers (text),
// both over 1 MB so that compress resets its dictionary on the way.
std::vector<Original> originals() {
  std::vector<Original> files;
  Bytes self = read_file("/proc/self/exe");
  files.push_back({"this test program", self});
  Bytes text;
  std::vector<fs::path> headers;
  for (const auto& e : fs::recursive_directory_iterator("/usr/include/c++")) {
    if (e.is_regular_file()) headers.push_back(e.path());
  }
  std::sort(headers.begin(), headers.end());
  for (const auto& h : headers) {
    const Bytes b = read_file(h);
    text.insert(text.end(), b.begin(), b.end());
    if (text.size() > 1500000) break;
  }
  files.push_back({"C++ headers", text});
  files.push_back({"a small text", Bytes(text.begin(), text.begin() + 5000)});
  return files;
}

class OutsideStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("lzw-outside-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

void expect_decodes_to(Method m, const Bytes& stream, const Bytes& original, std::uint32_t seed) {
  const SplitResult whole = decode(m, stream, whole_plan(stream.size()), original.size());
  EXPECT_EQ(whole.fault, "");
  EXPECT_TRUE(whole.finished);
  EXPECT_TRUE(whole.output == original)
      << "one block: " << whole.output.size() << " bytes of " << original.size();
  const SplitResult split = decode(m, stream, random_plan(seed, 3000, 501, 4096), original.size());
  EXPECT_EQ(split.fault, "");
  EXPECT_TRUE(split.output == original) << "random blocks";
}

TEST_F(OutsideStreams, CompressB13IsAMethod9Member) {
  std::uint32_t seed = 100;
  for (const Original& o : originals()) {
    SCOPED_TRACE(o.name);
    const fs::path file = dir_ / "original";
    write_file(file, o.data);
    const Bytes z = compress_file(file, 13);
    ASSERT_GE(z.size(), 3u);
    ASSERT_EQ(Bytes(z.begin(), z.begin() + 3), (Bytes{0x1F, 0x9D, 0x8D}));  // block mode, 13
    const Bytes member(z.begin() + 3, z.end());
    if (o.data.size() > 1000000) {
      EXPECT_GE(count_clear_codes(member, 13), 1u);
    }
    expect_decodes_to({9}, member, o.data, ++seed);
  }
}

// compress -b9 is left out: compress cannot expand its own -b9 output of larger inputs.
TEST_F(OutsideStreams, CompressOfRunLengthDataIsAMethod8Member) {
  std::uint32_t seed = 200;
  for (const Original& o : originals()) {
    const fs::path file = dir_ / "packed";
    write_file(file, encoders::encode_method3(o.data));
    for (unsigned width : {10u, 11u, 12u, 13u}) {
      SCOPED_TRACE(o.name + ", -b" + std::to_string(width));
      const Bytes z = compress_file(file, width);
      ASSERT_GE(z.size(), 3u);
      expect_decodes_to({8, static_cast<std::uint16_t>(width)}, Bytes(z.begin() + 3, z.end()),
                        o.data, ++seed);
    }
  }
}

}  // namespace
}  // namespace zum::testing

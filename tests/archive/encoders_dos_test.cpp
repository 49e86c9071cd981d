// The encoders as the DOS build compiles them (ENCODE.EXE: the tables in two DOS memory blocks
// reached through FS and GS), run in DOSBox, give the host build's streams byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/encoders/encoders.h"
#include "dosbox.h"
#include "support/sample_data.h"
#include "support/sfx_run.h"

namespace zum::archive {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::string as_text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}
Bytes as_bytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Moves on by what feed says it took, so input left over from one call is offered again with the
// room emptied. Empty input skips that loop, and its whole stream comes from finish.
template <class Encoder>
Bytes pump(Encoder& enc, const Bytes& input) {
  Bytes out;
  std::uint8_t room[1024];
  for (std::size_t at = 0; at < input.size();) {
    const FeedResult r = enc.feed(input.data() + at, input.size() - at, room, sizeof room);
    out.insert(out.end(), room, room + r.written);
    at += r.taken;
  }
  for (;;) {
    const FinishResult r = enc.finish(room, sizeof room);
    out.insert(out.end(), room, room + r.written);
    if (r.done) return out;
  }
}

// The host build's stream for ENCODE's method word.
Bytes host_stream(const std::string& method, const Bytes& input) {
  // Both blocks are declared ahead of the encoders and so outlive them, since begin gets bare
  // pointers. Method 3 uses neither block, 8, 9 and 10 use the first, and 11 uses both.
  auto a = std::make_unique<std::uint8_t[]>(region_limit);
  auto b = std::make_unique<std::uint8_t[]>(region_limit);
  if (method == "3") {
    Method3Encoder e;
    e.begin();
    return pump(e, input);
  }
  if (method == "8" || method == "9") {
    LzwEncoder e;
    // Both methods pass a width of 12 here; the flag alone tells them apart.
    e.begin({a.get()}, {method == "8", 12});
    return pump(e, input);
  }
  if (method == "10") {
    Method10Encoder e;
    e.begin({a.get()});
    return pump(e, input);
  }
  // Any word not matched above lands here, so a new method word needs its own branch first.
  Method11Encoder e;
  e.begin({a.get()}, {b.get()});
  // The survey runs over the entire input, and is closed, before the first byte is fed.
  if (method == "11S") {
    e.survey(input.data(), input.size());
    e.end_survey();
  }
  return pump(e, input);
}

struct Input {
  const char* file;
  Bytes bytes;
};

std::vector<Input> inputs() {
  std::vector<Input> v;
  Bytes docs;
  for (const char* name : {"README.TXT", "FORMAT.TXT", "ZUM.TXT", "LICENSE.TXT"})
    testing::append(docs, as_bytes(testing::read_file(std::string(ZUM_SUITE_STAGE) + "/" + name)));
  v.push_back({"DOCS.DAT", docs});
  // Longer than method 11's sample, and past the LZW dictionaries' fill.
  Bytes picture = as_bytes(testing::read_file(std::string(ZUM_GALLERY_STAGE) + "/MANDEL.BMP"));
  // Gives exactly 90,000 bytes: a longer picture is cut and a shorter one padded with zeros.
  picture.resize(90000);
  v.push_back({"PICTURE.DAT", picture});
  // 0x90 is the byte method 3 has to escape, so this opening run meets both its escape and its run
  // coding.
  Bytes mixed(3000, 0x90);
  testing::append(mixed, testing::random_bytes(20000, 3));
  mixed.insert(mixed.end(), 5000, 'z');
  v.push_back({"MIXED.DAT", mixed});
  v.push_back({"EMPTY.DAT", {}});
  return v;
}

class DosEncode : public ::testing::TestWithParam<const char*> {};

TEST_P(DosEncode, StreamsAreTheHostBuilds) {
  const std::string method = GetParam();
  // One pair of directories serves every input of a method, and each run writes OUT.DAT there
  // anew.
  testing::TempDir programs, cwd;
  fs::copy_file(ZUM_ENCODE_EXE, programs.path() + "/ENCODE.EXE");
  for (const Input& in : inputs()) {
    SCOPED_TRACE(in.file);
    testing::write_file(cwd.path() + "/" + in.file, as_text(in.bytes));
    testing::DosRunOptions o;
    o.args = method + " " + in.file + " OUT.DAT";
    const testing::DosRunResult r =
        testing::run_in_dosbox(programs.path(), "ENCODE.EXE", cwd.path(), o);
    ASSERT_EQ(r.level, 0) << r.out;
    const Bytes dos = as_bytes(testing::read_file(cwd.path() + "/OUT.DAT"));
    const Bytes host = host_stream(method, in.bytes);
    // A mismatch reports the two lengths and a plain false, not the streams' bytes.
    EXPECT_EQ(dos.size(), host.size());
    EXPECT_TRUE(dos == host);
  }
}

// Each string is both ENCODE's first argument and the key host_stream branches on, so the two must
// stay in step.
INSTANTIATE_TEST_SUITE_P(Methods, DosEncode, ::testing::Values("3", "8", "9", "10", "11", "11S"),
                         [](const auto& info) { return "method_" + std::string(info.param); });

}  // namespace
}  // namespace zum::archive

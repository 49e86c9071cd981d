// Compressed members through the pipeline: blocks consumed in parts, output written when room
// runs short, failures in the middle of a decoder's member.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "archiver/encoders/encoders.h"
#include "support/encoded_member.h"
#include "support/sfx_run.h"

namespace {

using namespace zum::testing;

// With this pool the input buffer is 1,024 bytes and the output buffer 7,168.
constexpr const char* small_buffers = "pool=136576";

std::string sample(std::size_t size, std::uint32_t seed) {
  static const char* const words[] = {"block ", "room ", "the ", "buffer ", "\r\n", "decoder ",
                                      "of ",    "a ",    "CRC ", "write ",  "cell "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    s += (rng() % 16 == 0) ? std::string(1, static_cast<char>(rng())) : words[rng() % 11];
  }
  s.resize(size);
  return s;
}

class Pipeline : public ::testing::Test {
 protected:
  RunResult run(const ArchiveBuilder& a, const std::string& settings) {
    return run_program(make_sfx(a.bytes(), work_.path()), dest_.path(),
                       RunOptions().with_settings(settings));
  }
  TempDir work_;
  TempDir dest_;
};

TEST_F(Pipeline, CompressedMembersComeOutWholeWhateverTheBufferSizes) {
  const std::string ten = sample(300000, 1);
  const std::string eleven = sample(250000, 2);
  const std::string tiny = "x";
  ArchiveBuilder a;
  a.member(encoded_member(10, "TEN.DOC", ten)).member(encoded_member(11, "ELEVEN.DOC", eleven));
  a.member(encoded_member(11, "TINY", tiny)).end_marker();
  for (const char* settings : {small_buffers, "pool=655360"}) {
    for (const auto& entry : std::filesystem::directory_iterator(dest_.path())) {
      std::filesystem::remove(entry.path());
    }
    const RunResult r = run(a, settings);
    EXPECT_EQ(r.out, expanded_ok("TEN.DOC") + expanded_ok("ELEVEN.DOC") + expanded_ok("TINY"))
        << settings;
    EXPECT_EQ(r.exit_code, 0) << settings;
    EXPECT_TRUE(read_file(dest_ / "TEN.DOC") == ten) << settings;
    EXPECT_TRUE(read_file(dest_ / "ELEVEN.DOC") == eleven) << settings;
    EXPECT_EQ(read_file(dest_ / "TINY"), tiny) << settings;
  }
}

// Output past the size a header states is damage, found in whichever decoder call crosses it:
// the first or a later one, as the room per call and the output buffer (7,168 or 65,024 bytes)
// divide the output. The output has reached the stated size, which earns the whole bar; the
// cells drawn never depend on where a call ended.
TEST_F(Pipeline, OutputPastTheStatedSizeFillsTheBarWhateverTheCallThatCrossedIt) {
  const std::string text = sample(20000, 4);
  struct Case {
    std::uint8_t method;
    std::uint32_t stated;
  };
  const Case cases[] = {{11, 1},    {11, 4000},  {11, 4200}, {11, 7300},
                        {11, 9000}, {11, 19999}, {10, 5000}, {10, 12345}};
  for (const Case& c : cases) {
    Member m = encoded_member(c.method, "OVER.TXT", text);
    m.expanded_size = c.stated;
    ArchiveBuilder a;
    a.member(m).member(encoded_member(11, "NEXT", "next")).end_marker();
    for (const char* settings : {small_buffers, "pool=655360"}) {
      SCOPED_TRACE(std::to_string(c.method) + " " + std::to_string(c.stated) + " " + settings);
      for (const auto& entry : std::filesystem::directory_iterator(dest_.path())) {
        std::filesystem::remove(entry.path());
      }
      const RunResult r = run(a, settings);
      EXPECT_EQ(r.out, expanding("OVER.TXT") + cells(10) + backs(10) +
                           "CRC mismatch, file damaged.\r\n" + expanded_ok("NEXT"));
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(entry_names(dest_.path()), "NEXT");
    }
  }
}

TEST_F(Pipeline, DiskFullInTheMiddleOfACompressedMember) {
  const std::string text = sample(200000, 3);
  ArchiveBuilder a;
  a.member(encoded_member(10, "TEN.DOC", text))
      .member(encoded_member(11, "NEXT", "next"))
      .end_marker();
  // The output buffer (7,168 bytes) is written each time less than 501 bytes of room are left;
  // the fifth write comes up short, when about 35,000 of the 200,000 bytes are out: one cell.
  const RunResult r = run(a, std::string(small_buffers) + ";short_write=5");
  const std::string head = expanding("TEN.DOC");
  const std::string tail = "Disk full or write error\r\n";
  ASSERT_GT(r.out.size(), head.size() + tail.size()) << r.out;
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.out.substr(head.size(), r.out.size() - head.size() - tail.size()), cells(1));
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(entry_names(dest_.path()), "");
}

}  // namespace

namespace {

// The width-byte method: its first data byte is the maximum code width.
Member width_member(const std::string& name, const Bytes& data) {
  Member m;
  m.method = 8;
  m.name = name;
  m.data = data;
  return m;
}

TEST_F(Pipeline, WidthByteOfTheLzwMethod) {
  const std::string text = sample(50000, 4);
  Member good = width_member("W13.TXT", zum::encoders::encode_method8(bytes_of(text), 13));
  ASSERT_EQ(good.data[0], 13);
  good.expanded = bytes_of(text);
  const Member wide = width_member("WIDE.TXT", Bytes{14, 1, 2, 3});
  const Member empty = width_member("EMPTY.TXT", Bytes{});  // its width byte is the next marker

  ArchiveBuilder a;
  a.member(good).member(wide).member(empty).member(stored("NEXT.TXT", "next")).end_marker();
  const RunResult r = run(a, "");
  EXPECT_EQ(r.out, expanded_ok("W13.TXT") + expanding("WIDE.TXT") +
                       "Packed with too many bits (14)\r\n" + expanding("EMPTY.TXT") +
                       "Packed with too many bits (26)\r\n" + expanded_ok("NEXT.TXT"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(entry_names(dest_.path()), "NEXT.TXT W13.TXT");
  EXPECT_TRUE(read_file(dest_ / "W13.TXT") == text);
}

TEST_F(Pipeline, WidthByteMissingOrUnreadable) {
  // At the very end of the file no width byte comes: the member is damaged.
  ArchiveBuilder cut;
  cut.member(stored("A.TXT", "a")).member(width_member("CUT.TXT", Bytes{}));
  RunResult r = run(cut, "");
  EXPECT_EQ(r.out, expanded_ok("A.TXT") + expanding("CUT.TXT") + "CRC mismatch, file damaged.\r\n" +
                       bad_header);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(entry_names(dest_.path()), "A.TXT");

  // Reads: the pre-scan's two headers, the trailer head, the member's header, its width byte.
  ArchiveBuilder a;
  a.member(width_member("W.TXT", zum::encoders::encode_method8(bytes_of("abc"), 12)));
  a.end_marker().end_record();
  std::filesystem::remove(dest_ / "A.TXT");
  r = run(a, "read_error=5");
  EXPECT_EQ(r.out, expanding("W.TXT") + "Disk Error\r\n");
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(entry_names(dest_.path()), "");
}

}  // namespace

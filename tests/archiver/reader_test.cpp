// The member walk with resynchronisation after damage, and the trailer records.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archiver/expand.h"
#include "archiver/reader.h"
#include "archiver/writer.h"
#include "extractor/crc16.h"

namespace zum::archive {
namespace {

Bytes member(const std::string& name, const std::string& data) {
  MemberHeader h;
  h.method = 2;
  set_name(h, name);
  h.compressed_size = static_cast<std::uint32_t>(data.size());
  h.expanded_size = h.compressed_size;
  h.crc = crc16_update(0, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  auto head = encode_header(h);
  Bytes out(head.size() + data.size());
  std::copy(head.begin(), head.end(), out.begin());
  std::copy(data.begin(), data.end(), out.begin() + head.size());
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes prefix(Bytes bytes, std::size_t n) {
  bytes.resize(n);
  return bytes;
}

const Bytes end_marker = {0x1A, 0x00};
const Bytes end_record = {0xFE, 0x00};

// The bytes as a file in the test's temporary folder, opened for reading at offsets.
struct TempArchive {
  explicit TempArchive(const Bytes& bytes) {
    // A name of its own: the tests run in parallel processes.
    std::string pattern = ::testing::TempDir() + "reader_test_XXXXXX";
    int fd = mkstemp(pattern.data());
    EXPECT_GE(fd, 0);
    path = pattern;
    if (!bytes.empty()) {
      EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    ::close(fd);
    EXPECT_TRUE(file.open(path)) << file.error;
  }
  ~TempArchive() { std::remove(path.c_str()); }
  Data data() const { return Data(file, 0, file.size()); }
  std::string path;
  ArchiveFile file;
};

std::vector<std::string> names(const ArchiveView& v) {
  std::vector<std::string> out;
  for (const auto& m : v.members) out.push_back(m.header.name());
  return out;
}

TEST(ReadArchive, ResynchronisesLikeTheExtractor) {
  // Garbage holding a 0x1A whose 28 following bytes are no valid header, yet a valid header
  // begins within them: it must still be found.
  Bytes garbage(100, 'g');
  garbage[10] = 0x1A;
  garbage[11] = 0x7F;  // method 127: invalid
  Bytes tight = cat({Bytes{0x1A, 0xEE}, member("T", "tt")});
  tight.insert(tight.begin(), 0x55);

  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::string> members;
    std::vector<std::string> damage;
    bool end_marker;
  };
  const std::vector<Case> cases = {
      {"only an end marker", cat({end_marker, end_record}), {}, {}, true},
      {"end marker and nothing more", end_marker, {}, {"the trailer has no end record"}, true},
      {"100 bad bytes before a header",
       cat({garbage, member("A", "aa"), end_marker, end_record}),
       {"A"},
       {"bad member header at offset 0", "skipped 100 bytes"},
       true},
      {"0x1A inside the 28 bytes after a false one",
       cat({tight, end_marker, end_record}),
       {"T"},
       {"bad member header at offset 0", "skipped 3 bytes"},
       true},
      {"header cut short by the end of the file",
       prefix(member("A", ""), 28),
       {},
       {"bad member header at offset 0", "no further member header before the end of the file"},
       false},
      {"resync landing on an end marker",
       cat({member("A", "a"), Bytes{1, 2, 3}, end_marker, end_record}),
       {"A"},
       {"bad member header at offset 30", "skipped 3 bytes"},
       true},
      {"member data cut short",
       prefix(member("A", "abcdef"), 31),
       {"A"},
       {"the data of the member at offset 0 is cut short by the end of the file",
        "the archive ends at offset 31 without its end marker"},
       false},
      {"empty file", {}, {}, {"the archive ends at offset 0 without its end marker"}, false},
  };
  for (const Case& c : cases) {
    ArchiveView v = read_archive(c.bytes, 0);
    EXPECT_EQ(names(v), c.members) << c.what;
    EXPECT_EQ(v.damage, c.damage) << c.what;
    EXPECT_EQ(v.end_marker, c.end_marker) << c.what;
    // Read from its file in blocks, the archive walks the same.
    TempArchive file(c.bytes);
    ArchiveView f = read_archive(file.data(), 0);
    EXPECT_EQ(names(f), c.members) << c.what;
    EXPECT_EQ(f.damage, c.damage) << c.what;
    EXPECT_EQ(f.end_marker, c.end_marker) << c.what;
  }
}

TEST(ReadArchive, StartsAtTheOffsetGivenAndKeepsMemberData) {
  Bytes file =
      cat({Bytes(7, 0x1A), member("A.TXT", "hello"), member("B", ""), end_marker, end_record});
  ArchiveView v = read_archive(file, 7);
  ASSERT_EQ(v.members.size(), 2u);
  EXPECT_TRUE(v.damage.empty());
  EXPECT_EQ(v.members[0].header_offset, 7u);
  auto data = v.data(v.members[0]);
  EXPECT_EQ(std::string(data.begin(), data.end()), "hello");
  EXPECT_EQ(v.members[1].header_offset, 7u + 29 + 5);  // a member of size 0 is 29 bytes
  EXPECT_TRUE(v.end_record);
}

TEST(ReadArchive, FromAFileAcrossItsReadingWindows) {
  // Damage longer than the reader's window, with markers in it, and a member behind it whose
  // data spans windows; read from the file, the walk and the data are those of the bytes.
  Bytes junk(150000, 0x33);
  for (std::size_t i = 0; i < junk.size(); i += 997) junk[i] = 0x1A;
  const std::string big(200000, 'q');
  Bytes bytes = cat({member("A", "a"), junk, member("B.TXT", big), member("C", "c"), end_marker,
                     Bytes{0xFE, 1, 0, 0, 2, 0, 0, 0, 'h', 'i'}, end_record});
  ArchiveView v = read_archive(bytes, 0);
  TempArchive file(bytes);
  ArchiveView f = read_archive(file.data(), 0);
  EXPECT_EQ(names(f), (std::vector<std::string>{"A", "B.TXT", "C"}));
  EXPECT_EQ(f.damage, v.damage);
  ASSERT_EQ(f.records.size(), 1u);
  EXPECT_EQ(f.bytes(f.records[0]), (Bytes{'h', 'i'}));
  ASSERT_EQ(f.members.size(), 3u);
  EXPECT_EQ(f.members[1].data_offset, v.members[1].data_offset);
  Expansion x;
  ASSERT_TRUE(expand_member(f.range(f.members[1]), f.members[1].header, x)) << x.failure;
  EXPECT_EQ(std::string(x.bytes.begin(), x.bytes.end()), big);
  // Handed to a sink piece by piece, the output is the same and nothing is kept.
  std::string pieces;
  std::size_t largest = 0;
  x.sink = [&](std::span<const std::uint8_t> piece) {
    pieces.append(piece.begin(), piece.end());
    largest = std::max(largest, piece.size());
    return true;
  };
  ASSERT_TRUE(expand_member(f.range(f.members[1]), f.members[1].header, x)) << x.failure;
  EXPECT_TRUE(x.bytes.empty());
  EXPECT_EQ(pieces, big);
  EXPECT_LE(largest, pipeline_block);
}

TEST(ReadArchive, AFalseMarkerAtTheEndOfAReadingWindow) {
  // A 0x1A with a method byte the rule takes, in the last bytes of the window the scan reads:
  // the scan must read on past the window to reject it, and so find the member behind the damage.
  for (std::size_t from_end = 1; from_end <= 40; ++from_end) {
    Bytes junk(70000, 'g');
    const std::size_t at = 65536 - from_end - 30;  // the window begins at the file's start
    junk[at] = 0x1A;
    junk[at + 1] = 5;
    const Bytes bytes = cat({member("A", "a"), junk, member("B", "b"), end_marker, end_record});
    TempArchive file(bytes);
    ArchiveView f = read_archive(file.data(), 0);
    EXPECT_EQ(names(f), (std::vector<std::string>{"A", "B"})) << from_end;
    EXPECT_EQ(f.damage, read_archive(bytes, 0).damage) << from_end;
  }
}

TEST(ReadArchive, TrailerRecords) {
  auto record = [](std::uint8_t type, std::uint16_t index, const std::string& text) {
    Bytes out;
    append_record(out, type, index, Bytes(text.begin(), text.end()));
    return out;
  };
  Bytes members = cat({member("A", "a"), end_marker});
  {
    // A comment behind directory records is still found.
    Bytes file = cat({members, record(2, 1, "\\"), record(1, 0, "hi"), end_record});
    ArchiveView v = read_archive(file, 0);
    ASSERT_EQ(v.records.size(), 2u);
    EXPECT_EQ(v.records[1].type, 1);
    auto text = v.data(v.records[1]);
    EXPECT_EQ(std::string(text.begin(), text.end()), "hi");
    EXPECT_TRUE(v.end_record);
    EXPECT_TRUE(v.damage.empty());
  }
  {
    // A damaged record: scanned over to the next 0xFE.
    Bytes file = cat({members, Bytes{'x', 'y', 'z'}, record(1, 1, "c"), end_record});
    ArchiveView v = read_archive(file, 0);
    ASSERT_EQ(v.records.size(), 1u);
    EXPECT_EQ(v.records[0].index, 1);
    EXPECT_EQ(v.damage,
              (std::vector<std::string>{"bad trailer record at offset 32", "skipped 3 bytes"}));
  }
  {
    // Damage, then the end record's two bytes: no record head follows the damage, and the
    // trailer ends there, as the extractor's search reads it.
    Bytes file = cat({members, Bytes(10, 'x'), end_record});
    ArchiveView v = read_archive(file, 0);
    EXPECT_TRUE(v.records.empty());
    EXPECT_FALSE(v.end_record);
    EXPECT_EQ(v.damage, (std::vector<std::string>{"bad trailer record at offset 32",
                                                  "no further trailer record before the end of "
                                                  "the file"}));
  }
  {
    // A record whose length runs past the end of the file.
    Bytes file = cat({members, Bytes{0xFE, 1, 0, 0, 9, 0, 0, 0, 'a'}});
    ArchiveView v = read_archive(file, 0);
    ASSERT_EQ(v.records.size(), 1u);
    EXPECT_EQ(v.records[0].data_available, 1u);
    EXPECT_FALSE(v.end_record);
    EXPECT_EQ(v.damage.size(), 1u);
  }
}

}  // namespace
}  // namespace zum::archive

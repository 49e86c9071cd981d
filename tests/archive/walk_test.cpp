// The one walk over an archive: its damage lines where a read fails, and ZUM.EXE's bounded store
// over the platform's files against zum's reader on the same damaged archives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/exe_walk.h"
#include "archive/walk_core.h"
#include "archiver/reader.h"

namespace zum::archive {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put_member(Bytes& out, const char* name, const std::string& data, std::uint8_t method = 2) {
  format::MemberHeader h{};
  h.marker = format::header_marker;
  h.method = method;
  std::memcpy(h.file_name, name, std::strlen(name));  // 12 characters at most: a NUL follows
  format::store_le32(h.compressed_size, static_cast<std::uint32_t>(data.size()));
  format::store_le32(h.expanded_size, static_cast<std::uint32_t>(data.size()));
  const std::uint8_t* b = format::header_bytes(h);
  out.insert(out.end(), b, b + format::member_header_size);
  out.insert(out.end(), data.begin(), data.end());
}

void put_record(Bytes& out, std::uint8_t type, std::uint16_t index, const std::string& data) {
  const std::uint8_t head[4] = {format::record_marker, type, 0, 0};
  out.insert(out.end(), head, head + 2);
  out.push_back(static_cast<std::uint8_t>(index));
  out.push_back(static_cast<std::uint8_t>(index >> 8));
  std::uint8_t length[4];
  format::store_le32(length, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), length, length + 4);
  out.insert(out.end(), data.begin(), data.end());
}

void put_end(Bytes& out) {
  out.push_back(format::header_marker);
  out.push_back(0);
}

void put_end_record(Bytes& out) {
  out.push_back(format::record_marker);
  out.push_back(0);
}

// Bytes in memory with a bad one at fail_at: a read that takes it in fails.
struct FaultySource {
  const Bytes& bytes_;
  std::size_t fail_at;
  const std::uint8_t* bytes(std::size_t at, std::size_t want, std::size_t& got) {
    EXPECT_LE(at + want, bytes_.size());
    if (at <= fail_at && fail_at < at + want) return nullptr;
    got = want;
    return bytes_.data() + at;
  }
  const char* error() const { return "the disk is full"; }
};

struct KeepAll {
  using Line = Text<200>;
  std::vector<std::string> lines;
  std::vector<WalkRecord<std::size_t>> records;
  void damage(const Line& l) { lines.emplace_back(l.c_str()); }
  void record(const WalkRecord<std::size_t>& r) { records.push_back(r); }
};

TEST(Walk, AReadThatFailsEndsTheFileThere) {
  // Reads: the header at 0 (29 bytes), the end marker at 229 (29 bytes, as any header), the
  // record's head at 231 (8), the end record at 339 (2).
  Bytes plain;
  put_member(plain, "A", std::string(200, 'a'));
  put_end(plain);
  put_record(plain, 1, 0, std::string(100, 'c'));
  put_end_record(plain);

  // Reads: the header at 31, then the scan's windows of 1,024 bytes from 32 on.
  Bytes garbled;
  put_member(garbled, "A", "aa");
  garbled.insert(garbled.end(), 3000, 'g');
  put_member(garbled, "B", "b");
  put_end(garbled);
  put_end_record(garbled);

  struct Case {
    const char* what;
    const Bytes& bytes;
    std::size_t fail_at;
    std::vector<std::string> damage;
    std::size_t members;
    bool end_marker;
    std::size_t records;
  };
  const Case cases[] = {
      {"none fails", plain, ~std::size_t{0}, {}, 1, true, 1},
      {"the first header",
       plain,
       10,
       {"cannot read the archive at offset 0: the disk is full", "bad member header at offset 0",
        "no further member header before the end of the file"},
       0,
       false,
       0},
      {"the member's data is not read by the walk", plain, 100, {}, 1, true, 1},
      {"the end marker",
       plain,
       250,
       {"cannot read the archive at offset 229: the disk is full",
        "bad member header at offset 229", "no further member header before the end of the file"},
       1,
       false,
       0},
      {"the end record",
       plain,
       plain.size() - 1,
       {"cannot read the archive at offset 339: the disk is full",
        "the trailer is cut short at offset 339"},
       1,
       true,
       1},
      {"within the damage the scan passes over",
       garbled,
       2500,
       {"bad member header at offset 31",
        "cannot read the archive at offset 2080: the disk is full",
        "no further member header before the end of the file"},
       1,
       false,
       0},
  };
  for (const Case& c : cases) {
    FaultySource src{c.bytes, c.fail_at};
    KeepAll store;
    WalkState<std::size_t> w;
    walk_start<std::size_t>(w, c.bytes.size(), 0);
    WalkedMember<std::size_t> m;
    std::size_t members = 0;
    while (walk_step(w, src, store, m)) ++members;
    EXPECT_EQ(store.lines, c.damage) << c.what;
    EXPECT_EQ(members, c.members) << c.what;
    EXPECT_EQ(w.end_marker, c.end_marker) << c.what;
    EXPECT_EQ(store.records.size(), c.records) << c.what;
    EXPECT_FALSE(walk_step(w, src, store, m)) << c.what << ": a walk that has ended stays so";
  }
}

// The bytes as a file, for the walk over the platform's files.
struct TempFile {
  explicit TempFile(const Bytes& bytes) {
    std::string pattern = ::testing::TempDir() + "walk_test_XXXXXX";
    const int fd = mkstemp(pattern.data());
    EXPECT_GE(fd, 0);
    path = pattern;
    if (!bytes.empty()) {
      EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    ::close(fd);
  }
  ~TempFile() { std::remove(path.c_str()); }
  std::string path;
};

// ZUM.EXE's walk and zum's reader on the same bytes: the same members, the same records (up to
// ZUM.EXE's room for them) and the same damage lines (up to its room for them, then their count).
void expect_same_walks(const Bytes& bytes, std::uint32_t offset, const std::string& what) {
  SCOPED_TRACE(what);
  const ArchiveView v = read_archive(bytes, offset);
  TempFile file(bytes);
  const test::ExeWalk w = test::zum_exe_walk(file.path, offset);
  ASSERT_TRUE(w.opened);
  std::vector<test::ExeMember> members;
  for (const MemberEntry& e : v.members)
    members.push_back({static_cast<std::uint32_t>(e.header_offset),
                       static_cast<std::uint32_t>(e.data_offset),
                       static_cast<std::uint32_t>(e.data_available), e.header.name().substr(0, 12),
                       e.header.method, e.header.compressed_size});
  EXPECT_EQ(w.members, members);
  EXPECT_EQ(w.member_count, v.members.size());
  EXPECT_EQ(w.end_marker, v.end_marker);
  EXPECT_EQ(w.end_record, v.end_record);
  std::vector<test::ExeRecord> records;
  for (const TrailerRecord& r : v.records) {
    if (records.size() == w.record_capacity) break;
    records.push_back({static_cast<std::uint32_t>(r.data_offset), r.length,
                       static_cast<std::uint32_t>(r.data_available), r.index, r.type, r.shown});
  }
  EXPECT_EQ(w.records, records);
  EXPECT_EQ(w.records_lost, v.records.size() > w.record_capacity);
  const std::size_t kept = std::min(v.damage.size(), w.damage_capacity);
  EXPECT_EQ(w.damage, std::vector<std::string>(v.damage.begin(), v.damage.begin() + kept));
  EXPECT_EQ(w.damage_lost, v.damage.size() - kept);
}

TEST(Walk, ZumExeWalksAsZumReads) {
  Bytes whole;
  put_member(whole, "README.TXT", "the readme\r\n");
  put_member(whole, "ABCDEFGHIJKL", std::string(3000, 'x'), 8);
  put_member(whole, "EMPTY", "");
  put_end(whole);
  put_record(whole, 1, 0, "archive comment");
  put_record(whole, 1, 2, "second member");
  put_record(whole, 2, 1, "a directory record");
  put_record(whole, 1, 1, "not shown: behind index 2");
  put_end_record(whole);
  expect_same_walks(whole, 0, "the whole archive");
  expect_same_walks({}, 0, "an empty file");

  // Beyond ZUM.EXE's room: more records than it keeps, more damage lines than it keeps.
  Bytes many;
  put_member(many, "A", "a");
  put_end(many);
  for (int k = 0; k < 50; ++k) put_record(many, 1, static_cast<std::uint16_t>(k % 3), "c");
  put_end_record(many);
  expect_same_walks(many, 0, "fifty records");
  Bytes damaged;
  for (int k = 0; k < 12; ++k) {
    put_member(damaged, "A", "a");
    damaged.push_back(0x1A);  // a false marker: a bad header, then a skip
    damaged.push_back(0x7F);
  }
  put_end(damaged);
  expect_same_walks(damaged, 0, "twelve stretches of damage");

  // A self-extracting file's archive, behind 500 bytes of program.
  Bytes sfx = whole;
  sfx.insert(sfx.begin(), 500, 0x1A);
  expect_same_walks(sfx, 500, "behind a program");

  // The whole archive damaged at random: bytes overwritten (markers among them), bytes
  // inserted, the file cut short.
  std::mt19937 random(22);
  const std::uint8_t markers[] = {0x1A, 0xFE, 0x00, 0x0B, 0xFF};
  for (int round = 0; round < 400; ++round) {
    Bytes b = whole;
    const int changes = 1 + static_cast<int>(random() % 6);
    for (int k = 0; k < changes && !b.empty(); ++k) {
      const std::size_t at = random() % b.size();
      const std::uint8_t value =
          random() % 2 ? markers[random() % sizeof markers] : static_cast<std::uint8_t>(random());
      switch (random() % 3) {
        case 0:
          b[at] = value;
          break;
        case 1:
          b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), random() % 40, value);
          break;
        default:
          b.resize(at);
          break;
      }
    }
    expect_same_walks(b, 0, "round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace zum::archive

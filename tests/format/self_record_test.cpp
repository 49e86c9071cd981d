// Finding a self-extracting file's record: in a buffer, and in a file read a block at a time.
#include "format/self_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace zum::format {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A record at its place in size bytes of filler: the signature, the offset, the name.
void put_record(Bytes& b, std::size_t at, std::uint32_t offset, const char* name,
                std::size_t keep = sizeof(SelfRecord)) {
  std::uint8_t r[sizeof(SelfRecord)] = {};
  std::memcpy(r, self_signature, self_signature_size);
  store_le32(r + self_offset_field, offset);
  std::memcpy(r + self_name_field, name, std::strlen(name));
  for (std::size_t i = 0; i < keep && at + i < b.size(); ++i) b[at + i] = r[i];
}

TEST(SelfRecord, FoundInABuffer) {
  const std::size_t whole = sizeof(SelfRecord);
  struct Case {
    const char* what;
    std::size_t size;
    std::vector<std::size_t> records;  // where whole records are put, in order
    std::size_t signature_only;        // where a signature alone is put (0: none)
    std::size_t found;                 // the record taken; size: none
  };
  const Case cases[] = {
      {"nothing", 200, {}, 0, 200},
      {"at the start", 200, {0}, 0, 0},
      {"the first of two", 200, {150, 40}, 0, 40},
      {"ending the buffer", 200, {200 - whole}, 0, 200 - whole},
      {"a byte short of its record", 200, {}, 200 - whole + 1, 200},
      {"the signature alone at the end", 200, {}, 200 - self_signature_size, 200},
      {"a buffer smaller than a signature", 10, {}, 0, 10},
      {"an empty buffer", 0, {}, 0, 0},
  };
  for (const Case& c : cases) {
    Bytes b(c.size, 'Z');  // the signature's first byte everywhere: each start is tried
    for (std::size_t at : c.records) put_record(b, at, 1234, "A.ZUM");
    if (c.signature_only != 0) put_record(b, c.signature_only, 0, "", self_signature_size);
    EXPECT_EQ(find_self_record(b.data(), b.size()), c.found) << c.what;
  }
  // A signature missing its last byte is none.
  Bytes b(100, 0);
  put_record(b, 10, 1, "X");
  b[10 + self_signature_size - 1] = 1;
  EXPECT_EQ(find_self_record(b.data(), b.size()), b.size());
  EXPECT_EQ(find_self_signature(b.data(), b.size(), 0), b.size());
  // From a position on: a signature before it is passed over.
  Bytes two(200, 0);
  put_record(two, 5, 1, "X");
  put_record(two, 100, 2, "Y");
  EXPECT_EQ(find_self_signature(two.data(), two.size(), 0), 5u);
  EXPECT_EQ(find_self_signature(two.data(), two.size(), 6), 100u);
  EXPECT_EQ(find_self_signature(two.data(), two.size(), 101), two.size());
}

// The signature search finds what the standard library's search finds, from any position on:
// on bytes drawn from the signature's own and a few others, with signatures, whole and broken
// off, planted here and there.
TEST(SelfRecord, FindsWhatTheStandardSearchFinds) {
  std::mt19937 random(16);
  const std::uint8_t alphabet[] = {'Z', 'U', 'M', '$', 'S',  'F',  'X', 'R',
                                   'E', 'C', 'O', 'D', 0x1A, 0x00, 'A', 0xFF};
  for (int round = 0; round < 3000; ++round) {
    Bytes b(random() % 120);
    for (auto& c : b) c = alphabet[random() % sizeof alphabet];
    for (int k = static_cast<int>(random() % 3); k > 0 && !b.empty(); --k) {
      const std::size_t at = random() % b.size();
      const std::size_t keep = 1 + random() % self_signature_size;
      for (std::size_t i = 0; i < keep && at + i < b.size(); ++i) b[at + i] = self_signature[i];
    }
    const std::size_t from = b.empty() ? 0 : random() % (b.size() + 1);
    const auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(),
                                std::begin(self_signature), std::end(self_signature));
    ASSERT_EQ(find_self_signature(b.data(), b.size(), from),
              static_cast<std::size_t>(it - b.begin()))
        << "round " << round;
  }
}

TEST(SelfRecord, Fields) {
  Bytes b(sizeof(SelfRecord), 0);
  put_record(b, 0, 0x01020304, "GALLERY.ZUM");
  SelfFields f;
  read_self_fields(b.data(), f);
  EXPECT_EQ(f.archive_offset, 0x01020304u);
  EXPECT_STREQ(f.stored_name, "GALLERY.ZUM");
  // All 13 bytes of the name used: it ends with the field.
  put_record(b, 0, 7, "ABCDEFGHIJKLM");
  read_self_fields(b.data(), f);
  EXPECT_STREQ(f.stored_name, "ABCDEFGHIJKLM");
}

// Read in blocks, the record found is the one a search of the whole file finds, wherever the
// blocks' edges fall, and a failed read ends the search.
TEST(SelfRecord, FoundInAFileReadInBlocks) {
  const std::size_t size = 700;
  for (std::size_t block :
       {sizeof(SelfRecord) + 1, std::size_t{64}, std::size_t{100}, std::size_t{1024}}) {
    for (std::size_t at = 0; at + sizeof(SelfRecord) <= size + 5; ++at) {
      Bytes file(size, 'Z');
      put_record(file, at, static_cast<std::uint32_t>(at * 3), "S.ZUM");
      const std::size_t expected = find_self_record(file.data(), file.size());
      Bytes buffer(block);
      unsigned reads = 0;
      const auto read = [&](std::uint32_t from, std::uint8_t* into, std::size_t count) {
        EXPECT_LE(count, block);
        EXPECT_LE(from + count, size);
        ++reads;
        std::memcpy(into, file.data() + from, count);
        return true;
      };
      std::uint32_t found = 0;
      SelfFields f;
      const bool any =
          find_self_record_in<std::uint32_t>(size, buffer.data(), block, read, found, f);
      SCOPED_TRACE("block " + std::to_string(block) + ", record at " + std::to_string(at));
      ASSERT_EQ(any, expected != size);
      if (any) {
        EXPECT_EQ(found, expected);
        EXPECT_EQ(f.archive_offset, at * 3);
        EXPECT_STREQ(f.stored_name, "S.ZUM");
      }
      // No block is read twice over more than the overlap: a file of size bytes takes at most
      // this many reads.
      EXPECT_LE(reads, size / (block - sizeof(SelfRecord) + 1) + 1);
    }
  }
  // A read that fails: none found, and nothing read after it.
  Bytes file(3000, 0);
  put_record(file, 2500, 9, "Q");
  Bytes buffer(512);
  unsigned reads = 0;
  std::uint32_t found = 0;
  SelfFields f;
  EXPECT_FALSE(find_self_record_in<std::uint32_t>(
      3000, buffer.data(), buffer.size(),
      [&](std::uint32_t, std::uint8_t*, std::size_t) { return ++reads, false; }, found, f));
  EXPECT_EQ(reads, 1u);
  // An empty file is read not at all.
  EXPECT_FALSE(find_self_record_in<std::uint32_t>(
      0, buffer.data(), buffer.size(),
      [&](std::uint32_t, std::uint8_t*, std::size_t) { return ++reads, true; }, found, f));
  EXPECT_EQ(reads, 1u);
}

}  // namespace
}  // namespace zum::format

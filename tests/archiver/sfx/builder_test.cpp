// The sfx builder: the extractor's record patched, the archive appended unchanged, the stored
// names, and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "archiver/sfx/sfx.h"
#include "format/self_record.h"

namespace {

// Lays out `before` filler bytes, a self record and `after` filler bytes. The 0x90 filler holds no
// signature, so the record sits at offset `before` and nowhere else.
std::vector<std::uint8_t> fake_extractor(std::size_t before, std::size_t after) {
  std::vector<std::uint8_t> image(before + sizeof(zum::format::SelfRecord) + after, 0x90);
  std::copy(std::begin(zum::format::self_signature), std::end(zum::format::self_signature),
            image.begin() + static_cast<std::ptrdiff_t>(before));
  // The offset and name fields start as 0xCC, so a byte that build leaves unwritten shows up in a
  // comparison.
  std::fill_n(
      image.begin() + static_cast<std::ptrdiff_t>(before + zum::format::self_signature_size),
      4 + zum::format::stored_name_size, 0xCC);
  return image;
}

TEST(Sfx, PatchesRecordAndAppendsArchiveUnchanged) {
  const std::vector<std::uint8_t> extractor = fake_extractor(1000, 77);
  std::vector<std::uint8_t> archive(300);
  // Multiplying by 7 modulo 256 runs through all byte values before repeating, so a shifted or
  // altered archive byte shows up.
  for (std::size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<std::uint8_t>(i * 7);
  const zum::sfx::Image image = zum::sfx::build(extractor, archive, "some/dir/suite.zum");
  ASSERT_EQ(image.error, "");
  // This has to hold before the comparisons below, which step iterators into image.bytes. The
  // extractor is 1000 + 33 + 77 = 1110 bytes, so the archive starts there and the image ends at
  // 1410.
  ASSERT_EQ(image.bytes.size(), extractor.size() + archive.size());
  EXPECT_TRUE(std::equal(archive.begin(), archive.end(), image.bytes.begin() + 1110));
  // Only the two fields differ from the extractor.
  std::vector<std::uint8_t> expected = extractor;
  const std::size_t at = 1000 + zum::format::self_signature_size;
  // Little-endian: 0x0456 is 4 * 256 + 86 = 1110, the extractor's own size.
  const std::uint8_t offset[4] = {0x56, 0x04, 0, 0};  // 1110
  std::copy(std::begin(offset), std::end(offset), expected.begin() + at);
  // All 13 bytes are compared, so the four after "SUITE.ZUM" must be zero and not the old 0xCC.
  const char name[13] = "SUITE.ZUM";
  std::copy(std::begin(name), std::end(name), expected.begin() + at + 4);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.bytes.begin()));

  const zum::sfx::SelfInfo info = zum::sfx::find_self_record(image.bytes);
  EXPECT_TRUE(info.found);
  EXPECT_EQ(info.record_offset, 1000u);
  EXPECT_EQ(info.archive_offset, 1110u);
  EXPECT_EQ(info.stored_name, "SUITE.ZUM");
}

TEST(Sfx, StoredNames) {
  const std::pair<const char*, const char*> good[] = {{"suite.zum", "SUITE.ZUM"},
                                                      {"/x/y/GALLERY.ZUM", "GALLERY.ZUM"},
                                                      {"a", "A"},
                                                      {"12345678.123", "12345678.123"},
                                                      {"my_arc-1.z", "MY_ARC-1.Z"}};
  for (const auto& [path, name] : good) {
    const zum::sfx::StoredName s = zum::sfx::stored_name_for(path);
    EXPECT_EQ(s.error, "") << path;
    EXPECT_EQ(s.name, name) << path;
  }
  // In order: no name at all, a folder only, nine characters before the dot, four after it, an
  // empty part on either side, two dots, then characters that are refused.
  const char* bad[] = {"",   "dir/",  "123456789.ZUM",  "A.ZUMX",  ".ZUM",
                       "A.", "A.B.C", "with space.zum", "a*b.zum", "semi;colon"};
  for (const char* path : bad) {
    const zum::sfx::StoredName s = zum::sfx::stored_name_for(path);
    EXPECT_NE(s.error, "") << path;
  }
}

TEST(Sfx, Refusals) {
  const std::vector<std::uint8_t> archive = {0x1A, 0x00};
  std::vector<std::uint8_t> plain(2000, 0x90);
  EXPECT_NE(zum::sfx::build(plain, archive, "A.ZUM").error, "");
  // Two complete records in one image: build must refuse rather than pick one.
  std::vector<std::uint8_t> twice = fake_extractor(10, 10);
  const std::vector<std::uint8_t> again = fake_extractor(5, 5);
  twice.resize(twice.size() + again.size());
  std::copy(again.begin(), again.end(), twice.end() - static_cast<std::ptrdiff_t>(again.size()));
  EXPECT_NE(zum::sfx::build(twice, archive, "A.ZUM").error, "");
  // A signature cut short by the end of the image is no record.
  std::vector<std::uint8_t> cut = fake_extractor(10, 0);
  // With nothing after the record, the byte dropped is the last of its name field, so the record
  // no longer fits in the image.
  cut.resize(cut.size() - 1);
  EXPECT_NE(zum::sfx::build(cut, archive, "A.ZUM").error, "");
  EXPECT_FALSE(zum::sfx::find_self_record(cut).found);
  EXPECT_NE(zum::sfx::build(fake_extractor(10, 10), archive, "bad name.zum").error, "");
  // Any bytes at all make an archive, the empty sequence included.
  EXPECT_EQ(zum::sfx::build(fake_extractor(10, 10), {}, "A.ZUM").error, "");
}

}  // namespace

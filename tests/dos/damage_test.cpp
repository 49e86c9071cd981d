// The 8086 extractor against the host build on damaged member data: bytes of every method's
// stream changed or cut off at random places, many members in one archive. What each decoder
// makes of such data (a CRC mismatch after so many cells, a member that ends early, the bytes
// of a file that happens to match) must be what the C++ decoders make of it, and what a
// decoder leaves in the work area for the next member too.
#include <gtest/gtest.h>

#include <random>

#include "archiver/encoders/encoders.h"
#include "archiver/sfx/sfx.h"
#include "dosbox.h"
#include "support/sfx_run.h"
#include "transcripts.h"

namespace {

using namespace zum::testing;

Bytes sample(std::mt19937& random, std::size_t n) {
  const std::string words = "damaged data; the quick brown fox \r\n";
  Bytes b;
  while (b.size() < n) {
    const unsigned kind = random() % 4;
    if (kind == 0) {
      b.push_back(static_cast<std::uint8_t>(random()));
    } else if (kind == 1) {
      b.insert(b.end(), random() % 40, static_cast<std::uint8_t>(random() % 3 == 0 ? 0x90 : 'x'));
    } else {
      const std::size_t at = random() % words.size();
      b.insert(b.end(), words.begin() + static_cast<std::ptrdiff_t>(at), words.end());
    }
  }
  b.resize(n);
  return b;
}

Bytes encode(std::uint8_t method, const Bytes& plain) {
  switch (method) {
    case 3:
      return zum::encoders::encode_method3(plain);
    case 8:
      return zum::encoders::encode_method8(plain);
    case 9:
      return zum::encoders::encode_method9(plain);
    case 10:
      return zum::encoders::encode_method10(plain);
    default:
      return zum::encoders::encode_method11(plain);
  }
}

class Damaged : public ::testing::TestWithParam<unsigned> {};

TEST_P(Damaged, MembersComeOutAsOnTheHost) {
  std::mt19937 random(GetParam());
  ArchiveBuilder a;
  // The LZW decoder's state before the first code is whatever the work area held: an intact
  // member first leaves the same state behind in both builds.
  Member intact;
  intact.method = 8;
  intact.name = "INTACT.BIN";
  intact.expanded = sample(random, 5000);
  intact.data = encode(8, *intact.expanded);
  a.member(intact);
  int n = 0;
  for (std::uint8_t method : {3, 8, 9, 10, 11}) {
    for (int k = 0; k < 6; ++k) {
      Member m;
      m.method = method;
      m.name = "D" + std::to_string(n++) + ".BIN";
      const Bytes plain = sample(random, 200 + random() % 12000);
      m.data = encode(method, plain);
      m.expanded = plain;
      // A few bytes changed, or the stream cut short, or both.
      const unsigned changes = k % 3 == 2 ? 0 : 1 + random() % 3;
      for (unsigned c = 0; c < changes && !m.data.empty(); ++c) {
        m.data[random() % m.data.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
      }
      if (k % 3 != 0 && m.data.size() > 4) m.data.resize(m.data.size() - 1 - random() % 40);
      a.member(m);
    }
  }
  a.end_marker();

  TempDir work;
  TempDir host_cwd;
  const RunResult host = run_program(make_sfx(a.bytes(), work.path()), host_cwd.path(), {});
  ASSERT_NE(host.exit_code, -1);

  TempDir programs;
  TempDir cwd;
  const std::string stub = read_file(ZUM_DOS_EXTRACTOR);
  const zum::sfx::Image image =
      zum::sfx::build(Bytes(stub.begin(), stub.end()), a.bytes(), "TEST.ZUM");
  ASSERT_EQ(image.error, "");
  write_file(programs / "TEST.EXE", text_of(image.bytes));
  const DosRunResult dos = run_in_dosbox(programs.path(), "TEST.EXE", cwd.path());
  EXPECT_EQ(dos.out, host.out);
  EXPECT_EQ(dos.level, host.exit_code);
  EXPECT_EQ(files_in(cwd.path()), files_in(host_cwd.path()));
}

INSTANTIATE_TEST_SUITE_P(Seeds, Damaged, ::testing::Range(1u, 9u));

// Damage longer than the buffers: the resynchronising walk reads on block after block (with
// markers that start no valid header among the junk), and a comment several buffers long is
// shown in chunks. The memory left makes both buffers a few KB.
TEST(DamagedStretches, AreWalkedAndShownAsOnTheHost) {
  std::mt19937 random(7);
  Bytes junk;
  for (int i = 0; i < 20000; ++i) {
    junk.push_back(static_cast<std::uint8_t>(i % 997 == 0 ? 0x1A : 'a' + random() % 26));
  }
  std::string comment;
  for (int i = 0; i < 9000; ++i) comment += i % 70 == 69 ? '\n' : static_cast<char>('A' + i % 26);
  ArchiveBuilder a;
  a.member(stored("A.TXT", "first")).raw(junk).member(stored("B.TXT", "second")).end_marker();
  a.raw(Bytes(junk.begin(), junk.begin() + 5000)).comment(0, comment).comment(2, "two");
  a.raw(Bytes(junk.begin(), junk.begin() + 3000)).comment(3, "three").end_record();

  TempDir work;
  TempDir host_cwd;
  const RunResult host = run_program(make_sfx(a.bytes(), work.path()), host_cwd.path(), {});
  ASSERT_NE(host.exit_code, -1);
  ASSERT_NE(host.out.find("Skipped"), std::string::npos);

  TempDir programs;
  TempDir cwd;
  const std::string stub = read_file(ZUM_DOS_EXTRACTOR);
  const zum::sfx::Image image =
      zum::sfx::build(Bytes(stub.begin(), stub.end()), a.bytes(), "TEST.ZUM");
  ASSERT_EQ(image.error, "");
  write_file(programs / "TEST.EXE", text_of(image.bytes));
  DosRunOptions options;
  options.before = {"loadfix -560 >NUL"};
  const DosRunResult dos = run_in_dosbox(programs.path(), "TEST.EXE", cwd.path(), options);
  EXPECT_EQ(dos.out, host.out);
  EXPECT_EQ(dos.level, 1);  // the archive was damaged
  EXPECT_EQ(files_in(cwd.path()), files_in(host_cwd.path()));
}

}  // namespace

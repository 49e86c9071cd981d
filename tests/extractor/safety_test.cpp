// Hostile member names and planted links: nothing outside the destination is created, changed,
// truncated or stamped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "support/sfx_run.h"

namespace {

using namespace zum::testing;
namespace fs = std::filesystem;

struct HostileName {
  std::string field;  // the raw 13-byte name field (NUL-padded when shorter)
  std::string file;   // the file it is written to, or "" when it is refused
};

// The stored name up to its NUL, as the expansion line shows it.
std::string shown(const std::string& field) {
  return field.substr(0, field.find('\0'));
}

const std::vector<HostileName>& hostile_names() {
  static const std::vector<HostileName> names = {
      {"../X", "X"},
      {"../../X", "X"},
      {"/X", "X"},
      {"/tmp/passwd", "passwd"},
      {"..\\X", "X"},
      {"..\\..\\Y", "Y"},
      {"C:\\X", "X"},
      {"C:..\\Y", "Y"},
      {"C:", ""},
      {"", ""},
      {".", ""},
      {"..", ""},
      {"a/..", ""},
      {"x\\..", ""},
      {"../", ""},
      {"/", ""},
      {"./Z", "Z"},
      {"...", "..."},
      {"ABCDEFGHIJKLM", "ABCDEFGHIJKLM"},  // 13 bytes, no NUL
      {"../ABCDEFGHIJ", "ABCDEFGHIJ"},     // 13 bytes, no NUL
      {"\x01\x02\x1B[2J", ""},             // control bytes: no file of that name, shown as they are
      {"\r\nLF", ""},
      {"TAB\tX", ""},
      {"DEL\x7F", ""},
      {"\x1F", ""},
      {"..\\\x1B]0;T\a", ""},
      {"\xE9t\xE9\xFF", "\xE9t\xE9\xFF"},
      {"\x80/\x81", "\x81"},
      {"link", "link"},
      {"X/.\0/../../W", ""},  // the bytes after the NUL are of no meaning
  };
  return names;
}

class PathSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(root_ / "outside");
    fs::create_directories(dest_);
    write_file(root_ / "outside/X", "outside file X");
    write_file(root_ / "outside/passwd", "outside passwd");
    write_file(root_ / "outside/link", "outside link");
    fs::create_directory(root_ / "outside/sub");
    write_file(root_ / "outside/sub/Y", "outside file Y");
  }

  ArchiveBuilder archive() const {
    ArchiveBuilder a;
    int n = 0;
    for (const HostileName& h : hostile_names()) {
      Member m = stored("", "member " + std::to_string(n++));
      m.name = h.field.size() > 13 ? h.field.substr(0, 13) : h.field;
      a.member(m);
    }
    a.end_marker();
    return a;
  }

  // What the run shows, and the files it leaves: a later member of the same name replaces an
  // earlier one.
  std::string expected_transcript(const std::string& destination) const {
    std::string out;
    for (const HostileName& h : hostile_names()) {
      out += h.file.empty() ? "Could not open " + destination + shown_reduced(h) + "\r\n"
                            : expanded_ok(shown(h.field));
    }
    return out;
  }
  static std::string shown_reduced(const HostileName& h) {
    const std::string name = shown(h.field);
    const std::size_t cut = name.find_last_of(":\\/");
    return cut == std::string::npos ? name : name.substr(cut + 1);
  }
  std::map<std::string, std::string> expected_files() const {
    std::map<std::string, std::string> files;
    int n = 0;
    for (const HostileName& h : hostile_names()) {
      const std::string content = "member " + std::to_string(n++);
      if (!h.file.empty()) files[h.file] = content;
    }
    return files;
  }
  void expect_files(const std::string& folder) const {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_TRUE(entry.is_regular_file() && !entry.is_symlink()) << entry.path();
      found[entry.path().filename().string()] = read_file(entry.path().string());
    }
    EXPECT_EQ(found, expected_files());
  }

  // Everything under the test's folder but the destination: a name that escaped it would show
  // here (the destination lies deep enough that ../../X stays inside the test's folder).
  std::string outside_fingerprint() const { return tree_fingerprint(root_.path(), "a/b/c/dest"); }

  TempDir work_;  // the self-extracting file
  TempDir root_;
  const std::string dest_ = root_ / "a/b/c/dest";
};

TEST_F(PathSafety, HostileNamesIntoAnEmptyFolder) {
  ASSERT_GE(hostile_names().size(), 20u);
  const std::string before = outside_fingerprint();
  const std::string sfx = make_sfx(archive().bytes(), work_.path());
  // Several names come down to the same file: -W lets the later ones replace it.
  const RunResult r = run_program(sfx, dest_, RunOptions().with_args({"-W"}));
  EXPECT_EQ(r.out, expected_transcript(""));
  EXPECT_EQ(r.exit_code, 1);  // the names that are refused were not extracted
  EXPECT_EQ(outside_fingerprint(), before);
  expect_files(dest_);
}

TEST_F(PathSafety, PlantedLinksAreReplacedNeverFollowed) {
  // Links where members land: to a folder outside, to files outside, and one dangling.
  fs::create_directory_symlink(root_ / "outside", dest_ + "/X");
  fs::create_symlink(root_ / "outside/passwd", dest_ + "/passwd");
  fs::create_symlink(root_ / "outside/link", dest_ + "/link");
  fs::create_symlink(root_ / "outside/sub/new", dest_ + "/Y");
  const std::string before = outside_fingerprint();
  const std::string sfx = make_sfx(archive().bytes(), work_.path());
  const RunResult r = run_program(sfx, dest_, RunOptions().with_args({"-W"}));
  EXPECT_EQ(r.out, expected_transcript(""));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(outside_fingerprint(), before);
  expect_files(dest_);
}

TEST_F(PathSafety, LinkInADestinationFolderDrawsTheQuestion) {
  fs::create_directory(dest_ + "/out");
  fs::create_symlink(root_ / "outside/X", dest_ + "/out/X");
  const std::string before = outside_fingerprint();
  ArchiveBuilder a;
  a.member(stored("..\\X", "first")).member(stored("../X", "second")).end_marker();
  const std::string sfx = make_sfx(a.bytes(), work_.path());

  // Answered no: the link stays as it was.
  RunResult r = run_program(sfx, dest_, RunOptions().with_args({"out"}).with_input("nn"));
  EXPECT_EQ(r.out,
            "out/X exists.  Overwrite it? [Y/N]:n\r\nout/X exists.  Overwrite it? [Y/N]:n\r\n");
  EXPECT_TRUE(fs::is_symlink(dest_ + "/out/X"));

  // Answered yes: the link is replaced by the member's file.
  r = run_program(sfx, dest_, RunOptions().with_args({"out"}).with_input("yy"));
  EXPECT_EQ(r.out, "out/X exists.  Overwrite it? [Y/N]:y\r\n" + expanded_ok("..\\X") +
                       "out/X exists.  Overwrite it? [Y/N]:y\r\n" + expanded_ok("../X"));
  EXPECT_FALSE(fs::is_symlink(dest_ + "/out/X"));
  EXPECT_EQ(read_file(dest_ + "/out/X"), "second");
  EXPECT_EQ(outside_fingerprint(), before);
}

// A member that comes out damaged replaces nothing: the link stays as it was, and nothing is
// written through it.
TEST_F(PathSafety, DamagedMemberBehindALinkLeavesTheLinkAsItWas) {
  fs::create_symlink(root_ / "outside/X", dest_ + "/X");
  const std::string before = outside_fingerprint();
  Member bad = stored("../X", "damaged");
  bad.crc = static_cast<std::uint16_t>(reference_crc(bad.data) + 1);
  ArchiveBuilder a;
  a.member(bad).end_marker();
  const std::string sfx = make_sfx(a.bytes(), work_.path());
  const RunResult r = run_program(sfx, dest_, RunOptions().with_args({"-w"}));
  EXPECT_EQ(r.out, expanding("../X") + cells(10) + backs(10) + "CRC mismatch, file damaged.\r\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(entry_names(dest_), "X");
  EXPECT_TRUE(fs::is_symlink(dest_ + "/X"));
  EXPECT_EQ(fs::read_symlink(dest_ + "/X"), root_ / "outside/X");
  EXPECT_EQ(outside_fingerprint(), before);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// What stands at a member's name: a hard link to a file outside keeps that file's bytes, and
// anything that is not a file or a link is refused without being opened.

namespace {

using namespace zum::testing;
namespace fs = std::filesystem;

class AtTheName : public ::testing::Test {
 protected:
  RunResult run(const ArchiveBuilder& a, RunOptions o) {
    return run_program(make_sfx(a.bytes(), work_.path()), dest_.path(), o);
  }
  TempDir work_;
  TempDir outside_;
  TempDir dest_;
};

// Overwriting agreed by -W or by the answer y.
const std::vector<std::pair<std::vector<std::string>, std::string>>& agreements() {
  static const std::vector<std::pair<std::vector<std::string>, std::string>> ways = {{{"-W"}, ""},
                                                                                     {{}, "y"}};
  return ways;
}

std::string question(const std::string& path, const std::string& input) {
  return input.empty() ? "" : path + " exists.  Overwrite it? [Y/N]:" + input + "\r\n";
}

TEST_F(AtTheName, HardLinkKeepsTheOutsideFile) {
  for (const bool damaged : {false, true}) {
    for (const auto& [args, input] : agreements()) {
      write_file(outside_ / "SECRET", "outside bytes");
      fs::remove(dest_ / "A.TXT");
      fs::create_hard_link(outside_ / "SECRET", dest_ / "A.TXT");
      Member m = stored("A.TXT", "member bytes");
      if (damaged) m.crc = static_cast<std::uint16_t>(reference_crc(m.data) ^ 0x0101);
      const RunResult r = run(ArchiveBuilder().member(m).end_marker(),
                              RunOptions().with_args(args).with_input(input));
      const std::string expected =
          question("A.TXT", input) +
          (damaged ? expanding("A.TXT") + cells(10) + backs(10) + "CRC mismatch, file damaged.\r\n"
                   : expanded_ok("A.TXT"));
      EXPECT_EQ(r.out, expected) << damaged << input;
      EXPECT_EQ(r.exit_code, damaged ? 1 : 0);
      EXPECT_EQ(read_file(outside_ / "SECRET"), "outside bytes") << damaged << input;
      // Replaced by name when the member came out whole; a damaged one leaves the link alone.
      EXPECT_EQ(fs::hard_link_count(outside_ / "SECRET"), damaged ? 2u : 1u) << damaged << input;
      EXPECT_EQ(read_file(dest_ / "A.TXT"), damaged ? "outside bytes" : "member bytes");
    }
  }
}

// Kinds of entries that are no file; each is made at the name before the run.
struct Special {
  const char* kind;
  bool (*make)(const std::string& path);
};

bool make_directory(const std::string& path) {
  return mkdir(path.c_str(), 0755) == 0;
}
bool make_fifo(const std::string& path) {
  return mkfifo(path.c_str(), 0644) == 0;
}
bool make_socket(const std::string& path) {
  return make_unix_socket(path);
}
bool make_device(const std::string& path) {  // the null device, where the privilege allows
  return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

constexpr Special specials[] = {
    {"directory", make_directory},
    {"fifo", make_fifo},
    {"socket", make_socket},
    {"device", make_device},
};

TEST_F(AtTheName, SpecialFilesAreRefusedUnopened) {
  int tried = 0;
  for (const Special& special : specials) {
    for (const auto& [args, input] : agreements()) {
      const std::string name = std::string(special.kind).substr(0, 8);
      if (!exists(dest_ / name) && !special.make(dest_ / name)) continue;  // no privilege
      ++tried;
      struct stat before {};
      ASSERT_EQ(lstat((dest_ / name).c_str(), &before), 0);
      ArchiveBuilder a;
      a.member(stored(name, "member bytes")).member(stored("AFTER.TXT", "after")).end_marker();
      fs::remove(dest_ / "AFTER.TXT");
      const RunResult r = run(a, RunOptions().with_args(args).with_input(input));
      // A directory is not found by the existence test; the others are entries, and ask.
      const bool asks = !input.empty() && std::string(special.kind) != "directory";
      EXPECT_EQ(r.out, (asks ? question(name, input) : "") + "Could not open " + name + "\r\n" +
                           expanded_ok("AFTER.TXT"))
          << special.kind << " " << input;
      EXPECT_EQ(r.exit_code, 1) << special.kind;
      struct stat after {};
      ASSERT_EQ(lstat((dest_ / name).c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << special.kind;
      EXPECT_EQ(after.st_mode, before.st_mode) << special.kind;
      EXPECT_EQ(read_file(dest_ / "AFTER.TXT"), "after");
    }
  }
  EXPECT_GE(tried, 6);
}

}  // namespace

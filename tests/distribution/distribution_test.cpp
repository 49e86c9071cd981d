// The delivered self-extracting files SUITE and GALLERY, run as a user runs them: in an empty
// folder, their console output compared byte for byte, the files they leave compared with what
// the build packed. Also the archives' layout, `zum t` on both, the pictures opened by an image
// tool, and two packings of the same files giving the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/split.h"

namespace fs = std::filesystem;

namespace {

using zum::testing::split;

const std::string dist_bin = ZUM_DIST_BIN;
const std::string dist_src = ZUM_DIST_SRC;
const std::string suite_stage = ZUM_SUITE_STAGE;
const std::string gallery_stage = ZUM_GALLERY_STAGE;

const std::vector<std::string> suite_members = split(ZUM_SUITE_MEMBERS);
const std::vector<std::string> gallery_members = split(ZUM_GALLERY_MEMBERS);
const std::vector<std::string> add_options = split(ZUM_ADD_OPTIONS, ' ');
const std::vector<std::string> suite_documents = {"README.TXT", "LICENSE.TXT", "HISTORY.TXT",
                                                  "WIPE.TXT",   "ZUM.TXT",     "FORMAT.TXT"};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zum-dist.XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

struct Outcome {
  int status;  // exit status, or -1 after a signal
  std::string out;
};

// Runs a program in the folder cwd with standard input from /dev/null, collecting standard
// output; standard error stays the test's own.
Outcome run(const std::vector<std::string>& args, const fs::path& cwd) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {-1, ""};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (!freopen("/dev/null", "r", stdin)) _exit(126);
    dup2(pipe_fds[1], 1);
    close(pipe_fds[1]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  Outcome result{-1, ""};
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, n);
  close(pipe_fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  return result;
}

std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    v = v << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
  }
  return v;
}

struct Member {
  std::string name;
  int method;
  std::uint32_t compressed, date, time;
};
struct Record {
  int type;
  std::uint32_t index;
  std::string data;
};
struct Layout {
  std::vector<Member> members;
  std::vector<Record> trailer;
  bool ends_with_end_record = false;
};

// Walks a ZUM archive: headers to the end marker, then the trailer to its end record.
Layout parse(const std::string& zum) {
  Layout l;
  std::size_t at = 0;
  while (at + 2 <= zum.size() && zum[at] == 0x1A && zum[at + 1] != 0) {
    if (at + 29 > zum.size()) return l;
    Member m{std::string(zum.c_str() + at + 2), static_cast<std::uint8_t>(zum[at + 1]),
             le(zum, at + 15, 4), le(zum, at + 19, 2), le(zum, at + 21, 2)};
    at += 29 + m.compressed;
    l.members.push_back(m);
  }
  if (at + 2 > zum.size() || zum[at] != 0x1A) return l;
  at += 2;
  while (at + 2 <= zum.size() && static_cast<std::uint8_t>(zum[at]) == 0xFE) {
    if (zum[at + 1] == 0) {
      l.ends_with_end_record = at + 2 == zum.size();
      return l;
    }
    if (at + 8 > zum.size()) return l;
    const std::uint32_t length = le(zum, at + 4, 4);
    l.trailer.push_back({zum[at + 1], le(zum, at + 2, 2), zum.substr(at + 8, length)});
    at += 8 + length;
  }
  return l;
}

// What the extractor prints for one member that expands and checks out: the name, an empty
// bar of ten cells and the cursor back on its first cell, the ten cells filled, the cursor back
// again, and "Finished. " over the bar.
std::string expanding_line(const std::string& name) {
  return "Expanding " + name + " " + std::string(10, '\xB0') + std::string(10, '\b') +
         std::string(10, '\xDB') + std::string(10, '\b') + "Finished. \r\n";
}

// Runs the self-extracting file in an empty folder and checks everything a user would see.
void check_unpacking(const std::string& sfx, const std::vector<std::string>& members,
                     const std::string& comment, const std::string& stage) {
  TempDir dir;
  const Outcome r = run({dist_bin + "/" + sfx}, dir.path);
  std::string expected = comment.empty() ? "" : comment + "\r\n";
  for (const auto& m : members) expected += expanding_line(m);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.status, 0);

  std::set<std::string> found;
  for (const auto& e : fs::directory_iterator(dir.path)) found.insert(e.path().filename());
  EXPECT_EQ(found, std::set<std::string>(members.begin(), members.end()));
  for (const auto& m : members) {
    EXPECT_EQ(read_file(dir.path / m), read_file(fs::path(stage) / m)) << m;
    struct stat st {};
    ASSERT_EQ(stat((dir.path / m).c_str(), &st), 0) << m;
    std::tm t{};
    localtime_r(&st.st_mtime, &t);
    EXPECT_EQ((std::vector<int>{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                                t.tm_sec}),
              (std::vector<int>{1991, 2, 1, 0, 0, 0}))
        << m;
  }
}

TEST(Suite, UnpacksEightFilesAfterItsBanner) {
  ASSERT_EQ(suite_members.size(), 8u);
  check_unpacking("SUITE", suite_members, crlf(read_file(dist_src + "/comment.txt")), suite_stage);
}

TEST(Gallery, UnpacksTwentyThreePictures) {
  ASSERT_EQ(gallery_members.size(), 23u);
  check_unpacking("GALLERY", gallery_members, "", gallery_stage);
}

TEST(Suite, CarriesTheDocumentsWithCrLfAndTheBuiltPrograms) {
  for (const auto& name : suite_documents) {
    const std::string source = read_file(dist_src + "/docs/" + name);
    ASSERT_FALSE(source.empty()) << name;
    EXPECT_EQ(source.find('\r'), std::string::npos) << name;
    EXPECT_EQ(read_file(suite_stage + "/" + name), crlf(source)) << name;
  }
  EXPECT_EQ(read_file(suite_stage + "/WIPE"), read_file(WIPE_EXE));
  EXPECT_EQ(read_file(suite_stage + "/ZUM"), read_file(ZUM_EXE));
}

// Both archives: members in the fixed order, only methods 10 and 11, every member dated
// 1 February 1991 00:00, a folder record per member, the comment (SUITE only) first, the end
// record closing the file; the self-extracting file is the extractor with the archive behind it.
TEST(Deliverables, ArchiveLayout) {
  for (const std::string name : {"SUITE", "GALLERY"}) {
    SCOPED_TRACE(name);
    const std::string zum = read_file(dist_bin + "/" + name + ".ZUM");
    const Layout l = parse(zum);
    const auto& members = name == "SUITE" ? suite_members : gallery_members;
    ASSERT_EQ(l.members.size(), members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      EXPECT_EQ(l.members[i].name, members[i]);
      EXPECT_TRUE(l.members[i].method == 10 || l.members[i].method == 11) << members[i];
      EXPECT_EQ(l.members[i].date, 0x1641u);
      EXPECT_EQ(l.members[i].time, 0u);
    }
    std::vector<Record> folders = l.trailer;
    if (name == "SUITE") {
      ASSERT_FALSE(folders.empty());
      EXPECT_EQ(folders.front().type, 1);
      EXPECT_EQ(folders.front().index, 0u);
      EXPECT_EQ(folders.front().data, read_file(dist_bin + "/SUITE.CMT"));
      folders.erase(folders.begin());
    }
    ASSERT_EQ(folders.size(), members.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
      EXPECT_EQ(folders[i].type, 2);
      EXPECT_EQ(folders[i].index, i + 1);
      EXPECT_EQ(folders[i].data, "\\");
    }
    EXPECT_TRUE(l.ends_with_end_record);

    const std::string sfx = read_file(dist_bin + "/" + name);
    ASSERT_GT(sfx.size(), zum.size());
    const std::size_t program = sfx.size() - zum.size();
    EXPECT_EQ(sfx.substr(program), zum);
    const std::string signature("ZUM$SFX$RECORD\x1A\0", 16);
    const std::size_t at = sfx.find(signature);
    ASSERT_LT(at, program);
    EXPECT_EQ(le(sfx, at + 16, 4), program);
    EXPECT_EQ(std::string(sfx.c_str() + at + 20), name + ".ZUM");
  }
}

// -m 10,11 keeps, for each member, the smaller of methods 10 and 11. The two programs are left
// out here: packing them twice more takes long in a sanitizer build, and the rule is the same.
TEST(Deliverables, EachMemberTakesTheSmallerOfMethods10And11) {
  TempDir dir;
  for (const std::string name : {"SUITE", "GALLERY"}) {
    SCOPED_TRACE(name);
    const bool suite = name == "SUITE";
    const auto& members = suite ? suite_documents : gallery_members;
    const std::string& stage = suite ? suite_stage : gallery_stage;
    std::vector<Layout> by_method;
    for (const std::string method : {"10", "11"}) {
      const std::string out = (dir.path / (name + method + ".ZUM")).string();
      ASSERT_EQ(run(with({ZUM_EXE, "a", "-m", method, out}, members), stage).status, 0);
      by_method.push_back(parse(read_file(out)));
      ASSERT_EQ(by_method.back().members.size(), members.size());
    }
    const Layout best = parse(read_file(dist_bin + "/" + name + ".ZUM"));
    ASSERT_GE(best.members.size(), members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      ASSERT_EQ(best.members[i].name, members[i]);
      const std::uint32_t c10 = by_method[0].members[i].compressed;
      const std::uint32_t c11 = by_method[1].members[i].compressed;
      EXPECT_EQ(best.members[i].compressed, std::min(c10, c11)) << members[i];
      if (c10 != c11) {
        EXPECT_EQ(best.members[i].method, c10 < c11 ? 10 : 11) << members[i];
      }
    }
  }
}

TEST(Deliverables, ZumTestPassesOnBoth) {
  for (const std::string name : {"SUITE.ZUM", "GALLERY.ZUM", "SUITE", "GALLERY"}) {
    EXPECT_EQ(run({ZUM_EXE, "t", dist_bin + "/" + name}, dist_bin).status, 0) << name;
  }
}

// Every picture decodes in an outside image tool at the size its file announces; MANDEL.BMP is
// 640 x 480. No two pictures are the same.
TEST(Gallery, PicturesOpenInAnImageTool) {
  const std::string convert = ZUM_CONVERT;
  if (convert.empty() || convert.find("NOTFOUND") != std::string::npos) {
    GTEST_SKIP() << "ImageMagick's convert is not installed";
  }
  TempDir dir;
  std::set<std::string> contents;
  for (const auto& name : gallery_members) {
    const std::string bmp = read_file(gallery_stage + "/" + name);
    ASSERT_GE(bmp.size(), 54u) << name;
    EXPECT_EQ(bmp.substr(0, 2), "BM") << name;
    contents.insert(bmp);
    const std::string png = (dir.path / (name + ".png")).string();
    ASSERT_EQ(run({convert, gallery_stage + "/" + name, png}, dir.path).status, 0) << name;
    const Outcome size = run({convert, png, "-format", "%wx%h", "info:"}, dir.path);
    EXPECT_EQ(size.out, std::to_string(le(bmp, 18, 4)) + "x" + std::to_string(le(bmp, 22, 4)))
        << name;
    if (name == "MANDEL.BMP") {
      EXPECT_EQ(size.out, "640x480");
    }
  }
  EXPECT_EQ(contents.size(), gallery_members.size());
}

// The same inputs give the same bytes: an archive packed again and made self-extracting again
// equals what the build made.
void check_repacking(const std::string& name, const std::vector<std::string>& members,
                     const std::string& stage, const std::vector<std::string>& comment) {
  TempDir dir;
  const std::string zum = (dir.path / (name + ".ZUM")).string();
  const std::string sfx = (dir.path / name).string();
  ASSERT_EQ(
      run(with(with(with({ZUM_EXE}, add_options), comment), with({zum}, members)), stage).status,
      0);
  EXPECT_EQ(read_file(zum), read_file(dist_bin + "/" + name + ".ZUM"));
  ASSERT_EQ(run({ZUM_EXE, "sfx", zum, sfx}, dir.path).status, 0);
  EXPECT_EQ(read_file(sfx), read_file(dist_bin + "/" + name));
}

TEST(Deliverables, GalleryIsReproducible) {
  TempDir dir;
  ASSERT_EQ(run(with({MAKE_GALLERY_EXE, dir.path.string()}, gallery_members), dir.path).status, 0);
  for (const auto& name : gallery_members) {
    EXPECT_EQ(read_file(dir.path / name), read_file(gallery_stage + "/" + name)) << name;
  }
  check_repacking("GALLERY", gallery_members, gallery_stage, {});
}

TEST(Deliverables, SuiteIsReproducible) {
#ifdef ZUM_SANITIZED_BUILD
  GTEST_SKIP() << "packing the sanitizer build's programs again takes too long; the release and "
                  "clang builds run this";
#endif
  check_repacking("SUITE", suite_members, suite_stage, {"-c", dist_bin + "/SUITE.CMT"});
}

}  // namespace

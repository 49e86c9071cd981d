// The floppy disk images of the DOS deliverables: SUITE.IMG (360 KB) and GALLERY.IMG (720 KB) are
// sound FAT12 disks of DOS's own geometry that hold their self-extracting file byte for byte,
// with fixed label, volume id and dates; the build's image script refuses a file set that does
// not fit; in DOSBox each disk, mounted as drive A:, unpacks onto C: what the host's SUITE and
// GALLERY unpack. And SUITE.EXE carries only what DOS can run or read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <sstream>

#include "support/sfx_run.h"
#include "tests/support/split.h"
#include "transcripts.h"

namespace {

using namespace zum::testing;
namespace fs = std::filesystem;

const std::string dist = ZUM_DIST_BIN;

std::string shell_word(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Shell {
  int status = -1;
  std::string out;  // standard output and standard error
};
Shell shell(const std::string& command) {
  TempDir dir;
  const std::string log = dir / "log";
  Shell r;
  r.status = std::system((command + " >" + shell_word(log) + " 2>&1").c_str());
  r.out = read_file(log);
  return r;
}

unsigned le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8;
}
std::uint32_t le32(const std::string& b, std::size_t at) {
  return le16(b, at) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A disk as DOS reads it: the boot sector's geometry and the root folder's entries.
struct Disk {
  std::string image;  // file name in the distribution folder
  std::string file;   // the one file it holds
  std::size_t bytes;
  unsigned media;  // the media descriptor byte
  unsigned fat_sectors;
  std::uint32_t volume_id;
  std::string label;  // 11 characters, blank-padded
  std::string entry;  // the file's 8 + 3 name in the folder entry
};

const Disk disks[] = {
    {"SUITE.IMG", "SUITE.EXE", 368640, 0xFD, 2, 0x19910201, "SUITE      ", "SUITE   EXE"},
    {"GALLERY.IMG", "GALLERY.EXE", 737280, 0xF9, 3, 0x19910202, "GALLERY    ", "GALLERY EXE"},
};

void PrintTo(const Disk& d, std::ostream* os) {
  *os << d.image;
}

class FloppyImage : public ::testing::TestWithParam<Disk> {};

TEST_P(FloppyImage, IsASoundFat12DiskOfDosGeometry) {
  const Disk& d = GetParam();
  const std::string path = dist + "/" + d.image;
  const std::string b = read_file(path);
  ASSERT_EQ(b.size(), d.bytes);
  const Shell fsck = shell(std::string(ZUM_FSCK_FAT) + " -n " + shell_word(path));
  EXPECT_EQ(fsck.status, 0) << fsck.out;
  EXPECT_NE(fsck.out.find(d.image + ": 2 files"), std::string::npos) << fsck.out;  // label, file

  EXPECT_EQ(le16(b, 11), 512u);           // bytes a sector
  EXPECT_EQ(b[13], 2);                    // sectors a cluster
  EXPECT_EQ(le16(b, 14), 1u);             // reserved sectors
  EXPECT_EQ(b[16], 2);                    // FATs
  EXPECT_EQ(le16(b, 17), 112u);           // root folder entries
  EXPECT_EQ(le16(b, 19), d.bytes / 512);  // sectors
  EXPECT_EQ(static_cast<std::uint8_t>(b[21]), d.media);
  EXPECT_EQ(le16(b, 22), d.fat_sectors);
  EXPECT_EQ(le16(b, 24), 9u);  // sectors a track
  EXPECT_EQ(le16(b, 26), 2u);  // heads
  EXPECT_EQ(le32(b, 39), d.volume_id);
  EXPECT_EQ(b.substr(43, 11), d.label);
  EXPECT_EQ(b.substr(54, 8), "FAT12   ");
  EXPECT_EQ(le16(b, 510), 0xAA55u);
}

// The root folder: the label, then the file (an archive-bit file dated 1 February 1991, 00:00,
// with no long-name entries), then the end of the folder.
TEST_P(FloppyImage, HoldsItsFileByteForByteUnderAFixedDate) {
  const Disk& d = GetParam();
  const std::string path = dist + "/" + d.image;
  const std::string b = read_file(path);
  ASSERT_EQ(b.size(), d.bytes);
  const std::string file = read_file(dist + "/" + d.file);
  const std::size_t root = (1 + 2 * d.fat_sectors) * 512;
  const std::string label = b.substr(root, 32);
  EXPECT_EQ(label.substr(0, 11), d.label);
  EXPECT_EQ(label[11], 0x08);
  EXPECT_EQ(le16(label, 22), 0u);
  EXPECT_EQ(le16(label, 24), 0x1641u);
  EXPECT_EQ(le16(label, 16), 0x1641u);  // created
  const std::string entry = b.substr(root + 32, 32);
  EXPECT_EQ(entry.substr(0, 11), d.entry);
  EXPECT_EQ(entry[11], 0x20);
  EXPECT_EQ(le16(entry, 22), 0u);       // time 00:00:00
  EXPECT_EQ(le16(entry, 24), 0x1641u);  // 1991-02-01
  EXPECT_EQ(le16(entry, 16), 0x1641u);  // created
  EXPECT_EQ(le32(entry, 28), file.size());
  EXPECT_EQ(b[root + 64], 0);

  TempDir out;
  const std::string copy = out / d.file;
  const Shell mcopy = shell("MTOOLSRC=/dev/null " + std::string(ZUM_MCOPY) + " -n -i " +
                            shell_word(path) + " ::" + d.file + " " + shell_word(copy));
  ASSERT_EQ(mcopy.status, 0) << mcopy.out;
  EXPECT_TRUE(read_file(copy) == file);
}

// The image script gives the built bytes again, whatever the clock's time zone.
TEST_P(FloppyImage, IsWrittenTheSameInAnyTimeZone) {
  const Disk& d = GetParam();
  TempDir out;
  const std::string again = out / d.image;
  const std::string kb = std::to_string(d.bytes / 1024);
  char id[9];
  std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(d.volume_id));
  const Shell r = shell(
      "TZ=Pacific/Kiritimati " + shell_word(ZUM_CMAKE) + " -DMKFS_FAT=" + shell_word(ZUM_MKFS_FAT) +
      " -DMCOPY=" + shell_word(ZUM_MCOPY) + " -DIMAGE=" + shell_word(again) + " -DKB=" + kb +
      " -DLABEL=" + d.label.substr(0, d.label.find(' ')) + " -DVOLID=" + id +
      " -DFILES=" + shell_word(dist + "/" + d.file) + " -P " + shell_word(ZUM_FLOPPY_SCRIPT));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(read_file(again) == read_file(dist + "/" + d.image));
}

INSTANTIATE_TEST_SUITE_P(Disks, FloppyImage, ::testing::ValuesIn(disks), [](const auto& info) {
  return info.param.image.substr(0, info.param.image.find('.'));
});

// A 360 KB disk has 354 clusters of 1,024 bytes for files: 362,496 bytes.
struct FitCase {
  std::string name;
  std::vector<std::size_t> sizes;  // the files, FILE0.BIN, FILE1.BIN, ...
  std::string error;               // empty: it fits
};

void PrintTo(const FitCase& c, std::ostream* os) {
  *os << c.name;
}

class FloppyFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(FloppyFit, FitsOrStopsTheBuildWithAClearMessage) {
  const FitCase& c = GetParam();
  TempDir dir;
  std::string files;
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < c.sizes.size(); ++i) {
    const std::string name = "FILE" + std::to_string(i) + ".BIN";
    std::string content(c.sizes[i], '\0');
    for (std::size_t k = 0; k < content.size(); ++k) content[k] = static_cast<char>(k * 7 + i);
    write_file(dir / name, content);
    contents.push_back(content);
    files += (i ? "," : "") + (dir / name);
  }
  const std::string image = dir / "DISK.IMG";
  const Shell r = shell(shell_word(ZUM_CMAKE) + " -DMKFS_FAT=" + shell_word(ZUM_MKFS_FAT) +
                        " -DMCOPY=" + shell_word(ZUM_MCOPY) + " -DIMAGE=" + shell_word(image) +
                        " -DKB=360 -DLABEL=DISK -DVOLID=12345678 -DFILES=" + shell_word(files) +
                        " -P " + shell_word(ZUM_FLOPPY_SCRIPT));
  if (!c.error.empty()) {
    EXPECT_NE(r.status, 0);
    std::string message = r.out;  // CMake wraps its messages: the words, one blank apart
    std::string flat;
    for (char ch : message) {
      if (ch == '\n') ch = ' ';
      if (!(ch == ' ' && !flat.empty() && flat.back() == ' ')) flat += ch;
    }
    EXPECT_NE(flat.find(c.error), std::string::npos) << r.out;
    EXPECT_FALSE(exists(image));
    EXPECT_FALSE(exists(image + ".partial"));
    return;
  }
  ASSERT_EQ(r.status, 0) << r.out;
  const Shell fsck = shell(std::string(ZUM_FSCK_FAT) + " -n " + shell_word(image));
  EXPECT_EQ(fsck.status, 0) << fsck.out;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const std::string name = "FILE" + std::to_string(i) + ".BIN";
    const std::string copy = dir / ("out" + std::to_string(i));
    ASSERT_EQ(shell("MTOOLSRC=/dev/null " + std::string(ZUM_MCOPY) + " -n -i " + shell_word(image) +
                    " ::" + name + " " + shell_word(copy))
                  .status,
              0);
    EXPECT_TRUE(read_file(copy) == contents[i]) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FloppyFit,
    ::testing::ValuesIn(std::vector<FitCase>{
        {"EmptyFile", {0}, ""},
        {"TheWholeDisk", {362496}, ""},
        {"OneByteTooMany",
         {362497},
         "FILE0.BIN (362497 bytes) does not fit the 360 KB floppy disk image DISK.IMG: it takes "
         "363520 bytes of the disk's 362496"},
        {"TwoFilesFillingItInWholeClusters", {181248, 181248}, ""},
        // Each file takes whole clusters: 361,474 bytes need 355 of the 354.
        {"TwoFilesOneClusterOver",
         {181249, 180225},
         "FILE0.BIN (181249 bytes), FILE1.BIN (180225 bytes) do not fit the 360 KB floppy disk "
         "image DISK.IMG: it takes 363520 bytes of the disk's 362496"},
    }),
    [](const auto& info) { return info.param.name; });

// DOSBox with the disk in drive A: and a folder as C:; the run's output and level go to E:.
struct FloppyRun {
  std::string out;
  int level = -1;
};

FloppyRun run_from_floppy(const std::string& image, const std::string& c_drive,
                          const std::vector<std::string>& commands) {
  TempDir home;
  TempDir e_drive;
  fs::copy_file(image, e_drive / "DISK.IMG");
  std::vector<std::string> lines{"@echo off", "set L=none",
                                 "imgmount a E:\\DISK.IMG -t floppy >NUL"};
  lines.insert(lines.end(), commands.begin(), commands.end());
  lines.back() += " <E:\\IN.TXT >E:\\OUT.TXT";
  for (int n = 0; n <= 255; ++n) {
    lines.push_back("if errorlevel " + std::to_string(n) + " set L=" + std::to_string(n));
  }
  lines.push_back("echo %L%>E:\\LEVEL.TXT");
  std::string bat;
  for (const std::string& line : lines) bat += line + "\r\n";
  write_file(e_drive / "RUN.BAT", bat);
  write_file(e_drive / "IN.TXT", "");
  const std::string conf = home / "dosbox.conf";
  write_file(conf,
             "[sdl]\noutput=surface\n[dosbox]\nmachine=svga_s3\nmemsize=16\n[cpu]\n"
             "cycles=max\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
             "[autoexec]\nmount c \"" +
                 c_drive + "\"\nmount e \"" + e_drive.path() + "\"\nc:\ncall E:\\RUN.BAT\nexit\n");
  const int status = std::system(("HOME=" + shell_word(home.path()) +
                                  " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 240 " +
                                  shell_word(ZUM_DOSBOX) + " -conf " + shell_word(conf) + " >" +
                                  shell_word(home / "log") + " 2>&1")
                                     .c_str());
  FloppyRun r;
  if (status != 0 || !exists(e_drive / "LEVEL.TXT")) return r;
  r.out = read_file(e_drive / "OUT.TXT");
  std::istringstream level(read_file(e_drive / "LEVEL.TXT"));
  if (!(level >> r.level)) r.level = -1;
  return r;
}

struct UnpackCase {
  std::string name;
  std::string image;
  std::string host_program;  // the Linux self-extracting file with the same documents or pictures
  std::string members;
  bool comment;
  std::vector<std::string> commands;  // the last one unpacks
};

void PrintTo(const UnpackCase& c, std::ostream* os) {
  *os << c.name;
}

class FromTheFloppy : public ::testing::TestWithParam<UnpackCase> {};

// What the DOS user gets is what the host's self-extracting file unpacks, member for member;
// the DOS suite's own members (DOS.TXT and its programs) are the built ones.
TEST_P(FromTheFloppy, UnpacksOntoCWhatTheHostBuildUnpacks) {
  const UnpackCase& c = GetParam();
  TempDir host;
  const RunResult host_run = run_program(dist + "/" + c.host_program, host.path(), {});
  ASSERT_EQ(host_run.exit_code, 0) << host_run.out;
  const std::map<std::string, std::string> host_files = files_in(host.path());

  TempDir c_drive;
  const FloppyRun r = run_from_floppy(dist + "/" + c.image, c_drive.path(), c.commands);
  std::string expected = c.comment ? read_file(dist + "/SUITEDOS.CMT") + "\r\n" : "";
  std::map<std::string, std::string> files;
  for (const std::string& name : split(c.members)) {
    expected += expanded_ok(name);
    const auto in_host = host_files.find(name);
    if (in_host != host_files.end()) {
      files["DEST/" + name] = in_host->second;
    } else if (name == "DOS.TXT") {
      files["DEST/" + name] = crlf(read_file(ZUM_DIST_SRC "/docs/DOS.TXT"));
    } else {
      files["DEST/" + name] = read_file(std::string(ZUM_DOS_SUITE_STAGE) + "/" + name);
    }
  }
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.level, 0);
  EXPECT_EQ(files_in(c_drive.path()), files);
}

INSTANTIATE_TEST_SUITE_P(Disks, FromTheFloppy,
                         ::testing::ValuesIn(std::vector<UnpackCase>{
                             {"SuiteIntoANamedFolder",
                              "SUITE.IMG",
                              "SUITE",
                              ZUM_DOS_SUITE_MEMBERS,
                              true,
                              {"md C:\\DEST", "A:SUITE.EXE C:\\DEST"}},
                             {"GalleryIntoTheCurrentFolder",
                              "GALLERY.IMG",
                              "GALLERY",
                              ZUM_GALLERY_MEMBERS,
                              false,
                              {"md C:\\DEST", "cd \\DEST", "A:GALLERY.EXE"}},
                         }),
                         [](const auto& info) { return info.param.name; });

// What SUITE.EXE carries: each member by its kind, text that DOS's TYPE shows or a DOS program;
// a Linux program (an ELF file) is neither. The check proves itself on the host's programs.
std::string dos_kind(const std::string& name, const std::string& data) {
  if (data.rfind("\x7f"
                 "ELF",
                 0) == 0)
    return "an ELF file";
  const std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
  if (ext == ".EXE") return data.rfind("MZ", 0) == 0 ? "program" : "an .EXE without MZ";
  if (ext == ".TXT") {
    for (std::size_t i = 0; i < data.size(); ++i) {
      const unsigned char ch = static_cast<unsigned char>(data[i]);
      if (ch == '\n' && (i == 0 || data[i - 1] != '\r')) return "text with a bare LF";
      if (ch == '\r' && (i + 1 == data.size() || data[i + 1] != '\n')) return "text with a bare CR";
      if ((ch < 0x20 && ch != '\r' && ch != '\n') || ch > 0x7E) return "text with a control byte";
    }
    return "text";
  }
  return "neither a program nor text";
}

TEST(DosSuite, CarriesNoElfFileAndNothingDosCannotRunOrRead) {
  struct Probe {
    std::string name;
    std::string file;
    std::string kind;
  };
  const std::vector<Probe> probes = {
      {"ZUM", ZUM_EXE, "an ELF file"},
      {"WIPE.EXE", WIPE_EXE, "an ELF file"},
      {"ZUM.EXE", ZUM_DIST_SRC "/docs/ZUM.TXT", "an .EXE without MZ"},
      {"README", ZUM_DIST_SRC "/docs/README.TXT", "neither a program nor text"},
      {"README.TXT", ZUM_DIST_SRC "/docs/README.TXT", "text with a bare LF"},
  };
  for (const Probe& p : probes) EXPECT_EQ(dos_kind(p.name, read_file(p.file)), p.kind) << p.name;

  // The members as SUITE.EXE holds them, unpacked by the archiver.
  TempDir out;
  const Shell x = shell(shell_word(ZUM_EXE) + " x " + shell_word(dist + "/SUITE.EXE") + " -d " +
                        shell_word(out.path()));
  ASSERT_EQ(x.status, 0) << x.out;
  const std::map<std::string, std::string> members = files_in(out.path());
  std::vector<std::string> names;
  for (const auto& [name, data] : members) {
    names.push_back(name);
    const std::string kind = dos_kind(name, data);
    EXPECT_NE(kind, "an ELF file") << name;
    EXPECT_TRUE(kind == "text" || kind == "program") << name << ": " << kind;
  }
  std::vector<std::string> listed = split(ZUM_DOS_SUITE_MEMBERS);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(names, listed);
  for (const std::string& program : split(ZUM_DOS_SUITE_PROGRAM_NAMES)) {
    EXPECT_EQ(dos_kind(program, members.at(program)), "program") << program;
  }
}

// DOS.TXT opens with the list of the files SUITE.EXE unpacks: the members, in their order.
TEST(DosSuite, DosTxtListsTheMembers) {
  const std::string text = read_file(ZUM_DIST_SRC "/docs/DOS.TXT");
  const std::string opening = "Running SUITE.EXE has unpacked ";
  const std::size_t at = text.find(opening);
  ASSERT_NE(at, std::string::npos);
  std::istringstream lines(text.substr(at));
  std::string line;
  std::getline(lines, line);
  const std::vector<std::string> members = split(ZUM_DOS_SUITE_MEMBERS);
  const char* const counts[] = {"zero", "one",   "two",   "three", "four", "five",
                                "six",  "seven", "eight", "nine",  "ten"};
  ASSERT_LT(members.size(), std::size(counts));
  EXPECT_EQ(line, opening + counts[members.size()] + " files:");
  std::getline(lines, line);
  EXPECT_EQ(line, "");
  std::vector<std::string> listed;
  while (std::getline(lines, line) && !line.empty()) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    listed.push_back(name);
  }
  EXPECT_EQ(listed, members);
}

}  // namespace

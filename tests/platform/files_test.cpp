// Files on a real file system in a temporary directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "platform/host/errors.h"
#include "platform/host/settings.h"

namespace {

namespace fs = std::filesystem;
using dos::host::Operation;

TEST(ErrnoMapping, Table) {
  // The operation matters for EIO: 30 when reading, 29 when writing, 31 otherwise. The last two
  // rows show 31 for EINVAL and ENOSPC as well.
  const struct {
    int error;
    Operation operation;
    std::uint16_t code;
  } cases[] = {
      {ENOENT, Operation::other, 2}, {ENOTDIR, Operation::other, 3}, {EMFILE, Operation::other, 4},
      {ENFILE, Operation::other, 4}, {EACCES, Operation::other, 5},  {EPERM, Operation::other, 5},
      {EISDIR, Operation::other, 5}, {EROFS, Operation::write, 5},   {ELOOP, Operation::other, 5},
      {EBADF, Operation::read, 6},   {EIO, Operation::read, 30},     {EIO, Operation::write, 29},
      {EIO, Operation::other, 31},   {EINVAL, Operation::other, 31}, {ENOSPC, Operation::other, 31},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dos::host::error_from_errno(c.error, c.operation), c.code) << std::strerror(c.error);
}

// Gives each test an empty directory of its own and fault settings at 0, and removes the directory
// afterwards.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a literal, because mkdtemp writes the chosen name over the X characters.
    char pattern[] = "/tmp/platform_files_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    // FaultsComeAtTheNthCall leaves its faults set when it ends, so each test sets them back
    // before it starts.
    ASSERT_TRUE(dos::host::apply_settings("read_error=0;write_error=0;short_write=0"));
  }
  void TearDown() override {
    // Removing entries needs write and search permission on the directory.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  // A file that can't be opened also gives an empty string, so comparing with "" would not prove
  // that it exists.
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Goes past the dos functions, so a test can prepare files without relying on what it checks.
  // The temporary stream closes at the end of the statement, and the text is on file by then.
  static void plant(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  // Creates name, writes text and closes it.
  void make(const std::string& name, const std::string& text) {
    // A failed ASSERT here leaves this helper, not the calling test, which carries on.
    const auto h = dos::create(path(name).c_str());
    ASSERT_EQ(h.error, 0);
    // The count has 16 bits, so text must stay below 65536 bytes. At 65536 the cast gives 0 and
    // the comparison of counts fails.
    const auto w = dos::write(h.handle, text.data(), static_cast<std::uint16_t>(text.size()));
    ASSERT_EQ(w.count, text.size());
    ASSERT_EQ(dos::close(h.handle), 0);
  }
  fs::path dir;
};

TEST_F(Files, CreateReplacesALinkAndLeavesItsTargetAlone) {
  plant(dir / "target", "keep");
  fs::create_symlink(dir / "target", dir / "out");
  // A link whose target is missing: creating through it would make "nowhere", which is checked
  // below.
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  make("out", "new");
  make("dangling", "fresh");
  EXPECT_EQ(contents(dir / "target"), "keep");
  EXPECT_FALSE(fs::is_symlink(dir / "out"));
  EXPECT_EQ(contents(dir / "out"), "new");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_EQ(contents(dir / "dangling"), "fresh");
}

TEST_F(Files, CreateTruncatesAnExistingFile) {
  plant(dir / "old", "a long old text");
  make("old", "short");
  EXPECT_EQ(contents(dir / "old"), "short");
}

TEST_F(Files, CreateReplacesTheNameOfAHardLink) {
  plant(dir / "outside", "outside bytes");
  fs::create_hard_link(dir / "outside", dir / "name");
  make("name", "new");
  EXPECT_EQ(contents(dir / "outside"), "outside bytes");
  EXPECT_EQ(contents(dir / "name"), "new");
  // The count falls from 2 to 1 because "name" now belongs to a new file. Truncating in place
  // would have left it at 2 and emptied "outside".
  EXPECT_EQ(fs::hard_link_count(dir / "outside"), 1u);
}

// A FIFO, a socket or a device at the name is neither opened (which could wait, or act on the
// device) nor replaced; the refusal is "access denied", as for a directory.
TEST_F(Files, SpecialFilesAreRefusedWithoutOpening) {
  ::alarm(20);  // an open that waits for a FIFO's other end ends the test instead of hanging it
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  const std::string socket_path = path("sock");
  // Strictly less, to leave room for the terminating zero that strcpy adds.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  // Binding is what makes the socket's entry in the directory.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::vector<std::string> names = {"fifo", "sock"};
  // Device nodes need the privilege to make them.
  if (::mknod(path("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) names.push_back("null");
  for (const std::string& name : names) {
    // lstat looks at the entry itself. An equal inode and mode before and after show that the
    // refused create neither removed nor replaced it.
    struct stat before {};
    ASSERT_EQ(::lstat(path(name).c_str(), &before), 0);
    const auto created = dos::create(path(name).c_str());
    EXPECT_EQ(created.handle, dos::invalid_handle) << name;
    EXPECT_EQ(created.error, 5) << name;
    struct stat after {};
    ASSERT_EQ(::lstat(path(name).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << name;
    EXPECT_EQ(after.st_mode, before.st_mode) << name;
  }
  ::close(sock);
  // Opened for reading, a FIFO without a writer does not wait, and is refused.
  for (const auto access : {dos::Access::read, dos::Access::write, dos::Access::read_write}) {
    const auto opened = dos::open(path("fifo").c_str(), access);
    EXPECT_EQ(opened.handle, dos::invalid_handle);
    EXPECT_EQ(opened.error, 5);
  }
  EXPECT_EQ(dos::open(path("sock").c_str(), dos::Access::read).error, 5);
  ::alarm(0);
}

// The codes are 2 for a missing file, 3 for a missing directory on the way, 5 for access denied
// and 6 for a bad handle.
TEST_F(Files, RefusalsCarryDosCodes) {
  fs::create_directory(dir / "sub");
  plant(dir / "locked", "read only");
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(dos::create(path("sub").c_str()).error, 5);
  EXPECT_EQ(dos::open(path("sub").c_str(), dos::Access::read).error, 5);
  EXPECT_EQ(dos::create(path("locked").c_str()).error, 5);
  EXPECT_EQ(dos::open(path("locked").c_str(), dos::Access::write).error, 5);
  EXPECT_EQ(contents(dir / "locked"), "read only");
  EXPECT_EQ(dos::create(path("missing/x").c_str()).error, 3);
  // A plain file used as a directory counts as a missing path, like the line above.
  EXPECT_EQ(dos::create(path("locked/x").c_str()).error, 3);
  EXPECT_EQ(dos::open(path("absent").c_str(), dos::Access::read).error, 2);
  // The host reports ENOENT both here and for the plain "absent" above, yet the codes differ, 3
  // against 2. errno alone can't tell the two cases apart.
  EXPECT_EQ(dos::open(path("missing/absent").c_str(), dos::Access::read).error, 3);
  const auto refused = dos::open(path("absent").c_str(), dos::Access::read);
  EXPECT_EQ(refused.handle, dos::invalid_handle);
  EXPECT_EQ(dos::remove(path("absent").c_str()), 2);
  EXPECT_EQ(dos::remove(path("sub").c_str()), 5);
  EXPECT_EQ(dos::close(dos::invalid_handle), 6);
  // The bad handle has to be noticed before the null buffer matters.
  EXPECT_EQ(dos::read(9999, nullptr, 1).error, 6);
}

TEST_F(Files, DosPathsReachHostFiles) {
  fs::create_directory(dir / "sub");
  // The result is a drive letter followed by the host path with backslashes, and it must reach the
  // same file that make creates under its host name.
  std::string dos_path = "C:" + path("sub/file");
  for (char& c : dos_path)
    if (c == '/') c = '\\';
  make("sub/file", "0123456789");
  const auto h = dos::open(dos_path.c_str(), dos::Access::read);
  ASSERT_EQ(h.error, 0);
  char buffer[16] = {};
  // Ten bytes: from 3, reading 4 gives "3456" and leaves the position at 7; 2 back is 5; the end
  // is 10.
  EXPECT_EQ(dos::seek(h.handle, 3, dos::Origin::start).position, 3u);
  EXPECT_EQ(dos::read(h.handle, buffer, 4).count, 4);
  EXPECT_EQ(std::string(buffer, 4), "3456");
  EXPECT_EQ(dos::seek(h.handle, -2, dos::Origin::current).position, 5u);
  EXPECT_EQ(dos::seek(h.handle, 0, dos::Origin::end).position, 10u);
  // Reading at the end is no error: a count of 0 is the sign.
  const auto last = dos::read(h.handle, buffer, sizeof buffer);
  EXPECT_EQ(last.count, 0);
  EXPECT_EQ(last.error, 0);
  EXPECT_EQ(dos::close(h.handle), 0);
  EXPECT_EQ(dos::remove(dos_path.c_str()), 0);
  EXPECT_FALSE(fs::exists(dir / "sub/file"));
}

TEST_F(Files, FileTimeIsLocalTime) {
  // The date holds years since 1980 from bit 9, the month from bit 5 and the day below. 0x1641 is
  // 11, 2 and 1, so 1 February 1991. The time holds hours from bit 11, minutes from bit 5 and
  // seconds in steps of two, so 29 stands for 58.
  const struct {
    std::uint16_t date, time;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {0x1641, 0x0000, 1991, 2, 1, 0, 0, 0},
      {((2020 - 1980) << 9) | (7 << 5) | 15, (13 << 11) | (45 << 5) | 29, 2020, 7, 15, 13, 45, 58},
  };
  for (const auto& c : cases) {
    make("stamped", "x");
    const auto h = dos::open(path("stamped").c_str(), dos::Access::write);
    ASSERT_EQ(dos::set_file_time(h.handle, c.date, c.time), 0);
    dos::close(h.handle);
    struct stat st;
    ASSERT_EQ(::stat(path("stamped").c_str(), &st), 0);
    std::tm tm;
    // st_mtime counts in UTC. Converting it with the local zone checks that the DOS fields were
    // taken as local time.
    localtime_r(&st.st_mtime, &tm);
    EXPECT_EQ(tm.tm_year + 1900, c.year);
    EXPECT_EQ(tm.tm_mon + 1, c.month);
    EXPECT_EQ(tm.tm_mday, c.day);
    EXPECT_EQ(tm.tm_hour, c.hour);
    EXPECT_EQ(tm.tm_min, c.minute);
    EXPECT_EQ(tm.tm_sec, c.second);
    EXPECT_EQ(st.st_atime, st.st_mtime);
  }
}

TEST_F(Files, FindFirstSeesNonDirectoriesWithoutFollowingLinks) {
  make("file.txt", "twelve bytes");
  // Stamped with a known date and time, so that the search result can be compared with exact
  // values.
  const auto h = dos::open(path("file.txt").c_str(), dos::Access::write);
  dos::set_file_time(h.handle, 0x1641, 0x0000);
  dos::close(h.handle);
  plant(dir / "ro", "");
  fs::permissions(dir / "ro", fs::perms::owner_read);
  fs::create_directory(dir / "sub");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  fs::create_symlink(dir / "sub", dir / "dirlink");

  // One byte more than the area needs, as a guard. The 0x5A fill makes a write beyond the end show
  // up.
  std::uint8_t area[dos::transfer_area_size + 1];
  std::memset(area, 0x5A, sizeof area);
  // Put back at the end, because area is a local array and the address would outlive it.
  void* before = dos::transfer_address();
  dos::set_transfer_address(area);
  ASSERT_EQ(dos::find_first(path("file.txt").c_str(), 7), 0);
  EXPECT_EQ(area[21], 0x20);
  // Fields are stored low byte first: 0x41 at 24 and 0x16 at 25 make 0x1641. The size takes four
  // bytes in the same order.
  EXPECT_EQ(area[22] | area[23] << 8, 0x0000);
  EXPECT_EQ(area[24] | area[25] << 8, 0x1641);
  EXPECT_EQ(area[26] | area[27] << 8 | area[28] << 16 | area[29] << 24, 12);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area + 30)), "file.txt");
  EXPECT_EQ(area[dos::transfer_area_size], 0x5A);  // nothing beyond the 43 bytes

  // Links count as found even when dangling or leading to a directory, since they are not
  // followed. A real directory gives 18, the same as no match, while a missing or non-directory
  // parent gives 3.
  const struct {
    const char* name;
    std::uint16_t code;
  } cases[] = {{"ro", 0},    {"dangling", 0},  {"dirlink", 0},   {"sub", 18},
               {"none", 18}, {"gone/none", 3}, {"file.txt/x", 3}};
  for (const auto& c : cases) EXPECT_EQ(dos::find_first(path(c.name).c_str(), 7), c.code) << c.name;
  ASSERT_EQ(dos::find_first(path("ro").c_str(), 7), 0);
  // The read-only file adds bit 0 to the 0x20 seen for the writable one.
  EXPECT_EQ(area[21], 0x21);
  dos::set_transfer_address(before);
  EXPECT_EQ(dos::transfer_address(), before);
}

TEST_F(Files, FaultsComeAtTheNthCall) {
  make("data", "abcdefgh");  // one write call
  // The second read fails with 30, the second write with its default 29, and the third write is
  // cut short. Counting starts here: the write made by make does not count, or "1234" below would
  // be the second and fail.
  ASSERT_TRUE(dos::host::apply_settings("read_error=2:30;write_error=2;short_write=3"));
  const auto h = dos::open(path("data").c_str(), dos::Access::read_write);
  char buffer[4];
  EXPECT_EQ(dos::read(h.handle, buffer, 2).count, 2);
  const auto failed = dos::read(h.handle, buffer, 2);
  EXPECT_EQ(failed.count, 0);
  EXPECT_EQ(failed.error, 30);
  EXPECT_EQ(dos::read(h.handle, buffer, 2).error, 0);
  // The failed read did not move the position, so the next one continues with "cd".
  EXPECT_EQ(std::string(buffer, 2), "cd");

  EXPECT_EQ(dos::write(h.handle, "1234", 4).count, 4);
  const auto fault = dos::write(h.handle, "5678", 4);
  EXPECT_EQ(fault.count, 0);
  EXPECT_EQ(fault.error, 29);
  // Half of 10 bytes are written and no error is given, so the caller must compare counts to
  // notice.
  const auto shortened = dos::write(h.handle, "ABCDEFGHIJ", 10);
  EXPECT_EQ(shortened.count, 5);
  EXPECT_EQ(shortened.error, 0);
  EXPECT_EQ(dos::write(h.handle, "!", 1).count, 1);
  dos::close(h.handle);
  // The reads left the position at 4, so the writes follow "abcd": 4 + 4 + 5 + 1 = 14 bytes. The
  // failed "5678" left no trace.
  EXPECT_EQ(contents(dir / "data"), "abcd1234ABCDE!");

  // Counting starts afresh, so both faults strike the first call. The code after the colon is
  // passed on as given, here 100.
  ASSERT_TRUE(dos::host::apply_settings("short_write=1;read_error=1:100"));
  const auto again = dos::open(path("data").c_str(), dos::Access::read_write);
  EXPECT_EQ(dos::read(again.handle, buffer, 1).error, 100);
  const auto one = dos::write(again.handle, "z", 1);  // half of one is nothing
  EXPECT_EQ(one.count, 0);
  EXPECT_EQ(one.error, 0);
  dos::close(again.handle);
  EXPECT_EQ(contents(dir / "data"), "abcd1234ABCDE!");
}

TEST_F(Files, FullDiskIsAShortWriteWithoutError) {
  // Linux fails each write to this device with ENOSPC, which stands in for a full disk. Unlike the
  // FIFO above, this device can be opened.
  const auto h = dos::open("/dev/full", dos::Access::write);
  ASSERT_EQ(h.error, 0);
  const auto w = dos::write(h.handle, "data", 4);
  EXPECT_EQ(w.count, 0);
  EXPECT_EQ(w.error, 0);
  dos::close(h.handle);
}

// An interrupted program leaves no half-written output: the file still open goes, the one closed
// stays, buffered console text goes out, the registered hook runs, and the process ends by the
// signal.
TEST_F(Files, InterruptRemovesOpenOutputFiles) {
  for (int signal :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU}) {
    int out = -1;
    const pid_t pid = platform_test::spawn_probe({"create", path("open"), path("closed")}, out);
    std::string said;
    char buffer[64];
    // "ready" tells that both files are in place; a signal sent earlier could end the probe before
    // there was anything to clean up. The pipe may deliver the line in pieces, hence the loop.
    while (said.find('\n') == std::string::npos) {
      const ssize_t n = ::read(out, buffer, sizeof buffer);
      ASSERT_GT(n, 0);
      said.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(said, "ready\n");
    EXPECT_TRUE(fs::exists(dir / "open"));
    ::kill(pid, signal);
    // Waiting before draining the pipe works because the few bytes left fit in its buffer, so the
    // child does not block on them.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // With the child gone, read returns what is buffered and then 0, which ends the loop.
    while (const ssize_t n = ::read(out, buffer, sizeof buffer)) {
      if (n < 0) break;
      said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out);
    // The order counts: the buffered "pending" goes out before the hook prints its line.
    EXPECT_EQ(said, "ready\npendinghook\n");
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_FALSE(fs::exists(dir / "open"));
    EXPECT_EQ(contents(dir / "closed"), "whole");
    // Cleared so that the next signal's check of "closed" can't be met by a file left from this
    // round.
    fs::remove(dir / "closed");
  }
}

}  // namespace

// A campaign against the built extractor, for runs longer than CI wants: what stands at member
// names, signals at random moments, file size limits, and a fault at every read and write call.
// Each family prints its cases and failures and the command that repeats a failing case.
//
//   extractor_campaign names
//   extractor_campaign syscalls
//   extractor_campaign cuts
//   extractor_campaign signals [RUNS] [SEED]
//   extractor_campaign limits
//   extractor_campaign faults
//   extractor_campaign all [RUNS] [SEED]
//
// Exit status 0 when no case failed.
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/encoded_member.h"
#include "support/sample_data.h"
#include "support/sfx_run.h"

namespace {

using namespace zum::testing;
namespace fs = std::filesystem;

// Runs a built extractor again and again on archives made here, and judges each run by its exit
// status and by what is left in the destination directory. A family function builds an archive,
// turns it into a program with make_sfx, runs that in a fresh TempDir per case and returns a
// Tally, which main gathers into a table. The signals, limits, faults and syscalls families share
// the members of contents(), the archive of campaign_archive() and the verdict of
// check_no_partial_file(); names and cuts build their own. main has to set program_name before a
// family runs, because Tally::fail prints it.
std::string program_name;

// Score of one family. The families fill it by position (family, cases, failures, command), so the
// order of the fields matters. One case can raise several failures, so failures may exceed cases.
struct Tally {
  std::string family;
  int cases = 0;
  int failures = 0;
  std::string command;

  // Counts and prints a failure at once, without stopping the family; the caller decides whether
  // its remaining checks still make sense. The repeat text is the argument list that follows the
  // program name.
  void fail(const std::string& what, const std::string& repeat) {
    ++failures;
    std::printf("FAIL %s: %s\n  repeat: %s %s\n", family.c_str(), what.c_str(),
                program_name.c_str(), repeat.c_str());
  }
};

// Text-like data with a stray byte now and then.
std::string sample(std::size_t size, std::uint32_t seed) {
  static const char* const vocabulary[] = {"member ", "the ", "output ", "\r\n",
                                           "room ",   "of ",  "\x90",    "\xFF\x01"};
  return text_of(words(size, seed, vocabulary));
}

// The members every family extracts: stored, method 10 and method 11, small and large.
struct Content {
  std::string name;
  std::string bytes;
};
// Built on the first call and shared from then on, so the bytes packed into the archive are the
// very ones the results are compared with. The order is the extraction order, which limits_family
// relies on when it predicts where a run stops.
const std::vector<Content>& contents() {
  static const std::vector<Content> all = {
      {"FIRST.TXT", sample(3000, 1)},    {"TEN.DOC", sample(400000, 2)},
      {"STORED.BIN", sample(150000, 3)}, {"ELEVEN.DOC", sample(600000, 4)},
      {"LAST.TXT", sample(100, 5)},
  };
  return all;
}

// Takes the members by index, so an entry added to contents() needs a line here too; otherwise
// runs that end with 0 would be reported as missing a member.
ArchiveBuilder campaign_archive() {
  ArchiveBuilder a;
  const auto& c = contents();
  a.member(stored(c[0].name, c[0].bytes));
  a.member(encoded_member(10, c[1].name, c[1].bytes));
  a.member(stored(c[2].name, c[2].bytes));
  a.member(encoded_member(11, c[3].name, c[3].bytes));
  a.member(stored(c[4].name, c[4].bytes));
  a.end_marker();
  return a;
}

// What stands at every member's name before a run that replaces files (-W).
constexpr const char* old_contents = "my notes";

// Gives every member name an existing file, so that a -W run has something to replace and a failed
// one has something to lose.
void put_old_files(const std::string& dest) {
  for (const auto& c : contents()) write_file(dest + "/" + c.name, old_contents);
}

// Every file in dest is a member, whole, or (where the run replaces files) the file that stood
// there before; nothing else is there (no temporary file). Counts the members in whole.
// Returns "" or what is wrong.
std::string check_no_partial_file(const std::string& dest, std::size_t& whole,
                                  bool replacing = false) {
  // Reset first, because the function returns at the first wrong entry and whole then holds only
  // the members counted so far. Directory order is unspecified, so that partial count has no
  // meaning.
  whole = 0;
  std::map<std::string, std::string> expected;
  for (const auto& c : contents()) expected[c.name] = c.bytes;
  std::size_t old = 0;
  for (const auto& entry : fs::directory_iterator(dest)) {
    const std::string name = entry.path().filename().string();
    const auto it = expected.find(name);
    if (it == expected.end()) return "stray entry " + name;
    const std::string bytes = read_file(entry.path().string());
    // Tested before the comparison with the member's bytes, so an untouched old file does not
    // count as a partial one. This works only while no member's content equals old_contents.
    if (replacing && bytes == old_contents) {
      ++old;
      continue;
    }
    if (bytes != it->second) return "partial or wrong file " + name;
    ++whole;
  }
  // Each name must still hold either the old file or the new one. If a run stops at the second
  // member, whole is 1 and old is 4, which makes 5; a name left empty between removing and
  // renaming would give 4. Without replacing, absent members are no error here, and callers weigh
  // whole against the exit status.
  if (replacing && whole + old != contents().size()) return "a replaced file was lost";
  return "";
}

const char* replacing_label(bool replacing) {
  return replacing ? ", over existing files (-W)" : "";
}

// ---------------------------------------------------------------------------------------------
// What stands at a member's name

bool make_entry(const std::string& kind, const std::string& path, const std::string& outside) {
  if (kind == "hardlink") return link(outside.c_str(), path.c_str()) == 0;
  if (kind == "symlink") return symlink(outside.c_str(), path.c_str()) == 0;
  // Points at the directory that holds the outside file, so a run that follows the link would work
  // inside that directory.
  if (kind == "dirlink") return symlink(fs::path(outside).parent_path().c_str(), path.c_str()) == 0;
  // The target does not exist, so a run that writes through the link would create a new file in
  // the outside directory.
  if (kind == "dangling") return symlink((outside + ".none").c_str(), path.c_str()) == 0;
  if (kind == "directory") return mkdir(path.c_str(), 0755) == 0;
  if (kind == "fifo") return mkfifo(path.c_str(), 0644) == 0;
  // Creating a device node normally needs privilege; the false returned here makes names_family
  // skip the kind.
  if (kind == "device") return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (kind == "socket") return make_unix_socket(path);
  return false;
}

// Crosses sound and damaged members, three methods, eight kinds of entry and three answers. Each
// combination gets its own root with an outside directory, which must stay unchanged, and a dest
// directory, where the run takes place.
Tally names_family() {
  Tally t{"hard links and special files at member names", 0, 0, "names"};
  const char* const kinds[] = {"hardlink",  "symlink", "dirlink", "dangling",
                               "directory", "fifo",    "socket",  "device"};
  const char* const answers[] = {"-W", "y", "n"};
  TempDir work;
  for (const bool damaged : {false, true}) {
    for (const std::uint8_t method : {2, 10, 11}) {
      const std::string content = sample(70000, 7);
      Member m =
          method == 2 ? stored("AT.NAM", content) : encoded_member(method, "AT.NAM", content);
      // Flipping one bit of the correct checksum makes a mismatch certain while the data itself
      // stays intact, so the member is refused only after it has been unpacked.
      if (damaged) m.crc = static_cast<std::uint16_t>(reference_crc(bytes_of(content)) ^ 0x4000);
      ArchiveBuilder a;
      a.member(m).member(stored("AFTER.TXT", "after")).end_marker();
      const std::string sfx = make_sfx(a.bytes(), work.path());
      for (const char* kind : kinds) {
        for (const char* answer : answers) {
          TempDir root;
          fs::create_directory(root / "outside");
          fs::create_directory(root / "dest");
          const std::string outside = root / "outside/FILE";
          write_file(outside, "outside bytes");
          const std::string at = root / "dest/AT.NAM";
          // Skipped before the case is counted, so the totals can differ between a privileged and
          // an ordinary user.
          if (!make_entry(kind, at, outside)) continue;  // no privilege for this kind
          ++t.cases;
          // Taken after the entry is made, so that only the run can cause a difference. A hard
          // link shares its data with the outside file, so writing in place at the name would show
          // up here.
          const std::string before = tree_fingerprint(root.path() + "/outside");
          struct stat st_before {};
          lstat(at.c_str(), &st_before);
          RunOptions o;
          if (std::string(answer) == "-W") {
            o.with_args({"-W"});
          } else {
            o.with_input(answer);
          }
          const RunResult r = run_program(sfx, root / "dest", o);
          const std::string label = std::string(kind) + " answer " + answer + " method " +
                                    std::to_string(method) + (damaged ? " damaged" : "");
          const std::string repeat = "names";
          // A negative status is treated as a run that never finished, which can happen when a
          // program opens a FIFO with nobody at the other end. The other checks are skipped, since
          // they assume a completed run.
          if (r.exit_code < 0) {
            t.fail(label + ": hung", repeat);
            continue;
          }
          if (tree_fingerprint(root.path() + "/outside") != before) {
            t.fail(label + ": the outside changed", repeat);
          }
          // The search for "link" covers hardlink, symlink and dirlink; dangling lacks the word
          // and is named separately. The remaining kinds (directory, fifo, socket, device) must
          // stay in place even under -W or y.
          const bool replaceable = std::string(kind).find("link") != std::string::npos ||
                                   std::string(kind) == "dangling";
          const bool agreed = std::string(answer) != "n";
          struct stat st_after {};
          // lstat describes the entry itself and does not follow a link, so a link swapped for a
          // regular file shows as a different inode or mode.
          const bool present = lstat(at.c_str(), &st_after) == 0;
          // Replaced only by a member that came out whole; left as it was otherwise.
          if (replaceable && agreed && !damaged) {
            if (!(present && read_file(at) == content)) {
              t.fail(label + ": the name does not hold what it should", repeat);
            }
          } else if (!present || st_after.st_ino != st_before.st_ino ||
                     st_after.st_mode != st_before.st_mode) {
            t.fail(label + ": the entry at the name was changed", repeat);
          }
          if (read_file(root / "dest/AFTER.TXT") != "after") {
            t.fail(label + ": the next member was not extracted", repeat);
          }
          // Answered no, nothing failed; a refused name or a damaged member is a failure. A
          // directory draws no question, so it is refused whatever the answer.
          const bool declined = !agreed && std::string(kind) != "directory";
          // For example, a fifo answered n expects 0, a fifo answered y expects 1, a symlink
          // answered y expects 0 with a sound member and 1 with a damaged one, and a directory
          // answered n still expects 1.
          const int level = declined ? 0 : replaceable ? (damaged ? 1 : 0) : 1;
          if (r.exit_code != level) {
            t.fail(label + ": exit " + std::to_string(r.exit_code), repeat);
          }
        }
      }
    }
  }
  return t;
}

// ---------------------------------------------------------------------------------------------
// Signals at random moments

Tally signals_family(int runs, std::uint32_t seed, bool replacing) {
  // The command stays empty here and is filled in at the end, because it has to carry the run
  // count and the seed.
  Tally t{std::string("signals at random moments") + replacing_label(replacing), 0, 0, ""};
  const int signals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                         SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
  TempDir work;
  const std::string sfx = make_sfx(campaign_archive().bytes(), work.path());
  // How long a whole run takes, to spread the signals over it.
  TempDir probe;
  const auto start = std::chrono::steady_clock::now();
  // Uses the same pool setting as the runs below, so the measured time fits them.
  run_program(sfx, probe.path(), RunOptions().with_settings("pool=136576"));
  const auto whole_us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
  std::mt19937 rng(seed);
  int ended_by_signal = 0;
  for (int i = 0; i < runs; ++i) {
    const int signal = signals[rng() % std::size(signals)];
    // The added 1 keeps the divisor above zero and lets the delay reach the full time: 40000 us
    // measured gives 0 to 40000. The seed fixes the sequence of signals, while the delay also
    // depends on this measurement and can differ between two invocations.
    const auto delay = std::chrono::microseconds(rng() % static_cast<std::uint32_t>(whole_us + 1));
    TempDir dest;
    if (replacing) put_old_files(dest.path());
    bool sent = false;
    const auto begun = std::chrono::steady_clock::now();
    RunOptions o;
    if (replacing) o.with_args({"-W"});
    const RunResult r =
        run_program(sfx, dest.path(), o.with_settings("pool=136576").with_watch([&](int pid) {
          // The watch callback may be called many times during a run; sent makes sure that one
          // signal at most goes out. A run that ends before the delay gets none.
          if (!sent && std::chrono::steady_clock::now() - begun >= delay) {
            kill(pid, signal);
            sent = true;
          }
        }));
    ++t.cases;
    if (r.exit_code == 128 + signal) ++ended_by_signal;
    const std::string label = "run " + std::to_string(i) + " signal " + std::to_string(signal) +
                              " after " + std::to_string(delay.count()) + " us";
    const std::string repeat = "signals " + std::to_string(runs) + " " + std::to_string(seed);
    // Only two endings are accepted: 0 for a run that finished, or 128 plus the signal number,
    // such as 130 for SIGINT (2) and 143 for SIGTERM (15).
    if (r.exit_code != 0 && r.exit_code != 128 + signal) {
      t.fail(label + ": exit " + std::to_string(r.exit_code), repeat);
    }
    std::size_t whole = 0;
    const std::string wrong = check_no_partial_file(dest.path(), whole, replacing);
    if (!wrong.empty()) t.fail(label + ": " + wrong, repeat);
    // An interrupted run may leave members out, but a run that reports success has to have all of
    // them.
    if (r.exit_code == 0 && whole != contents().size()) {
      t.fail(label + ": finished without every member", repeat);
    }
  }
  std::printf("signals: %d of %d runs ended by the signal (the others finished first)\n",
              ended_by_signal, runs);
  t.command = "signals " + std::to_string(runs) + " " + std::to_string(seed);
  return t;
}

// ---------------------------------------------------------------------------------------------
// File size limits from 1 KB up

Tally limits_family(bool replacing) {
  Tally t{std::string("ulimit -f from 1 KB up") + replacing_label(replacing), 0, 0, "limits"};
  TempDir work;
  const std::string sfx = make_sfx(campaign_archive().bytes(), work.path());
  std::size_t largest = 0;
  for (const auto& c : contents()) largest = std::max(largest, c.bytes.size());
  for (const char* settings : {"", "pool=136576"}) {
    // Steps by 1 KB up to 16 KB, then grows by a quarter, rounded down: 16, 20, 25, 31, 38. Small
    // limits are covered densely without running every size.
    for (std::uint64_t kb = 1; kb * 1024 <= largest + 64 * 1024;
         kb = kb < 16 ? kb + 1 : kb * 5 / 4) {
      TempDir dest;
      if (replacing) put_old_files(dest.path());
      const std::uint64_t limit = kb * 1024;
      RunOptions o;
      if (replacing) o.with_args({"-W"});
      const RunResult r =
          run_program(sfx, dest.path(), o.with_settings(settings).with_file_size_limit(limit));
      ++t.cases;
      const std::string label = std::to_string(kb) + " KB" + (*settings ? " small buffers" : "");
      std::size_t whole = 0;
      const std::string wrong = check_no_partial_file(dest.path(), whole, replacing);
      if (!wrong.empty()) t.fail(label + ": " + wrong, "limits");
      // Everything fits, or the run ends at the first member that does not, as a full disk.
      std::size_t fitting = 0;
      while (fitting < contents().size() && contents()[fitting].bytes.size() <= limit) ++fitting;
      // At 90 KB (92160 bytes), with members of the sizes asked for, FIRST.TXT fits and TEN.DOC
      // does not, so fitting is 1. Counting stops there although LAST.TXT is small enough, because
      // the run must end at the first member that is too large.
      const bool all = fitting == contents().size();
      const std::string tail = "Disk full or write error\r\n";
      // Status 7 alone is not enough for a limited run: the output must also end with the message,
      // and exactly the members before the oversized one must be whole. The length test comes
      // first because the unsigned subtraction in substr would wrap on shorter output.
      if (all ? r.exit_code != 0 : r.exit_code != 7) {
        t.fail(label + ": exit " + std::to_string(r.exit_code), "limits");
      } else if (!all && (r.out.size() < tail.size() ||
                          r.out.substr(r.out.size() - tail.size()) != tail || whole != fitting)) {
        t.fail(
            label + ": not reported as a full disk after " + std::to_string(fitting) + " members",
            "limits");
      }
    }
  }
  return t;
}

// ---------------------------------------------------------------------------------------------
// A fault at every read and write call

Tally faults_family(bool replacing) {
  // Finds the number of calls by trying: each run puts the fault one call later, until the run is
  // over before the fault is due.
  Tally t{std::string("injected faults per system call") + replacing_label(replacing), 0, 0,
          "faults"};
  TempDir work;
  const std::string sfx = make_sfx(campaign_archive().bytes(), work.path());
  for (const char* fault : {"read_error", "write_error", "short_write"}) {
    for (const char* pool : {"", ";pool=136576"}) {
      // Call numbers from 1 until twenty runs in a row no longer meet the fault (a write of
      // nothing, as at the end of a stored member, cannot fall short).
      int unharmed_in_a_row = 0;
      int last_harmed = 0;
      for (int call = 1; call < 100000; ++call) {
        TempDir dest;
        if (replacing) put_old_files(dest.path());
        // Gives a setting such as read_error=5;pool=136576, so the fault and the buffer size
        // travel in one string.
        const std::string settings = std::string(fault) + "=" + std::to_string(call) + pool;
        RunOptions o;
        if (replacing) o.with_args({"-W"});
        const RunResult r = run_program(sfx, dest.path(), o.with_settings(settings));
        ++t.cases;
        std::size_t whole = 0;
        const std::string wrong = check_no_partial_file(dest.path(), whole, replacing);
        // The part after # is a comment to the shell, so the pasted command repeats the whole
        // family while still showing the setting of the failing case.
        const std::string repeat = "faults   # ZUM_HOST_SETTINGS='" + settings + "'";
        if (!wrong.empty()) t.fail(settings + ": " + wrong, repeat);
        if (r.exit_code == 0) {
          if (whole != contents().size())
            t.fail(settings + ": exit 0 with members missing", repeat);
          // If call 57 is the last to fail a run, calls 58 to 77 pass and the loop stops at 77. A
          // single unharmed run is no proof of the end, so any failing run sets the count back to
          // zero.
          if (++unharmed_in_a_row < 20) continue;
          std::printf("%s%s: calls 1 to %d tried, the last one to fail the run %d\n", fault, pool,
                      call, last_harmed);
          break;  // past the last call of the run
        }
        unharmed_in_a_row = 0;
        last_harmed = call;
        // Both 7 and 1 count as an orderly failure; anything else, including a negative status, is
        // reported.
        if (r.exit_code != 7 && r.exit_code != 1) {
          t.fail(settings + ": exit " + std::to_string(r.exit_code), repeat);
        }
      }
    }
  }
  return t;
}

// ---------------------------------------------------------------------------------------------
// An archive cut short at every byte: a run that ends with 0 has extracted every member whole

Tally cuts_family() {
  // Keeps the members small because the extractor runs once for every byte of the archive. It
  // compares the files itself, since check_no_partial_file knows only the members of contents().
  Tally t{"archive cut at every byte", 0, 0, "cuts"};
  const std::vector<Content> small = {
      {"A.TXT", sample(700, 11)}, {"B.DOC", sample(900, 12)}, {"C.BIN", sample(500, 13)}};
  ArchiveBuilder whole;
  whole.member(encoded_member(11, small[0].name, small[0].bytes));
  whole.member(stored(small[1].name, small[1].bytes));
  whole.member(encoded_member(10, small[2].name, small[2].bytes));
  whole.end_marker().comment(0, "the archive").comment(2, "of B").end_record();
  const Bytes& bytes = whole.bytes();
  TempDir work;
  // Starts with an archive of no bytes and ends with one that lacks just its last byte; the
  // complete archive is not run.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    ArchiveBuilder a;
    a.raw(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
    const std::string sfx = make_sfx(a.bytes(), work.path());
    TempDir dest;
    const RunResult r = run_program(sfx, dest.path(), RunOptions());
    ++t.cases;
    const std::string label =
        "cut at " + std::to_string(cut) + " of " + std::to_string(bytes.size());
    std::size_t present = 0;
    for (const auto& entry : fs::directory_iterator(dest.path())) {
      const std::string name = entry.path().filename().string();
      bool known = false;
      for (const Content& c : small) {
        if (c.name != name) continue;
        known = true;
        if (read_file(entry.path().string()) != c.bytes)
          t.fail(label + ": partial " + name, "cuts");
      }
      if (!known) t.fail(label + ": stray entry " + name, "cuts");
      ++present;
    }
    // Missing members are acceptable as long as the status admits it, so the count matters only
    // when the run reports success.
    if (r.exit_code == 0 && present != small.size())
      t.fail(label + ": exit 0 with " + std::to_string(present) + " members", "cuts");
    if (r.exit_code != 0 && r.exit_code != 1)
      t.fail(label + ": exit " + std::to_string(r.exit_code), "cuts");
  }
  return t;
}

// ---------------------------------------------------------------------------------------------
// An error at the Nth call of each system call the run makes, injected by strace, over existing
// files: also the calls that give a finished member its name (link, rename, close) and stamp it

Tally syscalls_family() {
  Tally t{"strace -e inject per system call, over existing files (-W)", 0, 0, "syscalls"};
  // A missing strace counts as a failure, so the family cannot pass without having tested
  // anything.
  if (std::system("command -v strace >/dev/null") != 0) {
    t.fail("strace is not installed", "syscalls");
    return t;
  }
  TempDir work;
  const std::string sfx = make_sfx(campaign_archive().bytes(), work.path());
  for (const char* call : {"open", "openat", "linkat", "rename", "unlink", "close", "fchmod",
                           "utimensat", "read", "write", "lseek", "fstat", "lstat", "stat"}) {
    for (const char* error : {"EIO", "ENOSPC", "EACCES"}) {
      int unharmed_in_a_row = 0;
      // Moves the error to the next call each time and stops after ten successful runs in a row.
      // If call 3 is the last to do harm, the loop ends after 13; a system call the run never
      // makes costs ten runs.
      for (int n = 1; n < 5000 && unharmed_in_a_row < 10; ++n) {
        TempDir dest;
        put_old_files(dest.path());
        const std::string inject =
            std::string("inject=") + call + ":error=" + error + ":when=" + std::to_string(n);
        // strace passes on the exit status of the program it runs, so r.exit_code can be read as
        // the extractor's own. The trace goes to /dev/null, which keeps it out of the captured
        // output.
        const RunResult r =
            run_program("/usr/bin/strace", dest.path(),
                        RunOptions()
                            .with_args({"-f", "-qq", "-o", "/dev/null", "-e",
                                        "trace=" + std::string(call), "-e", inject, sfx, "-W"})
                            .with_settings("pool=136576"));
        ++t.cases;
        const std::string label = inject;
        const std::string repeat = "syscalls   # strace -e " + inject + " SFX -W";
        // Leaves the count of unharmed runs as it is and goes on with the next call number.
        if (r.exit_code < 0) {
          t.fail(label + ": hung", repeat);
          continue;
        }
        std::size_t whole = 0;
        const std::string wrong = check_no_partial_file(dest.path(), whole, true);
        if (!wrong.empty()) t.fail(label + ": " + wrong, repeat);
        // Other statuses are accepted here, as the right one depends on which call was hit; the
        // state of the files and a false report of success are what count.
        if (r.exit_code == 0 && whole != contents().size())
          t.fail(label + ": exit 0 with members missing", repeat);
        unharmed_in_a_row = r.exit_code == 0 ? unharmed_in_a_row + 1 : 0;
      }
    }
  }
  return t;
}

}  // namespace

// Without arguments it runs every family, with 300 signal runs per mode and seed 1.
int main(int argc, char** argv) {
  program_name = argv[0];
  const std::string family = argc > 1 ? argv[1] : "all";
  const int runs = argc > 2 ? std::atoi(argv[2]) : 300;
  const std::uint32_t seed = argc > 3 ? static_cast<std::uint32_t>(std::atoi(argv[3])) : 1;
  std::vector<Tally> tallies;
  if (family == "names" || family == "all") tallies.push_back(names_family());
  if (family == "syscalls" || family == "all") tallies.push_back(syscalls_family());
  if (family == "cuts" || family == "all") tallies.push_back(cuts_family());
  // Runs these three families twice, into an empty directory and over existing files. The ones
  // above need no second pass: names tries -W itself, syscalls always uses it, and cuts starts
  // from an empty directory.
  for (const bool replacing : {false, true}) {
    if (family == "signals" || family == "all")
      tallies.push_back(signals_family(runs, seed, replacing));
    if (family == "limits" || family == "all") tallies.push_back(limits_family(replacing));
    if (family == "faults" || family == "all") tallies.push_back(faults_family(replacing));
  }
  // No tally means that the name matched no family; status 2 keeps a mistyped name apart from
  // failed cases, which give 1.
  if (tallies.empty()) {
    std::fprintf(stderr, "usage: %s names|syscalls|cuts|signals [RUNS] [SEED]|limits|faults|all\n",
                 argv[0]);
    return 2;
  }
  int failures = 0;
  std::printf("\n| family | cases | failures | command |\n|---|---|---|---|\n");
  for (const Tally& t : tallies) {
    std::printf("| %s | %d | %d | `%s %s` |\n", t.family.c_str(), t.cases, t.failures,
                program_name.c_str(), t.command.c_str());
    failures += t.failures;
  }
  return failures == 0 ? 0 : 1;
}

// A campaign against the built zum, for runs longer than CI wants: a fault injected by strace at
// every call of each system call that reads or writes files, names them, makes threads or takes
// the lock, in each command. Whatever the fault, no temporary file is left, nothing hangs or
// is ended by a signal, the archive is the old one or (reported) the new one, an extracted file
// is whole, absent or the old one, and an exit status of 0 means the whole job was done. And
// ending signals at random moments of the commands that change an archive.
//
//   archiver_campaign zum [SYSCALL]
//   archiver_campaign signals [RUNS] [SEED]
//   archiver_campaign all [RUNS] [SEED]
//
// Prints the failing cases with the command that repeats each, then a table of cases and
// failures; exit status 0 when no case failed.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/archiver/zum_shell.h"

namespace {

using namespace zum::testing;

std::string program_name;

std::string sample(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() % 6 == 0 ? rng() : 'a' + rng() % 4);
  return s;
}

// A command and the file it makes or changes (empty: none; "out": the files x writes there).
struct Command {
  std::string label;
  std::vector<std::string> args;
  std::string target;
};

const std::vector<Command>& commands() {
  static const std::vector<Command> all = {
      {"a",
       {"a", "-j", "3", "--date=0x1641", "--time=0", "ALBUM.ZUM", "one.txt", "two.bin",
        "three.txt"},
       "ALBUM.ZUM"},
      {"a new", {"a", "-j", "3", "--date=0x1641", "--time=0", "NEW.ZUM", "docs"}, "NEW.ZUM"},
      {"u", {"u", "-m", "2", "--time=0", "ALBUM.ZUM", "one.txt"}, "ALBUM.ZUM"},
      {"d", {"d", "ALBUM.ZUM", "OLD.TXT"}, "ALBUM.ZUM"},
      {"x --skip", {"x", "--skip", "FULL.ZUM", "-d", "out"}, "out"},
      {"x --overwrite", {"x", "--overwrite", "FULL.ZUM", "-d", "out"}, "out"},
      {"t", {"t", "-j", "3", "FULL.ZUM"}, ""},
      {"l", {"l", "FULL.ZUM"}, ""},
      {"sfx", {"sfx", "FULL.ZUM", "SELF"}, "SELF"},
  };
  return all;
}

// The system calls faulted, each with the error it is made to fail with.
const std::vector<std::pair<std::string, std::string>>& faults() {
  static const std::vector<std::pair<std::string, std::string>> all = {
      {"openat", "EIO"},    {"openat", "EOPNOTSUPP"}, {"read", "EIO"},         {"pread64", "EIO"},
      {"write", "ENOSPC"},  {"close", "EIO"},         {"fsync", "EIO"},        {"linkat", "EIO"},
      {"rename", "EIO"},    {"renameat2", "EIO"},     {"renameat2", "EINVAL"}, {"link", "EIO"},
      {"unlink", "EIO"},    {"getdents64", "EIO"},    {"fchmod", "EIO"},       {"utimensat", "EIO"},
      {"clone3", "EAGAIN"}, {"clone", "EAGAIN"},      {"flock", "ENOLCK"},     {"ftruncate", "EIO"},
      {"lseek", "EIO"},     {"newfstatat", "EIO"},    {"fstat", "EIO"},        {"mkdir", "EIO"},
  };
  return all;
}

// What a folder holds: name -> bytes, the harness's files and the trace left out.
std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> out;
  if (!fs::is_directory(folder)) return out;
  for (const std::string& name : listing(folder))
    if (name != ".trace")
      out[name] = fs::is_directory(folder / name) ? "<folder>" : slurp_file(folder / name);
  return out;
}

class Campaign {
 public:
  Campaign() {
    char pattern[] = "/tmp/zum-campaign-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    root_ = pattern;
    // The files added, the old archive (ONE.TXT to be replaced, OLD.TXT to be deleted) and the
    // archive of everything, made by zum itself.
    fs::create_directory(root_ / "seed");
    fs::create_directory(root_ / "seed" / "docs");
    const std::map<std::string, std::string> in = {
        {"one.txt", sample(3000, 1)}, {"two.bin", sample(90000, 2)}, {"three.txt", "three"}};
    for (const auto& [name, bytes] : in) {
      spill_file(root_ / "seed" / name, bytes);
      spill_file(root_ / "seed" / "docs" / name, bytes);
    }
    spill_file(root_ / "seed" / "old.txt", "old");
    const fs::path seed = root_ / "seed";
    run_shell(seed, zum_line({"a", "-q", "-m", "2", "--date", "0x1641", "ALBUM.ZUM", "one.txt",
                              "old.txt"}));
    run_shell(seed, zum_line({"a", "-q", "FULL.ZUM", "one.txt", "two.bin", "three.txt"}));
    fs::remove(seed / "old.txt");
    fs::create_directory(seed / "out");
    spill_file(seed / "out" / "THREE.TXT", "an old three");
  }
  ~Campaign() { fs::remove_all(root_); }

  // A fresh copy of the seed folder for one run.
  fs::path stage() {
    const fs::path at = root_ / "case";
    fs::remove_all(at);
    fs::copy(root_ / "seed", at, fs::copy_options::recursive);
    return at;
  }

  std::map<std::string, std::string> target_of(const fs::path& folder, const Command& c) const {
    if (c.target.empty()) return {};
    if (c.target == "out") return files_in(folder / "out");
    std::map<std::string, std::string> one;
    if (fs::exists(folder / c.target)) one[c.target] = slurp_file(folder / c.target);
    return one;
  }
  std::map<std::string, std::string> old_target(const Command& c) const {
    return target_of(root_ / "seed", c);
  }

  int run(const std::string& only) {
    int cases = 0, failures = 0;
    for (const Command& c : commands()) {
      // What the command does when nothing fails.
      const fs::path clean = stage();
      const ShellRun reference = run_shell(clean, zum_line(c.args));
      if (reference.status != 0) {
        std::printf("FAIL %s: exit %d without a fault: %s\n", c.label.c_str(), reference.status,
                    reference.err.c_str());
        ++failures;
        continue;
      }
      const auto done = target_of(clean, c);
      const auto old = old_target(c);
      for (const auto& [call, error] : faults()) {
        if (!only.empty() && call != only) continue;
        int last_hit = 0;
        for (int when = 1; when <= 2000; ++when) {
          const fs::path at = stage();
          const std::string inject = call + ":error=" + error + ":when=" + std::to_string(when);
          const std::string log = (at / ".trace").string();
          const ShellRun r = run_shell(at, std::string(no_leak_check) + "exec strace -f -qq -o " +
                                               q(log) + " -e trace=" + call +
                                               " -e inject=" + inject + " " + zum_line(c.args));
          const bool hit = slurp_file(log).find("(INJECTED)") != std::string::npos;
          if (!hit) break;  // past the last such call of the run
          last_hit = when;
          ++cases;
          std::string wrong;
          const auto now = target_of(at, c);
          if (r.signal != 0) {
            wrong = "ended by signal " + std::to_string(r.signal);
          } else if (temp_left(at)) {
            wrong = "a temporary file is left";
          } else if (r.status == 0) {
            if (r.out != reference.out) wrong = "exit 0 with other output: " + r.out;
            if (now != done) wrong = "exit 0 but the job is not done";
          } else if (r.status != 1) {
            wrong = "exit " + std::to_string(r.status);
          } else if (r.err.empty() && r.out.find("FAILED") == std::string::npos) {
            wrong = "exit 1 without a message";
          } else if (c.target == "out") {
            for (const auto& [name, bytes] : now) {
              const bool whole = done.count(name) != 0 && done.at(name) == bytes;
              const bool kept = old.count(name) != 0 && old.at(name) == bytes;
              if (!whole && !kept) wrong = "a partial or stray file " + name;
            }
          } else if (!c.target.empty() && now != old &&
                     !(now == done && r.err.find("standard output") != std::string::npos)) {
            // A file reported as skipped leaves the archive changed with the others: whole.
            const bool skipped = r.err.find("; skipped\n") != std::string::npos &&
                                 run_shell(at, zum_line({"t", "-q", c.target})).status == 0;
            if (!skipped)
              wrong = now == done ? "the change was made but reported as failed: " + r.err
                                  : "the archive is neither the old one nor the new one";
          }
          if (!wrong.empty()) {
            ++failures;
            std::printf("FAIL %s, %s: %s\n  repeat: cd %s && strace -f -e inject=%s %s\n",
                        c.label.c_str(), inject.c_str(), wrong.c_str(), at.c_str(), inject.c_str(),
                        zum_line(c.args).c_str());
          }
        }
        if (last_hit > 0)
          std::printf("%-14s %-10s %-10s calls 1 to %d\n", c.label.c_str(), call.c_str(),
                      error.c_str(), last_hit);
      }
    }
    cases_ = cases;
    return failures;
  }
  int cases() const { return cases_; }

  // Ending signals at random moments of a, u and d: a run ended by its signal leaves the old
  // archive, a run that goes on to exit 0 has made the whole change and reported it, and no
  // temporary file is left either way.
  int signals(int runs, std::uint32_t seed) {
    const int kinds[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
    const Command changes[] = {commands()[0], commands()[2], commands()[3]};
    std::mt19937 rng(seed);
    int failures = 0, ended = 0;
    signal_cases_ = 0;
    for (const Command& c : changes) {
      const fs::path clean = stage();
      const auto begun = std::chrono::steady_clock::now();
      const ShellRun reference = run_shell(clean, zum_line(c.args));
      const auto whole_us = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - begun)
                                .count();
      const auto done = target_of(clean, c);
      const auto old = old_target(c);
      for (int i = 0; i < runs; ++i) {
        const fs::path at = stage();
        const int sig = kinds[rng() % std::size(kinds)];
        const auto delay = rng() % static_cast<std::uint32_t>(whole_us + 1);
        const pid_t pid = start_shell(at, "exec " + zum_line(c.args));
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        kill(pid, sig);
        const ShellRun r = finish_shell(at, pid);
        ++signal_cases_;
        const auto now = target_of(at, c);
        std::string wrong;
        if (temp_left(at)) {
          wrong = "a temporary file is left";
        } else if (r.signal == sig) {
          ++ended;
          if (now != old) wrong = "ended by the signal, but the archive is not the old one";
          if (!r.out.empty()) wrong = "ended by the signal after reporting: " + r.out;
        } else if (r.status == 0) {
          if (now != done || r.out != reference.out) wrong = "exit 0 without the whole change";
        } else {
          wrong = "exit " + std::to_string(r.status) + " signal " + std::to_string(r.signal);
        }
        if (!wrong.empty()) {
          ++failures;
          std::printf(
              "FAIL signals, %s, run %d, signal %d after %u us: %s\n  repeat: %s "
              "signals %d %u\n",
              c.label.c_str(), i, sig, static_cast<unsigned>(delay), wrong.c_str(),
              program_name.c_str(), runs, seed);
        }
      }
    }
    std::printf("signals: %d of %d runs ended by the signal (the others finished first)\n", ended,
                signal_cases_);
    return failures;
  }
  int signal_cases() const { return signal_cases_; }

 private:
  fs::path root_;
  int cases_ = 0;
  int signal_cases_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  program_name = argv[0];
  const std::string family = argc > 1 ? argv[1] : "all";
  if (family != "zum" && family != "signals" && family != "all") {
    std::fprintf(stderr, "usage: %s zum [SYSCALL] | signals [RUNS] [SEED] | all [RUNS] [SEED]\n",
                 argv[0]);
    return 2;
  }
  const bool faults = family == "zum" || family == "all";
  if (faults && !have_strace()) {
    std::fprintf(stderr, "%s: strace is needed\n", argv[0]);
    return 2;
  }
  Campaign campaign;
  int fault_failures = 0, signal_failures = 0;
  if (faults) fault_failures = campaign.run(family == "zum" && argc > 2 ? argv[2] : "");
  const int runs = family != "zum" && argc > 2 ? std::atoi(argv[2]) : 100;
  const auto seed =
      family != "zum" && argc > 3 ? static_cast<std::uint32_t>(std::atoi(argv[3])) : 1u;
  if (family != "zum") signal_failures = campaign.signals(runs, seed);
  std::printf("\n| family | cases | failures | command |\n|---|---|---|---|\n");
  if (faults)
    std::printf(
        "| zum: a fault at every call of each system call, in each command | %d | %d | `%s "
        "zum` |\n",
        campaign.cases(), fault_failures, argv[0]);
  if (family != "zum")
    std::printf("| zum: signals at random moments of a, u and d | %d | %d | `%s signals %d %u` |\n",
                campaign.signal_cases(), signal_failures, argv[0], runs, seed);
  return fault_failures + signal_failures == 0 ? 0 : 1;
}

// l and t: list the members and comments of an archive; expand its members in memory and check
// them.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "archiver/commands.h"
#include "archiver/commands/messages.h"
#include "archiver/commands/open.h"
#include "archiver/encoders/tasks.h"
#include "archiver/expand.h"
#include "archiver/files.h"
#include "archiver/format.h"
#include "archiver/names.h"
#include "archiver/progress.h"
#include "platform/host/interrupt.h"

namespace zum::cli {
namespace {

using archive::ArchiveView;
using archive::MemberEntry;

// Writes one comment text to standard output, always ending it with a line feed.
void print_comment(std::span<const std::uint8_t> text) {
  // Line breaks in comments are CR LF; shown here as the host's line ends.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped: "a CR LF b" becomes "a LF b", while a lone CR,
    // or one at the very end, is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(static_cast<char>(text[i]));
  }
  // Redirected, the comment goes out byte for byte; a terminal is never sent its controls.
  if (isatty(STDOUT_FILENO) == 1) out = archive::shown_text(out);
  // An empty comment also gets a line feed, so it shows as one blank line.
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

// The verbosity is left unnamed because the listing is printed whatever it says. Damage does not
// stop the listing: it is reported at the end and, like a pattern without a match, turns the exit
// code into a failure.
int run_list(const Verbosity&, const Selection& s) {
  Opened o;
  if (Status loaded = load(s.archive, o); !loaded) return report(loaded);
  const ArchiveView& v = o.view;
  Chosen chosen = choose(v, s);
  if (o.self_extracting) {
    put_line(stdout, "Self-extracting file: archive at offset " + std::to_string(o.offset) +
                         ", stored name " + o.stored_name);
    std::printf("\n");
  }
  for (const auto& r : v.records) {
    if (r.type == static_cast<std::uint8_t>(archive::RecordType::comment) && r.index == 0) {
      std::printf("Archive comment:\n");
      print_comment(v.bytes(r));
      std::printf("\n");
    }
  }
  std::printf("Name          Method      Packed    Expanded  Ratio  Date        Time      CRC\n");
  std::printf("------------  ------  ----------  ----------  -----  ----------  --------  ----\n");
  // Wider than the 32-bit sizes of the members, so that the sums of many large members do not
  // wrap.
  std::uint64_t packed = 0, expanded = 0;
  for (const MemberEntry* m : chosen.members) {
    const archive::MemberHeader& h = m->header;
    archive::DosStamp st = archive::decode_stamp(h.date, h.time);
    char line[160];
    // The ratio is packed size over expanded size: 50 bytes packed from 200 show as 25%. An empty
    // member shows "-", since percent() would answer 100% for a total of zero.
    std::snprintf(line, sizeof line,
                  "%s  %6u  %10u  %10u  %5s  %04u-%02u-%02u  %02u:%02u:%02u  %04X",
                  padded(h.name(), 12).c_str(), h.method, h.compressed_size, h.expanded_size,
                  h.expanded_size == 0 ? "-" : percent(h.compressed_size, h.expanded_size).c_str(),
                  st.year, st.month, st.day, st.hour, st.minute, st.second, h.crc);
    put_line(stdout, line);
    packed += h.compressed_size;
    expanded += h.expanded_size;
  }
  std::printf("------------  ------  ----------  ----------  -----\n");
  std::printf("%-20s  %10llu  %10llu  %5s\n", plural(chosen.members.size(), "member").c_str(),
              static_cast<unsigned long long>(packed), static_cast<unsigned long long>(expanded),
              expanded == 0 ? "-" : percent(packed, expanded).c_str());
  for (const auto& r : v.records) {
    if (r.type != static_cast<std::uint8_t>(archive::RecordType::comment) || r.index == 0) continue;
    // Record indexes count members from 1, with 0 kept for the archive itself: index 1 is
    // v.members[0]. An index past the last member gives a null pointer.
    const MemberEntry* whose = r.index <= v.members.size() ? &v.members[r.index - 1] : nullptr;
    // Compares addresses, which works because chosen.members points into v.members. A null pointer
    // is never among them, so a comment without a member is listed only when no patterns were
    // given.
    if (!s.patterns.empty() &&
        std::find(chosen.members.begin(), chosen.members.end(), whose) == chosen.members.end())
      continue;
    std::printf("\n");
    put_line(stdout, "Comment of member " + std::to_string(r.index) + " (" +
                         (whose != nullptr ? whose->header.name() : "no such member") + "):");
    print_comment(v.bytes(r));
  }
  report_damage(s.archive, v);
  return v.damage.empty() && chosen.unmatched == 0 ? exit_ok : exit_failure;
}

// Expands each chosen member and leaves its outcome in failure[k], filled by a worker or by this
// thread; this thread alone prints, going through k in order.
int run_test(const Verbosity& say, const Selection& s, unsigned jobs) {
  Opened o;
  if (Status loaded = load(s.archive, o); !loaded) return report(loaded);
  const ArchiveView& v = o.view;
  Chosen chosen = choose(v, s);
  Results results{stdout, say};
  Progress progress;
  // Members are tested on jobs threads, each with its own block and work area; the results are
  // shown in archive order as they come in.
  std::vector<std::string> failure(chosen.members.size());
  // Each call writes only its own element of failure, and the vector is never resized, so calls
  // for different members can run at once.
  auto test_one = [&](std::size_t k, const std::function<void(std::size_t)>& shown_progress) {
    const MemberEntry* m = chosen.members[k];
    archive::Expansion x;
    // Takes every piece and keeps nothing; what counts is whether expand_member succeeds.
    x.sink = [](std::span<const std::uint8_t>) { return true; };
    x.progress = shown_progress;
    bool ok = archive::expand_member(v.range(*m), m->header, x);
    // An empty string means the member passed, so a failure that came without a text must be given
    // one.
    failure[k] = ok ? std::string() : x.failure.empty() ? "failed" : x.failure;
  };
  // Declared after failure, chosen and test_one, which the tasks use by reference, so that it is
  // destroyed before them.
  std::optional<encoders::OrderedTasks> tasks;
  bool alone = jobs <= 1 || chosen.members.size() <= 1;
  if (!alone) {
    dos::host::InterruptsHeld held;  // the workers leave the ending signals to the main thread
    // Workers get an empty progress function; the progress line is drawn by the main thread alone.
    tasks.emplace(chosen.members.size(), jobs, [&](std::size_t k) { test_one(k, {}); });
    // With no worker to be had, the members are tested here, one by one.
    alone = tasks->threads() == 0;
  }
  std::size_t failed = 0;
  for (std::size_t k = 0; k < chosen.members.size(); ++k) {
    const MemberEntry* m = chosen.members[k];
    const std::string name = m->header.name();
    if (alone) {
      test_one(k, [&](std::size_t done) {
        progress.show("zum: testing " + name + " " + percent(done, m->data_available));
      });
    } else {
      progress.show("zum: testing " + name + " (" + std::to_string(k + 1) + " of " +
                    std::to_string(chosen.members.size()) + ")");
      // Must come before failure[k] is read below, as a worker may still be writing it.
      tasks->wait(k);
    }
    progress.clear();
    char line[160];
    if (failure[k].empty()) {
      std::snprintf(line, sizeof line, "%s  ok", padded(name, 12).c_str());
      results.line(line);
    } else {
      ++failed;
      // A text that does not fit in the 160 bytes of line is cut, not overrun.
      std::snprintf(line, sizeof line, "%s  FAILED: %s", padded(name, 12).c_str(),
                    failure[k].c_str());
      put_line(stdout, line);  // shown even when quiet
    }
  }
  tasks.reset();
  const std::string count = plural(chosen.members.size(), "member") + " tested, ";
  // Success goes through results and is silent under quiet, while the count of failures is printed
  // regardless.
  if (failed == 0)
    results.line(count + "all passed");
  else
    std::printf("%s%zu failed\n", count.c_str(), failed);
  if (!v.damage.empty()) std::printf("The archive is damaged.\n");
  report_damage(s.archive, v);
  // Three members may all pass and the run still fails, when the archive is damaged or a pattern
  // matched nothing.
  return failed == 0 && v.damage.empty() && chosen.unmatched == 0 ? exit_ok : exit_failure;
}

}  // namespace zum::cli

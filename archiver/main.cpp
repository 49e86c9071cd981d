// zum: create, change, list, test and extract ZUM archives, and make self-extracting files.
#include <langinfo.h>
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/commands.h"
#include "archiver/encoders/tasks.h"
#include "archiver/methods.h"
#include "archiver/names.h"
#include "archiver/progress.h"
#include "archiver/status.h"
#include "platform/host/interrupt.h"

namespace {

using namespace zum::cli;

// Printed as it stands, line breaks and spaces included. The commands, options and limits named
// here are repeated from the code of run, set_method and option_forms, so a change to one of those
// needs a change here too.
constexpr const char* help_text = R"(Usage: zum COMMAND [OPTION]... ARGUMENT...
Create, change, list, test and extract ZUM archives, and make self-extracting files.

Commands:
  a ARCHIVE PATH...     add the files and folders to ARCHIVE (made if missing);
                        members of the same name are replaced
  u ARCHIVE PATH...     the same, but a member is replaced only by a newer file
  d ARCHIVE NAME...     delete the members named from ARCHIVE
  l ARCHIVE [NAME]...   list the members and comments of ARCHIVE
  t ARCHIVE [NAME]...   expand the members in memory and check them
  x ARCHIVE [NAME]...   extract the members (all when no NAME is given)
  sfx ARCHIVE OUTPUT    make OUTPUT, a self-extracting program of ARCHIVE,
                        once ARCHIVE has passed the test of t
NAME may hold the wildcards * and ? (*.TXT); letters match in either case.
ARCHIVE may be - : standard input for l, t and x, standard output for a.
Options may stand anywhere among the arguments; -- ends them.

Options of a and u:
  -m, --method=METHOD       2 (stored), 3, 8, 9, 10, 11; 8:WIDTH (9 to 13)
                            and 11:LEVEL (1 fastest to 9 smallest, 6 the
                            default); 10,11: the smaller of 10 and 11 for
                            each member; best (the default): that, or stored
                            when neither is smaller
  -c, --comment=FILE        the archive comment, from FILE
      --member-comment=N=FILE  the comment of the N-th member (1 is the first)
      --dir-records         a directory record for each member
      --date=WORD           the DOS date word of every member (0x1641 is
                            1991-02-01) instead of the file's
      --time=WORD           the DOS time word of every member (0 is 00:00:00)
  -r, --recursive           accepted and ignored: folders are always walked
      --strict-names        refuse names that are not DOS 8.3 names, and two
                            files of the same name, instead of making names
      --strict              stop, writing nothing, at the first file that
                            cannot be added (else it is reported and skipped)
  -j, --jobs=N              pack N files at once (default: every core this
                            process may use); a file of more than 16 MB is
                            itself packed on N threads. The archive is the
                            same for every N
Folders are walked in name order. Members have no folders: each is named by
its file's name, upper-cased. A name that is not a DOS 8.3 name, or that is
taken already, is given a unique DOS name (My Notes.txt as MYNOTE~1.TXT), and
the mapping is shown. In comment files a line feed without a CR before it
becomes CR LF.

Options of a, u and d:
      --no-wait             when another zum is changing ARCHIVE, fail at once
                            instead of waiting until it is done

Options of x:
  -d, --dest=DIR            extract into DIR (default: .), made if missing
      --stdout              write the members' data to standard output
  For files that already exist:
      --overwrite           replace them (a symbolic link is replaced itself)
      --skip                leave them alone and go on
      --fail-existing       leave them alone and count them as failures
                            (the default)

Options of t:
  -j, --jobs=N              test N members at once (default: every core)

Options of sfx:
      --stub=KIND           the extractor put before the archive: host (this
                            system's, the default) or dos (an MS-DOS program)

Options of every command:
  -q, --quiet               show only errors (and what l shows)
  -v, --verbose             also show what is left as it was
  -h, --help                show this help and exit
  -V, --version             show the version and exit

ARCHIVE may be a self-extracting file for l, t and x. Every change to an
archive is written to a temporary file that then replaces it, so a failure
or an interruption leaves the old archive as it was. Once it has replaced it
the change is done: a signal then no longer stops zum from reporting it.

Exit status: 0 everything asked was done; 1 a member failed or was skipped,
the archive is damaged, a file could not be read, added or written (also
standard output), or another zum was changing ARCHIVE (--no-wait); 2 wrong
usage; 128+N ended by signal N before the change was done (the archive is as
it was).
)";

// Why a write to standard output failed, when that is known before it is checked at the end.
int stdout_errno = 0;

// The message may quote words from the command line, so it goes through shown before it reaches
// the terminal. The exit status is returned, not acted on, so that callers can write return
// usage(...) and main still closes standard output.
int usage(const std::string& message) {
  std::fprintf(stderr, "zum: %s\nTry 'zum --help' for more information.\n",
               zum::archive::shown(message).c_str());
  return exit_usage;
}

// Base 0 lets the prefix choose the base: 0x1641 is 5697, 10 is ten and 010 is eight. A leading
// sign is refused because strtoul accepts one and wraps a negative number round to a large one.
// Trailing characters or a number above 65535 fail as well, and value is then left as it was.
bool parse_word(std::string_view text, std::uint16_t& value) {
  if (text.empty()) return false;
  std::string s(text);
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(s.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v > 0xFFFF || s[0] == '-' || s[0] == '+') return false;
  value = static_cast<std::uint16_t>(v);
  return true;
}

// The options: short and long names, whether a value follows, and the commands that take them
// ("*" for every command).
struct OptionForm {
  // 0 when there is only a long name; no letter of a command-line word equals it, so such a row is
  // never found by a short option.
  char short_name;
  const char* long_name;
  bool value;
  const char* commands;
};
// parse looks options up here and run then acts on the long name, so a new row also needs a branch
// in run; without one the option is accepted and does nothing, as recursive does on purpose. Names
// must stay unique, as the lookup loops keep the last match.
constexpr OptionForm option_forms[] = {
    {'m', "method", true, "a u"},       {'c', "comment", true, "a u"},
    {0, "member-comment", true, "a u"}, {0, "dir-records", false, "a u"},
    {0, "date", true, "a u"},           {0, "time", true, "a u"},
    {'r', "recursive", false, "a u"},   {0, "strict-names", false, "a u"},
    {0, "strict", false, "a u"},        {'j', "jobs", true, "a u t"},
    {'d', "dest", true, "x"},           {0, "stdout", false, "x"},
    {0, "overwrite", false, "x"},       {0, "skip", false, "x"},
    {0, "fail-existing", false, "x"},   {0, "stub", true, "sfx"},
    {'q', "quiet", false, "*"},         {'v', "verbose", false, "*"},
    {'h', "help", false, "*"},          {'V', "version", false, "*"},
    {0, "no-wait", false, "a u d"},
};

// One option as it was given.
struct Given {
  // Points into option_forms, which lives as long as the program, so a Given can be copied freely.
  const OptionForm* form = nullptr;  // nullptr: unknown
  std::string word;                  // as written, for messages
  std::string shown_name;            // -m or --method
  std::optional<std::string> value;
  bool missing_value = false;
  bool unwanted_value = false;
};

// Compares whole words of the space-separated list, so s does not match sfx. For "a u t" and the
// command u, the first round compares a, at moves to 2, and the second round matches. After the
// last word, at becomes size + 1 and the loop ends.
bool takes(const OptionForm& s, const std::string& command) {
  std::string_view list = s.commands;
  if (list == "*") return true;
  std::size_t at = 0;
  while (at <= list.size()) {
    std::size_t end = list.find(' ', at);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(at, end - at) == command) return true;
    at = end + 1;
  }
  return false;
}

// GNU-style: options anywhere among the operands, values attached (-m2, --method=2) or in the
// next word, short flags bundled (-qv); "-" is an operand and "--" ends the options.
void parse(const std::vector<std::string>& words, std::vector<Given>& options,
           std::vector<std::string>& operands) {
  // Set by the first --; each later word is an operand, even one that looks like an option or is
  // another --.
  bool done = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (done || w == "-" || w.empty() || w[0] != '-') {
      operands.push_back(w);
      continue;
    }
    if (w == "--") {
      done = true;
      continue;
    }
    // Takes the next word whatever it looks like, so -c -q names a comment file called -q. Moving
    // i on keeps the outer loop from reading that word a second time.
    auto next_value = [&](Given& g) {
      if (i + 1 < words.size())
        g.value = words[++i];
      else
        g.missing_value = true;
    };
    if (w.rfind("--", 0) == 0) {
      Given g;
      g.word = w;
      auto eq = w.find('=');
      // Splits at the first = only: --member-comment=3=note.txt has the name member-comment and
      // the value 3=note.txt. The name must match in full, as shortened long names are not looked
      // up.
      std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      g.shown_name = "--" + name;
      for (const OptionForm& s : option_forms)
        if (name == s.long_name) g.form = &s;
      // --dest= gives a value that is present but empty, so the next word is not taken in its
      // place.
      if (eq != std::string::npos) g.value = w.substr(eq + 1);
      if (g.form != nullptr && g.form->value && !g.value) next_value(g);
      if (g.form != nullptr && !g.form->value && g.value) g.unwanted_value = true;
      options.push_back(g);
      continue;
    }
    // Walks a bundle letter by letter until one takes a value: -qvm8 gives q, then v, then m with
    // the value 8.
    for (std::size_t j = 1; j < w.size(); ++j) {
      Given g;
      g.shown_name = std::string("-") + w[j];
      // A message about the first letter quotes the whole word, one about a later letter just that
      // letter.
      g.word = j == 1 ? w : g.shown_name;
      for (const OptionForm& s : option_forms)
        if (s.short_name == w[j]) g.form = &s;
      // What follows an unknown letter could be its value, so the rest of the word is not read as
      // further flags.
      if (g.form == nullptr) {
        g.word = w;
        options.push_back(g);
        break;
      }
      if (g.form->value) {
        // The rest of the word is the value, with no special meaning for =: -m2 gives 2, but -m=2
        // gives =2.
        if (j + 1 < w.size())
          g.value = w.substr(j + 1);
        else
          next_value(g);
        options.push_back(g);
        break;
      }
      options.push_back(g);
    }
  }
}

// Replaces the whole choice but carries method.options over, so with several -m options the last
// one decides the method while options set before are not reset here. The braces build the new
// value before it is assigned, which makes reading method.options on the right sound. An unknown
// value gives a failure whose text run passes to usage.
zum::cli::Status set_method(const std::string& value, zum::archive::MethodChoice& method) {
  std::uint8_t m = 0;
  // best and 10,11 differ in the third field alone, which goes with the help text's "or stored
  // when neither is smaller".
  if (value == "best") {
    method = {true, zum::format::Method::stored, true, method.options};
  } else if (value == "10,11" || value == "11,10") {
    method = {true, zum::format::Method::stored, false, method.options};
  } else if (zum::archive::parse_method_argument(value, m, method.options)) {
    method = {false, static_cast<zum::format::Method>(m), false, method.options};
  } else {
    return zum::cli::Status::failure("unknown method '" + value +
                                     "' (2, 3, 8, 8:WIDTH, 9, 10, 11, 11:LEVEL, 10,11 or best)");
  }
  return {};
}

// Goes through the options twice: first for help and version, then, with the command known, to
// check and apply each in the order given. Then the operands are counted and handed to the
// command's function. It returns the exit status instead of calling exit, so that close_stdout
// still gets to check the output.
int run(const std::vector<std::string>& words) {
  std::vector<Given> options;
  std::vector<std::string> operands;
  parse(words, options, operands);
  // Help and version win over every usage error, a missing command or an unknown option among
  // them, and whichever of the two comes first is shown. This is why parse just records errors and
  // leaves reporting them to the second pass.
  for (const Given& g : options) {
    if (g.form == nullptr) continue;
    if (g.form->short_name == 'h') {
      // The cause is kept now, because close_stdout clears errno and the stream's error flag does
      // not say why a write failed.
      if (std::fputs(help_text, stdout) == EOF) stdout_errno = errno;
      return exit_ok;
    }
    if (g.form->short_name == 'V') {
      std::printf("zum %s\n", ZUM_VERSION);
      return exit_ok;
    }
  }
  if (operands.empty()) {
    if (!options.empty()) return usage("no command given before '" + options.front().word + "'");
    return usage("no command given");
  }
  // The command is the first operand, not the first word, so zum -q l FILE and zum l -q FILE mean
  // the same.
  const std::string command = operands.front();
  operands.erase(operands.begin());
  static const char* const commands[] = {"a", "u", "d", "l", "t", "x", "sfx"};
  if (std::find(std::begin(commands), std::end(commands), command) == std::end(commands))
    return usage("unknown command '" + command + "'");

  Verbosity say;
  AddOptions add;
  // a and u share run_add and the same options; this flag is what sets them apart.
  add.only_newer = command == "u";
  ExtractOptions extract;
  Stub stub = Stub::host;
  unsigned jobs = zum::encoders::available_cores();
  for (const Given& g : options) {
    if (g.form == nullptr || !takes(*g.form, command))
      return usage("unknown option '" + g.word + "' for " + command);
    if (g.missing_value) return usage("option " + g.shown_name + " needs a value");
    if (g.unwanted_value) return usage("option " + g.shown_name + " takes no value");
    // Short and long forms meet here under the long name. Where an option sets a single value, a
    // repeated one overrides the earlier, so of --overwrite, --skip and --fail-existing the last
    // given counts.
    const std::string name = g.form->long_name;
    const std::string value = g.value.value_or("");
    if (name == "quiet") {
      say.quiet = true;
    } else if (name == "verbose") {
      say.verbose = true;
    } else if (name == "method") {
      if (zum::cli::Status s = set_method(value, add.method); !s) return usage(s.why());
    } else if (name == "comment") {
      add.comment_file = value;
    } else if (name == "member-comment") {
      // The first = ends the number, so the file name may hold more of them: 2=a=b.txt is member 2
      // and the file a=b.txt. An empty number, an empty file name and member 0 are refused.
      auto eq = value.find('=');
      std::uint16_t n = 0;
      if (eq == std::string::npos || eq + 1 == value.size() ||
          !parse_word(value.substr(0, eq), n) || n == 0)
        return usage("--member-comment needs N=FILE with N from 1");
      // Compared as numbers, so 2 and 0x2 count as the same member.
      if (add.member_comment_files.count(n) != 0)
        return usage("--member-comment " + std::to_string(n) + " given twice");
      add.member_comment_files[n] = value.substr(eq + 1);
    } else if (name == "dir-records") {
      add.dir_records = true;
    } else if (name == "date" || name == "time") {
      std::uint16_t word = 0;
      if (!parse_word(value, word))
        return usage("--" + name + " needs a 16-bit word such as 0x1641, not '" + value + "'");
      (name == "date" ? add.date : add.time) = word;
    } else if (name == "strict-names") {
      add.strict_names = true;
    } else if (name == "strict") {
      add.strict = true;
    } else if (name == "no-wait") {
      add.wait = false;
    } else if (name == "jobs") {
      std::uint16_t n = 0;
      // parse_word has already refused anything above 65535, so a huge number cannot wrap round
      // into the accepted range.
      if (!parse_word(value, n) || n == 0 || n > 1024)
        return usage("--jobs needs a number of jobs from 1 to 1024, not '" + value + "'");
      jobs = n;
    } else if (name == "dest") {
      extract.dest = value;
      // Recorded apart from the folder, so that -d with the default's own value still counts as
      // given.
      extract.dest_given = true;
    } else if (name == "stdout") {
      extract.to_stdout = true;
    } else if (name == "overwrite") {
      extract.existing = zum::archive::Existing::overwrite;
    } else if (name == "skip") {
      extract.existing = zum::archive::Existing::skip;
    } else if (name == "fail-existing") {
      extract.existing = zum::archive::Existing::fail;
    } else if (name == "stub") {
      if (value != "host" && value != "dos")
        return usage("unknown stub '" + value + "' (host or dos)");
      // Any other value has been refused just above, so whatever is not dos here is host.
      stub = value == "dos" ? Stub::dos : Stub::host;
    }
    // recursive: folders are always walked.
  }

  if (command == "a" || command == "u") {
    // The first operand is the archive and the rest are paths, so fewer than two leaves nothing to
    // add.
    if (operands.size() < 2) return usage(command + " needs ARCHIVE and at least one PATH");
    add.say = say;
    add.jobs = jobs;
    add.archive = operands[0];
    add.files.assign(operands.begin() + 1, operands.end());
    return run_add(add);
  }
  if (command == "sfx") {
    if (operands.size() != 2) return usage("sfx needs ARCHIVE and OUTPUT");
    return run_sfx(operands[0], operands[1], stub);
  }
  if (operands.empty()) return usage(command + " needs ARCHIVE");
  Selection selection{operands[0], {operands.begin() + 1, operands.end()}};
  if (command == "d") {
    // x takes an empty list of names as all members; for d it is an error, so that leaving out the
    // names cannot delete everything.
    if (selection.patterns.empty()) return usage("d needs ARCHIVE and at least one NAME");
    if (selection.archive == "-") return usage("d needs an archive file, not -");
    return run_delete(say, selection, add.wait);
  }
  if (command == "l") return run_list(say, selection);
  if (command == "t") return run_test(say, selection, jobs);
  // Just x is left by now, as the command was checked against the commands array. A command added
  // there without a branch of its own above would end up extracting.
  extract.say = say;
  extract.selection = selection;
  return run_extract(extract);
}

// Standard output is checked once everything is written: a write that failed (a full disk, a
// closed pipe reader aside) makes the run a failure, as a lost result must not pass unnoticed.
int close_stdout(int status) {
  // errno is cleared so that a value found after the flush does not stem from an earlier call.
  // ferror also catches a write that failed long before, for which the flush itself may succeed
  // and leave no cause.
  errno = 0;
  bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  int saved = errno;
  // fclose stands first in the condition so that it runs in either case; its error counts just
  // when nothing failed before, which keeps the first cause.
  if (std::fclose(stdout) != 0 && !failed) {
    failed = true;
    saved = errno;
  }
  if (!failed) return status;
  // Falls back on the cause noted when the help text was written; if that is 0 too, the message
  // goes out without a reason.
  if (saved == 0) saved = stdout_errno;
  if (saved != 0)
    std::fprintf(stderr, "zum: cannot write standard output: %s\n", std::strerror(saved));
  else
    std::fprintf(stderr, "zum: cannot write standard output\n");
  // Only success is turned into a failure: 0 becomes 1, while a usage error stays 2.
  return status == exit_ok ? exit_failure : status;
}

}  // namespace

// The set-up comes before run because run may create temporary files and show names. close_stdout
// comes last, when nothing more is written to standard output.
int main(int argc, char** argv) {
  // Blocks of 64 KB and more (a member's input, a stretch, a piece's parse) are mapped and
  // given back when freed, never kept in the heap for later ones, so that many large members in
  // a row take no more memory than one, and parses let go are not held by the heap.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
  // An ending signal removes a named temporary file, ends the progress line and ends zum by
  // itself, as it ends the extractor.
  dos::host::on_interrupt(zum::cli::end_open_line);
  // Installed after on_interrupt, so that the function ending the progress line is already
  // registered when the first signal is handled.
  dos::host::install_interrupt_handlers();
  // Names are shown in UTF-8 where the locale's character set is UTF-8.
  std::setlocale(LC_CTYPE, "");
  // nl_langinfo reports the character set of the locale in force, so setlocale has to come first;
  // without it the C locale's would be seen. Setting LC_CTYPE alone leaves number formats and
  // messages as in the C locale.
  zum::archive::show_names_in_utf8(std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0);
  return close_stdout(run({argv + 1, argv + argc}));
}

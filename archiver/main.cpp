// zum: create, list, test and extract ZUM archives, and make self-extracting files.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/commands.h"

namespace {

using namespace zum::cli;

constexpr const char* help_text = R"(Usage: zum COMMAND [OPTION]... ARGUMENT...
Create, list, test and extract ZUM archives, and make self-extracting files.

Commands:
  a [OPTION]... ARCHIVE FILE...  create ARCHIVE (replacing it) from the FILEs
  l ARCHIVE                      list the members and comments of ARCHIVE
  t ARCHIVE                      expand every member in memory and check it
  x [OPTION] ARCHIVE [DEST]      extract every member into DEST (default: .)
  sfx [--stub KIND] ARCHIVE OUTPUT
                                 make OUTPUT, a self-extracting program of ARCHIVE

Options of a:
  -m METHOD                 2 (stored), 3, 8, 9, 10, 11, or best: the smaller
                            of 10 and 11 for each member (the default)
  -c FILE                   the archive comment, from FILE
  --member-comment N=FILE   the comment of the N-th member (1 is the first)
  --dir-records             a directory record for each member
  --date WORD               the DOS date word of every member (0x1641 is
                            1991-02-01) instead of the file's
  --time WORD               the DOS time word of every member (0 is 00:00:00)
Member names are the files' names, upper-cased; they must be DOS 8.3 names.
In comment files a line feed without a CR before it becomes CR LF.

Options of sfx:
  --stub KIND               the extractor put before the archive: host (this
                            system's, the default) or dos (an MS-DOS program)

Options of x (for files that already exist):
  --overwrite               replace them (a symbolic link is replaced itself)
  --skip                    leave them alone and go on
  --fail-existing           leave them alone and count them as failures
                            (the default)

  -h, --help                show this help and exit
  -V, --version             show the version and exit
  --                        end of the options

ARCHIVE may be a self-extracting file for l, t and x.

Exit status: 0 success; 1 a member failed, the archive is damaged or a file
could not be read or written; 2 wrong usage.
)";

// -h/--help and -V/--version: the status when w is one of them (after printing), else -1.
int help_or_version(const std::string& w) {
  if (w == "-h" || w == "--help") {
    std::fputs(help_text, stdout);
    return exit_ok;
  }
  if (w == "-V" || w == "--version") {
    std::printf("zum %s\n", ZUM_VERSION);
    return exit_ok;
  }
  return -1;
}

int usage(const std::string& message) {
  std::fprintf(stderr, "zum: %s\nTry 'zum --help' for more information.\n", message.c_str());
  return exit_usage;
}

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

// Walks the options of one command: -x VALUE, -xVALUE, --long VALUE, --long=VALUE; stops at the
// first operand or after --.
struct Args {
  std::vector<std::string> words;
  std::size_t next = 0;
  bool options_done = false;

  bool more_options() {
    if (options_done || next >= words.size()) return false;
    const std::string& w = words[next];
    if (w == "--") {
      ++next;
      options_done = true;
      return false;
    }
    if (w.size() < 2 || w[0] != '-') {
      options_done = true;
      return false;
    }
    return true;
  }
  std::vector<std::string> operands() {
    return {words.begin() + static_cast<std::ptrdiff_t>(next), words.end()};
  }
};

// Splits the current option into its name and, when attached, its value.
struct Option {
  std::string name;
  std::optional<std::string> attached;
};
Option split(const std::string& w) {
  if (w.rfind("--", 0) == 0) {
    auto eq = w.find('=');
    if (eq == std::string::npos) return {w, std::nullopt};
    return {w.substr(0, eq), w.substr(eq + 1)};
  }
  if (w.size() > 2) return {w.substr(0, 2), w.substr(2)};
  return {w, std::nullopt};
}

bool take_value(Args& a, const Option& opt, std::string& value) {
  if (opt.attached) {
    value = *opt.attached;
    return true;
  }
  if (a.next >= a.words.size()) return false;
  value = a.words[a.next++];
  return true;
}

int command_add(Args& a) {
  AddOptions o;
  while (a.more_options()) {
    if (int rc = help_or_version(a.words[a.next]); rc >= 0) return rc;
    Option opt = split(a.words[a.next++]);
    std::string value;
    auto needs = [&]() {
      return take_value(a, opt, value) ? 0 : usage("option " + opt.name + " needs a value");
    };
    if (opt.name == "-m" || opt.name == "--method") {
      if (int rc = needs()) return rc;
      std::uint16_t m = 0;
      if (value == "best") {
        o.method.best = true;
      } else if (parse_word(value, m) &&
                 (m == 2 || m == 3 || m == 8 || m == 9 || m == 10 || m == 11)) {
        o.method = {false, static_cast<std::uint8_t>(m)};
      } else {
        return usage("unknown method '" + value + "' (2, 3, 8, 9, 10, 11 or best)");
      }
    } else if (opt.name == "-c" || opt.name == "--comment") {
      if (int rc = needs()) return rc;
      o.comment_file = value;
    } else if (opt.name == "--member-comment") {
      if (int rc = needs()) return rc;
      auto eq = value.find('=');
      std::uint16_t n = 0;
      if (eq == std::string::npos || eq + 1 == value.size() ||
          !parse_word(value.substr(0, eq), n) || n == 0)
        return usage("--member-comment needs N=FILE with N from 1");
      if (o.member_comment_files.count(n) != 0)
        return usage("--member-comment " + std::to_string(n) + " given twice");
      o.member_comment_files[n] = value.substr(eq + 1);
    } else if (opt.name == "--dir-records" && !opt.attached) {
      o.dir_records = true;
    } else if (opt.name == "--date" || opt.name == "--time") {
      if (int rc = needs()) return rc;
      std::uint16_t word = 0;
      if (!parse_word(value, word))
        return usage(opt.name + " needs a 16-bit word such as 0x1641, not '" + value + "'");
      (opt.name == "--date" ? o.date : o.time) = word;
    } else {
      return usage("unknown option '" + a.words[a.next - 1] + "' for a");
    }
  }
  std::vector<std::string> rest = a.operands();
  if (rest.size() < 2) return usage("a needs ARCHIVE and at least one FILE");
  o.archive = rest[0];
  o.files.assign(rest.begin() + 1, rest.end());
  return run_add(o);
}

int command_extract(Args& a) {
  zum::archive::Existing existing = zum::archive::Existing::fail;
  while (a.more_options()) {
    const std::string& w = a.words[a.next++];
    if (int rc = help_or_version(w); rc >= 0) return rc;
    if (w == "--overwrite")
      existing = zum::archive::Existing::overwrite;
    else if (w == "--skip")
      existing = zum::archive::Existing::skip;
    else if (w == "--fail-existing")
      existing = zum::archive::Existing::fail;
    else
      return usage("unknown option '" + w + "' for x");
  }
  std::vector<std::string> rest = a.operands();
  if (rest.empty() || rest.size() > 2) return usage("x needs ARCHIVE and at most one DEST");
  return run_extract(rest[0], rest.size() == 2 ? rest[1] : ".", existing);
}

int command_sfx(Args& a) {
  Stub stub = Stub::host;
  while (a.more_options()) {
    const std::string& w = a.words[a.next++];
    if (int rc = help_or_version(w); rc >= 0) return rc;
    std::string kind;
    if (w == "--stub" && a.next < a.words.size()) {
      kind = a.words[a.next++];
    } else if (w.rfind("--stub=", 0) == 0) {
      kind = w.substr(7);
    } else if (w == "--stub") {
      return usage("--stub needs host or dos");
    } else {
      return usage("unknown option '" + w + "' for sfx");
    }
    if (kind == "host") {
      stub = Stub::host;
    } else if (kind == "dos") {
      stub = Stub::dos;
    } else {
      return usage("unknown stub '" + kind + "' (host or dos)");
    }
  }
  std::vector<std::string> rest = a.operands();
  if (rest.size() != 2) return usage("sfx needs ARCHIVE and OUTPUT");
  return run_sfx(rest[0], rest[1], stub);
}

int command_fixed(Args& a, const std::string& name, std::size_t count) {
  if (a.more_options()) {
    if (int rc = help_or_version(a.words[a.next]); rc >= 0) return rc;
    return usage("unknown option '" + a.words[a.next] + "' for " + name);
  }
  std::vector<std::string> rest = a.operands();
  if (rest.size() != count)
    return usage(name + (count == 1 ? " needs ARCHIVE" : " needs ARCHIVE and OUTPUT"));
  if (name == "l") return run_list(rest[0]);
  return run_test(rest[0]);
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  a.words.assign(argv + 1, argv + argc);
  if (a.words.empty()) return usage("no command given");
  if (int rc = help_or_version(a.words[0]); rc >= 0) return rc;
  std::string command = a.words[a.next++];
  if (command == "a") return command_add(a);
  if (command == "x") return command_extract(a);
  if (command == "l" || command == "t") return command_fixed(a, command, 1);
  if (command == "sfx") return command_sfx(a);
  return usage("unknown command '" + command + "'");
}

/*
 * Carries one DOS run through files in the program folder: the input and a generated batch go in,
 * and the output and exit level come back out. A throwaway home folder holds the configuration
 * that mounts the drives and calls the batch, and a shell command starts the emulator and waits
 * for it. Because the file names in the program folder are fixed, two runs must not share that
 * folder at the same time.
 */
#include "dosbox.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/sfx_run.h"

namespace zum::testing {

namespace fs = std::filesystem;

namespace {

// The shell takes everything between single quotes literally except the quote itself, so each one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Batch lines end in CR LF.
std::string batch(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

DosRunResult run_in_dosbox(const std::string& programs, const std::string& program,
                           const std::string& cwd, const DosRunOptions& o) {
  TempDir home;
  const fs::path d(programs);
  write_file((d / "IN.TXT").string(), o.input.value_or(""));
  // Results left by an earlier run in this folder would pass for this one's, since the presence of
  // LEVEL.TXT is what shows that the batch got past the program.
  fs::remove(d / "OUT.TXT");
  fs::remove(d / "LEVEL.TXT");

  std::vector<std::string> lines{"@echo off", "set L=none"};
  lines.insert(lines.end(), o.before.begin(), o.before.end());
  if (o.clear_first) lines.push_back("cls");
  lines.push_back("D:\\" + program + (o.args.empty() ? "" : " " + o.args) + " <D:\\IN.TXT" +
                  (o.redirect_output ? " >D:\\OUT.TXT" : ""));
  // Each IF ERRORLEVEL N holds for a level of N or more: the last one that holds names it.
  for (int n = 0; n <= 255; ++n) {
    // With exit level 7 the tests for 0 to 7 hold and set L in turn, those from 8 up do not, and L
    // ends as 7. Counting downwards would leave 0 every time.
    lines.push_back("if errorlevel " + std::to_string(n) + " set L=" + std::to_string(n));
  }
  lines.push_back("echo %L%>D:\\LEVEL.TXT");
  lines.insert(lines.end(), o.after.begin(), o.after.end());
  write_file((d / "RUN.BAT").string(), batch(lines));

  const std::string conf = home / "dosbox.conf";
  write_file(conf, "[sdl]\noutput=surface\n[dosbox]\nmachine=" + o.machine +
                       "\nmemsize=16\n[cpu]\ncycles=" + o.cycles +
                       "\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                       "[autoexec]\nmount c \"" +
                       cwd + "\"\nmount d \"" + programs + "\"\nc:\ncall D:\\RUN.BAT\nexit\n");

  // A run that hangs is ended by timeout after 60 seconds with a nonzero status, which is reported
  // below as level -1.
  const std::string command = "HOME=" + quoted(home.path()) +
                              " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox "
                              "-conf " +
                              quoted(conf) + " >" + quoted(home / "log") + " 2>&1";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  DosRunResult result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0 || !fs::exists(d / "LEVEL.TXT")) return result;
  // Without redirection the batch never creates OUT.TXT, so out stays empty and only the level
  // tells how the run went.
  result.out = fs::exists(d / "OUT.TXT") ? read_file((d / "OUT.TXT").string()) : "";
  std::istringstream level(read_file((d / "LEVEL.TXT").string()));
  if (!(level >> result.level)) result.level = -1;
  return result;
}

}  // namespace zum::testing

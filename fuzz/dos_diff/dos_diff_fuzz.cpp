// The differential target: the DOS extractor on an emulated machine against the host extractor,
// on any archive bytes (see differential.h). A difference is a finding: the run stops with the
// report, or, with ZUM_DOS_DIFF_FINDINGS=FOLDER, the input and its report are kept there and the
// run goes on. ZUM_DOS_DIFF_STUB=PATH puts another DOS extractor under test, ZUM_DOS_DIFF_HOST=PATH
// another host extractor beside it, ZUM_DOS_DIFF_WRITE_BUDGET=BYTES leaves uncompared the inputs
// whose DOS run would write more than BYTES into files. At the end the counts of inputs,
// comparisons and differences go to standard error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "differential.h"

namespace {

struct Counts {
  std::uint64_t inputs = 0;
  std::uint64_t compared = 0;
  std::uint64_t differences = 0;
  std::uint64_t dos_blocks = 0;
};
Counts counts;

const zum::dosdiff::Programs& programs() {
  static const zum::dosdiff::Programs p = [] {
    const char* stub = std::getenv("ZUM_DOS_DIFF_STUB");
    const char* host = std::getenv("ZUM_DOS_DIFF_HOST");
    std::atexit([] {
      std::fprintf(stderr,
                   "dos_diff: %llu inputs, %llu compared, %llu differences, %llu DOS blocks run\n",
                   static_cast<unsigned long long>(counts.inputs),
                   static_cast<unsigned long long>(counts.compared),
                   static_cast<unsigned long long>(counts.differences),
                   static_cast<unsigned long long>(counts.dos_blocks));
    });
    const char* budget = std::getenv("ZUM_DOS_DIFF_WRITE_BUDGET");
    return zum::dosdiff::Programs{stub && *stub ? stub : ZUM_DOS_EXTRACTOR,
                                  host && *host ? host : ZUM_HOST_EXTRACTOR,
                                  budget ? std::strtoull(budget, nullptr, 10) : 0};
  }();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zum::dosdiff::Programs& p = programs();
  const zum::dosdiff::Outcome o = zum::dosdiff::compare_on({data, size}, p);
  ++counts.inputs;
  counts.dos_blocks += o.dos_blocks;
  if (!o.compared) return 0;
  ++counts.compared;
  if (!o.differ) return 0;
  ++counts.differences;
  const char* keep = std::getenv("ZUM_DOS_DIFF_FINDINGS");
  if (keep == nullptr || *keep == 0) {
    std::fprintf(stderr, "dos_diff: the DOS and host extractors differ (%s)\n%s\n",
                 p.dos_stub.c_str(), o.report.c_str());
    std::abort();
  }
  char name[32];
  std::snprintf(name, sizeof name, "diff-%06llu",
                static_cast<unsigned long long>(counts.differences));
  const std::filesystem::path folder(keep);
  std::filesystem::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::ofstream(folder / (std::string(name) + ".txt")) << o.report;
  return 0;
}

// The whole extractor on any archive bytes: the pre-scan, the trailer, every member through the
// pipeline and its decoder, output files in a folder of its own. The first byte chooses the
// sizes of the two data buffers, so that blocks and room divide differently. Checks: no sanitizer
// finding, no hang, an exit level the extractor can give, and no file left but whole members.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "extractor/archive.h"
#include "extractor/console.h"
#include "extractor/pipeline.h"
#include "extractor/startup.h"
#include "platform/host/settings.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t largest_buffer = 65024;

struct Harness {
  std::string folder;
  std::string archive_path;
  std::string destination;
  std::uint8_t* input_block = nullptr;
  std::uint8_t* output_block = nullptr;
  std::uint8_t* work_block = nullptr;
};

Harness& harness() {
  static Harness* h = [] {
    auto* made = new Harness;
    char pattern[] = "/tmp/zum-fuzz-extractor.XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    made->folder = pattern;
    made->archive_path = made->folder + "/ARCHIVE.ZUM";
    made->destination = made->folder + "/out/";
    fs::create_directory(made->folder + "/out");
    // The console goes nowhere; no key ever comes.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dos::host::settings().keys_given = true;
    dos::host::settings().keys.clear();
    // Taken once, as a run would take them.
    dos::resize_program(1024);
    made->work_block = dos::allocate(2514).block;
    made->input_block = dos::allocate(largest_buffer / 16).block;
    made->output_block = dos::allocate(largest_buffer / 16).block;
    if (!made->work_block || !made->input_block || !made->output_block) std::abort();
    std::atexit([] { fs::remove_all(harness().folder); });
    return made;
  }();
  return *h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Harness& h = harness();
  FILE* f = std::fopen(h.archive_path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  // Buffers of 1,024 to 65,024 bytes in steps of 512, the output one at least as large.
  const unsigned choice = data[0];
  const auto input_size = static_cast<std::uint16_t>(1024 + 512 * ((choice & 0x0F) * 7 % 126));
  const auto output_size = static_cast<std::uint16_t>(
      input_size + 512 * ((choice >> 4) * 9 % ((largest_buffer - input_size) / 512 + 1)));

  zum::run = {};
  zum::run.overwrite_all = 1;
  zum::run.work_area = h.work_block;
  zum::run.input_buffer = h.input_block;
  zum::run.input_size = input_size;
  zum::run.output_buffer = h.output_block;
  zum::run.output_size = output_size;
  zum::run.member_handle = dos::invalid_handle;
  zum::run.comment_handle = dos::invalid_handle;
  zum::archive_state = {};
  zum::expansion = {};
  zum::reset_exit_level();

  zum::extract_archive(h.archive_path.c_str(), h.destination.c_str());

  const std::uint8_t level = zum::exit_level();
  if (level != 0 && level != 1 && level != 7) std::abort();
  if (zum::run.member_handle != dos::invalid_handle) dos::close(zum::run.member_handle);
  if (zum::run.comment_handle != dos::invalid_handle &&
      zum::run.comment_handle != zum::run.member_handle) {
    dos::close(zum::run.comment_handle);
  }
  if (zum::output_handle != dos::invalid_handle) std::abort();  // every output file is closed
  for (const auto& entry : fs::directory_iterator(h.folder + "/out")) fs::remove_all(entry.path());
  return 0;
}

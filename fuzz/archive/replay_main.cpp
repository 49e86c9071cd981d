// Runs the fuzz target over files or folders of inputs, for CI without a fuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// An empty file is replayed too, with a size of 0.
static void run(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Reads through the stream buffer, so blanks and line ends reach the target as they are.
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

int main(int argc, char** argv) {
  std::size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      // Takes the direct entries of the folder and does not descend further.
      for (const auto& e : std::filesystem::directory_iterator(p)) {
        run(e.path());
        ++count;
      }
    } else {
      run(p);
      ++count;
    }
  }
  std::printf("%zu inputs replayed\n", count);
  // Reached only when no input made the target abort, which would end the process at once.
  return 0;
}

// Build tool: writes a C++ source that defines zum::FUNCTION() (extractor_image by default) over
// the bytes of a file, kept packed with the smaller of methods 10 and 11 (method 11 at its
// smallest level) and expanded when the program first asks for them.
//   zum-embed-file INPUT OUTPUT.cpp [FUNCTION]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archiver/format.h"
#include "archiver/writer.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT.cpp [FUNCTION]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  zum::archive::MemberInput input;
  input.name = "IMAGE";
  input.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  zum::archive::MethodChoice choice;
  choice.best = true;
  choice.never_grow = true;
  choice.options.level = 9;
  choice.options.threads = 1;
  std::vector<std::uint8_t> packed;
  const zum::archive::MemberHeader header = zum::archive::encode_member(input, choice, packed);

  std::string text =
      "// Generated from a built program; do not edit.\n"
      "#include \"archiver/sfx/packed_image.h\"\n"
      "#include \"extractor/extractor_image.h\"\n\n"
      "namespace {\n"
      "alignas(16) const std::uint8_t packed_bytes[] = {\n";
  static const char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < packed.size(); ++i) {
    text += "0x";
    text += digits[packed[i] >> 4];
    text += digits[packed[i] & 15];
    text += (i % 24 == 23) ? ",\n" : ",";
  }
  if (packed.empty()) text += "0";
  text +=
      "\n};\n}  // namespace\n\n"
      "std::span<const std::uint8_t> zum::" +
      std::string(argc == 4 ? argv[3] : "extractor_image") +
      "() {\n"
      "  static const std::vector<std::uint8_t> image = zum::sfx::unpack_image(\n"
      "      {{packed_bytes, " +
      std::to_string(packed.size()) + "}, " + std::to_string(header.method) + ", " +
      std::to_string(header.expanded_size) + ", " + std::to_string(header.crc) +
      "});\n"
      "  return image;\n}\n";
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}

// Build tool: writes a C++ source that defines zum::FUNCTION() (extractor_image by default) over
// the bytes of a file.
//   zum-embed-file INPUT OUTPUT.cpp [FUNCTION]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  std::string text =
      "// Generated from the built extractor; do not edit.\n"
      "#include \"extractor/extractor_image.h\"\n\n"
      "namespace {\n"
      "alignas(16) const std::uint8_t image_bytes[] = {\n";
  static const char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text += "0x";
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
    text += (i % 24 == 23) ? ",\n" : ",";
  }
  if (bytes.empty()) text += "0";
  text +=
      "\n};\n}  // namespace\n\n"
      "std::span<const std::uint8_t> zum::" +
      std::string(argc == 4 ? argv[3] : "extractor_image") +
      "() {\n"
      "  return {image_bytes, " +
      std::to_string(bytes.size()) + "};\n}\n";
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}

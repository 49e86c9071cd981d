// The compression methods this build of the archiver can write and expand.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "archiver/expand.h"

namespace zum::archive {

// How the encoders pack, where a method lets the user choose.
struct EncodeOptions {
  unsigned lzw_width = 12;                            // method 8: the largest code width, 9 to 13
  unsigned level = encoders::method11_default_level;  // method 11: 1 (fastest) to 9 (smallest)
  unsigned threads = 0;  // methods 8, 9, 11: threads for one member; 0: every core
};

using Encoder = std::vector<std::uint8_t> (*)(std::span<const std::uint8_t> data);
using OptionEncoder = std::vector<std::uint8_t> (*)(std::span<const std::uint8_t> data,
                                                    const EncodeOptions& options);
// The same, the data handed to the sink as it is made.
using StreamEncoder = void (*)(std::span<const std::uint8_t> data, const EncodeOptions& options,
                               const encoders::Sink& out);
// The same for a method that reads its input once from front to back, from a source.
using SourceEncoder = void (*)(const encoders::Source& in, const EncodeOptions& options,
                               const encoders::Sink& out);
// Expands member data (as stored behind the header) into x; false with x.failure set.
using Expander = bool (*)(const Data& data, Expansion& x);

// A row of the method table: what this build can do with one method number.
struct MethodRow {
  std::uint8_t number;
  Encoder encode;             // with the default options; nullptr: this build cannot write it
  Expander expand;            // nullptr: this build cannot expand it
  OptionEncoder encode_with;  // nullptr exactly when encode is
  StreamEncoder encode_into;  // nullptr exactly when encode is
  SourceEncoder encode_from;  // nullptr when the method needs the whole input at once
};

// A method argument: the number, for method 8 optionally ":WIDTH" (9 to 13) and for method 11
// ":LEVEL" (1 to 9), as in "8:13" or "11:9". Sets the method and the option the suffix names;
// false (nothing set) when the text is none of these or the method has no such row.
bool parse_method_argument(std::string_view text, std::uint8_t& method, EncodeOptions& options);

// The row of a method, or nullptr when the method is not in the table.
const MethodRow* find_method(std::uint8_t number);
std::span<const MethodRow> methods();

}  // namespace zum::archive

// The compression methods this build of the archiver can write and expand.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "archiver/expand.h"

namespace zum::archive {

using Encoder = std::vector<std::uint8_t> (*)(std::span<const std::uint8_t> data);
// Expands member data (as stored behind the header) into x.bytes; false with x.failure set.
using Expander = bool (*)(std::span<const std::uint8_t> data, Expansion& x);

struct Method {
  std::uint8_t number;
  Encoder encode;   // nullptr: this build cannot write the method
  Expander expand;  // nullptr: this build cannot expand it
};

// The row of a method, or nullptr when the method is not in the table.
const Method* find_method(std::uint8_t number);
std::span<const Method> methods();

}  // namespace zum::archive

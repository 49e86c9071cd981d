#include "archiver/methods.h"

#include <algorithm>
#include <string>

#include "archiver/encoders/encoders.h"
#include "extractor/decoders/lzw.h"
#include "extractor/decoders/method10.h"
#include "extractor/decoders/method11.h"
#include "extractor/decoders/runlength.h"

namespace zum::archive {
namespace {

std::vector<std::uint8_t> store(std::span<const std::uint8_t> data) {
  return {data.begin(), data.end()};
}

bool expand_stored(std::span<const std::uint8_t> data, Expansion& x) {
  if (data.size() > x.limit) {
    x.failure = "the data expands beyond the size in its header";
    return false;
  }
  x.bytes.assign(data.begin(), data.end());
  if (x.progress) x.progress(data.size());
  return true;
}

bool expand_method3(std::span<const std::uint8_t> data, Expansion& x) {
  runlength::init();
  return drive_decoder(data, x, runlength::expand);
}

// The width byte the archiver writes for method 8.
constexpr unsigned method8_width = 12;

std::vector<std::uint8_t> encode_method8(std::span<const std::uint8_t> data) {
  return encoders::encode_method8(data, method8_width);
}

bool expand_method8(std::span<const std::uint8_t> data, Expansion& x) {
  if (data.empty()) {
    x.failure = "the width byte is missing";
    return false;
  }
  const std::uint8_t width = data[0];
  if (width > 13) {
    x.failure = "packed with too many bits (" + std::to_string(width) + ")";
    return false;
  }
  return drive_with_work(
      data.subspan(1), x, [width](std::uint8_t* work) { lzw::init(work, width, 1); }, lzw::expand);
}

bool expand_method9(std::span<const std::uint8_t> data, Expansion& x) {
  return drive_with_work(
      data, x, [](std::uint8_t* work) { lzw::init(work, 13, 0); }, lzw::expand);
}

bool expand_method10(std::span<const std::uint8_t> data, Expansion& x) {
  return drive_with_work(data, x, method10::init, method10::expand);
}

bool expand_method11(std::span<const std::uint8_t> data, Expansion& x) {
  return drive_with_work(data, x, method11::init, method11::expand);
}

std::vector<std::uint8_t> encode_method11(std::span<const std::uint8_t> data) {
  return encoders::encode_method11(data);
}

// One row per method: its number, its encoder and its expander.
constexpr Method method_table[] = {
    {2, store, expand_stored},
    {3, encoders::encode_method3, expand_method3},
    {8, encode_method8, expand_method8},
    {9, encoders::encode_method9, expand_method9},
    {10, encoders::encode_method10, expand_method10},
    {11, encode_method11, expand_method11},
};

}  // namespace

const Method* find_method(std::uint8_t number) {
  auto it = std::find_if(std::begin(method_table), std::end(method_table),
                         [number](const Method& m) { return m.number == number; });
  return it == std::end(method_table) ? nullptr : &*it;
}

std::span<const Method> methods() {
  return method_table;
}

}  // namespace zum::archive

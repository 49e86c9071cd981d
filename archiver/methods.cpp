#include "archiver/methods.h"

#include <algorithm>

#include "archiver/encoders/encoders.h"
#include "extractor/decoders/method10.h"
#include "extractor/decoders/method11.h"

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

bool expand_method10(std::span<const std::uint8_t> data, Expansion& x) {
  return drive_with_work(data, x, method10::init, method10::expand);
}

bool expand_method11(std::span<const std::uint8_t> data, Expansion& x) {
  return drive_with_work(data, x, method11::init, method11::expand);
}

// One row per method: its number, its encoder and its expander.
constexpr Method method_table[] = {
    {2, store, expand_stored},
    {10, encoders::encode_method10, expand_method10},
    {11, encoders::encode_method11, expand_method11},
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

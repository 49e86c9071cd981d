#include "archiver/methods.h"

#include <algorithm>

#include "archiver/encoders/encoders.h"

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

// One row per method: its number, its name in listings, its encoder and its expander.
constexpr Method method_table[] = {
    {2, "stored", store, expand_stored},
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

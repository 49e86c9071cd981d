/*
 * Binds each method number to its encoders and its expander in one constant table. An encoder is
 * written once, as a function that streams into a sink, and templates derive from it the forms
 * that return a vector or use the default options, so the encoders of a row run the same code.
 * parse_method_argument checks a number through find_method, so the command syntax accepts just
 * the methods that have a row.
 */
#include "archiver/methods.h"

#include <algorithm>
#include <string>

#include "archiver/encoders/encoders.h"
#include "format/decoders.h"

namespace zum::archive {
namespace {

// Stored data has no decoder to look up, so expand_data is given a null one.
bool expand_stored(const Data& data, Expansion& x) {
  return expand_data(nullptr, data, x);
}

// The method is a template argument, not a parameter, so that each instance is a plain function
// whose address fits the Expander column.
template <format::Method method>
bool expand_method(const Data& data, Expansion& x) {
  return expand_data(format::find_decoder(format::number(method)), data, x);
}

// The encoders, each as it streams its output; gathered whole, and with the default options.
void store_into(std::span<const std::uint8_t> data, const EncodeOptions&,
                const encoders::Sink& out) {
  out(data);
}

void from_method3(const encoders::Source& in, const EncodeOptions&, const encoders::Sink& out) {
  encoders::encode_method3_from(in, out);
}

void from_method8(const encoders::Source& in, const EncodeOptions& options,
                  const encoders::Sink& out) {
  encoders::encode_method8_from(in, out, options.lzw_width, options.threads);
}

void from_method9(const encoders::Source& in, const EncodeOptions& options,
                  const encoders::Sink& out) {
  encoders::encode_method9_from(in, out, options.threads);
}

void from_method10(const encoders::Source& in, const EncodeOptions&, const encoders::Sink& out) {
  encoders::encode_method10_from(in, out);
}

// A method that reads a source, given the data in memory.
template <SourceEncoder encode>
void from_memory(std::span<const std::uint8_t> data, const EncodeOptions& options,
                 const encoders::Sink& out) {
  encode(encoders::source_of(data), options, out);
}

// Takes the whole input as a span and not a Source, which is why the row of this method has
// nullptr for encode_from.
void encode_method11(std::span<const std::uint8_t> data, const EncodeOptions& options,
                     const encoders::Sink& out) {
  encoders::encode_method11_into(data, out, {options.level, options.threads});
}

// Turns a streaming encoder into one that returns its output: gathered supplies the sink that
// encode writes to.
template <StreamEncoder encode>
std::vector<std::uint8_t> whole(std::span<const std::uint8_t> data, const EncodeOptions& options) {
  return encoders::gathered([&](const encoders::Sink& out) { encode(data, options, out); });
}

template <StreamEncoder encode>
std::vector<std::uint8_t> with_defaults(std::span<const std::uint8_t> data) {
  return whole<encode>(data, EncodeOptions{});
}

// One row per method: its number, its encoder and its expander.
constexpr MethodRow method_table[] = {
    {format::number(format::Method::stored), with_defaults<store_into>, expand_stored,
     whole<store_into>, store_into, nullptr},
    {format::number(format::Method::run_length), with_defaults<from_memory<from_method3>>,
     expand_method<format::Method::run_length>, whole<from_memory<from_method3>>,
     from_memory<from_method3>, from_method3},
    {format::number(format::Method::lzw_width), with_defaults<from_memory<from_method8>>,
     expand_method<format::Method::lzw_width>, whole<from_memory<from_method8>>,
     from_memory<from_method8>, from_method8},
    {format::number(format::Method::lzw), with_defaults<from_memory<from_method9>>,
     expand_method<format::Method::lzw>, whole<from_memory<from_method9>>,
     from_memory<from_method9>, from_method9},
    {format::number(format::Method::recycling_lzw), with_defaults<from_memory<from_method10>>,
     expand_method<format::Method::recycling_lzw>, whole<from_memory<from_method10>>,
     from_memory<from_method10>, from_method10},
    {format::number(format::Method::tree_lz77), with_defaults<encode_method11>,
     expand_method<format::Method::tree_lz77>, whole<encode_method11>, encode_method11, nullptr},
};

// A decimal number of at most three digits, the whole text.
bool parse_small_number(std::string_view text, unsigned& value) {
  // Three digits keep value at 999 or less, so the sum below cannot overflow. Leading zeros pass:
  // "011" gives 11.
  if (text.empty() || text.size() > 3) return false;
  value = 0;
  for (char c : text) {
    // A false return here can leave part of the number in value ("1x" leaves 1), so callers use it
    // only after true.
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and is not to be
// freed.
const MethodRow* find_method(std::uint8_t number) {
  auto it = std::find_if(std::begin(method_table), std::end(method_table),
                         [number](const MethodRow& m) { return m.number == number; });
  return it == std::end(method_table) ? nullptr : &*it;
}

bool parse_method_argument(std::string_view text, std::uint8_t& method, EncodeOptions& options) {
  const std::size_t colon = text.find(':');
  unsigned number = 0;
  // Without a colon, substr(0, npos) is the whole text. The test against 255 has to come before
  // the cast: 264 would narrow to 8 and pass as method 8.
  if (!parse_small_number(text.substr(0, colon), number) || number > 255 ||
      find_method(static_cast<std::uint8_t>(number)) == nullptr)
    return false;
  // Changes go to a copy, so a refused suffix leaves the caller's method and options untouched,
  // and options the text does not name keep their values.
  EncodeOptions chosen = options;
  if (colon != std::string_view::npos) {
    unsigned value = 0;
    // "11:" leaves an empty suffix, which is refused here.
    if (!parse_small_number(text.substr(colon + 1), value)) return false;
    // The suffix means something different for each method: "8:13" sets lzw_width to 13 and "11:9"
    // sets level to 9, while "8:14" and "10:9" reach the last branch and fail.
    if (number == format::number(format::Method::lzw_width) && value >= 9 &&
        value <= format::lzw_width_highest) {
      chosen.lzw_width = value;
    } else if (number == format::number(format::Method::tree_lz77) && value >= 1 && value <= 9) {
      chosen.level = value;
    } else {
      return false;
    }
  }
  method = static_cast<std::uint8_t>(number);
  options = chosen;
  return true;
}

std::span<const MethodRow> methods() {
  return method_table;
}

}  // namespace zum::archive

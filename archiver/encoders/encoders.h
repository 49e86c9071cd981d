// The member-data encoders, one for each method the archiver writes. Each returns the bytes that
// follow the member header (for method 8 the width byte first), which the matching decoder
// expands to exactly the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "format/method.h"

namespace zum::encoders {

using Bytes = std::vector<std::uint8_t>;

// Where an encoder's output goes as it is made: the pieces in order, each handed over once. The
// `_into` and `_from` forms keep only bounded room of their own for the output (a piece of tens
// or hundreds of KB at a time, or a stretch per thread); the others return it whole.
using Sink = std::function<void(std::span<const std::uint8_t>)>;
// Where the input of an encoder that reads it once from front to back comes from: each call
// fills room from the front and returns how many bytes it gave, 0 only at the end. The `_from`
// forms hold a block of it at a time (for methods 8 and 9 a stretch per thread).
using Source = std::function<std::size_t(std::span<std::uint8_t> room)>;
// A source that gives the bytes of data.
Source source_of(std::span<const std::uint8_t> data);

Bytes encode_method3(std::span<const std::uint8_t> data);
void encode_method3_from(const Source& in, const Sink& out);
// Methods 8 and 9 pack fixed stretches of the (run-length packed) input on up to `threads`
// threads (0: as many as the machine has cores), each after a clear code; the output is the
// same for every thread count. width: the maximum code width, 9 to 13 (12 is the usual).
Bytes encode_method8(std::span<const std::uint8_t> data, unsigned width = 12, unsigned threads = 0);
Bytes encode_method9(std::span<const std::uint8_t> data, unsigned threads = 0);
// The run-length layer of method 8 is made a stretch at a time, and at most
// lzw_stretches_at_once stretches are in hand together whatever the thread count.
void encode_method8_from(const Source& in, const Sink& out, unsigned width, unsigned threads);
void encode_method9_from(const Source& in, const Sink& out, unsigned threads);
inline constexpr unsigned lzw_stretches_at_once = 4;
inline constexpr std::size_t lzw_stretch_size = std::size_t{1} << 22;  // bytes of input
Bytes encode_method10(std::span<const std::uint8_t> data);
void encode_method10_from(const Source& in, const Sink& out);

// How method 11 packs: level 1 is the fastest, 9 the smallest. The member is parsed in pieces of
// a fixed size on up to `threads` threads (0: as many as the machine has cores); the output is
// the same for every thread count.
// The parse of every piece is kept between passes up to parse_room bytes in all (by default a
// quarter of the input and a piece); the pieces beyond it are parsed again when their parse is
// wanted, which takes time but gives the same output.
inline constexpr unsigned method11_default_level = 6;
struct Method11Options {
  unsigned level = method11_default_level;
  unsigned threads = 0;
  static constexpr std::size_t automatic = SIZE_MAX;
  std::size_t parse_room = automatic;
};
inline constexpr std::size_t method11_piece_size = std::size_t{1} << 18;
Bytes encode_method11(std::span<const std::uint8_t> data, const Method11Options& options = {});
void encode_method11_into(std::span<const std::uint8_t> data, const Sink& out,
                          const Method11Options& options = {});

// The memory, in bytes, that the encoder of `method` takes of its own to
// pack `size` bytes on `threads` threads, at most: its tables, its parse and its output in hand.
// The input is not counted: methods 3, 8, 9 and 10 read it as they go, and method 11 is given
// it whole. 0 for a method that has no encoder here.
std::uint64_t memory_need(format::Method method, std::uint64_t size, unsigned threads);

// The same for each encoder, beside it.
std::uint64_t method3_memory_need();
std::uint64_t lzw_memory_need(unsigned threads);  // methods 8 and 9
std::uint64_t method10_memory_need();
std::uint64_t method11_memory_need(std::uint64_t size, unsigned threads);

// The output of an `_into` form gathered whole.
inline Bytes gathered(const std::function<void(const Sink&)>& encode_into) {
  Bytes all;
  encode_into([&all](std::span<const std::uint8_t> piece) {
    all.insert(all.end(), piece.begin(), piece.end());
  });
  return all;
}

}  // namespace zum::encoders

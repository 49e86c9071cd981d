/*
 * Maps a member's method byte to the functions that start and run its decoder. The small functions
 * bring decoders with differing parameters to the one signature the table needs, so a caller can
 * run any row the same way: init once, then expand repeatedly.
 */
#include "format/decoders.h"

#include "extractor/decoders/lzw.h"
#include "extractor/decoders/method10.h"
#include "extractor/decoders/method11.h"
#include "extractor/decoders/runlength.h"

namespace zum::format {
namespace {

void init_run_length(std::uint8_t*, std::uint8_t) {
  runlength::init();
}
std::uint8_t expand_run_length(const std::uint8_t* in, std::uint16_t& inCount, std::uint8_t* out,
                               std::uint16_t& outCount, std::uint8_t*, std::uint16_t last) {
  return runlength::expand(in, inCount, out, outCount, last);
}

void init_lzw_width(std::uint8_t* work, std::uint8_t width) {
  lzw::init(work, width, 1);
}

// The data of this method has no width byte, so the width argument is ignored and a fixed 13
// passed on.
void init_lzw(std::uint8_t* work, std::uint8_t) {
  lzw::init(work, 13, 0);
}

void init_recycling_lzw(std::uint8_t* work, std::uint8_t) {
  method10::init(work);
}

void init_tree_lz77(std::uint8_t* work, std::uint8_t) {
  method11::init(work);
}

constexpr DecoderRow decoders[] = {
    {Method::run_length, init_run_length, expand_run_length, 0, false},
    {Method::lzw_width, init_lzw_width, lzw::expand, lzw_width_highest, true},
    {Method::lzw, init_lzw, lzw::expand, 0, true},
    {Method::recycling_lzw, init_recycling_lzw, method10::expand, 0, true},
    {Method::tree_lz77, init_tree_lz77, method11::expand, 0, true},
};

}  // namespace

// nullptr does not tell stored from unsupported, and drive() takes a null decoder as stored, so
// unsupported methods must be ruled out before.
const DecoderRow* find_decoder(std::uint8_t method) {
  for (const DecoderRow& row : decoders) {
    if (number(row.method) == method) return &row;
  }
  return nullptr;
}

}  // namespace zum::format

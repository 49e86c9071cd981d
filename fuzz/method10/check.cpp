#include "check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "extractor/decoders/block_decoder.h"
#include "extractor/decoders/method10.h"
#include "extractor/decoders/method10_layout.h"
#include "support/split_harness.h"

namespace zum::fuzz {

namespace {

// Damaged streams can expand a great deal; beyond this much output the runs are not compared.
constexpr std::size_t output_cap = 1 << 14;
constexpr const char* beyond_cap = "output beyond the expected size";

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "method 10 fuzz check failed: %s\n", what);
  std::abort();
}

// start: the work area to begin from instead of a fresh init, if any.
testing::SplitResult run(std::span<const std::uint8_t> stream, const testing::SplitPlan& plan,
                         std::size_t max_output, const std::vector<std::uint8_t>* start = nullptr) {
  std::vector<std::uint8_t> work(work_area_size, 0x5A);
  auto* area = work.data();
  return testing::run_split(
      [area, start] {
        if (start != nullptr) {
          std::copy(start->begin(), start->end(), area);
        } else {
          method10::init(area);
        }
      },
      [area](const std::uint8_t* in, std::uint16_t& inCount, std::uint8_t* out,
             std::uint16_t& outCount, std::uint16_t last) {
        return method10::expand(in, inCount, out, outCount, area, last);
      },
      stream, plan, max_output);
}

// 7,936 literals in the flagged layout: 9 bits each, so exactly 8,928 bytes, after which every
// entry exists and the next code is read at width 13. Put before a payload, it makes each of
// the payload's codes recycle an entry.
const std::vector<std::uint8_t>& full_dictionary_stream() {
  static const std::vector<std::uint8_t> stream = [] {
    std::vector<std::uint8_t> out((7936 * 9) / 8, 0);
    std::size_t bit = 0;
    for (unsigned i = 0; i < 7936; ++i) {
      auto b = static_cast<std::uint8_t>(i * 37 + 11);
      if (b == 0x90) b = 0x91;  // no escapes: the literals stand for themselves
      const unsigned code = static_cast<unsigned>(b) << 1;  // flag bit 0, then the byte
      for (unsigned k = 0; k < 9; ++k, ++bit) {
        if ((code >> k) & 1u)
          out[bit / 8] = static_cast<std::uint8_t>(out[bit / 8] | 1u << (bit % 8));
      }
    }
    return out;
  }();
  return stream;
}

// The work area once full_dictionary_stream has been decoded, at the stream's end (a byte
// boundary, where the next code's flag bit is wanted): a stream decoded from there is decoded as
// if it followed that stream. Made once, so that each input decodes only its own payload.
const std::vector<std::uint8_t>& full_dictionary_area() {
  static const std::vector<std::uint8_t> area = [] {
    std::vector<std::uint8_t> work(work_area_size, 0x5A);
    const std::vector<std::uint8_t>& stream = full_dictionary_stream();
    method10::init(work.data());
    std::vector<std::uint8_t> out(4096);
    std::size_t taken = 0;
    std::size_t produced = 0;
    while (taken < stream.size()) {
      auto in_count =
          static_cast<std::uint16_t>(std::min<std::size_t>(stream.size() - taken, 4096));
      std::uint16_t out_count = 4096;
      if (method10::expand(stream.data() + taken, in_count, out.data(), out_count, work.data(),
                           0) != 0) {
        fail("the full-dictionary stream ended early");
      }
      taken += in_count;
      produced += out_count;
    }
    if (produced != 7936 || method10::work_area_of(work.data()).scalars.last_entry != 7935)
      fail("the full-dictionary stream did not fill the dictionary");
    return work;
  }();
  return area;
}

// Data that fills the dictionary when encoded ahead of a payload.
const std::vector<std::uint8_t>& filler_data() {
  static const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> out(12000);
    std::uint32_t x = 12345;
    for (auto& b : out) {
      x = x * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
  }();
  return data;
}

}  // namespace

void check_method10(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return;
  const bool round_trip = (data[0] & 1) != 0;
  const std::uint32_t seed = data[1];
  const std::size_t max_block = data[2] + 1u;
  const unsigned small_share = data[3];
  const bool full_first = (data[0] & 2) != 0;
  std::vector<std::uint8_t> joined;
  std::span<const std::uint8_t> payload(data + 4, size - 4);
  // Start with a full dictionary, so that recycling is exercised from the payload's first code:
  // data to encode gets the filler ahead of it, a stream is decoded from the full work area.
  const std::vector<std::uint8_t>* start = nullptr;
  if (full_first && round_trip) {
    joined = filler_data();
    joined.insert(joined.end(), payload.begin(), payload.end());
    payload = joined;
  } else if (full_first) {
    start = &full_dictionary_area();
  }
  const auto plan = testing::pipeline_plan(seed, max_block, small_share);

  if (round_trip) {
    const std::vector<std::uint8_t> stream = encoders::encode_method10(payload);
    const auto result = run(stream, plan, payload.size());
    if (!result.fault.empty()) fail(result.fault.c_str());
    if (!result.finished) fail("round trip did not finish");
    if (!std::equal(result.output.begin(), result.output.end(), payload.begin(), payload.end())) {
      fail("round trip gave other bytes");
    }
    return;
  }

  const auto whole = run(payload, testing::whole_plan(payload.size()), output_cap, start);
  const bool capped = whole.fault == beyond_cap;
  if (!whole.finished && !capped)
    fail(whole.fault.empty() ? "whole input did not finish" : whole.fault.c_str());
  const auto split = run(payload, plan, capped ? output_cap : whole.output.size(), start);
  if (capped) {
    // Both runs went past the cap: what they put out up to there must agree.
    if (split.fault != beyond_cap)
      fail(split.fault.empty() ? "split input ended" : split.fault.c_str());
    if (!std::equal(split.output.begin(), split.output.begin() + output_cap, whole.output.begin()))
      fail("output depends on the division of input and room");
    return;
  }
  if (!split.fault.empty()) fail(split.fault.c_str());
  if (!split.finished) fail("split input did not finish");
  if (split.output != whole.output) fail("output depends on the division of input and room");
}

}  // namespace zum::fuzz

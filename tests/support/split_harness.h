// Drives a decoder the way the expansion pipeline does, with chosen block sizes and room, so that
// tests can check that the output never depends on how input and room are divided.
//
// What it keeps of the pipeline's contract:
//  - a new block is read to the start of the input buffer only when the current one is used up;
//    the unconsumed rest of a block is offered again in place;
//  - the buffer is scribbled over before each new block, so a decoder that keeps pointers into an
//    old block, or reads past inCount, shows up as wrong output;
//  - after all input the decoder gets empty last blocks until it returns 1;
//  - room past outCount is guarded: a decoder that writes beyond the room asked fails the run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace zum::testing {

// expand without the work argument: tests bind the work area themselves.
using Expand =
    std::function<std::uint8_t(const std::uint8_t* in, std::uint16_t& inCount, std::uint8_t* out,
                               std::uint16_t& outCount, std::uint16_t last)>;

struct SplitPlan {
  std::function<std::size_t()> next_block;   // size of the next block read (at least 1)
  std::function<std::uint16_t()> next_room;  // room offered to the next call (at least 1)
};

struct SplitResult {
  std::vector<std::uint8_t> output;
  bool finished = false;  // the decoder returned 1
  std::string fault;      // empty when the run kept the contract
};

// Runs init, then expand until it returns 1, the output passes max_output, or the decoder stops
// making progress (the latter two are faults).
inline SplitResult run_split(const std::function<void()>& init, const Expand& expand,
                             std::span<const std::uint8_t> input, const SplitPlan& plan,
                             std::size_t max_output) {
  constexpr std::uint8_t scribble = 0xA5;
  constexpr std::size_t guard = 64;
  SplitResult result;
  std::vector<std::uint8_t> block;
  std::vector<std::uint8_t> out;
  std::size_t read_so_far = 0;
  std::size_t offset = 0;      // where the unconsumed bytes of the block begin
  std::size_t block_left = 0;  // unconsumed bytes of the block
  bool last = false;
  bool need_block = true;
  int idle_calls = 0;

  init();
  for (;;) {
    if (need_block) {
      // No block is larger than the pipeline's largest input buffer.
      constexpr std::size_t largest_block = 65024;
      std::size_t size = std::min(
          {std::max<std::size_t>(plan.next_block(), 1), largest_block, input.size() - read_so_far});
      block.assign(std::max<std::size_t>(size, 1) + guard, scribble);
      std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(read_so_far), size, block.begin());
      read_so_far += size;
      offset = 0;
      block_left = size;
      last = size == 0 || read_so_far == input.size();
      need_block = false;
    }
    std::uint16_t room = std::max<std::uint16_t>(plan.next_room(), 1);
    out.assign(room + guard, scribble);
    auto in_count = static_cast<std::uint16_t>(block_left);
    std::uint16_t out_count = room;
    std::uint8_t finished =
        expand(block.data() + offset, in_count, out.data(), out_count, last ? 1 : 0);
    if (in_count > block_left) {
      result.fault = "consumed more input than offered";
      return result;
    }
    if (out_count > room) {
      result.fault = "wrote more than the room offered";
      return result;
    }
    for (std::size_t i = room; i < out.size(); ++i) {
      if (out[i] != scribble) {
        result.fault = "wrote past the room offered";
        return result;
      }
    }
    result.output.insert(result.output.end(), out.begin(), out.begin() + out_count);
    if (finished == 1) {
      result.finished = true;
      return result;
    }
    if (result.output.size() > max_output) {
      result.fault = "output beyond the expected size";
      return result;
    }
    idle_calls = (in_count == 0 && out_count == 0) ? idle_calls + 1 : 0;
    if (idle_calls > 4) {
      result.fault = "no progress";
      return result;
    }
    offset += in_count;
    block_left -= in_count;
    if (block_left == 0) need_block = true;
  }
}

// Common plans.
inline SplitPlan whole_plan(std::size_t input_size, std::uint16_t room = 4096) {
  return {[input_size] { return std::max<std::size_t>(input_size, 1); }, [room] { return room; }};
}

inline SplitPlan byte_plan(std::uint16_t room = 4096) {
  return {[] { return std::size_t{1}; }, [room] { return room; }};
}

// Random block sizes from 1 to max_block and room from min_room to max_room, from a fixed seed.
inline SplitPlan random_plan(std::uint32_t seed, std::size_t max_block, std::uint16_t min_room,
                             std::uint16_t max_room) {
  auto rng = std::make_shared<std::mt19937>(seed);
  return {
      [rng, max_block] { return std::uniform_int_distribution<std::size_t>(1, max_block)(*rng); },
      [rng, min_room, max_room] {
        return static_cast<std::uint16_t>(
            std::uniform_int_distribution<unsigned>(min_room, max_room)(*rng));
      }};
}

// Room as the pipeline offers it, 501 to 4,096 bytes, except that about small_share calls in 256
// get 1 to 9 bytes, which stop the decoder at other places; blocks of 1 to max_block bytes.
inline SplitPlan pipeline_plan(std::uint32_t seed, std::size_t max_block, unsigned small_share) {
  auto rng = std::make_shared<std::mt19937>(seed);
  return {
      [rng, max_block] { return std::uniform_int_distribution<std::size_t>(1, max_block)(*rng); },
      [rng, small_share] {
        const bool small = ((*rng)() & 255u) < small_share;
        return static_cast<std::uint16_t>(
            std::uniform_int_distribution<unsigned>(small ? 1 : 501, small ? 9 : 4096)(*rng));
      }};
}

}  // namespace zum::testing

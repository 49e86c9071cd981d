// The member-data encoders in streaming, small-memory forms: push the input in pieces of any
// size, take the output through room of any size, and the stream is the same for every division
// of both. Each is an object the caller owns, plus the work memory it states (tables in one or
// two regions, far memory on DOS), given at begin; nothing else is touched, nothing allocated.
//
// Use:
//   enc.begin(regions..., options);
//   for each input piece: while not all of it is taken: step = enc.feed(rest, room) and hand on
//     step.written bytes of room; step.taken bytes of the piece are used
//   do: end = enc.finish(room) and hand on end.written bytes; until end.done
//
// feed takes input only while the encoder's own small store of output (Spill::capacity bytes)
// has room, so a call with little room may take little input: the caller offers the rest again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/encoders/far.h"

namespace zum::archive {

struct FeedResult {
  std::size_t taken;    // input bytes used
  std::size_t written;  // output bytes put into the room
};

struct FinishResult {
  std::size_t written;  // output bytes put into the room
  bool done;            // the stream is complete; call no more
  // False only when method 11 was fed a byte value its survey never saw: the tree has no leaf
  // for it, and the stream does not hold the input (the caller must not store it).
  bool valid = true;
};

// Output made but not yet handed over, and the bit packer in front of it (lowest bit first).
class Spill {
 public:
  static constexpr std::uint16_t capacity = 256;
  void reset() { head_ = count_ = 0, acc_ = 0, used_ = 0; }
  std::uint16_t count() const { return count_; }
  std::uint16_t room() const { return static_cast<std::uint16_t>(capacity - count_); }
  void byte(std::uint8_t b) {
    buf_[(head_ + count_) % capacity] = b;
    ++count_;
  }
  // Appends the low n bits of value (n at most 25).
  void bits(std::uint32_t value, unsigned n) {
    acc_ |= value << used_;
    used_ += n;
    while (used_ >= 8) {
      byte(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
      used_ -= 8;
    }
  }
  // Bits held that do not yet fill a byte.
  unsigned pending_bits() const { return used_; }
  // Pads the last byte with zero bits.
  void close_bits() {
    if (used_ != 0) byte(static_cast<std::uint8_t>(acc_));
    acc_ = 0;
    used_ = 0;
  }
  // Moves as much as fits into room; returns how much.
  std::size_t drain(std::uint8_t* out, std::size_t room);

 private:
  std::uint8_t buf_[capacity]{};
  std::uint16_t head_ = 0, count_ = 0;
  std::uint32_t acc_ = 0;
  unsigned used_ = 0;
};

// Where a byte goes: a function and the object it belongs to.
struct ByteSink {
  void (*put)(void* to, std::uint8_t b);
  void* to;
  void operator()(std::uint8_t b) const { put(to, b); }
};

// The 0x90 run-length layer a byte at a time: a run of four or more equal bytes b (b not 0x90)
// becomes b, 0x90, n (n up to 255) and goes on with 0x90, m + 1 for m more copies once at least
// two more are owed; each 0x90 is written 0x90, 0x00. Put gives at most 4 bytes, end at most 2.
class RunLengthLayer {
 public:
  void reset() { have_ = false, copies_ = 0, counted_ = false; }
  void put(std::uint8_t b, ByteSink sink);
  void end(ByteSink sink);

 private:
  static constexpr std::uint8_t escape = 0x90;
  static constexpr unsigned longest = 255;
  bool have_ = false;     // byte_ is the plain byte of a run in progress
  bool counted_ = false;  // a count has followed it already
  std::uint8_t byte_ = 0;
  unsigned copies_ = 0;  // owed after the plain byte and the counts written
};

// The feed of the encoders that take their input a byte at a time (methods 3, 8, 9 and 10):
// each byte of in goes through the layer (when there is one) to sink while the spill has room
// for the most one byte can add to it (most), and what the spill holds goes into room.
FeedResult feed_bytes(Spill& spill, unsigned most, RunLengthLayer* layer, ByteSink sink,
                      const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t room);
// Their finish: end(self) once the spill has room for the most it adds (most), then what the
// spill holds goes into room; done when it has all gone.
FinishResult finish_bytes(Spill& spill, unsigned most, bool& ended, void (*end)(void* self),
                          void* self, std::uint8_t* out, std::size_t room);

// ---- Method 3: the run-length layer alone. No work memory.
class Method3Encoder {
 public:
  static constexpr std::size_t work_size = 0;
  void begin();
  FeedResult feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t room);
  FinishResult finish(std::uint8_t* out, std::size_t room);

 private:
  Spill spill_;
  RunLengthLayer layer_;
  bool ended_ = false;
};

// ---- Methods 8 and 9: chunked LZW (method 8 over the run-length layer, its width byte first).
struct LzwOptions {
  bool method8 = false;  // else method 9 (width 13, no run-length layer)
  unsigned width = 13;   // method 8: the maximum code width, 9 to 13
};

class LzwEncoder {
 public:
  // One region: the lookup slots, the prefixes and the suffixes of the dictionary.
  static constexpr std::uint32_t slot_count = 16384;
  static constexpr std::uint32_t entry_count = 8192;
  static constexpr std::uint32_t slots_at = 0;
  static constexpr std::uint32_t prefixes_at = slots_at + 2 * slot_count;
  static constexpr std::uint32_t suffixes_at = prefixes_at + 2 * entry_count;
  static constexpr std::size_t work_size = suffixes_at + entry_count;
  static_assert(work_size <= region_limit);

  // false when the options are out of range (nothing is begun).
  bool begin(Region work, const LzwOptions& options);
  FeedResult feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t room);
  FinishResult finish(std::uint8_t* out, std::size_t room);

 private:
  void byte(std::uint8_t b);
  static void to_lzw(void* self, std::uint8_t b);  // byte, as a sink
  void put_code(unsigned code);
  void end_chunk();
  bool handled();
  void clear();

  Region work_;
  Table<std::uint16_t, 0, slots_at> slots_;  // entry code + 1 of each lookup slot, 0 empty
  Table<std::uint16_t, 0, prefixes_at> prefixes_;
  Table<std::uint8_t, 0, suffixes_at> suffixes_;
  Spill spill_;
  RunLengthLayer layer_;
  bool rle_ = false;
  bool ended_ = false;
  bool have_ = false;  // current_ holds the code of the string matched so far
  unsigned current_ = 0;
  // The decoder's numbering and width, as they will be when it reads the next code.
  unsigned code_limit_ = 0, max_width_ = 0, next_code_ = 0, code_width_ = 0, max_code_ = 0;
  unsigned chunk_codes_ = 0, chunk_width_ = 0;  // codes in the current chunk, its width
  // The ratio watch once the dictionary is full: input bytes and output bits so far.
  std::uint32_t bytes_in_ = 0, next_check_ = 0, bits_out_ = 0, best_ratio_ = 0;
};

// ---- Method 10: recycling LZW over the run-length layer, greedy longest match.
class Method10Encoder {
 public:
  static constexpr std::uint32_t slots = 7936;  // slot 0 is never an entry
  static constexpr std::uint32_t buckets = 4096;
  static constexpr std::uint32_t ring_size = 500;
  static constexpr std::uint32_t prefixes_at = 0;
  static constexpr std::uint32_t chain_at = prefixes_at + 2 * slots;
  static constexpr std::uint32_t heads_at = chain_at + 2 * slots;
  static constexpr std::uint32_t suffixes_at = heads_at + 2 * buckets;
  static constexpr std::uint32_t ages_at = suffixes_at + slots;
  static constexpr std::uint32_t ring_at = ages_at + slots;
  static constexpr std::size_t work_size = ring_at + ring_size;
  static_assert(work_size <= region_limit);

  void begin(Region work);
  FeedResult feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t room);
  FinishResult finish(std::uint8_t* out, std::size_t room);

 private:
  void byte(std::uint8_t b);
  static void to_codes(void* self, std::uint8_t b);  // byte, as a sink
  void write_code(int code);
  void apply(int code, std::uint8_t first);
  std::uint16_t find(int code, std::uint8_t b) const;
  void link(std::uint16_t slot);
  void unlink(std::uint16_t slot);
  std::uint16_t recycle_scan();
  static std::uint32_t bucket(int code, std::uint8_t b) {
    return (static_cast<std::uint32_t>(code + 256) * 31u + b * 2053u) % buckets;
  }

  Region work_;
  Table<std::int16_t, 0, prefixes_at> prefix_;
  Table<std::uint16_t, 0, chain_at> chain_;  // next entry in the same bucket, 0 at the end
  Table<std::uint16_t, 0, heads_at> heads_;
  Table<std::uint8_t, 0, suffixes_at> suffix_;
  Table<std::uint8_t, 0, ages_at> age_;
  Table<std::uint8_t, 0, ring_at> ring_;
  Spill spill_;
  RunLengthLayer layer_;
  bool ended_ = false;
  bool have_ = false;
  int code_ = 0;            // the string matched so far
  std::uint8_t first_ = 0;  // its first byte
  unsigned code_width_ = 1;
  bool flagged_ = true;
  std::uint16_t width_limit_ = 2, last_entry_ = 0, recycle_cursor_ = 1;
  int previous_ = 0;
  int ring_references_ = 0;
  unsigned ring_cursor_ = 0;
};

// ---- Method 11: LZ77 over the 8,192-byte window with one stored code tree per member.
//
// The tree must stand before the codes, so the encoder first gathers a sample (the first
// sample_size bytes of the input, or all of it when shorter), parses it to count the symbols and
// builds the tree from those counts; then it parses the whole input for real. A tree holds at
// most 315 leaves: when the whole input is not known, every literal and the end code get one and
// the 58 left go to the match lengths the sample used most (3 always among them). With survey,
// the caller instead first pushes the whole input through survey() (it is parsed and counted,
// nothing comes out), calls end_survey(), and then feeds the same input again, byte for byte:
// the tree then fits the whole member. (Fed other bytes, the stream still holds them as long as
// every byte value fed was surveyed; otherwise finish says the stream is not valid.)
struct Method11Options {
  unsigned depth = 64;  // candidates a match search visits
  bool lazy = true;     // the counting parse looks one byte ahead before taking a match
  bool optimal = true;  // the real parse: cheapest path through each block; else as counted
  unsigned nice = 128;  // the optimal parse takes a match this long as it is
};

class Method11Encoder {
 public:
  static constexpr std::uint32_t history_size = 32768;  // bytes of input held, a power of two
  static constexpr std::uint32_t hash_size = 8192;
  static constexpr std::uint32_t window = 8192;
  static constexpr std::uint32_t sample_size = 24576;
  static constexpr unsigned alphabet = 510;    // literals, end code, lengths 3 to 255
  static constexpr unsigned max_leaves = 315;  // what the decoder's 629 tree entries hold
  static constexpr unsigned longest = 255;
  static constexpr unsigned entries = 2 * (max_leaves - 1);
  // Region 0: the input history and the hash heads. Region 1: the chains, the tree's scratch
  // tables and its entries.
  static constexpr std::uint32_t history_at = 0;
  static constexpr std::uint32_t heads_at = history_at + history_size;
  static constexpr std::size_t work_size_first = heads_at + 2 * hash_size;
  static constexpr std::uint32_t chain_at = 0;
  static constexpr std::uint32_t weight_at = chain_at + 2 * window;
  static constexpr std::uint32_t kid0_at = weight_at + 2 * (alphabet + max_leaves);
  static constexpr std::uint32_t kid1_at = kid0_at + 2 * max_leaves;
  static constexpr std::uint32_t entries_at = kid1_at + 2 * max_leaves;
  static constexpr std::uint32_t queue_at = entries_at + 2 * entries;
  static constexpr std::uint32_t pair_at = queue_at + 2 * max_leaves;
  static constexpr std::uint32_t path_at = pair_at + 2 * max_leaves;
  static constexpr std::uint32_t depth_at = path_at + 4 * max_leaves;
  static constexpr std::uint32_t block = 4096;  // positions the optimal parse plans at once
  static constexpr std::uint32_t cost_at = (depth_at + max_leaves + 3) & ~3u;  // aligned
  static constexpr std::uint32_t arrive_distance_at = cost_at + 4 * (block + 1);
  static constexpr std::uint32_t arrive_length_at = arrive_distance_at + 2 * (block + 1);
  static constexpr std::size_t work_size_second = arrive_length_at + (block + 1);
  static_assert(work_size_first <= region_limit && work_size_second <= region_limit);

  void begin(Region first, Region second, const Method11Options& options = {});
  // The survey pass: every input byte once, in any pieces; then end_survey.
  void survey(const std::uint8_t* in, std::size_t n);
  void end_survey();
  FeedResult feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t room);
  FinishResult finish(std::uint8_t* out, std::size_t room);

 private:
  struct Match {
    unsigned length;
    unsigned distance;
  };
  enum class Phase : std::uint8_t { sample, survey, header, codes, done };

  FeedResult run(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t room,
                 bool ending);
  void take(std::uint8_t b);
  bool room_to_take() const;
  bool can_step(bool ending) const;
  void step(bool ending);
  void count_all();
  void tree_ready(bool held);
  void parse_step(bool dry);
  void plan_block();
  void emit_planned();
  std::uint32_t cost(std::uint32_t i) const;
  void set_cost(std::uint32_t i, std::uint32_t c) const;
  Match longest_match(std::uint32_t p, bool dry);
  void insert(std::uint32_t p);
  void reset_search();
  void choose_leaves();
  void build_tree();
  std::uint8_t at(std::uint32_t p) const { return history_.get(p % history_size); }
  unsigned same(std::uint32_t from, std::uint32_t p, unsigned most) const;
  unsigned literal_cost(std::uint8_t b, bool dry) const;
  unsigned match_cost(Match m, std::uint32_t p, bool dry) const;
  unsigned saving(Match m, std::uint32_t p, bool dry) const;
  void emit_literal(std::uint8_t b, bool dry);
  void emit_match(Match m, std::uint32_t p, bool dry);

  Region first_, second_;
  Table<std::uint8_t, 0, history_at> history_;
  Table<std::uint16_t, 0, heads_at> heads_;
  Table<std::uint16_t, 1, chain_at> chain_;
  Table<std::uint16_t, 1, weight_at> weight_;
  Table<std::uint16_t, 1, kid0_at> kid0_;
  Table<std::uint16_t, 1, kid1_at> kid1_;
  Table<std::uint16_t, 1, entries_at> entries_;
  Table<std::uint16_t, 1, queue_at> queue_;
  Table<std::uint16_t, 1, pair_at> pair_;
  Table<std::uint16_t, 1, path_at> path_;
  Table<std::uint8_t, 1, depth_at> depth_;
  // The optimal parse's block: the cheapest cost of reaching each position and the last step
  // there; once planned, the costs give way to each step's length and distance (length in the
  // low half).
  Table<std::uint32_t, 1, cost_at> cost_;
  Table<std::uint8_t, 1, arrive_length_at> arrive_length_;
  Table<std::uint16_t, 1, arrive_distance_at> arrive_distance_;
  Method11Options options_;
  Spill spill_;
  Phase phase_ = Phase::sample;
  bool exact_ = false;     // the tree was counted over the whole input
  std::uint32_t end_ = 0;  // input bytes taken
  std::uint32_t pos_ = 0;  // bytes parsed
  Match carried_{0, 0};    // the match found one byte ahead, for the position pos_
  bool carried_valid_ = false;
  bool unfit_ = false;             // a literal without a leaf was met: see FinishResult
  bool emitting_ = false;          // a planned block is being written
  std::uint32_t block_start_ = 0;  // its first position
  std::uint32_t emit_at_ = 0;      // its next position to write
  unsigned entry_count_ = 0, entry_width_ = 0;
  unsigned header_next_ = 0;  // tree entries written
  bool header_started_ = false;
  std::uint32_t present_[8]{};  // the byte values the input holds
  std::uint32_t counts_[alphabet]{};
  std::uint32_t code_[alphabet]{};      // each leaf's code, its first bit lowest
  std::uint8_t length_[alphabet]{};     // each leaf's code length, 0 for no leaf
  std::uint8_t fitted_[longest + 1]{};  // the longest length with a leaf up to each length
};

}  // namespace zum::archive

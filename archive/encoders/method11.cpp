// Method 11: LZ77 over the 8,192-byte window with one stored code tree per member.
//
// The input is held in a history of history_size bytes (the window behind the parse and the
// bytes ahead of it) and searched through hash chains of three-byte strings: heads per hash
// value, and per window position the position before it with the same hash, all as 16-bit
// positions. A candidate is only a hint: its distance is checked against the window and the
// bytes are compared, so a stale or wrapped link can cost time but never a wrong match.
//
// The parse is lazy: a match is taken unless the match one byte further on saves more bits,
// each priced by the tree's code lengths (by fixed guesses while the tree is being counted).
// A step is taken only while the longest match and one more byte lie ahead (or at the end), so
// what it decides never depends on how the input was divided.
//
// The tree: when the whole input is known before the tree is needed (it fits in the sample, or
// the caller surveyed it), the tree has leaves only for the byte values the input holds, the end
// code and the match lengths the counting parse used most; otherwise for every byte value, the
// end code and the lengths the sample used most. The real parse cuts every match to a length
// with a leaf.
#include <bit>

#include "archive/encoders/encoders.h"
#include "extractor/decoders/method11_codes.h"

namespace zum::archive {
namespace {

using method11::distance_code;
using method11::DistanceCode;

constexpr unsigned end_symbol = 256;
constexpr unsigned first_length_symbol = 257;
constexpr unsigned min_match = 3;
constexpr std::uint32_t lookahead = Method11Encoder::longest + 2;
constexpr unsigned no_leaf = 0;
constexpr std::uint16_t used_node = 0xFFFF;
// Most one step adds to the spill: a literal and a match at 23 + 8 + 7 bits, or 8 tree entries
// of up to 11 bits.
constexpr unsigned margin = 32;
static_assert(margin < Spill::capacity);

struct DistanceCodes {
  DistanceCode code[64];
};
constexpr DistanceCodes make_codes() {
  DistanceCodes t{};
  for (unsigned h = 0; h < 64; ++h) t.code[h] = distance_code(h);
  return t;
}
constexpr DistanceCodes distance_codes = make_codes();

std::uint32_t hash3(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const std::uint32_t key = static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b) << 8 |
                            static_cast<std::uint32_t>(c) << 16;
  return (key * 2654435761u) >> (32 - 13);
}
static_assert(Method11Encoder::hash_size == 1u << 13);

unsigned low_bits_at(std::uint32_t pos) {
  const std::uint32_t p = pos > 65535 - 60 ? 65535 : pos + 60;
  return method11::low_bit_count(p);
}

}  // namespace

void Method11Encoder::begin(Region first, Region second, const Method11Options& options) {
  first_ = first;
  second_ = second;
  enter_regions(first_, second_);
  history_ = {first};
  heads_ = {first};
  chain_ = {second};
  weight_ = {second};
  kid0_ = {second};
  kid1_ = {second};
  entries_ = {second};
  queue_ = {second};
  pair_ = {second};
  path_ = {second};
  cost_ = {second};
  arrive_length_ = {second};
  arrive_distance_ = {second};
  depth_ = {second};
  options_ = options;
  if (options_.depth == 0) options_.depth = 1;
  spill_.reset();
  phase_ = Phase::sample;
  exact_ = false;
  unfit_ = false;
  for (unsigned s = 0; s < alphabet; ++s) counts_[s] = 0, code_[s] = 0, length_[s] = no_leaf;
  for (auto& w : present_) w = 0;
  reset_search();
  end_ = 0;
}

void Method11Encoder::reset_search() {
  fill(heads_, 0, hash_size, std::uint16_t{0});
  fill(chain_, 0, window, std::uint16_t{0});
  pos_ = 0;
  carried_valid_ = false;
  emitting_ = false;
}

void Method11Encoder::insert(std::uint32_t p) {
  if (p + 2 >= end_) return;
  const std::uint32_t h = hash3(at(p), at(p + 1), at(p + 2));
  chain_.put(p % window, heads_.get(h));
  heads_.put(h, static_cast<std::uint16_t>(p));
}

// How many of the most bytes from p equal those from an earlier position (most at least 1).
unsigned Method11Encoder::same(std::uint32_t from, std::uint32_t p, unsigned most) const {
  const std::uint32_t a = from % history_size, b = p % history_size;
  if (a + most <= history_size && b + most <= history_size)
    return static_cast<unsigned>(history_.common(a, b, most));
  unsigned n = 0;
  while (n < most && at(from + n) == at(p + n)) ++n;
  return n;
}

// The longest match at p among the nearest candidates, cut to a length with a leaf.
Method11Encoder::Match Method11Encoder::longest_match(std::uint32_t p, bool dry) {
  Match best{0, 0};
  if (p + min_match > end_) return best;
  const std::uint32_t ahead = end_ - p;
  const unsigned most = ahead < longest ? static_cast<unsigned>(ahead) : longest;
  std::uint32_t reach = method11::max_distance(p);
  if (reach > p) reach = p;
  std::uint16_t candidate = heads_.get(hash3(at(p), at(p + 1), at(p + 2)));
  std::uint32_t last_distance = 0;
  for (unsigned visits = options_.depth; visits != 0; --visits) {
    const std::uint32_t distance = (p - candidate) & 0xFFFFu;
    if (distance <= last_distance || distance > reach) break;
    last_distance = distance;
    const std::uint32_t from = p - distance;
    if (best.length == 0 || at(from + best.length) == at(p + best.length)) {
      unsigned n = same(from, p, most);
      if (!dry) n = fitted_[n];
      if (n >= min_match && n > best.length) {
        best = {n, distance};
        if (n == most) break;
      }
    }
    candidate = chain_.get(from % window);
  }
  return best;
}

// A literal without a leaf (fed input that its survey never saw) is priced out of reach, so
// that the parse covers it with a match where it can.
constexpr unsigned no_leaf_cost = 4096;

unsigned Method11Encoder::literal_cost(std::uint8_t b, bool dry) const {
  if (dry) return 8;
  return length_[b] == no_leaf ? no_leaf_cost : length_[b];
}

unsigned Method11Encoder::match_cost(Match m, std::uint32_t p, bool dry) const {
  const unsigned nb = low_bits_at(p);
  const unsigned h = (m.distance - 1) >> nb;
  const unsigned sym = first_length_symbol + m.length - min_match;
  const unsigned length_bits = dry ? 7 : length_[sym];
  return length_bits + distance_codes.code[h].length + nb;
}

// Bits a match saves over literals for the same bytes (0 when it saves none).
unsigned Method11Encoder::saving(Match m, std::uint32_t p, bool dry) const {
  if (m.length < min_match) return 0;
  unsigned literals = 0;
  for (unsigned k = 0; k < m.length; ++k) literals += literal_cost(at(p + k), dry);
  const unsigned cost = match_cost(m, p, dry);
  return literals > cost ? literals - cost : 0;
}

void Method11Encoder::emit_literal(std::uint8_t b, bool dry) {
  if (dry)
    ++counts_[b];
  else if (length_[b] == no_leaf)
    unfit_ = true;
  else
    spill_.bits(code_[b], length_[b]);
}

void Method11Encoder::emit_match(Match m, std::uint32_t p, bool dry) {
  const unsigned sym = first_length_symbol + m.length - min_match;
  if (dry) {
    ++counts_[sym];
    return;
  }
  const unsigned nb = low_bits_at(p);
  const std::uint32_t d = m.distance - 1;
  const DistanceCode c = distance_codes.code[d >> nb];
  spill_.bits(code_[sym], length_[sym]);
  spill_.bits(c.bits, c.length);
  if (nb != 0) spill_.bits(d & ((1u << nb) - 1), nb);
}

void Method11Encoder::parse_step(bool dry) {
  const std::uint32_t p = pos_;
  const Match here = carried_valid_ ? carried_ : longest_match(p, dry);
  carried_valid_ = false;
  insert(p);
  const unsigned gain = saving(here, p, dry);
  if (gain == 0) {
    emit_literal(at(p), dry);
    pos_ = p + 1;
    return;
  }
  if (options_.lazy && p + 1 < end_) {
    const Match next = longest_match(p + 1, dry);
    if (saving(next, p + 1, dry) > gain) {
      emit_literal(at(p), dry);
      carried_ = next;
      carried_valid_ = true;
      pos_ = p + 1;
      return;
    }
  }
  emit_match(here, p, dry);
  for (std::uint32_t q = p + 1; q < p + here.length; ++q) insert(q);
  pos_ = p + here.length;
}

std::uint32_t Method11Encoder::cost(std::uint32_t i) const {
  return cost_.get(i);
}

void Method11Encoder::set_cost(std::uint32_t i, std::uint32_t c) const {
  cost_.put(i, c);
}

// The cheapest way through the next block by the tree's code lengths: every position reached is
// offered a literal and, for each length up to the longest match found, the nearest match of at
// least that length; a match of nice length or more is taken as it is, its positions skipped.
// Matches stop at the block's end, so the plan depends on nothing after it.
void Method11Encoder::plan_block() {
  const std::uint32_t s = pos_;
  const std::uint32_t e = end_ - s < block ? end_ : s + block;
  const std::uint32_t n = e - s;
  constexpr std::uint32_t unreached = 0xFFFFFFFFu;
  for (std::uint32_t i = 0; i <= n; ++i) set_cost(i, unreached);
  set_cost(0, 0);
  auto relax = [this](std::uint32_t j, std::uint32_t c, unsigned length, unsigned distance) {
    if (c < cost(j)) {
      set_cost(j, c);
      arrive_length_.put(j, static_cast<std::uint8_t>(length));
      arrive_distance_.put(j, static_cast<std::uint16_t>(distance));
    }
  };
  for (std::uint32_t p = s; p < e;) {
    const std::uint32_t i = p - s;
    const std::uint32_t here = cost(i);
    relax(i + 1, here + literal_cost(at(p), false), 1, 0);
    unsigned best = 0;
    if (p + min_match <= e) {
      const std::uint32_t left = e - p;
      const unsigned most = left < longest ? static_cast<unsigned>(left) : longest;
      std::uint32_t reach = method11::max_distance(p);
      if (reach > p) reach = p;
      const unsigned nb = low_bits_at(p);
      std::uint16_t candidate = heads_.get(hash3(at(p), at(p + 1), at(p + 2)));
      std::uint32_t last_distance = 0;
      for (unsigned visits = options_.depth; visits != 0; --visits) {
        const std::uint32_t distance = (p - candidate) & 0xFFFFu;
        if (distance <= last_distance || distance > reach) break;
        last_distance = distance;
        const std::uint32_t from = p - distance;
        if (best < min_match || at(from + best) == at(p + best)) {
          const unsigned m = same(from, p, most);
          if (m > best) {
            const unsigned distance_bits = distance_codes.code[(distance - 1) >> nb].length + nb;
            for (unsigned length = best + 1 > min_match ? best + 1 : min_match; length <= m;
                 ++length) {
              const unsigned bits = length_[first_length_symbol + length - min_match];
              if (bits != no_leaf) relax(i + length, here + bits + distance_bits, length, distance);
            }
            best = m;
            if (m == most) break;
          }
        }
        candidate = chain_.get(from % window);
      }
    }
    insert(p);
    const unsigned jump = fitted_[best];
    if (jump >= options_.nice) {
      for (std::uint32_t q = p + 1; q < p + jump; ++q) insert(q);
      p += jump;
    } else {
      ++p;
    }
  }
  // Back from the end: each step's length and distance, put at the position it starts from.
  for (std::uint32_t q = n; q > 0;) {
    const unsigned length = arrive_length_.get(q);
    const unsigned distance = arrive_distance_.get(q);
    q -= length;
    cost_.put(q, length | static_cast<std::uint32_t>(distance) << 16);
  }
  block_start_ = s;
  emit_at_ = s;
  pos_ = e;
  emitting_ = n != 0;
}

void Method11Encoder::emit_planned() {
  const std::uint32_t i = emit_at_ - block_start_;
  const std::uint32_t step = cost_.get(i);
  const unsigned length = step & 0xFFFFu;
  if (length == 1)
    emit_literal(at(emit_at_), false);
  else
    emit_match({length, step >> 16}, emit_at_, false);
  emit_at_ += length;
  if (emit_at_ == pos_) emitting_ = false;
}

// Which symbols get a leaf: the byte values (all of them, or those the input holds when the
// whole input was counted), the end code and the match lengths the counting parse used most.
// Leaves are marked with a code length of 1 until the tree gives them their real ones.
void Method11Encoder::choose_leaves() {
  unsigned leaves = 0;
  for (unsigned s = 0; s < alphabet; ++s) length_[s] = no_leaf;
  for (unsigned b = 0; b < 256; ++b) {
    if (exact_ && (present_[b / 32] >> (b % 32) & 1u) == 0) continue;
    length_[b] = 1;
    ++leaves;
  }
  length_[end_symbol] = 1;
  ++leaves;
  if (leaves < 2) {
    // A tree needs two leaves: an empty member gets an unused literal beside the end code.
    length_[0] = 1;
    ++leaves;
  }
  // Without the whole input, 3 always has a leaf, so that every match can be cut to one.
  if (!exact_ && leaves < max_leaves) {
    length_[first_length_symbol] = 1;
    ++leaves;
  }
  while (leaves < max_leaves) {
    unsigned best = 0;
    std::uint32_t best_count = 0;
    for (unsigned s = first_length_symbol; s < alphabet; ++s)
      if (length_[s] == no_leaf && counts_[s] > best_count) best = s, best_count = counts_[s];
    if (best == 0) {
      if (exact_) break;
      // Lengths the sample did not use, shortest first, for what follows it.
      for (unsigned s = first_length_symbol; s < alphabet && best == 0; ++s)
        if (length_[s] == no_leaf) best = s;
    }
    length_[best] = 1;
    ++leaves;
  }
  unsigned fit = 0;
  for (unsigned n = 0; n <= longest; ++n) {
    if (n >= min_match && length_[first_length_symbol + n - min_match] != no_leaf) fit = n;
    fitted_[n] = static_cast<std::uint8_t>(fit);
  }
}

// The tree from the counts: Huffman over the symbols with leaves, laid out pair by pair from
// the root down (the root is the last pair), every inner node the first entry of its pair.
// Huffman nodes: the symbols 0 to 509 as leaves, then the inner nodes from alphabet on.
void Method11Encoder::build_tree() {
  choose_leaves();
  // Weights within 16 bits, in place of the counts: a symbol never counted weighs least.
  std::uint32_t* weights = counts_;
  unsigned leaves = 0;
  for (unsigned s = 0; s < alphabet; ++s) {
    const bool leaf = length_[s] != no_leaf;
    weights[s] = leaf ? (exact_ ? weights[s] + 1 : 2 * weights[s] + 1) : 0;
    leaves += leaf ? 1 : 0;
  }
  for (;;) {
    std::uint32_t total = 0;
    for (unsigned s = 0; s < alphabet; ++s) total += weights[s];
    if (total <= 60000) break;
    for (unsigned s = 0; s < alphabet; ++s)
      if (weights[s] != 0) weights[s] = (weights[s] + 1) / 2;
  }
  for (unsigned s = 0; s < alphabet; ++s)
    weight_.put(s, weights[s] == 0 ? used_node : static_cast<std::uint16_t>(weights[s]));

  // Huffman: join the two lightest nodes (the lower number first among equals) leaves - 1 times.
  const unsigned inner = leaves - 1;
  for (unsigned k = 0; k < inner; ++k) {
    const unsigned nodes = alphabet + k;
    unsigned a = used_node, b = used_node;
    std::uint32_t wa = 0x10000, wb = 0x10000;
    for (unsigned i = 0; i < nodes; ++i) {
      const std::uint16_t w = weight_.get(i);
      if (w == used_node) continue;
      if (w < wa) {
        b = a, wb = wa;
        a = i, wa = w;
      } else if (w < wb) {
        b = i, wb = w;
      }
    }
    kid0_.put(k, static_cast<std::uint16_t>(a));
    kid1_.put(k, static_cast<std::uint16_t>(b));
    weight_.put(a, used_node);
    weight_.put(b, used_node);
    weight_.put(nodes, static_cast<std::uint16_t>(wa + wb));
  }

  // Layout, breadth first from the root, with each queued inner node's pair, path from the root
  // (its first bit lowest) and depth kept beside it.
  const unsigned n = 2 * inner;
  entry_count_ = n;
  unsigned largest = 0;
  auto enqueue = [this](unsigned k, unsigned node, unsigned pair, std::uint32_t path,
                        unsigned depth) {
    queue_.put(k, static_cast<std::uint16_t>(node));
    pair_.put(k, static_cast<std::uint16_t>(pair));
    path_.put(2 * k, static_cast<std::uint16_t>(path));
    path_.put(2 * k + 1, static_cast<std::uint16_t>(path >> 16));
    depth_.put(k, static_cast<std::uint8_t>(depth));
  };
  enqueue(0, alphabet + inner - 1, n - 2, 0, 0);
  unsigned head = 0, tail = 1;
  unsigned next_pair = n - 2;
  while (head < tail) {
    const unsigned node = queue_.get(head);
    const unsigned pair = pair_.get(head);
    const std::uint32_t node_path = static_cast<std::uint32_t>(path_.get(2 * head)) |
                                    static_cast<std::uint32_t>(path_.get(2 * head + 1)) << 16;
    const unsigned node_depth = depth_.get(head);
    ++head;
    for (unsigned side = 0; side < 2; ++side) {
      const unsigned kid = side == 0 ? kid0_.get(node - alphabet) : kid1_.get(node - alphabet);
      const std::uint32_t kid_path = node_path | static_cast<std::uint32_t>(side) << node_depth;
      unsigned value;
      if (kid < alphabet) {
        value = n + kid;
        code_[kid] = kid_path;
        length_[kid] = static_cast<std::uint8_t>(node_depth + 1);
      } else {
        next_pair -= 2;
        value = next_pair;
        enqueue(tail++, kid, next_pair, kid_path, node_depth + 1);
      }
      entries_.put(pair + side, static_cast<std::uint16_t>(value));
      if (value > largest) largest = value;
    }
  }
  entry_width_ = static_cast<unsigned>(std::bit_width(largest));
}

// The counting parse over everything held, as a member that ends there.
void Method11Encoder::count_all() {
  while (pos_ < end_) parse_step(true);
}

// held: everything counted is still in the history (the sample, or a whole short input). Then
// the optimal parse, priced by the first tree, counts it again and gives the tree it will use.
void Method11Encoder::tree_ready(bool held) {
  counts_[end_symbol] += 1;
  build_tree();
  if (held && options_.optimal) {
    for (auto& c : counts_) c = 0;
    reset_search();
    while (pos_ < end_) {
      plan_block();
      for (std::uint32_t p = block_start_; p < pos_;) {
        const unsigned length = cost_.get(p - block_start_) & 0xFFFFu;
        ++counts_[length == 1 ? at(p) : first_length_symbol + length - min_match];
        p += length;
      }
    }
    counts_[end_symbol] += 1;
    build_tree();
  }
  reset_search();
  header_next_ = 0;
  header_started_ = false;
  phase_ = Phase::header;
}

void Method11Encoder::take(std::uint8_t b) {
  history_.put(end_ % history_size, b);
  ++end_;
  present_[b / 32] |= 1u << (b % 32);
  if (phase_ == Phase::sample && end_ == sample_size) {
    count_all();
    tree_ready(true);
  }
}

bool Method11Encoder::room_to_take() const {
  const std::uint32_t oldest = pos_ > window ? pos_ - window : 0;
  return end_ - oldest < history_size;
}

void Method11Encoder::survey(const std::uint8_t* in, std::size_t n) {
  enter_regions(first_, second_);
  phase_ = Phase::survey;
  for (std::size_t i = 0; i < n;) {
    if (end_ - pos_ >= lookahead) {
      parse_step(true);
      continue;
    }
    history_.put(end_ % history_size, in[i]);
    present_[in[i] / 32] |= 1u << (in[i] % 32);
    ++end_;
    ++i;
  }
}

void Method11Encoder::end_survey() {
  enter_regions(first_, second_);
  count_all();
  exact_ = true;
  // A survey no longer than the history leaves all of it there, to be counted again.
  tree_ready(end_ <= history_size);
  end_ = 0;
}

bool Method11Encoder::can_step(bool ending) const {
  switch (phase_) {
    case Phase::sample:
      return ending;
    case Phase::header:
      return true;
    case Phase::codes:
      if (emitting_) return true;
      if (!options_.optimal) return ending ? pos_ < end_ : end_ - pos_ >= lookahead;
      // A block is planned only with every byte its searches and hashes read at hand.
      return ending ? pos_ < end_ : end_ - pos_ >= block + 2;
    default:
      return false;
  }
}

void Method11Encoder::step(bool ending) {
  if (phase_ == Phase::sample) {
    // The whole member is held: its tree is exact.
    count_all();
    exact_ = true;
    tree_ready(true);
    return;
  }
  if (phase_ == Phase::header) {
    if (!header_started_) {
      spill_.byte(static_cast<std::uint8_t>(entry_count_));
      spill_.byte(static_cast<std::uint8_t>(entry_count_ >> 8));
      spill_.byte(static_cast<std::uint8_t>(entry_width_));
      header_started_ = true;
      return;
    }
    for (unsigned k = 0; k < 8 && header_next_ < entry_count_; ++k)
      spill_.bits(entries_.get(header_next_++), entry_width_);
    if (header_next_ == entry_count_) phase_ = Phase::codes;
    return;
  }
  (void)ending;
  if (emitting_)
    emit_planned();
  else if (options_.optimal)
    plan_block();
  else
    parse_step(false);
}

FeedResult Method11Encoder::run(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                                std::size_t room, bool ending) {
  enter_regions(first_, second_);
  std::size_t written = spill_.drain(out, room);
  std::size_t i = 0;
  for (;;) {
    if (spill_.room() < margin) {
      written += spill_.drain(out + written, room - written);
      if (spill_.room() < margin) break;
    }
    if (can_step(ending)) {
      step(ending);
      continue;
    }
    if (i == n || !room_to_take()) break;
    take(in[i++]);
  }
  written += spill_.drain(out + written, room - written);
  return {i, written};
}

FeedResult Method11Encoder::feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                                 std::size_t room) {
  if (phase_ == Phase::survey) end_survey();  // a survey the caller did not end
  return run(in, n, out, room, false);
}

FinishResult Method11Encoder::finish(std::uint8_t* out, std::size_t room) {
  if (phase_ == Phase::survey) end_survey();
  FeedResult r = run(nullptr, 0, out, room, true);
  std::size_t written = r.written;
  if (phase_ == Phase::codes && pos_ == end_ && spill_.room() >= margin) {
    spill_.bits(code_[end_symbol], length_[end_symbol]);
    spill_.close_bits();
    phase_ = Phase::done;
  }
  written += spill_.drain(out + written, room - written);
  return {written, phase_ == Phase::done && spill_.count() == 0, !unfit_};
}

}  // namespace zum::archive

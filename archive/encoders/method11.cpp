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
  depth_ = {second};
  options_ = options;
  if (options_.depth == 0) options_.depth = 1;
  spill_.reset();
  phase_ = Phase::sample;
  exact_ = false;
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
}

void Method11Encoder::insert(std::uint32_t p) {
  if (p + 2 >= end_) return;
  const std::uint32_t h = hash3(at(p), at(p + 1), at(p + 2));
  chain_.put(p % window, heads_.get(h));
  heads_.put(h, static_cast<std::uint16_t>(p));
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
      unsigned n = 0;
      while (n < most && at(from + n) == at(p + n)) ++n;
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

unsigned Method11Encoder::literal_cost(std::uint8_t b, bool dry) const {
  return dry ? 8 : length_[b];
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

void Method11Encoder::tree_ready() {
  counts_[end_symbol] += 1;
  build_tree();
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
    tree_ready();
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
  tree_ready();
  end_ = 0;
}

bool Method11Encoder::can_step(bool ending) const {
  switch (phase_) {
    case Phase::sample:
      return ending;
    case Phase::header:
      return true;
    case Phase::codes:
      return ending ? pos_ < end_ : end_ - pos_ >= lookahead;
    default:
      return false;
  }
}

void Method11Encoder::step(bool ending) {
  if (phase_ == Phase::sample) {
    // The whole member is held: its tree is exact.
    count_all();
    exact_ = true;
    tree_ready();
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
  parse_step(false);
  (void)ending;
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
  if (phase_ == Phase::survey) phase_ = Phase::sample;  // survey without end_survey: as none
  return run(in, n, out, room, false);
}

FinishResult Method11Encoder::finish(std::uint8_t* out, std::size_t room) {
  FeedResult r = run(nullptr, 0, out, room, true);
  std::size_t written = r.written;
  if (phase_ == Phase::codes && pos_ == end_ && spill_.room() >= margin) {
    spill_.bits(code_[end_symbol], length_[end_symbol]);
    spill_.close_bits();
    phase_ = Phase::done;
  }
  written += spill_.drain(out + written, room - written);
  return {written, phase_ == Phase::done && spill_.count() == 0};
}

}  // namespace zum::archive

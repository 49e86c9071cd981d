// Method 11 encoder: LZ77 over the 8,192-byte window with one code tree per member for
// literals, match lengths and the end code, and the fixed distance code.
//
// The member is cut into pieces of a fixed size, each searched and parsed on its own (on as many
// threads as asked for), its searches primed with the 8,192 bytes before it; the pieces share
// one cost model and one tree, so the output is the same for every thread count.
//
// Levels 1 to 3 parse greedily with hash chains. Levels 4 to 9 parse each piece optimally for a
// cost model: a shortest path over every length of every match a binary-tree search finds
// (searched again in every parse, so that of each piece only its parse is kept, three bytes a
// match, and that only up to a quarter of the input in all: the pieces beyond it keep their
// counts and are parsed again when their parse is wanted), each symbol priced in sixteenths of
// a bit by its share of the symbols of the best parse so far (plus its share of the two tree
// entries its leaf takes), each distance by its length in the fixed code plus its low bits. The
// first parse is greedy; an optimal one with every length from 3 to 255, priced by the greedy
// counts, follows, and its counts choose the lengths the tree has room for; its matches are cut to
// them. Parses follow while they make the member smaller, up to the level's number; the smallest
// gives the stored tree.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "archiver/encoders/encoders.h"
#include "archiver/encoders/method11/bit_writer.h"
#include "archiver/encoders/method11/costs.h"
#include "archiver/encoders/method11/huffman.h"
#include "archiver/encoders/method11/parse.h"
#include "archiver/encoders/tasks.h"
#include "format/byte_order.h"

namespace zum::encoders {
namespace m11 {
namespace {

// One member packed: its pieces parsed in phases (the first parse, choosing the lengths, the
// refining parses) and then written, each phase a piece a task on the member's threads.
class Encoder {
 public:
  Encoder(std::span<const std::uint8_t> data, const Method11Options& options)
      : data_(data),
        level_(levels[options.level - 1]),
        threads_(resolve_threads(options.threads)),
        // The parses kept, in bytes. Most inputs parse to under a byte for four, but inputs of
        // short matches come near a byte a byte: beyond keep_limit a piece keeps only its
        // counts, and is parsed again when its steps are wanted (the same costs give the same
        // parse).
        keep_limit_(options.parse_room == Method11Options::automatic ? data.size() / 4 + piece_size
                                                                     : options.parse_room) {
    std::array<std::uint64_t, 256> bytes{};
    for (std::uint8_t b : data_) ++bytes[b];
    for (std::uint64_t c : bytes) distinct_ += c != 0;
    pieces_.resize((data_.size() + piece_size - 1) / piece_size);
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
      pieces_[k].begin = k * piece_size;
      pieces_[k].end = std::min(data_.size(), (k + 1) * piece_size);
    }
  }

  void run(const Sink& sink) {
    first_parse();
    choose_lengths();
    refine();
    write(sink);
  }

 private:
  // The kinds of parse: the first, greedy with every length from 3 to 255; for the optimal
  // levels the second, optimal with every length, priced by the first's counts; then parses
  // with the lengths chosen from the counts of the last of those two.
  enum class Pass { greedy, every_length, chosen_lengths };
  static constexpr Level first_level = levels[2];

  // The greedy parse, and for the optimal levels the every-length one priced by its counts.
  void first_parse() {
    Costs seed;
    parse_all(Pass::greedy, seed);
    // The optimal parses search binary trees: the greedy pass's hash chains are let go.
    if (level_.optimal) pool_.clear();
    counts_ = total_counts(pieces_, distance_bits_);
    best_pass_ = Pass::greedy;
    if (level_.optimal && !data_.empty()) {
      seed = costs_from(counts_);
      parse_all(Pass::every_length, seed);
      counts_ = total_counts(pieces_, distance_bits_);
      best_pass_ = Pass::every_length;
    }
    best_costs_ = seed;
  }

  // The lengths the tree has room for, from the counts of the first parse; every piece's
  // matches cut to them (a piece whose parse was let go is parsed again, and cut as it is
  // made).
  void choose_lengths() {
    lengths_ = m11::choose_lengths(counts_, distinct_);
    on_pieces(pieces_.size(), [&](std::size_t k, Workspace& work) {
      Piece& p = pieces_[k];
      if (p.kept) {
        forget(p);  // counted again below, at its new size
        fit_lengths(lengths_, p, work);
      } else {
        make(k, made_pass_, made_costs_, work);
      }
      count_piece(data_, p);
      keep_or_drop(p);
    });
    counts_ = total_counts(pieces_, distance_bits_);
    best_bits_ = estimate_bits(counts_, code_lengths(counts_), distance_bits_);
    best_counts_ = counts_;
  }

  // Then parses priced by the best parse so far, for as long as they pay, and until one saves
  // less than a part in settle_fraction. Only the last parse's steps are kept: when it did not
  // pay, the best one is made again (a parse depends on nothing but its costs and the matches).
  void refine() {
    constexpr std::uint64_t settle_fraction = 4096;
    bool last_is_best = true;
    for (unsigned round = 1; round < level_.max_rounds && !data_.empty(); ++round) {
      const Costs costs = costs_from(best_counts_);
      parse_all(Pass::chosen_lengths, costs);
      counts_ = total_counts(pieces_, distance_bits_);
      const std::uint64_t bits = estimate_bits(counts_, code_lengths(counts_), distance_bits_);
      if (bits >= best_bits_) {
        last_is_best = false;
        break;
      }
      const bool settled = best_bits_ - bits < best_bits_ / settle_fraction;
      best_pass_ = Pass::chosen_lengths;
      best_costs_ = costs;
      best_bits_ = bits;
      best_counts_ = counts_;
      if (settled) break;
    }
    if (!last_is_best) parse_all(best_pass_, best_costs_);
    pool_.clear();
  }

  // The tree of the best counts, then every piece's parse in its codes, each piece let go once
  // it is written, as the output grows. The pieces whose parse was not kept are parsed again a
  // group at a time, a piece a thread.
  void write(const Sink& sink) {
    // The tree needs two leaves: an empty member gets an unused literal beside the end code.
    if (data_.empty()) best_counts_[0] = 1;
    const Tree tree = build_tree(code_lengths(best_counts_));
    const auto n = static_cast<unsigned>(tree.entries.size());

    // The entry count (16 bits) and the entries' width.
    Bytes out(3);
    format::store_le16(out.data(), static_cast<std::uint16_t>(n));
    out[2] = static_cast<std::uint8_t>(tree.width);
    BitWriter bits(out);
    for (std::uint16_t e : tree.entries) bits.put(e, tree.width);
    std::size_t written = 0;
    std::vector<std::size_t> missing;
    for (std::size_t group = 0; group < pieces_.size(); group += threads_) {
      const std::size_t group_end = std::min(pieces_.size(), group + threads_);
      missing.clear();
      for (std::size_t k = group; k < group_end; ++k)
        if (!pieces_[k].kept) missing.push_back(k);
      on_pieces(missing.size(), [&](std::size_t i, Workspace& work) {
        make(missing[i], best_pass_, best_costs_, work);
      });
      for (std::size_t k = group; k < group_end; ++k) {
        Piece& p = pieces_[k];
        for_each_step(p.steps, p.tail, [&](unsigned length, unsigned distance) {
          if (length == 0) {
            const std::uint8_t b = data_[written++];
            bits.put(tree.code[b], tree.length[b]);
            return;
          }
          const unsigned s = 254u + length;
          bits.put(tree.code[s], tree.length[s]);
          const unsigned nb = low_bits_at(written);
          const unsigned d = distance - 1u;
          const DistanceCode h = distance_code(d >> nb);
          bits.put(h.bits, h.length);
          bits.put(d & ((1u << nb) - 1), nb);
          written += length;
        });
        std::vector<std::uint8_t>().swap(p.steps);
        sink(out);
        out.clear();
      }
    }
    pool_.clear();
    bits.put(tree.code[end_symbol], tree.length[end_symbol]);
    bits.finish();
    sink(out);
  }

  // Runs task(i, workspace) for i below count on the member's threads, each with a workspace
  // from the pool.
  template <class F>
  void on_pieces(std::size_t count, F&& task) {
    run_tasks(count, threads_, [&](std::size_t i) {
      std::unique_ptr<Workspace> work = pool_.take();
      task(i, *work);
      pool_.give(std::move(work));
    });
  }

  // One parse of a piece; a greedy or every-length one has its matches cut to the chosen
  // lengths once they are known.
  void make(std::size_t k, Pass pass, const Costs& costs, Workspace& work) {
    Piece& p = pieces_[k];
    forget(p);
    if (pass == Pass::greedy)
      greedy_piece(data_, level_.optimal ? first_level : level_, p, work);
    else
      parse_piece(data_, level_, pass == Pass::every_length ? every_ : lengths_, costs, p, work);
    if (pass != Pass::chosen_lengths && lengths_.longest != 0) fit_lengths(lengths_, p, work);
  }

  // A kept parse about to be replaced stops counting.
  void forget(Piece& p) {
    if (p.kept) kept_ -= p.steps.size();
    p.kept = false;
  }

  void keep_or_drop(Piece& p) {
    const std::size_t size = p.steps.size();
    if (kept_.fetch_add(size) + size <= keep_limit_) {
      p.kept = true;
      return;
    }
    kept_ -= size;
    std::vector<std::uint8_t>().swap(p.steps);  // (= {} would keep the room)
  }

  // A parse of every piece, counted, kept as room allows; remembered as what made the latest
  // parse of every piece.
  void parse_all(Pass pass, const Costs& costs) {
    on_pieces(pieces_.size(), [&](std::size_t k, Workspace& work) {
      make(k, pass, costs, work);
      count_piece(data_, pieces_[k]);
      keep_or_drop(pieces_[k]);
    });
    made_pass_ = pass;
    made_costs_ = costs;
  }

  const std::span<const std::uint8_t> data_;
  const Level& level_;
  const unsigned threads_;
  const std::size_t keep_limit_;
  unsigned distinct_ = 0;  // byte values the member holds
  std::vector<Piece> pieces_;
  const LengthSet every_ = all_lengths();
  LengthSet lengths_;  // chosen for the passes after the first
  WorkspacePool pool_;
  std::atomic<std::size_t> kept_{0};  // bytes of the parses kept
  // The pass and costs that made the latest parse of every piece.
  Pass made_pass_ = Pass::greedy;
  Costs made_costs_;
  // The counts of the latest parse, and the best parse so far: how it was made, its size, its
  // counts.
  std::vector<std::uint64_t> counts_;
  std::uint64_t distance_bits_ = 0;
  Pass best_pass_ = Pass::greedy;
  Costs best_costs_;
  std::uint64_t best_bits_ = 0;
  std::vector<std::uint64_t> best_counts_;
};

}  // namespace
}  // namespace m11

std::uint64_t method11_memory_need(std::uint64_t size, unsigned threads) {
  constexpr std::uint64_t mb = 1u << 20;
  // A workspace per thread (its search trees and a piece's path and parse), and the parse of the
  // member, which the encoder keeps to a quarter of the input (three bytes a match; pieces
  // beyond that are parsed again when their parse is wanted).
  return std::uint64_t{std::max(1u, threads)} * 7 * mb / 4 + size / 4 + mb / 2;
}

Bytes encode_method11(std::span<const std::uint8_t> data, const Method11Options& options) {
  return gathered([&](const Sink& out) { encode_method11_into(data, out, options); });
}

void encode_method11_into(std::span<const std::uint8_t> data, const Sink& sink,
                          const Method11Options& options) {
  if (options.level < 1 || options.level > 9)
    throw std::invalid_argument("method-11 level must be 1 to 9");
  m11::Encoder(data, options).run(sink);
}

}  // namespace zum::encoders

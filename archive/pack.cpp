/*
 * Packs one open file into an archive at the archive's current position, by a chosen method or by
 * whichever of method 10, method 11 and plain storage comes out smallest. Each pass reads the file
 * from its start through s.in and hands the blocks to an encoder, to the survey or straight to the
 * archive, stopping at the first failure with its cause in r. The first pass records the CRC that
 * later passes must match. Encoders are built in the same s.state, so one must be finished, and
 * its size saved, before the next is made.
 */
#include "archive/pack.h"

#include "extractor/crc16.h"
#include "format/method.h"

#include <new>

namespace zum::archive {
namespace {

// The encoder in use, made in the caller's state block (one at a time), called through two
// functions, so that one pass serves every method.
Method11Encoder* m11 = nullptr;
struct Coder {
  void* self;
  FeedResult (*feed)(void* self, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                     std::size_t room);
  FinishResult (*finish)(void* self, std::uint8_t* out, std::size_t room);
};
// The lambdas capture nothing, so they convert to plain function pointers; e must outlive the
// Coder, which keeps only its address.
template <class Encoder>
Coder coder(Encoder& e) {
  return {&e,
          [](void* self, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
             std::size_t room) { return static_cast<Encoder*>(self)->feed(in, n, out, room); },
          [](void* self, std::uint8_t* out, std::size_t room) {
            return static_cast<Encoder*>(self)->finish(out, room);
          }};
}

// What a pass does with each block of the file.
enum class Use : std::uint8_t { encode, survey, store };

struct Pass {
  const PackSetup& s;
  dos::Handle file;
  dos::Handle archive;
  std::uint32_t size;
  PackResult r{Packed::ok, dos::ok, 0, 0, 0};
  std::uint32_t written = 0;  // by the current pass
  Coder e{};

  // A short write counts as a failure even when DOS reports no error, and then gets code 0x70. n
  // must fit in 16 bits.
  bool write(const std::uint8_t* bytes, std::size_t n) {
    if (n == 0) return true;
    const dos::CountResult w = dos::write(archive, bytes, static_cast<std::uint16_t>(n));
    if (w.error != dos::ok || w.count != n) {
      r.result = Packed::archive_error;
      r.error = w.error != dos::ok ? w.error : 0x70;
      return false;
    }
    written += static_cast<std::uint32_t>(n);
    return true;
  }

  bool take(Use use, const std::uint8_t* in, std::uint16_t n) {
    if (use == Use::store) return write(in, n);
    if (use == Use::survey) {
      m11->survey(in, n);
      return true;
    }
    // feed may take only part of the block when its output buffer fills, so the rest is offered
    // again after each write.
    for (std::uint16_t done = 0; done < n;) {
      const FeedResult f = e.feed(e.self, in + done, n - done, s.out, s.out_size);
      if (!write(s.out, f.written)) return false;
      done = static_cast<std::uint16_t>(done + f.taken);
    }
    return true;
  }

  // Reads the whole file once, handing each block on as use says; the CRC of what was read is
  // checked against the first pass's.
  bool read_all(bool first, Use use) {
    // A survey writes nothing, so it leaves the count of the pass before it alone.
    if (use != Use::survey) written = 0;
    if (dos::seek(file, 0, dos::Origin::start).error != dos::ok)
      return fail_file(dos::error_read_fault);
    std::uint16_t crc = 0;
    std::uint32_t total = 0;
    for (;;) {
      const dos::CountResult got = dos::read(file, s.in, s.in_size);
      if (got.error != dos::ok) return fail_file(got.error);
      if (got.count == 0) break;
      crc = crc16_update(crc, s.in, got.count);
      total += got.count;
      // A file that has grown is cut off before the surplus block reaches the encoder; the total
      // then differs from size and the result is changed.
      if (total > size) break;
      if (!take(use, s.in, got.count)) return false;
    }
    if (first) {
      r.crc = crc;
      if (total != size) return changed();
    } else if (crc != r.crc || total != size) {
      return changed();
    }
    return true;
  }
  bool fail_file(std::uint16_t code) {
    r.result = Packed::file_error;
    r.error = code;
    return false;
  }
  bool changed() {
    r.result = Packed::changed;
    return false;
  }

  // One pass of the encoder begun by the caller, its data and its end.
  bool encode(Coder c, bool first) {
    e = c;
    if (!read_all(first, Use::encode)) return false;
    // The encoder may hold more than one buffer of output, so finish is repeated until done.
    // Method 11 reports invalid when it met a byte value its tree has no leaf for, which means the
    // data differs from what was surveyed.
    for (;;) {
      const FinishResult f = e.finish(e.self, s.out, s.out_size);
      if (!write(s.out, f.written)) return false;
      if (!f.valid) return changed();
      if (f.done) return true;
    }
  }
  bool survey(bool first) { return read_all(first, Use::survey); }
  bool store(bool first) { return read_all(first, Use::store); }
  bool seek_archive(std::uint32_t at) {
    const dos::SeekResult p = dos::seek(archive, static_cast<std::int32_t>(at), dos::Origin::start);
    if (p.error == dos::ok) return true;
    r.result = Packed::archive_error;
    r.error = p.error;
    return false;
  }
  // Moves n bytes of the archive from `from` down to `to`.
  bool move_down(std::uint32_t from, std::uint32_t to, std::uint32_t n) {
    // Reads and writes share the archive's one file position, hence a seek before each. Copying
    // upwards from the lowest byte keeps unread data intact as long as to is not above from. The
    // writes also add to written, which the caller must set again.
    for (std::uint32_t done = 0; done < n;) {
      const std::uint16_t part =
          n - done < s.in_size ? static_cast<std::uint16_t>(n - done) : s.in_size;
      if (!seek_archive(from + done)) return false;
      const dos::CountResult got = dos::read(archive, s.in, part);
      if (got.error != dos::ok || got.count != part) {
        r.result = Packed::archive_error;
        r.error = got.error != dos::ok ? got.error : dos::error_read_fault;
        return false;
      }
      if (!seek_archive(to + done) || !write(s.in, part)) return false;
      done += part;
    }
    return true;
  }
};

}  // namespace

PackResult pack_file(dos::Handle file, std::uint32_t size, dos::Handle archive, Choice choice,
                     const PackSetup& s) {
  Pass p{s, file, archive, size};
  const dos::SeekResult here = dos::seek(archive, 0, dos::Origin::current);
  if (here.error != dos::ok) {
    p.r.result = Packed::archive_error;
    p.r.error = here.error;
    return p.r;
  }
  // The member's data starts here; every later seek in the archive is relative to it.
  const std::uint32_t at = here.position;
  bool ok = true;
  if (choice == Choice::stored) {
    p.r.method = format::number(format::Method::stored);
    ok = p.store(true);
  } else if (choice == Choice::m3) {
    p.r.method = format::number(format::Method::run_length);
    Method3Encoder& method3 = *new (s.state) Method3Encoder();
    method3.begin();
    ok = p.encode(coder(method3), true);
  } else if (choice == Choice::m8 || choice == Choice::m9) {
    const bool eight = choice == Choice::m8;
    p.r.method = number(eight ? format::Method::lzw_width : format::Method::lzw);
    LzwEncoder& lzw = *new (s.state) LzwEncoder();
    lzw.begin(s.first, {eight, 13});
    ok = p.encode(coder(lzw), true);
  } else {
    // Method 10, method 11, or best: method 10's data, then method 11's behind it (its survey
    // and its codes, two more passes over the file); the smaller one stays.
    bool first = true;
    // Stays 0 when method 10 is not tried, and is compared only for best, where it always is.
    std::uint32_t size10 = 0;
    if (choice != Choice::m11) {
      p.r.method = format::number(format::Method::recycling_lzw);
      Method10Encoder& method10 = *new (s.state) Method10Encoder();
      method10.begin(s.first);
      ok = p.encode(coder(method10), true);
      size10 = p.written;
      first = false;
    }
    if (ok && choice != Choice::m10) {
      p.r.method = format::number(format::Method::tree_lz77);
      // This reuses the block method 10 lived in, whose output is already in the archive.
      m11 = new (s.state) Method11Encoder();
      m11->begin(s.first, s.second);
      ok = p.survey(first);
      if (ok) {
        // Builds the tree from the whole survey and sets the input position back to zero, ready
        // for the coding pass to read the same bytes again.
        m11->end_survey();
        ok = p.encode(coder(*m11), false);
      }
      const std::uint32_t size11 = p.written;
      // For a file of 5,000 bytes, 3,000 by method 10 and 2,800 by method 11, the 2,800 move down
      // from at + 3,000 to at. A tie keeps method 10, and data no smaller than the file is stored
      // instead, as an empty file is. Each branch leaves the archive positioned just after the
      // data kept; bytes of the other attempts may remain beyond it.
      if (ok && choice == Choice::best) {
        if (size11 < size10 && size11 < size) {
          ok = p.move_down(at + size10, at, size11);
          // The move went through write and was counted on top of the coding pass, so the size is
          // put back.
          p.written = size11;
        } else if (size10 < size) {
          p.r.method = format::number(format::Method::recycling_lzw);
          p.written = size10;
          ok = p.seek_archive(at + size10);
        } else {
          p.r.method = format::number(format::Method::stored);
          // Storing overwrites both attempts from the start and reads the file once more, still
          // checked against the first CRC.
          ok = p.seek_archive(at) && p.store(false);
        }
      }
    }
  }
  // After a failure packed stays 0, while whatever was already written remains in the archive.
  if (!ok) return p.r;
  p.r.packed = p.written;
  return p.r;
}

}  // namespace zum::archive

// The walk over a ZUM archive, written once for zum on the host and for ZUM.EXE on DOS: the member
// headers a member at a time, with the format's resynchronisation after a damaged one, then the
// trailer's records, and what is found damaged as lines in zum's words, in the order met.
// Freestanding (no heap, no exceptions): the caller brings the bytes and keeps what it is handed.
//
// A source, over a file whose size the walk is given, with offsets of type Pos:
//   const std::uint8_t* bytes(Pos at, std::size_t want, std::size_t& got);
//     the bytes from at: got at least want (never asked past the end of the file), more where
//     the source holds them at hand; nullptr when they cannot be read.
//   const char* error();  // what the last failed read met, in a few words
// A store, which keeps what the walk hands it:
//   using Line = Text<N>;                    // long enough for an error text too
//   void damage(const Line& line);           // each damage line
//   void record(const WalkRecord<Pos>& r);   // each trailer record, in trailer order
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/text.h"
#include "format/header.h"
#include "format/trailer.h"

namespace zum::archive {

template <class Pos>
struct WalkState {
  Pos size = 0;    // of the file, or where a read failed
  Pos offset = 0;  // where the archive begins in it
  Pos pos = 0;     // the next header
  std::uint32_t members = 0;
  bool ended = false;
  bool end_marker = false;
  bool end_record = false;
  Pos trailer_offset = 0;  // behind the end marker
};

template <class Pos>
struct WalkedMember {
  format::MemberHeader header;
  Pos header_offset;
  Pos data_offset;
  Pos available;  // compressed_size, or less where the file ends first
};

template <class Pos>
struct WalkRecord {
  Pos head_offset;
  std::uint32_t length;
  Pos available;  // length, or less where the file ends first
  std::uint16_t index;
  std::uint8_t type;
  bool shown;  // a comment the extractor shows (format/trailer.h)
};

// The damage lines, each in zum's words.
enum class Damage : std::uint8_t {
  read_failed,  // its error's text follows
  bad_header,
  no_header,
  skipped,
  no_end_marker,
  member_cut,
  no_end_record,
  trailer_cut,
  bad_record,
  no_record,
  record_cut,
};
// The words of each, in the order above, each ended by a NUL: \1 stands for the offset or count
// the line gives, \2 for the words of a thing cut short, \3 for " at offset " and the offset.
inline constexpr const char* damage_words =
    "cannot read the archive\3: \0"
    "bad member header\3\0"
    "no further member header before the end of the file\0"
    "skipped \1 bytes\0"
    "the archive ends\3 without its end marker\0"
    "the data of the member\3\2\0"
    "the trailer has no end record\0"
    "the trailer is cut short\3\0"
    "bad trailer record\3\0"
    "no further trailer record before the end of the file\0"
    "trailer record\3\2";

namespace walk_detail {

template <class Line, class Pos>
void add_number(Line& l, Pos v) {
  if constexpr (sizeof(Pos) <= sizeof(std::uint32_t)) {
    l.number(v);
  } else {
    char digits[20];
    unsigned n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n != 0) l.add(digits[--n]);
  }
}

template <class Pos, class Store>
void report(Store& store, Damage d, Pos n = 0, const char* error = nullptr) {
  const char* s = damage_words;
  for (unsigned i = static_cast<unsigned>(d); i != 0; --i)
    while (*s++ != 0) {
    }
  typename Store::Line l;
  for (; *s != 0; ++s) {
    if (*s == '\2') {
      l.add(" is cut short by the end of the file");
    } else if (static_cast<unsigned char>(*s) <= '\3') {
      if (*s == '\3') l.add(" at offset ");
      add_number(l, n);
    } else {
      l.add(*s);
    }
  }
  if (error != nullptr) l.add(error);
  store.damage(l);
}

// The bytes at pos, at most want of them (at least that many where the file has them); got is 0
// at the end of the file or after a read error, which ends the file there, noted as damage.
template <class Pos, class Source, class Store>
const std::uint8_t* load(WalkState<Pos>& w, Source& src, Store& store, Pos pos, std::size_t want,
                         std::size_t& got) {
  got = 0;
  if (pos >= w.size) return nullptr;
  if (want > w.size - pos) want = static_cast<std::size_t>(w.size - pos);
  const std::uint8_t* bytes = src.bytes(pos, want, got);
  if (bytes == nullptr) {
    got = 0;
    report(store, Damage::read_failed, pos, src.error());
    w.size = pos;
    return nullptr;
  }
  // A source may hold bytes past where an earlier read failed: the file ends there.
  if (got > w.size - pos) got = static_cast<std::size_t>(w.size - pos);
  return bytes;
}

// A header read at pos, with the bytes the file does not have at the format's reset values, so
// that a header cut short never passes the validity rule.
template <class Pos, class Source, class Store>
void header_at(WalkState<Pos>& w, Source& src, Store& store, Pos pos, format::MemberHeader& h) {
  std::size_t got;
  const std::uint8_t* bytes = load(w, src, store, pos, format::member_header_size, got);
  format::header_from(h, bytes, got);
}

// What a scan asks a source for at a time: a window that a marker's 29 bytes fit in many times.
inline constexpr std::size_t scan_want = 1024;

// The format's resynchronisation over the file from pos on, a window at a time: the position of
// the marker the scan takes, or found false.
template <class Pos, class Source, class Store, class Scan>
bool find_marker(WalkState<Pos>& w, Source& src, Store& store, Pos& pos, Scan scan) {
  for (;;) {
    std::size_t n;
    const std::uint8_t* bytes = load(w, src, store, pos, scan_want, n);
    if (n == 0) return false;
    const bool ended = pos + n >= w.size;
    const format::ScanResult r = scan(bytes, n, 0, ended);
    switch (r.step) {
      case format::ScanStep::found:
        pos += static_cast<Pos>(r.at);
        return true;
      case format::ScanStep::need_more:
        if (r.at == 0) return false;  // cannot happen: a window holds a whole header
        pos += static_cast<Pos>(r.at);
        break;
      case format::ScanStep::none:
        if (ended) return false;
        pos += static_cast<Pos>(n);
        break;
    }
  }
}

template <class Pos, class Source, class Store>
void read_trailer(WalkState<Pos>& w, Source& src, Store& store, Pos pos) {
  format::CommentPlacement placement(w.members);
  for (;;) {
    const Pos avail = pos < w.size ? w.size - pos : 0;
    std::size_t n;
    const std::uint8_t* head = load(w, src, store, pos, format::record_head_size, n);
    if (n >= 2 && head[0] == format::record_marker && head[1] == 0) {
      w.end_record = true;
      return;
    }
    if (n < format::record_head_size) {
      if (avail == 0)
        report<Pos>(store, Damage::no_end_record);
      else
        report(store, Damage::trailer_cut, pos);
      return;
    }
    if (head[0] != format::record_marker) {
      report(store, Damage::bad_record, pos);
      Pos s = pos + 1;
      if (!find_marker(w, src, store, s, format::scan_for_record)) {
        report<Pos>(store, Damage::no_record);
        return;
      }
      report(store, Damage::skipped, s - pos);
      pos = s;
      continue;
    }
    WalkRecord<Pos> r;
    r.head_offset = pos;
    r.type = head[1];
    r.index = format::load_le16(&head[2]);
    r.length = format::load_le32(&head[4]);
    r.shown = r.type == static_cast<std::uint8_t>(format::RecordType::comment) &&
              placement.shown(r.index);
    const Pos data = pos + format::record_head_size;
    const Pos left = w.size - data;
    r.available = r.length < left ? r.length : left;
    store.record(r);
    if (r.available < r.length) {
      report(store, Damage::record_cut, pos);
      return;
    }
    pos = data + r.length;
  }
}

}  // namespace walk_detail

// Starts the walk of a fresh state over the archive that begins at offset in a file of size bytes.
template <class Pos>
void walk_start(WalkState<Pos>& w, Pos size, Pos offset) {
  w.size = size;
  w.offset = w.pos = offset;
}

// The next member into m, or false once the archive has ended (the trailer then read, its records
// handed to the store).
template <class Pos, class Source, class Store>
bool walk_step(WalkState<Pos>& w, Source& src, Store& store, WalkedMember<Pos>& m) {
  using namespace walk_detail;
  if (w.ended) return false;
  Pos pos = w.pos;
  if (pos >= w.size) {
    report(store, Damage::no_end_marker, w.size);
    w.ended = true;
    return false;
  }
  format::MemberHeader& h = m.header;
  header_at(w, src, store, pos, h);
  if (!format::header_is_valid(h)) {
    report(store, Damage::bad_header, pos);
    Pos s = pos + 1;
    if (!find_marker(w, src, store, s, format::scan_for_header)) {
      report<Pos>(store, Damage::no_header);
      w.ended = true;
      return false;
    }
    report(store, Damage::skipped, s - pos);
    pos = s;
    header_at(w, src, store, pos, h);
  }
  if (h.method == format::number(format::Method::end)) {
    w.ended = true;
    w.end_marker = true;
    w.trailer_offset = pos + format::end_marker_size;
    read_trailer(w, src, store, w.trailer_offset);
    return false;
  }
  m.header_offset = pos;
  m.data_offset = pos + format::member_header_size;
  const Pos size = format::compressed_size(h);
  m.available =
      m.data_offset < w.size ? (size < w.size - m.data_offset ? size : w.size - m.data_offset) : 0;
  ++w.members;
  if (m.available < size) report(store, Damage::member_cut, pos);
  w.pos = m.data_offset + size;
  return true;
}

}  // namespace zum::archive

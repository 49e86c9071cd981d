/*
 * Turns members into headers and packed data and joins them, with an end marker and trailer, into
 * an archive. The encoders are looked up in the method table and push their output piece by piece
 * into a MemberData, and the header is completed from what was read and produced. A member comes
 * either whole from memory, where two methods can compete, or from a source read once. Since sizes
 * and CRC are known only after encoding, a header can be written out only then.
 */
#include "archiver/writer.h"

#include <algorithm>
#include <future>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "archiver/methods.h"
#include "extractor/crc16.h"

namespace zum::archive {
namespace {

void encode_with(format::Method method, std::span<const std::uint8_t> data,
                 const EncodeOptions& options, MemberData& out) {
  const MethodRow* m = find_method(format::number(method));
  if (m == nullptr || m->encode_into == nullptr)
    throw std::runtime_error("method " + std::to_string(format::number(method)) +
                             " cannot be written by this build");
  m->encode_into(data, options, [&out](std::span<const std::uint8_t> piece) { out.put(piece); });
}

// A member's data may not be larger than the header's sizes allow.
[[noreturn]] void refuse_too_large(const std::string& name) {
  throw std::runtime_error(name + " is larger than a member can be (30,081,023 bytes)");
}

}  // namespace

Encoded encode_member(const MemberInput& input, MethodChoice choice, MemberData& out,
                      MemberData& spare) {
  // Checked before either output is touched, and it also keeps the cast to 32 bits below lossless.
  if (input.data.size() > max_expanded_size) refuse_too_large(input.name);
  Encoded e;
  MemberHeader& h = e.header;
  set_name(h, input.name);
  h.date = input.date;
  h.time = input.time;
  h.expanded_size = static_cast<std::uint32_t>(input.data.size());
  // An empty vector may have a null data pointer, so the CRC of no bytes is given directly as 0.
  h.crc = input.data.empty() ? 0 : crc16_update(0, input.data.data(), input.data.size());
  out.clear();
  e.data = &out;
  if (choice.best) {
    spare.clear();
    // The two methods are tried side by side unless the member is to be packed on one thread.
    std::future<void> ten_later;
    // Both encoders may run at once, so out and spare must be different objects. If method 11
    // throws, the future's destructor still waits for the other thread, so its references stay
    // valid.
    if (choice.options.threads != 1) {
      try {
        ten_later = std::async(std::launch::async, [&] {
          encode_with(format::Method::recycling_lzw, input.data, choice.options, spare);
        });
      } catch (const std::system_error&) {  // no thread to be had: one after the other
      }
    }
    encode_with(format::Method::tree_lz77, input.data, choice.options, out);
    if (ten_later.valid())
      ten_later.get();
    else
      encode_with(format::Method::recycling_lzw, input.data, choice.options, spare);
    // For 100 bytes of input, sizes 90 and 90 choose method 11. Sizes 100 and 104 choose storing
    // under never_grow, otherwise method 10. Empty input under never_grow is always stored.
    const std::uint64_t ten = spare.size(), eleven = out.size();
    // Ties go to method 11, and to storing when the data does not shrink.
    if (choice.never_grow && std::min(ten, eleven) >= input.data.size()) {
      h.method = format::number(format::Method::stored);
      // The method 11 attempt must go first, because put appends.
      out.clear();
      out.put(input.data);
    } else if (ten < eleven) {
      h.method = format::number(format::Method::recycling_lzw);
      e.data = &spare;
    } else {
      h.method = format::number(format::Method::tree_lz77);
    }
    (e.data == &out ? spare : out).clear();
  } else {
    h.method = format::number(choice.method);
    encode_with(choice.method, input.data, choice.options, out);
  }
  h.compressed_size = static_cast<std::uint32_t>(e.data->size());
  return e;
}

MemberHeader encode_member(const MemberInput& input, MethodChoice choice, Bytes& data_out) {
  MemoryData out, spare;
  Encoded e = encode_member(input, choice, out, spare);
  // The cast holds because e.data points to out or spare, both MemoryData. Only the header is
  // returned, as that pointer dies with these locals.
  data_out = std::move(static_cast<MemoryData*>(e.data)->bytes);
  return e.header;
}

bool reads_once(const MethodChoice& choice) {
  // Choosing the best needs the data twice, so it can never be read once.
  const MethodRow* m = choice.best ? nullptr : find_method(format::number(choice.method));
  return m != nullptr && m->encode_from != nullptr;
}

Encoded encode_member_from(const MemberHeader& named, const encoders::Source& in,
                           MethodChoice choice, MemberData& out) {
  const MethodRow* m = choice.best ? nullptr : find_method(format::number(choice.method));
  if (m == nullptr || m->encode_from == nullptr)
    throw std::runtime_error("method " + std::to_string(format::number(choice.method)) +
                             " cannot be written from a stream by this build");
  std::uint64_t size = 0;
  std::uint16_t crc = 0;
  // Wraps the source so that size and CRC cover exactly the n bytes delivered, not the whole room.
  const encoders::Source counted = [&](std::span<std::uint8_t> room) {
    const std::size_t n = in(room);
    crc = crc16_update(crc, room.data(), n);
    size += n;
    return n;
  };
  out.clear();
  m->encode_from(counted, choice.options,
                 [&out](std::span<const std::uint8_t> piece) { out.put(piece); });
  // The length is unknown until the source is drained, so out already holds data when this throws.
  if (size > max_expanded_size) refuse_too_large(named.name());
  Encoded e{named, &out};
  e.header.method = format::number(choice.method);
  e.header.expanded_size = static_cast<std::uint32_t>(size);
  e.header.crc = crc;
  e.header.compressed_size = static_cast<std::uint32_t>(out.size());
  return e;
}

Bytes end_and_trailer(const TrailerInput& trailer, std::size_t member_count) {
  Bytes out(std::begin(format::end_marker_bytes), std::end(format::end_marker_bytes));
  if (trailer.archive_comment)
    append_record(out, static_cast<std::uint8_t>(RecordType::comment), 0, *trailer.archive_comment);
  // The map yields ascending indexes, which the extractor relies on: it reads comments forward
  // only, matching each against a rising member counter.
  for (const auto& [index, text] : trailer.member_comments)
    append_record(out, static_cast<std::uint8_t>(RecordType::comment), index, text);
  if (trailer.directory_records) {
    const std::uint8_t backslash = 0x5C;
    // Members count from 1, as index 0 belongs to the archive comment.
    for (std::size_t i = 1; i <= member_count; ++i)
      append_record(out, static_cast<std::uint8_t>(RecordType::directory),
                    static_cast<std::uint16_t>(i), std::span(&backslash, 1));
  }
  for (const RecordInput& r : trailer.others) append_record(out, r.type, r.index, r.data);
  out.insert(out.end(), std::begin(format::end_record_bytes), std::end(format::end_record_bytes));
  return out;
}

Bytes build_archive(std::span<const MemberInput> members, MethodChoice choice,
                    const TrailerInput& trailer) {
  Bytes out;
  for (const MemberInput& m : members) {
    Bytes data;
    MemberHeader h = encode_member(m, choice, data);
    auto head = encode_header(h);
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), data.begin(), data.end());
  }
  Bytes tail = end_and_trailer(trailer, members.size());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

Bytes comment_text(std::span<const std::uint8_t> file_bytes) {
  Bytes out;
  out.reserve(file_bytes.size());
  for (std::size_t i = 0; i < file_bytes.size(); ++i) {
    // Looks back at the input, not the output, so "\n\n" becomes two CR LF pairs while an existing
    // CR LF is unchanged.
    if (file_bytes[i] == '\n' && (i == 0 || file_bytes[i - 1] != '\r')) out.push_back('\r');
    out.push_back(file_bytes[i]);
  }
  return out;
}

}  // namespace zum::archive

/*
 * Converts between the decoded member header and its stored bytes, and between host times and DOS
 * words. Each header conversion passes through the format module's raw header, whose functions
 * pack and unpack the fields. header_is_valid encodes its argument first, so that the module's own
 * rule judges the same bytes that would be written.
 */
#include "archiver/format.h"

#include <algorithm>
#include <cstring>

namespace zum::archive {

std::string MemberHeader::name() const {
  auto end = std::find(file_name.begin(), file_name.end(), 0);
  return std::string(file_name.begin(), end);
}

void set_name(MemberHeader& header, const std::string& name) {
  format::MemberHeader raw;
  format::set_file_name(raw, name.c_str());  // a member name holds no NUL
  std::copy_n(raw.file_name, name_field_size, header.file_name.begin());
}

std::array<std::uint8_t, header_size> encode_header(const MemberHeader& h) {
  format::MemberHeader raw;
  format::set_header_fields(raw, h.method, h.compressed_size, h.date, h.time, h.crc,
                            h.expanded_size);
  // Set after set_header_fields, so that these two values stand whatever that call put there.
  raw.marker = h.marker;  // a header as it was read keeps its marker, and its name field
  std::copy(h.file_name.begin(), h.file_name.end(), raw.file_name);
  std::array<std::uint8_t, header_size> bytes{};
  std::copy_n(format::header_bytes(raw), header_size, bytes.begin());
  return bytes;
}

MemberHeader decode_header(std::span<const std::uint8_t, header_size> b) {
  format::MemberHeader raw;
  std::copy(b.begin(), b.end(), format::header_bytes(raw));
  MemberHeader h;
  h.marker = raw.marker;
  h.method = raw.method;
  std::copy_n(raw.file_name, name_field_size, h.file_name.begin());
  h.compressed_size = format::compressed_size(raw);
  h.date = format::header_date(raw);
  h.time = format::header_time(raw);
  h.crc = format::header_crc(raw);
  h.expanded_size = format::expanded_size(raw);
  return h;
}

bool header_is_valid(const MemberHeader& h) {
  format::MemberHeader raw;
  const auto bytes = encode_header(h);
  std::copy(bytes.begin(), bytes.end(), format::header_bytes(raw));
  return format::header_is_valid(raw);
}

// The length is stored in 32 bits, so data must be shorter than 4 GiB; it must not view out
// itself, which may reallocate at the first insert.
void append_record(Bytes& out, std::uint8_t type, std::uint16_t index,
                   std::span<const std::uint8_t> data) {
  format::ExtendedRecord head;
  format::set_record_head(head, type, index, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), format::record_bytes(head), format::record_bytes(head) + record_head_size);
  out.insert(out.end(), data.begin(), data.end());
}

DosWords dos_words_from_time(std::time_t t) {
  std::tm tm{};
  // localtime_r gives null when the year does not fit a tm.
  if (localtime_r(&t, &tm) == nullptr) return format::dos_first_words;
  return format::encode_dos_words(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                  tm.tm_min, tm.tm_sec);
}

// mktime normalises fields out of range instead of refusing them: date word 0 (1980, month 0, day
// 0) becomes 1979-11-30. With tm_isdst at -1 it works out itself whether summer time applied.
std::time_t time_from_dos_words(std::uint16_t date, std::uint16_t time) {
  DosStamp s = decode_stamp(date, time);
  std::tm tm{};
  tm.tm_year = static_cast<int>(s.year) - 1900;
  tm.tm_mon = static_cast<int>(s.month) - 1;
  tm.tm_mday = static_cast<int>(s.day);
  tm.tm_hour = static_cast<int>(s.hour);
  tm.tm_min = static_cast<int>(s.minute);
  tm.tm_sec = static_cast<int>(s.second);
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace zum::archive

#include "archiver/format.h"

#include <algorithm>
#include <cstring>

namespace zum::archive {

std::string MemberHeader::name() const {
  auto end = std::find(file_name.begin(), file_name.end(), 0);
  return std::string(file_name.begin(), end);
}

void set_name(MemberHeader& header, const std::string& name) {
  header.file_name.fill(0);
  std::copy_n(name.begin(), std::min(name.size(), name_field_size - 1), header.file_name.begin());
}

std::array<std::uint8_t, header_size> encode_header(const MemberHeader& h) {
  Bytes out;
  out.reserve(header_size);
  out.push_back(h.marker);
  out.push_back(h.method);
  out.insert(out.end(), h.file_name.begin(), h.file_name.end());
  put32(out, h.compressed_size);
  put16(out, h.date);
  put16(out, h.time);
  put16(out, h.crc);
  put32(out, h.expanded_size);
  std::array<std::uint8_t, header_size> bytes{};
  std::copy(out.begin(), out.end(), bytes.begin());
  return bytes;
}

MemberHeader decode_header(std::span<const std::uint8_t, header_size> b) {
  MemberHeader h;
  h.marker = b[0];
  h.method = b[1];
  std::copy_n(b.begin() + 2, name_field_size, h.file_name.begin());
  h.compressed_size = get32(&b[15]);
  h.date = get16(&b[19]);
  h.time = get16(&b[21]);
  h.crc = get16(&b[23]);
  h.expanded_size = get32(&b[25]);
  return h;
}

bool header_is_valid(const MemberHeader& h) {
  if (h.marker != header_marker) return false;
  if (h.method > 11) return false;
  if (h.method == 0) return true;
  return h.compressed_size <= max_compressed_size && h.expanded_size <= max_expanded_size;
}

void append_record(Bytes& out, std::uint8_t type, std::uint16_t index,
                   std::span<const std::uint8_t> data) {
  out.push_back(record_marker);
  out.push_back(type);
  put16(out, index);
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

DosStamp decode_stamp(std::uint16_t date, std::uint16_t time) {
  return {1980u + (date >> 9), (date >> 5) & 0x0Fu, date & 0x1Fu, static_cast<unsigned>(time >> 11),
          (time >> 5) & 0x3Fu, (time & 0x1Fu) * 2};
}

DosWords dos_words_from_time(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) return {0x0021, 0, true};  // 1980-01-01
  if (tm.tm_year > 207) return {0xFF9F, 0xBF7D, true};  // 2107-12-31 23:59:58
  auto date =
      static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  auto time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) |
                                         (std::min(tm.tm_sec, 59) / 2));
  return {date, time};
}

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

/*
 * Joins an extractor program and an archive into one self-extracting image, and reads back the
 * record that links them. build copies the extractor, writes the archive's offset and DOS name
 * into the record inside that copy, and appends the archive; find_self_record recovers both fields
 * from a finished file. Refusals come back as an error text beside an empty image.
 */
#include "archiver/sfx/sfx.h"

#include <algorithm>

#include "format/byte_order.h"
#include "format/self_record.h"

namespace zum::sfx {

using namespace format;  // the self record and the byte order

namespace {

// Characters a DOS file name may hold besides letters and digits.
constexpr std::string_view dos_name_punctuation = "!#$%&'()-@^_`{}~";

// Lower-case letters are refused, so stored_name_for upper-cases the name first. Bytes from 0x80
// up pass, whatever character they stand for.
bool dos_name_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return dos_name_punctuation.find(c) != std::string_view::npos;
}

bool dos_part(std::string_view part, std::size_t longest) {
  return !part.empty() && part.size() <= longest &&
         std::all_of(part.begin(), part.end(), dos_name_char);
}

// build reads a result equal to the size of bytes as no signature found.
std::size_t find_signature(std::span<const std::uint8_t> bytes, std::size_t from) {
  return find_self_signature(bytes.data(), bytes.size(), from);
}

}  // namespace

StoredName stored_name_for(std::string_view archive_path) {
  const std::size_t slash = archive_path.rfind('/');
  std::string base(slash == std::string_view::npos ? archive_path : archive_path.substr(slash + 1));
  std::transform(base.begin(), base.end(), base.begin(), [](char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  });
  // Splitting at the first dot rejects a second one: "A.B.C" leaves "B.C" as the extension, and a
  // dot is not an allowed character. "A." fails too, as its extension is empty.
  const std::size_t dot = base.find('.');
  const bool ok = dot == std::string::npos
                      ? dos_part(base, 8)
                      : dos_part(std::string_view(base).substr(0, dot), 8) &&
                            dos_part(std::string_view(base).substr(dot + 1), 3);
  if (!ok) {
    return {"", "the archive name \"" + base +
                    "\" is not a DOS file name (up to 8 characters, a dot and up to 3)"};
  }
  return {base, ""};
}

Image build(std::span<const std::uint8_t> extractor, std::span<const std::uint8_t> archive,
            std::string_view archive_path) {
  const StoredName name = stored_name_for(archive_path);
  if (!name.error.empty()) return {{}, name.error};
  const std::size_t at = find_signature(extractor, 0);
  // Covers both a missing signature, where at is the size, and a record cut off by the end of the
  // program.
  if (at + sizeof(SelfRecord) > extractor.size()) {
    return {{}, "the extractor program carries no self-extracting record"};
  }
  // The search resumes one byte further on. With two records it would be unclear which one to fill
  // in.
  if (find_signature(extractor, at + 1) != extractor.size()) {
    return {{}, "the extractor program carries more than one self-extracting record"};
  }
  // The offset field holds 32 bits, so this has to precede the cast below.
  if (extractor.size() > 0xFFFFFFFFu) return {{}, "the extractor program is too large"};

  Image image;
  image.bytes.reserve(extractor.size() + archive.size());
  image.bytes.assign(extractor.begin(), extractor.end());
  // The archive follows the extractor directly, so its offset is the extractor's length: after
  // 20000 bytes of program it begins at offset 20000.
  const auto offset = static_cast<std::uint32_t>(extractor.size());
  store_le32(image.bytes.data() + at + self_offset_field, offset);
  // The whole field is zeroed first, so that a short name leaves no bytes of earlier content
  // behind it. The name check limits the copy to 12 characters: 8, the dot and 3.
  std::fill_n(image.bytes.begin() + static_cast<std::ptrdiff_t>(at + self_name_field),
              stored_name_size, 0);
  std::copy(name.name.begin(), name.name.end(),
            image.bytes.begin() + static_cast<std::ptrdiff_t>(at + self_name_field));
  image.bytes.insert(image.bytes.end(), archive.begin(), archive.end());
  return image;
}

SelfInfo find_self_record(std::span<const std::uint8_t> file) {
  SelfInfo info;
  // The qualification is needed: this function has the same name and hides the one in format.
  const std::size_t at = format::find_self_record(file.data(), file.size());
  // The file size as position means no record, and info goes back with its defaults.
  if (at == file.size()) return info;
  SelfFields fields;
  read_self_fields(file.data() + at, fields);
  info.found = true;
  info.record_offset = at;
  info.archive_offset = fields.archive_offset;
  info.stored_name = fields.stored_name;
  return info;
}

}  // namespace zum::sfx

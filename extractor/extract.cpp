#include "extractor/extract.h"

#include "extractor/console.h"
#include "extractor/pipeline.h"
#include "extractor/startup.h"
#include "format/decoders.h"
#include "platform/platform.h"

namespace zum {

namespace {

// Normal, read-only, hidden and system files; never directories or volume labels.
constexpr std::uint16_t search_any_file = 7;

bool is_path_break(char c) {
  return c == ':' || c == '\\' || c == '/';
}

// The existence test; the transfer area is lent to the search and handed back afterwards.
bool output_exists(const char* path) {
  std::uint8_t search_area[dos::transfer_area_size];
  void* const previous = dos::transfer_address();
  dos::set_transfer_address(search_area);
  const std::uint16_t result = dos::find_first(path, search_any_file);
  dos::set_transfer_address(previous);
  return result == dos::ok;
}

}  // namespace

// The field may be full without holding a NUL, so the scan for its end is bounded. start moves
// past each break in turn: for "A:\DIR\X.TXT" it becomes 2, 3 and then 7, leaving "X.TXT". A name
// that ends in a break leaves an empty string, which name_leaves_destination catches.
std::size_t member_file_name(const MemberHeader& header, char (&name)[file_name_size + 1]) {
  std::size_t end = 0;
  while (end < file_name_size && header.file_name[end] != '\0') ++end;
  std::size_t start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (is_path_break(header.file_name[i])) start = i + 1;
  }
  std::size_t length = 0;
  for (std::size_t i = start; i < end; ++i) name[length++] = header.file_name[i];
  name[length] = '\0';
  return length;
}

bool name_leaves_destination(const char* name) {
  if (name[0] == '\0') return true;
  if (name[0] == '.' && name[1] == '\0') return true;
  return name[0] == '.' && name[1] == '.' && name[2] == '\0';
}

bool name_has_control_bytes(const char* name) {
  for (; *name != '\0'; ++name) {
    // Unsigned, so that bytes from 0x80 up do not count as below 0x20 where char is signed.
    const auto c = static_cast<std::uint8_t>(*name);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

bool member_method_supported() {
  const std::uint8_t method = archive_state.current_header.method;
  if (format::method_expandable(method)) return true;
  write_string("compression type ");
  write_decimal(method);
  write_line(" not supported.");
  raise_exit_level(level_member_failed);
  return false;
}

void extract_member(const char* destination) {
  const MemberHeader& header = archive_state.current_header;
  if (!member_method_supported()) return;

  char name[file_name_size + 1];
  member_file_name(header, name);
  char path[dos::max_path];
  std::size_t length = 0;
  for (const char* p = destination; *p != '\0'; ++p) path[length++] = *p;
  for (const char* p = name; *p != '\0'; ++p) path[length++] = *p;
  path[length] = '\0';

  // A name of no file, of the destination's own parent, with control bytes, or of a device that
  // the system answers in every directory is never opened.
  if (name_leaves_destination(name) ||
      (dos::control_bytes_as_glyphs && name_has_control_bytes(name)) || dos::names_device(path)) {
    report_could_not_open(path);
    return;
  }

  if (output_exists(path) && run.overwrite_all != 1) {
    write_name(path);
    write_string(" exists.  Overwrite it?");
    if (ask_yes_no() == 0) return;
  }

  // The member is written under a temporary name and takes its own only when it came out whole,
  // so that a failure never costs the file it was to replace.
  const dos::Handle handle = create_file(path);
  if (handle == dos::invalid_handle) return;
  output_handle = handle;
  const bool expanded = expand_member();
  dos::set_file_time(handle, header_date(header), header_time(header));
  if constexpr (dos::executable_permission) {
    if (expanded && expanded_program()) dos::set_executable(handle);
  }
  output_handle = dos::invalid_handle;
  if (!expanded) {
    dos::discard_pending(handle);
    return;
  }
  const std::uint16_t code = dos::commit_pending(handle);
  if (code != dos::ok) report_error(code);
}

}  // namespace zum

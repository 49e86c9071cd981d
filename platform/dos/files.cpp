// Files through the DOS handle calls, and the search for an existing entry.
#include "platform/dos/internal.h"
#include "platform/platform.h"

namespace dos {
namespace {

using detail::call_dos;
using detail::near_offset;
using detail::Registers;

// The file created last and not yet closed: the programs write one file at a time.
struct Created {
  bool open;
  Handle handle;
  char path[max_path];
};
// Static storage starts zeroed, so open is false and there is nothing to remove until a create
// succeeds.
Created created;

// With carry set, ax holds the DOS error code; otherwise it holds the new handle.
HandleResult handle_result(bool carry, const Registers& r) {
  if (carry) return {invalid_handle, r.ax};
  return {static_cast<Handle>(r.ax), ok};
}

void* transfer = nullptr;

}  // namespace

namespace detail {

// The path is copied because the caller's buffer may change before a break, and is cut at max_path
// - 1 characters. A second create before the close replaces the first record.
void note_created(Handle handle, const char* path) {
  std::size_t i = 0;
  for (; i < max_path - 1 && path[i] != '\0'; ++i) created.path[i] = path[i];
  created.path[i] = '\0';
  created.handle = handle;
  created.open = true;
}

// Closing some other handle, such as an input file's, leaves the record in place.
void note_closed(Handle handle) {
  if (created.handle == handle) created.open = false;
}

// The close comes first, so that DOS no longer holds the file open when it is deleted; it also
// clears open, so a second call does nothing.
void remove_created_files() {
  if (!created.open) return;
  close(created.handle);
  remove(created.path);
}

}  // namespace detail

HandleResult open(const char* path, Access access) {
  Registers r{static_cast<std::uint16_t>(0x3D00 | static_cast<std::uint8_t>(access)), 0, 0,
              near_offset(path)};
  return handle_result(call_dos(r), r);
}

HandleResult create(const char* path) {
  Registers r{0x3C00, 0, 0, near_offset(path)};  // normal attributes
  const HandleResult result = handle_result(call_dos(r), r);
  if (result.error == ok) detail::note_created(result.handle, path);
  return result;
}

namespace {

// The name a pending file is to take; its temporary name is in `created`.
char pending_target[max_path];

constexpr std::uint16_t attribute_read_only = 0x01;
constexpr std::uint16_t attribute_directory = 0x10;
// Hidden, system and directories as well as normal and read-only files.
constexpr std::uint16_t search_every_entry = 0x16;

// The attributes of the entry at path, or -1 when none is there, through a search area of its
// own so that the program's transfer area keeps what it holds.
int entry_attributes(const char* path) {
  std::uint8_t area[transfer_area_size];
  void* const previous = transfer;
  set_transfer_address(area);
  const std::uint16_t found = find_first(path, search_every_entry);
  set_transfer_address(previous);
  return found == ok ? area[21] : -1;
}

std::uint16_t rename(const char* from, const char* to) {
  std::uint32_t ax = 0x5600, dx = near_offset(from), di = near_offset(to);
  bool carry;
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "+d"(dx), "+D"(di) : : "memory");
  return carry ? static_cast<std::uint16_t>(ax) : ok;
}

}  // namespace

bool names_device(const char* path) {
  Registers r{0x3D00, 0, 0, near_offset(path)};
  if (call_dos(r)) return false;
  const std::uint16_t handle = r.ax;
  Registers ioctl{0x4400, handle, 0, 0};
  const bool device = !call_dos(ioctl) && (ioctl.dx & 0x80) != 0;
  Registers done{0x3E00, handle, 0, 0};
  call_dos(done);
  return device;
}

HandleResult create_pending(const char* path) {
  const int attributes = entry_attributes(path);
  if (attributes >= 0 && (attributes & (attribute_read_only | attribute_directory)) != 0)
    return {invalid_handle, error_access_denied};
  if (created.open) return {invalid_handle, error_too_many_open_files};

  // ZUM$0000.TMP, ZUM$0001.TMP ... in the path's directory: the first name nothing has.
  std::size_t start = 0;
  std::size_t length = 0;
  for (; path[length] != '\0'; ++length)
    if (path[length] == '\\' || path[length] == '/' || path[length] == ':') start = length + 1;
  static constexpr char pattern[] = "ZUM$0000.TMP";
  if (start + sizeof pattern > max_path) return {invalid_handle, error_path_not_found};
  char temporary[max_path];
  for (std::size_t i = 0; i < start; ++i) temporary[i] = path[i];
  for (std::size_t i = 0; i < sizeof pattern; ++i) temporary[start + i] = pattern[i];
  for (std::uint16_t n = 0; entry_attributes(temporary) >= 0; ++n) {
    if (n == 9999) return {invalid_handle, error_access_denied};
    std::uint16_t digits = static_cast<std::uint16_t>(n + 1);
    for (std::size_t i = start + 7; i >= start + 4; --i, digits /= 10)
      temporary[i] = static_cast<char>('0' + digits % 10);
  }

  Registers r{0x3C00, 0, 0, near_offset(temporary)};  // normal attributes
  const HandleResult result = handle_result(call_dos(r), r);
  if (result.error != ok) return result;
  detail::note_created(result.handle, temporary);
  for (std::size_t i = 0; i <= length; ++i) pending_target[i] = path[i];
  return result;
}

// Ctrl-Break is held from the close to the rename, so that a break cannot fall between the
// delete of the old file and the rename of the new one: DOS looks for a break in these calls only
// while BREAK is on, so BREAK is off meanwhile, and a break pressed then is met at the next call
// that looks, once the file has its name.
std::uint16_t commit_pending(Handle handle) {
  if (!created.open || created.handle != handle) return error_invalid_handle;
  Registers state{0x3300, 0, 0, 0};
  call_dos(state);
  Registers off{0x3301, 0, 0, 0};
  call_dos(off);
  std::uint16_t result = close(handle);
  if (result == ok) {
    result = remove(pending_target);
    if (result == error_file_not_found) result = ok;
  }
  if (result == ok) result = rename(created.path, pending_target);
  if (result != ok) remove(created.path);
  Registers restore{0x3301, 0, 0, static_cast<std::uint16_t>(state.dx & 0x00FF)};
  call_dos(restore);
  return result;
}

void discard_pending(Handle handle) {
  if (!created.open || created.handle != handle) return;
  close(handle);
  remove(created.path);
}

// A count below the one asked for is not an error: at the end of the file it is 0 with ok.
CountResult read(Handle handle, void* buffer, std::uint16_t count) {
  Registers r{0x3F00, static_cast<std::uint16_t>(handle), count, near_offset(buffer)};
  if (call_dos(r)) return {0, r.ax};
  return {r.ax, ok};
}

// A full disk shows as a short count with ok, so callers must compare the counts.
CountResult write(Handle handle, const void* buffer, std::uint16_t count) {
  Registers r{0x4000, static_cast<std::uint16_t>(handle), count, near_offset(buffer)};
  if (call_dos(r)) return {0, r.ax};
  return {r.ax, ok};
}

SeekResult seek(Handle handle, std::int32_t offset, Origin origin) {
  // The offset travels as CX:DX: -2 becomes 0xFFFFFFFE, so cx = 0xFFFF and dx = 0xFFFE. The new
  // position returns in DX:AX.
  const auto o = static_cast<std::uint32_t>(offset);
  Registers r{static_cast<std::uint16_t>(0x4200 | static_cast<std::uint8_t>(origin)),
              static_cast<std::uint16_t>(handle), static_cast<std::uint16_t>(o >> 16),
              static_cast<std::uint16_t>(o)};
  if (call_dos(r)) return {0, r.ax};
  return {static_cast<std::uint32_t>(r.dx) << 16 | r.ax, ok};
}

std::uint16_t close(Handle handle) {
  // The record goes even if DOS then fails the close.
  detail::note_closed(handle);
  Registers r{0x3E00, static_cast<std::uint16_t>(handle), 0, 0};
  return call_dos(r) ? r.ax : ok;
}

std::uint16_t remove(const char* path) {
  Registers r{0x4100, 0, 0, near_offset(path)};
  return call_dos(r) ? r.ax : ok;
}

std::uint16_t set_file_time(Handle handle, std::uint16_t date, std::uint16_t time) {
  // DOS takes the time in cx and the date in dx.
  Registers r{0x5701, static_cast<std::uint16_t>(handle), time, date};
  return call_dos(r) ? r.ax : ok;
}

void* transfer_address() {
  return transfer;
}

void set_transfer_address(void* area) {
  Registers r{0x1A00, 0, 0, near_offset(area)};
  call_dos(r);
  transfer = area;
}

// DOS writes the entry it finds to the current transfer area, so that must be set beforehand.
std::uint16_t find_first(const char* path, std::uint16_t attributes) {
  Registers r{0x4E00, 0, attributes, near_offset(path)};
  return call_dos(r) ? r.ax : ok;
}

}  // namespace dos

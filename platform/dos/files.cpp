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
